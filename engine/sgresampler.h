// Sample-rate conversion between the engine's 44100 Hz and the rates of devices
// and sound files, through libsamplerate's windowed-sinc converters. Neither
// Process nor Reset allocates, locks or blocks, so a converter made beforehand
// may run on the audio thread (bench/resampler_bench.cpp compares the libraries).
#pragma once

#include <cstddef>
#include <vector>

enum SGResampleQuality {
    rqRealTime,  // flat to 20 kHz, images below -110 dB, about 50 frames of delay
    rqBest,      // the library's best: what renders and loaded files get
};

class SGResampler {
public:
    // Interleaved frames of `channels` channels from inRate to outRate. Rates
    // outside 1 Hz .. 10 MHz, or a ratio libsamplerate does not take (beyond
    // 256 either way), leave the converter invalid.
    SGResampler(double inRate, double outRate, int channels, SGResampleQuality quality);
    ~SGResampler();
    SGResampler(const SGResampler&) = delete;
    SGResampler& operator=(const SGResampler&) = delete;

    bool Valid() const { return state_ != nullptr; }
    double Ratio() const { return ratio_; }  // output frames per input frame
    int Channels() const { return channels_; }

    // Converts up to inFrames frames of in into at most outFrames frames of out;
    // used and produced tell how many were taken and written. With endOfInput the
    // converter also gives out what it holds back; it must be Reset before new input.
    void Process(const float* in, long inFrames, long& used, float* out, long outFrames, long& produced,
                 bool endOfInput = false);
    // Forgets all input: the next frame given is the first of a new signal.
    void Reset();

private:
    void* state_ = nullptr;  // SRC_STATE
    double ratio_ = 1.0;
    int channels_ = 1;
};

// Output frames a converter of this kind holds back at a steady pace when fed in
// chunks of chunkFrames input frames: the delay it adds, as a frame count at outRate.
double SGResamplerDelay(double inRate, double outRate, SGResampleQuality quality, int chunkFrames);

// A whole signal at the best quality: round(frames × outRate / inRate) frames,
// interleaved like the input. Empty when the rates cannot be converted.
std::vector<float> SGResample(const float* in, std::size_t frames, int channels, double inRate, double outRate);
