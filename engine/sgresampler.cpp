#include "engine/sgresampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace {
int Converter(SGResampleQuality quality) {
    // The medium sinc converter is already flat to 20 kHz at 44.1 and 48 kHz and
    // costs a third of the best one, whose longer filter mostly buys delay.
    return quality == rqBest ? SRC_SINC_BEST_QUALITY : SRC_SINC_MEDIUM_QUALITY;
}

bool RatesConvertible(double inRate, double outRate) {
    if (!(inRate >= 1.0 && inRate <= 1e7 && outRate >= 1.0 && outRate <= 1e7)) return false;
    return src_is_valid_ratio(outRate / inRate) != 0;
}
}  // namespace

SGResampler::SGResampler(double inRate, double outRate, int channels, SGResampleQuality quality)
    : channels_(std::max(channels, 1)) {
    if (!RatesConvertible(inRate, outRate) || channels < 1) return;
    ratio_ = outRate / inRate;
    int error = 0;
    state_ = src_new(Converter(quality), channels_, &error);
    if (error != 0 && state_) {
        src_delete(static_cast<SRC_STATE*>(state_));
        state_ = nullptr;
    }
}

SGResampler::~SGResampler() {
    if (state_) src_delete(static_cast<SRC_STATE*>(state_));
}

void SGResampler::Process(const float* in, long inFrames, long& used, float* out, long outFrames, long& produced,
                          bool endOfInput) {
    used = 0;
    produced = 0;
    if (!state_ || outFrames <= 0) return;
    // libsamplerate takes no null input, not even for none at all.
    static const float none[2] = {};
    SRC_DATA data{};
    data.data_in = in ? in : none;
    data.input_frames = in ? std::max(inFrames, 0L) : 0;
    data.data_out = out;
    data.output_frames = outFrames;
    data.end_of_input = endOfInput ? 1 : 0;
    data.src_ratio = ratio_;
    if (src_process(static_cast<SRC_STATE*>(state_), &data) != 0) return;
    used = data.input_frames_used;
    produced = data.output_frames_gen;
}

void SGResampler::Reset() {
    if (state_) src_reset(static_cast<SRC_STATE*>(state_));
}

double SGResamplerDelay(double inRate, double outRate, SGResampleQuality quality, int chunkFrames) {
    SGResampler r(inRate, outRate, 1, quality);
    if (!r.Valid() || chunkFrames < 1) return 0.0;
    // A quarter of a second in even chunks: long enough for the converter to
    // settle into its steady pace, where input given × ratio − output taken is
    // what it holds back.
    std::vector<float> in(static_cast<std::size_t>(chunkFrames), 0.0f);
    std::vector<float> out(static_cast<std::size_t>(std::ceil(chunkFrames * r.Ratio())) + 64);
    const long chunks = std::max(8L, static_cast<long>(inRate / 4 / chunkFrames));
    double given = 0.0, taken = 0.0;
    for (long k = 0; k < chunks; ++k) {
        long offset = 0;
        while (offset < chunkFrames) {
            long used = 0, produced = 0;
            r.Process(in.data() + offset, chunkFrames - offset, used, out.data(), static_cast<long>(out.size()), produced);
            if (used == 0 && produced == 0) break;
            offset += used;
            given += static_cast<double>(used);
            taken += static_cast<double>(produced);
        }
    }
    return std::max(0.0, given * r.Ratio() - taken);
}

std::vector<float> SGResample(const float* in, std::size_t frames, int channels, double inRate, double outRate) {
    std::vector<float> result;
    if (channels < 1) return result;
    SGResampler r(inRate, outRate, channels, rqBest);
    if (!r.Valid()) return result;
    const std::size_t wanted = static_cast<std::size_t>(std::llround(static_cast<double>(frames) * r.Ratio()));
    const std::size_t ch = static_cast<std::size_t>(channels);
    result.assign((wanted + 16) * ch, 0.0f);
    std::size_t done = 0, given = 0;
    // In pieces, so the counts stay within a long whatever the length.
    const std::size_t piece = 1 << 16;
    for (;;) {
        const std::size_t take = std::min(piece, frames - given);
        const bool last = given + take == frames;
        long used = 0, produced = 0;
        r.Process(in + given * ch, static_cast<long>(take), used, result.data() + done * ch,
                  static_cast<long>(wanted + 16 - done), produced, last);
        given += static_cast<std::size_t>(used);
        done += static_cast<std::size_t>(produced);
        if (done >= wanted + 16 || (last && used == 0 && produced == 0)) break;
        if (!last && used == 0 && produced == 0) break;
    }
    // The converter's own count at the very end may differ by a frame: the
    // length is the input's duration at the new rate, missing frames silent.
    result.resize(wanted * ch, 0.0f);
    return result;
}
