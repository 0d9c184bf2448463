// SoundIn: brings outside sound into the patch, from the audio input device or
// from a sound file streamed from disk (play, pause, loop with a delay, rewind,
// seek). Files at other rates than the engine's are converted as they stream,
// half a buffer at a time, so they play at their own pitch and length.
//
// The file is read on a streaming thread of the SoundIn's own: every read, seek,
// rewind, loop restart and conversion happens there, a half of the double buffer
// at a time, ahead of playback (libFLAC and libvorbis allocate when they seek,
// and a disk may keep a read waiting). The audio thread only copies out of halves
// that are ready and tells the streamer, through atomics, which half it has
// finished and when playback starts and stops. While the file is stopped the
// streamer reads the halves a start would begin with, so playing starts at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/diskstreamer.h"
#include "audio/meters.h"
#include "engine/sgresampler.h"
#include "engine/sgsoundfile.h"
#include "engine/sgprocessor.h"
#include "framework/contraption.h"

class TAudioEngineModule;

class QWSoundIn : public SGSignalProcessor {
public:
    // Samples in each half of the file double buffer: half a second of stereo,
    // at the engine's rate.
    static constexpr int HalfSamples = 44100;

    // meters: where the input levels go (the engine's, or none).
    explicit QWSoundIn(SGDynSigContext* context, TLevelMeters* meters = nullptr);
    ~QWSoundIn() override;

    // Registered, in document order.
    SGBoolProperty UseADC{true};    // take the input device; false: play InputFile
    SGCStringProperty InputFile;    // full path of the sound file
    SGBoolProperty FileIsGood{false};
    SGBoolProperty Active{false};   // file playback runs
    SGBoolProperty Loop{false};
    SGDoubleProperty LoopDelay{0.0};  // ms of silence before each restart
    SGBoolProperty AutoRewind{false};
    SGDoubleProperty Location{0.0};  // ms; set by the user (marked changed) it seeks
    SGDoubleProperty Duration{0.0};  // ms

    // Device input, called by the engine before each block while a SoundIn exists:
    // samples points at the next 256 stereo frames of the current input buffer
    // (none while audio in is stopped), of which available samples are there.
    void ReadInput(const std::int16_t* samples, int available);

    void Process() override;
    // Opens the file named by InputFile (user-interface thread).
    void PropertiesChanged() override;
    void RegisterPropertyInfo() override;

    void SetMeters(TLevelMeters* meters) { meters_ = meters; }

    // The open file's facts, for the editor: its own channels and rate, its
    // format, and why it was refused (empty when it plays).
    int FileChannels();
    int FileSampleRate();
    std::string FileFormat();
    std::string FileError();

    // Offline rendering has no deadline: Process then waits for a half the
    // streamer has not read yet, so a rendering never plays silence for a late
    // disk. Live play (the default) never waits.
    void SetOffline(bool offline) { offline_.store(offline, std::memory_order_relaxed); }
    bool Offline() const { return offline_.load(std::memory_order_relaxed); }
    // Frames that played as silence because their half was not read in time,
    // since the SoundIn was made. A start that waits for its first half counts too.
    std::int64_t LateFrames() const { return lateFrames_.load(std::memory_order_relaxed); }
    // The streaming thread, for waiting until it has done what it was asked.
    NXDiskStreamer& Streamer() { return streamer_; }

private:
    struct FileFacts {
        bool valid = false;
        int sampleRate = 0;        // the file's own
        int channels = 0;          // the file's own
        int outChannels = 0;       // what the halves hold: 1, or 2 for two and more
        std::uint32_t frames = 0;  // at the engine's rate
        double durationMs = 0.0;
        std::string format;
    };
    // An opened file and what reading it takes, made on the user-interface
    // thread and handed to the streamer.
    struct FileSession {
        std::uint32_t serial = 0;
        FileFacts facts;
        std::unique_ptr<SGSoundFileReader> reader;  // none when the file cannot play
        // For files at another rate: the converter and the file frames read for it.
        std::unique_ptr<SGResampler> resampler;
        std::unique_ptr<float[]> convertIn;
    };
    // What a refill does at the file's end, read once per half.
    struct LoopSettings {
        bool loop = false;
        double delayMs = 0.0;
    };

    // Streaming thread: runs until nothing is left to do.
    void Stream();
    bool StreamStep();
    bool TakeNewFile();
    bool FillServed(std::uint32_t wanted);
    void BeginGeneration(std::uint32_t generation);
    void ServeCue(bool servable);
    bool TakeCueBack();
    bool PrepareCue();
    void PublishSupply(std::uint32_t generation, bool ended, std::uint32_t count);
    // Fills half k from the file; true when the file ends in it (and no loop
    // restarts it). A cue leaves a seek the user asked for to the start, and
    // the location shown alone.
    bool Refill(int k, const LoopSettings& settings, bool cue);
    // frames frames from position_ (engine frames) into target, converting the
    // file's rate when it differs; silence where the file has nothing.
    void ReadFrames(float* target, std::uint32_t frames);
    long ReadConverted(float* target, long frames);
    void ShowLocation(double ms);

    // Audio thread.
    void StartPlaying(std::uint64_t file);
    void StopPlaying();
    bool CueFits(std::uint32_t serial);
    void NextHalf();
    // The file's last sample has gone out.
    void Finish();
    void Silence();
    void StoreLocation(double ms);
    void SetQuietly(SGBoolProperty& property, bool value);

    TLevelMeters* meters_;
    SGSignal left_;
    SGSignal right_;
    bool inputFed_ = false;  // ReadInput ran for this block

    // Guards what the user-interface thread and the streamer share: the file
    // facts shown, the file handed over, and the shown location against a newer
    // file. The audio thread never takes it.
    std::mutex lock_;
    FileFacts facts_;
    std::string fileError_;
    std::uint32_t fileSerial_ = 0;            // of the newest file opened
    std::unique_ptr<FileSession> newFile_;    // opened, not taken by the streamer yet

    // Two halves of HalfSamples, full scale +-1, written by the streamer and read
    // by the audio thread, never both at once: the audio thread reads a half only
    // after supply_ says it is ready, and the streamer writes one only after
    // demand_ says it has been played out (or that nothing plays).
    std::unique_ptr<float[]> halves_;
    int halfEnd_[2] = {-1, -1};  // the samples of the file in a half where it ends; -1: no end

    // Between the threads. A generation is one run of playback from a start to
    // its stop, numbered by the audio thread; its halves are counted from 0, half
    // n in slot n % 2.
    std::atomic<std::uint64_t> fileState_{0};     // newest file: serial, and channels (0: cannot play)
    std::atomic<std::uint64_t> demand_{0};        // generation played, playing or stopped, halves wanted
    std::atomic<std::uint64_t> stopped_{0};       // the last stopped generation and the halves it wanted
    std::atomic<std::uint32_t> demandSerial_{0};  // the file the generation played was started with
    std::atomic<std::uint64_t> supply_{0};        // generation filled, whether its file ended, halves ready
    // The cue: halves read for the next start while nothing plays. The streamer
    // offers it (ready), the audio thread takes it or the streamer takes it back
    // (compare-exchange decides), and what it was read with tells whether it fits.
    std::atomic<std::uint64_t> cue_{0};  // generation, version, state
    std::atomic<std::uint32_t> cueSerial_{0};
    std::atomic<bool> cueRewind_{false};
    std::atomic<bool> cueReachedEnd_{false};  // the loop settings mattered
    std::atomic<bool> cueLoop_{false};
    std::atomic<double> cueDelay_{0.0};
    std::atomic<double> cueLocation_{0.0};  // to show once it plays
    std::atomic<bool> offline_{false};
    std::atomic<std::int64_t> lateFrames_{0};

    // Streaming thread only.
    std::unique_ptr<FileSession> file_;
    std::uint32_t serial_ = 0;
    int samplesPerHalf_ = HalfSamples;  // whole frames only
    std::uint32_t position_ = 0;        // file position in engine frames
    std::int64_t pendingSilence_ = 0;   // loop delay samples still to insert
    bool reachedEnd_ = false;           // a refill met the file's end
    // The file frames read for the converter and not yet taken, and the engine
    // frame its next output stands for.
    long convertOffset_ = 0, convertAvailable_ = 0;
    bool convertEnded_ = false;
    std::uint32_t convertPosition_ = 0;
    std::uint32_t servedGeneration_ = 0;
    bool servable_ = false;  // the served generation plays the file read
    std::uint32_t filled_ = 0;
    bool ended_ = false;
    bool cued_ = false;       // position_ has moved on by a cue, from resumePosition_
    bool cueReady_ = false;   // offered as cueValue_
    std::uint64_t cueValue_ = 0;
    std::uint32_t cueVersion_ = 0;
    std::uint32_t cueFilled_ = 0;
    bool cueEnded_ = false;
    LoopSettings cueSettings_;
    bool cueRewound_ = false;  // the cue begins at the file's start, for AutoRewind
    std::uint32_t resumePosition_ = 0;

    // Audio thread only.
    bool playing_ = false;
    std::uint32_t playGeneration_ = 0;
    std::uint32_t playSerial_ = 0;
    int playChannels_ = 1;
    std::uint32_t played_ = 0;  // halves of the generation played out
    int index_ = 0;             // next sample in the half being played
    bool starting_ = false;     // no half of the generation has been ready yet

    NXDiskStreamer streamer_;  // last: stops before anything it reads goes
};

// The SoundIn contraption: wraps the engine's processor without owning it.
class TEngineSoundIn : public TWeavingContraption {
public:
    TEngineSoundIn(TAudioEngineModule* engine, TContraptionMaker* maker, QWSoundIn* processor,
                   const std::string& name);
    // Stops audio in, tells the engine no SoundIn exists and closes the file.
    ~TEngineSoundIn() override;
    TAudioEngineModule* Engine() const { return engine_; }

private:
    TAudioEngineModule* engine_;
};

class TSoundInMaker : public TContraptionMaker {
public:
    TSoundInMaker() : TContraptionMaker("SoundIn", "I/O", true, true) {}
    // Refuses a second SoundIn with a message, and a host other than the audio
    // engine module, whose processor the contraption wraps.
    TWeavingContraption* CreateContraption(TContraptionHost* host, const std::string& name) override;
};
