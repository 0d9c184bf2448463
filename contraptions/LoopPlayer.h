// "LoopPlayer": plays a sound file as a loop of a whole number of bars, locked to
// the tempo clock. The play position follows from the clock position, so the
// loop stays on the bar grid when the tempo changes or the clock jumps;
// optionally the file is stretched to fill the loop exactly, shifted by a phase
// in sixteenth notes, and muted or unmuted at bar starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "contraptions/BufferHandoff.h"
#include "contraptions/SampleLoad.h"
#include "engine/sgprocessor.h"

class QWLoopPlayer : public SGSignalProcessor {
public:
    static constexpr int MaxFrames = 661500;  // 15 s; longer files are cut
    static constexpr int MinBars = 1, MaxBars = 32;
    static constexpr int MinPhase = -512, MaxPhase = 512;

    explicit QWLoopPlayer(SGDynSigContext* context);
    void Process() override;
    // After a document has set the properties: loads the file.
    void PropertiesChanged() override;
    void RegisterPropertyInfo() override;

    // User-interface thread. When LoopFile was set since the last load, reads
    // the file its stored name resolves to and hands it to the audio thread,
    // which plays it from its next block. The editor calls this after setting
    // LoopFile, and after a preset recall.
    void LoadLoop();
    QWSampleLoadState LoopState() const { return static_cast<QWSampleLoadState>(loadState_.load(std::memory_order_acquire)); }
    int LoopFrames() const { return loadedFrames_.load(std::memory_order_relaxed); }
    // Why the file was not loaded, for the editor (user-interface thread); empty when it was.
    const std::string& LoopError() const { return loadError_; }

    SGCStringProperty LoopFile;  // stored sound-file name
    SGIntProperty BarCount{1};   // loop length in bars, 1..32
    SGBoolProperty Stretch{true};  // resample the file to last exactly one loop
    SGIntProperty Phase{0};      // loop offset in sixteenth notes, -512..512
    SGBoolProperty Mute{false};  // takes effect at a bar start

private:
    struct Loop {
        // Full scale +-1 at the engine's rate (16-bit files as s / 32768, exactly),
        // interleaved when stereo, plus two guard samples.
        std::unique_ptr<float[]> samples;
        int frames = 0;
        bool stereo = false;
    };
    // Renders samples from .. to - 1 reading from `read`, `step` file frames per sample.
    template <bool Stereo>
    void RenderPass(const Loop& loop, unsigned from, unsigned to, double read, double step);

    QWBufferHandoff<Loop> loop_;
    std::atomic<int> loadState_{lsEmpty};
    std::atomic<int> loadedFrames_{0};
    std::string loadError_;
    bool playing_ = true;
    SGSignal left_, right_;
};
