// The non-visual centre of the running program: the signal graph with its tempo
// clock, the device streams, the SoundOut and SoundIn processors and the meters.
// The output stream's thread calls OutStreamFillBuffer for every device buffer;
// it runs the graph block by block, feeds SoundIn from the input stream, turns
// SoundOut's two signals into 16-bit stereo and records meter values.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/meters.h"
#include "audio/midiinfeed.h"
#include "audio/waveinstream.h"
#include "audio/waveoutstream.h"
#include "engine/sgdynsig.h"
#include "engine/sgmidiclock.h"
#include "engine/sgmidiclockin.h"
#include "framework/contraptionhost.h"

class QWSoundIn;
class QWSoundOut;
class SGSignalProcessor;
class TContraptionEditor;
class TSettingsStorage;
class TWeavingContraption;

// What the main window's meter timer shows: levels (linear peaks, 1.0 full
// scale) and the clock tick of the block being heard.
struct TMeterReading {
    float inputLeft = 0.0f;
    float inputRight = 0.0f;
    float outputLeft = 0.0f;
    float outputRight = 0.0f;
    std::uint32_t ticks = 0;
};

// The bar:beat panel's text for a tick: bar (ticks / 96) and beat (1..4) without
// leading zeros, as 12:3.
std::string BarBeatText(std::uint32_t ticks);

class TAudioEngineModule final : public TContraptionHost {
public:
    // With the system's devices: PortAudio's, then "Null (no audio device)".
    TAudioEngineModule();
    // With the devices of these backends only (tests: the Null device).
    explicit TAudioEngineModule(std::vector<std::shared_ptr<NXAudioBackend>> backends);
    // Stops both streams, then destroys SoundOut, SoundIn and the graph.
    // Contraptions (the SoundIn and SoundOut ones included) go first: their
    // owners destroy them before the engine.
    ~TAudioEngineModule() override;
    TAudioEngineModule(const TAudioEngineModule&) = delete;
    TAudioEngineModule& operator=(const TAudioEngineModule&) = delete;

    // Start-up and exit of the program: load and save the streams' device
    // settings ("OutStream" and "InStream": "DeviceID", "BufferSize",
    // "BufferCount") in the settings the program passes (the user's). Destroy
    // stops both streams first and writes the settings out. A stream without
    // stored settings takes the first start's buffers.
    static constexpr int FirstStartBufferCount = 2;
    static constexpr int FirstStartBufferSize = 2048;  // bytes: 512 frames, 11.6 ms; 23 ms in all
    void AudioEngineModuleCreate(const TSettingsStorage& settings);
    void AudioEngineModuleDestroy(TSettingsStorage& settings);

    SGDynSigContext& Context() override { return *context_; }
    NXWaveOutStream& OutStream() { return *outStream_; }
    NXWaveInStream& InStream() { return *inStream_; }
    QWSoundOut* SoundOut() const { return soundOut_.get(); }
    QWSoundIn* SoundIn() const { return soundIn_.get(); }
    // The MIDI input ports' messages on their way to the graph: each fill
    // hands every block the messages that fall on it.
    NXMidiInFeed& MidiIn() { return *midiIn_; }
    // The tempo clock as MIDI clock, stamped by every block for the messages'
    // sender (NXMidiClockSender), timed to be heard with the block's sound.
    SGMidiClockOut& MidiClockOut() { return *midiClockOut_; }
    // Makes the clock follow the MIDI clock received on the input ports while audio plays.
    SGMidiClockIn& MidiClockIn() { return *midiClockIn_; }

    // The audio lock is the output stream's lock: the audio thread holds it around
    // every fill; the user-interface thread takes it around structural changes of
    // the graph, SoundOut's transport and file changes, and audio in.
    void Lock() override;
    void Unlock() override;

    // Connect (replacing what the inlet had) and disconnect two contraptions'
    // processors under the audio lock. ConnectPipes is false when the graph
    // refuses (an index out of range).
    bool ConnectPipes(TWeavingContraption* source, int outlet, TWeavingContraption* destination, int inlet);
    // Connects many wires in one TGraphEdits; connected[i] says whether wires[i] was.
    struct TPipeWire {
        TWeavingContraption* source;
        int outlet;
        TWeavingContraption* destination;
        int inlet;
    };
    void ConnectPipes(const std::vector<TPipeWire>& wires, std::vector<char>& connected);
    void DisconnectPipes(TWeavingContraption* source, int outlet, TWeavingContraption* destination, int inlet);
    // Removes every connection of a processor, under the audio lock.
    void DisconnectAll(SGSignalProcessor* processor);
    // Registers a newly made contraption's processor in the graph, under the audio lock.
    void AddToGraph(TWeavingContraption* contraption);

    // Whether a SoundOut / SoundIn contraption exists (set by their makers).
    bool SoundOutExists() const { return soundOutExists_.load(std::memory_order_acquire); }
    bool SoundInExists() const { return soundInExists_.load(std::memory_order_acquire); }
    void SetSoundOutExists(bool exists) { soundOutExists_.store(exists, std::memory_order_release); }
    void SetSoundInExists(bool exists) { soundInExists_.store(exists, std::memory_order_release); }

    bool DACsRunning() const;
    bool ADCsRunning() const;
    // Device failures propagate as EWaveOutError / EWaveInError; the audio lock is
    // released first.
    void StartDACs();
    void StopDACs();
    void StartADCs();
    void StopADCs();

    // Lists both streams' devices again, PortAudio initialised anew, so that a JACK
    // server or a sound card that came after the start can be chosen. Audio that
    // runs is stopped for it and started again on the same devices (found by name).
    // False when PortAudio could not be initialised again (the lists stay as they
    // were); device errors on the restart propagate.
    bool RefreshDevices();

    // How many threads compute each block: the one that runs blocks and helpers
    // beside it for the patch's independent branches (the output is the same with
    // any number). 1..MaxThreads; the machine's cores when never set.
    static constexpr int MaxThreads = SGMaxThreads;
    static int DefaultThreads();
    void SetThreads(int threads);
    int Threads() const { return threads_; }

    // The levels and tick of the block being heard now: the rings read back by the
    // output latency. Takes only the audio lock.
    TMeterReading ReadMeters();
    // Whether the device ran short of buffers since the last call.
    bool TakeUnderrun() { return underrun_.exchange(false, std::memory_order_acq_rel); }
    // Fills that found the device had run short, since the DACs last started.
    long UnderrunCount() const { return underrunCount_.load(std::memory_order_relaxed); }
    // Blocks between computing a block and hearing it, as the meters use it.
    int LatencyBlocks() const { return latency_.load(std::memory_order_relaxed); }

    // For the main window's menus: SoundIn plays a file ("Use Input &File" is
    // checked), and audio in may be started (a SoundIn takes the device).
    bool SoundInTakesFile() const;
    bool CanStartADCs() const;
    // "Use Input &File": SoundIn's UseADC becomes !useFile; its editor, when open, is refreshed.
    void UseInputFile(bool useFile);
    // The SoundIn editor registers itself while it is open (none: closed).
    void SetSoundInEditor(TContraptionEditor* editor) { soundInEditor_ = editor; }
    TContraptionEditor* SoundInEditor() const { return soundInEditor_; }

    // The output stream's fill event: frames stereo frames of 16-bit samples. Runs
    // on the audio thread inside the audio lock; offline rendering calls it on the
    // user-interface thread while both streams are stopped.
    // samples, when given, also receives the frames before their conversion to
    // 16 bits (interleaved floats), for renders of more resolution.
    void OutStreamFillBuffer(NXWaveOutStream* sender, std::int16_t* stereoBuffer, int frames, float* samples = nullptr);

    // Raised by any contraption the user edits; the document folds it into its
    // modified state and clears it.
    void SetContraptionChanged() override { contraptionChanged_.store(true, std::memory_order_relaxed); }
    bool ContraptionChanged() const { return contraptionChanged_.load(std::memory_order_relaxed); }
    void ClearContraptionChanged() { contraptionChanged_.store(false, std::memory_order_relaxed); }

private:
    int threads_ = 1;
    void BindFillHandler();
    void ZeroMeters(bool input, bool output);

    std::unique_ptr<SGDynSigContext> context_;
    TLevelMeters meters_;  // under the audio lock
    std::unique_ptr<QWSoundOut> soundOut_;
    std::unique_ptr<QWSoundIn> soundIn_;
    std::unique_ptr<NXWaveOutStream> outStream_;
    std::unique_ptr<NXWaveInStream> inStream_;
    std::unique_ptr<NXMidiInFeed> midiIn_;
    std::unique_ptr<SGMidiClockOut> midiClockOut_;
    std::unique_ptr<SGMidiClockIn> midiClockIn_;

    std::atomic<bool> soundOutExists_{false};
    std::atomic<bool> soundInExists_{false};  // read by the fill handler
    TContraptionEditor* soundInEditor_ = nullptr;

    // The input buffer being read (a copy the input stream keeps for us until the
    // next acquire), its size and the read position, in 16-bit samples.
    const std::int16_t* inputBuffer_ = nullptr;
    int inputSamples_ = 0;
    int inputReadPosition_ = 0;

    std::atomic<int> latency_{0};  // blocks
    std::atomic<bool> underrun_{false};
    std::atomic<long> underrunCount_{0};
    std::atomic<bool> contraptionChanged_{false};
};

// Holds the audio lock for a scope, and with it the graph's order: the wires
// connected and taken away and the contraptions deleted inside work the order
// out once, at the end, rather than once each (a document of thousands of
// contraptions otherwise takes minutes to open or to clear).
class TGraphEdits {
public:
    explicit TGraphEdits(TAudioEngineModule& engine) : engine_(engine) {
        engine_.Lock();
        engine_.Context().HoldRebuilds();
    }
    ~TGraphEdits() {
        engine_.Context().ReleaseRebuilds();
        engine_.Unlock();
    }
    TGraphEdits(const TGraphEdits&) = delete;
    TGraphEdits& operator=(const TGraphEdits&) = delete;

private:
    TAudioEngineModule& engine_;
};
