// Converts a device stream between the engine's 44100 Hz and the rate the
// device runs at (a sound server at 48000 Hz, say), on the device's audio
// thread: the converter, its buffers and its delay are all set up when the
// device opens, and converting allocates, locks and logs nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/audiodevice.h"

class SGResampler;

class NXStreamConverter {
public:
    // 44100 Hz frames are taken from the ring (output) or given to it (input)
    // in chunks of this many: small against any device period, large enough to
    // keep the converter's calls few.
    static constexpr int ChunkFrames = 64;

    NXStreamConverter(NXAudioDirection direction, int deviceRate);
    ~NXStreamConverter();
    NXStreamConverter(const NXStreamConverter&) = delete;
    NXStreamConverter& operator=(const NXStreamConverter&) = delete;

    bool Valid() const;
    int DeviceRate() const { return deviceRate_; }
    // The delay the conversion adds, in 44100 Hz frames: what the converter
    // holds back, and for output the chunk taken ahead.
    int DelayFrames() const { return delayFrames_; }

    // Output: fills frames device frames (stereo floats) from 44100 Hz frames
    // that pull(int16_t* buffer, int frames) writes, ChunkFrames at a time.
    template <class Pull>
    void Output(float* out, int frames, Pull&& pull);
    // Input: converts frames device frames (stereo floats) to 44100 Hz and hands
    // them to push(const int16_t* buffer, int frames).
    template <class Push>
    void Input(const float* in, int frames, Push&& push);

private:
    // One chunk of 44100 Hz frames into the converted frames waiting to go out.
    void ConvertChunk(const int16_t* chunk);
    // Up to frames device frames into 44100 Hz 16-bit frames in converted16_;
    // returns the device frames used and sets produced.
    int ConvertInput(const float* in, int frames, int& produced);

    NXAudioDirection direction_;
    int deviceRate_;
    int delayFrames_ = 0;
    std::unique_ptr<SGResampler> resampler_;
    int16_t chunk16_[2 * ChunkFrames] = {};
    float chunk_[2 * ChunkFrames] = {};
    std::unique_ptr<float[]> converted_;  // waiting device frames (output) or 44100 Hz frames (input)
    std::unique_ptr<int16_t[]> converted16_;
    int capacity_ = 0;  // frames converted_ holds
    int waiting_ = 0, taken_ = 0;
};

template <class Pull>
void NXStreamConverter::Output(float* out, int frames, Pull&& pull) {
    if (!Valid()) {
        for (int i = 0; i < 2 * frames; ++i) out[i] = 0.0f;
        return;
    }
    while (frames > 0) {
        if (taken_ == waiting_) {
            taken_ = waiting_ = 0;
            pull(chunk16_, ChunkFrames);
            ConvertChunk(chunk16_);
            if (waiting_ == 0) continue;  // the converter is still filling its history
        }
        const int n = frames < waiting_ - taken_ ? frames : waiting_ - taken_;
        const float* from = converted_.get() + 2 * taken_;
        for (int i = 0; i < 2 * n; ++i) out[i] = from[i];
        out += 2 * n;
        frames -= n;
        taken_ += n;
    }
}

template <class Push>
void NXStreamConverter::Input(const float* in, int frames, Push&& push) {
    while (frames > 0) {
        int produced = 0;
        const int used = ConvertInput(in, frames, produced);
        if (produced > 0) push(converted16_.get(), produced);
        if (used == 0 && produced == 0) return;  // a converter that failed: drop the rest
        in += 2 * used;
        frames -= used;
    }
}
