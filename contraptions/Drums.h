// "Drums": a five-voice sample drum machine with a 32-step pattern (two 4/4
// bars of semiquavers) that follows the tempo clock. Each voice plays up to one
// second of a sound file from its start whenever a step of its row is set;
// voices 0 and 1 can cut each other off (closed and open hi-hat). With MIDI
// triggering on, MIDI notes strike the voices too, each at its own sample.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "contraptions/BufferHandoff.h"
#include "contraptions/SampleLoad.h"
#include "engine/sgprocessor.h"
#include "engine/sgtables.h"

class QWDrums : public SGSignalProcessor {
public:
    static constexpr int VoiceCount = 5;
    static constexpr int StepCount = 32;
    static constexpr int StepTicks = 6;
    static constexpr unsigned TableLength = 44100;  // one second

    explicit QWDrums(SGDynSigContext* context);
    void Process() override;
    // After a document has set the properties: loads the files and silences every voice.
    void PropertiesChanged() override;
    void RegisterPropertyInfo() override;

    // User-interface thread. Loads the file of every voice whose File_n was set
    // since the last load (resolving its stored name), and hands the samples to
    // the audio thread, which starts using them at its next block with the
    // voice silent. The editor calls this after setting a File_n, and after a
    // preset recall.
    void LoadSamples();
    QWSampleLoadState SampleState(int voice) const;
    // Why the voice's file was not loaded, for the editor; empty when it was.
    std::string SampleError(int voice) const;
    // Frames of the voice's sample that play (at most TableLength).
    int SampleFrames(int voice) const;

    // Pattern operations for the editor (user-interface thread).
    static bool StepBit(const SGIntProperty& gates, int step) { return ((static_cast<std::uint32_t>(gates.Value()) >> step) & 1u) != 0; }
    void ToggleStep(int voice, int step);
    // Rotates every row one step earlier (left) or later (right).
    void ReframeLeft();
    void ReframeRight();

    SGDoubleProperty Volume{0.0};  // master, 0..1
    SGBoolProperty Mute{false};    // stops new triggers from the next bar start
    SGBoolProperty Gate0And1{false};
    std::array<SGCStringProperty, VoiceCount> File;      // "File_n": stored sound-file names
    std::array<SGDoubleProperty, VoiceCount> VoiceVolume;  // "Volume_n", 0..1
    std::array<SGIntProperty, VoiceCount> Gates{         // "Gates_n": bit s = step s triggers
        SGIntProperty{0, SGIntProperty::ifBitMask}, SGIntProperty{0, SGIntProperty::ifBitMask},
        SGIntProperty{0, SGIntProperty::ifBitMask}, SGIntProperty{0, SGIntProperty::ifBitMask},
        SGIntProperty{0, SGIntProperty::ifBitMask}};
    std::array<SGBoolProperty, VoiceCount> Mutes;        // "Mutes_n": voice muted from the next bar start
    // MIDI triggering: a note on received on MidiChannel (1..16, 0 every
    // channel) of MidiNote + n strikes voice n with its level scaled by the
    // velocity (127 = the sequencer's level), whether the clock runs or not.
    SGBoolProperty MidiTrigger{false};
    SGIntProperty MidiChannel{0};
    SGIntProperty MidiNote{36};  // voice 0's note: the bass drum of the General MIDI drum map

private:
    struct Sample {
        explicit Sample(unsigned length) : table(length) {}
        SGFunctionTable table;
        int frames = 0;
    };
    struct Player {
        const float* values = nullptr;
        int position = 0;  // the rate is always one table entry per sample
        int end = 0;       // a voice sounds while position < end
        float velocity = 1.0f;  // of the last strike: 1 from the sequencer, velocity / 127 from MIDI
    };
    void Render(unsigned from, unsigned to, const float* gains);
    void Strike(std::size_t voice, bool gate0And1, float velocity);

    std::array<QWBufferHandoff<Sample>, VoiceCount> samples_;
    std::array<std::atomic<int>, VoiceCount> loadState_{};
    std::array<std::atomic<int>, VoiceCount> loadedFrames_{};
    std::array<std::string, VoiceCount> loadError_;  // user-interface thread only
    std::atomic<bool> silencePending_{false};
    std::array<Player, VoiceCount> players_{};
    bool muteLatch_ = false;
    std::array<bool, VoiceCount> voiceMuteLatch_{};
    SGSignal out_;
};
