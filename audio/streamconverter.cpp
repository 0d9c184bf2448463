#include "audio/streamconverter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "engine/sgresampler.h"

namespace {
// The steady delay of one kind of conversion, measured once per rate.
double MeasuredDelay(double inRate, double outRate) {
    static std::mutex mutex;
    static std::map<std::pair<double, double>, double> known;
    std::lock_guard lock(mutex);
    const auto key = std::make_pair(inRate, outRate);
    auto it = known.find(key);
    if (it == known.end())
        it = known.emplace(key, SGResamplerDelay(inRate, outRate, rqRealTime, NXStreamConverter::ChunkFrames)).first;
    return it->second;
}
}  // namespace

NXStreamConverter::NXStreamConverter(NXAudioDirection direction, int deviceRate)
    : direction_(direction), deviceRate_(deviceRate) {
    const double engineRate = NXStreamRate;
    const bool out = direction == adOutput;
    resampler_ = std::make_unique<SGResampler>(out ? engineRate : deviceRate, out ? deviceRate : engineRate,
                                               NXStreamChannels, rqRealTime);
    // Room for what one chunk (output) or one device chunk (input) can give,
    // with the converter's own rounding to spare.
    capacity_ = static_cast<int>(std::ceil(ChunkFrames * std::max(1.0, resampler_->Ratio()))) + 64;
    converted_ = std::make_unique<float[]>(2 * static_cast<std::size_t>(capacity_));
    converted16_ = std::make_unique<int16_t[]>(2 * static_cast<std::size_t>(capacity_));
    if (out) {
        // Held in the converter at the device's rate, plus half a chunk taken
        // ahead on average.
        delayFrames_ = static_cast<int>(std::lround(MeasuredDelay(engineRate, deviceRate) * engineRate / deviceRate +
                                                    ChunkFrames / 2.0));
    } else {
        delayFrames_ = static_cast<int>(std::lround(MeasuredDelay(deviceRate, engineRate)));
    }
}

NXStreamConverter::~NXStreamConverter() = default;

bool NXStreamConverter::Valid() const { return resampler_ && resampler_->Valid(); }

void NXStreamConverter::ConvertChunk(const int16_t* chunk) {
    for (int i = 0; i < 2 * ChunkFrames; ++i) chunk_[i] = chunk[i] * (1.0f / 32768.0f);
    long given = 0;
    while (given < ChunkFrames && waiting_ < capacity_) {
        long used = 0, produced = 0;
        resampler_->Process(chunk_ + 2 * given, ChunkFrames - given, used, converted_.get() + 2 * waiting_,
                            capacity_ - waiting_, produced);
        if (used == 0 && produced == 0) break;
        given += used;
        waiting_ += static_cast<int>(produced);
    }
}

int NXStreamConverter::ConvertInput(const float* in, int frames, int& produced) {
    long used = 0, made = 0;
    // At most a chunk of device frames at a time, so the output always fits.
    const long take = std::min<long>(frames, ChunkFrames);
    resampler_->Process(in, take, used, converted_.get(), capacity_, made);
    for (long i = 0; i < 2 * made; ++i) {
        // Rounded to 16 bits, full scale limited to +-32767 as the engine's own
        // conversion does.
        const float v = std::clamp(converted_[static_cast<std::size_t>(i)] * 32768.0f, -32767.0f, 32767.0f);
        converted16_[static_cast<std::size_t>(i)] = static_cast<int16_t>(std::lrint(v == v ? v : 0.0f));
    }
    produced = static_cast<int>(made);
    return static_cast<int>(used);
}
