/*
 * Builds the engine's tables and the generators that read them. ProbeWaveFile walks a RIFF/WAVE
 * header and accepts only 16-bit integer PCM. SGFunctionTable holds count + 1 floats; AddSine and
 * Normalize copy the first point into the last, and FillPanLaw computes every point. SGOscillator
 * steps a double phase through a table and wraps it at the count. SGVInterp ramps a value linearly
 * in double precision for a set number of samples and then holds it. NextBlocks steps many long
 * ramps side by side and gets the same values NextBlock would.
 */
#include "engine/sgtables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/riffreader.h"

namespace {
// The waveform and pan-curve constants are the ones the program's sounds were
// voiced with, kept to these digits so tables come out exactly the same.
constexpr double Pi = 3.1415926;
constexpr double HalfPi = 1.5707963;
constexpr double QuarterPi = 0.785398163;
constexpr double Sqrt2 = 1.41421356;

// The byte order is fixed, so the result does not depend on the host's.
std::uint16_t LittleEndian16(const unsigned char* b) {
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
std::uint32_t LittleEndian32(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}
}  // namespace

// info is reset first, so every failure returns with valid false.
bool ProbeWaveFile(const std::string& fileName, WaveFileInfo& info) {
    info = WaveFileInfo{};
    SGRiffReader reader;
    if (!reader.Open(fileName)) return false;

    SGRiffChunk riff;
    if (!reader.FindRiff(riff) || riff.formType != SGFourCC("WAVE")) return false;

    SGRiffChunk fmt;
    if (!reader.Descend(fmt, riff, SGFourCC("fmt "))) return false;
    // Format tag, channels, samples per second, average bytes per second, block
    // alignment (14 bytes) and bits per sample (2): a shorter chunk is broken.
    unsigned char format[16];
    // Only the first 16 bytes are read; any extension in a longer chunk is ignored.
    if (fmt.size < sizeof format || reader.Read(format, sizeof format) != sizeof format) return false;
    const std::uint16_t formatTag = LittleEndian16(format);
    const std::uint16_t channels = LittleEndian16(format + 2);
    const std::uint32_t samplesPerSecond = LittleEndian32(format + 4);
    const std::uint16_t bitsPerSample = LittleEndian16(format + 14);
    if (formatTag != 1 || bitsPerSample != 16 || channels == 0) return false;
    info.sampleRate = static_cast<double>(samplesPerSecond);
    info.channels = channels;

    reader.Ascend(fmt);
    SGRiffChunk data;
    if (!reader.Descend(data, riff, SGFourCC("data"))) return false;
    // info stores the offset as an int.
    if (data.dataOffset > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    // At most 4 GiB / 2 bytes per sample: always fits an int.
    const std::uint64_t frames = reader.AvailableData(data) / (static_cast<std::uint64_t>(channels) * 2);
    // For example, 1000 data bytes in two channels give 250 frames.
    info.frameCount = static_cast<int>(std::min<std::uint64_t>(frames, std::numeric_limits<int>::max()));
    info.dataOffset = static_cast<int>(data.dataOffset);
    info.valid = true;
    return true;
}

// One point more than count. make_unique value-initializes the array, so a new table is all zeros.
SGFunctionTable::SGFunctionTable(unsigned count)
    : count_(count), values_(std::make_unique<float[]>(static_cast<std::size_t>(count) + 1)) {}

void SGFunctionTable::Clear() { std::fill_n(values_.get(), count_ + 1, 0.0f); }

// Adds to what is there, so repeated calls sum partials. For example, with count 4 and one cycle,
// point 1 adds amplitude × sin(π/2 + phase) + offset.
void SGFunctionTable::AddSine(double cycles, double amplitude, double phaseDegrees, double offset) {
    float* v = values_.get();
    const double n = count_;
    const double phase = phaseDegrees * (1.0 / 180.0) * Pi;
    for (unsigned i = 0; i < count_; ++i)
        v[i] += std::sin(i / n * Pi * 2.0 * cycles + phase) * amplitude + offset;
    v[count_] = v[0];
}

// Only the first count points are measured. An all-zero table gets scale 0 rather than a division
// by zero. For example, a largest value of 0.5 with peak 1 scales every point by 2.
void SGFunctionTable::Normalize(double peak) {
    float* v = values_.get();
    float largest = -std::numeric_limits<float>::max();
    for (unsigned i = 0; i < count_; ++i) largest = std::max(largest, std::fabs(v[i]));
    const double scale = largest == 0.0f ? 0.0 : peak / largest;
    for (unsigned i = 0; i < count_; ++i) v[i] = static_cast<float>(v[i] * scale);
    v[count_] = v[0];
}

// sin(x + π/4) · cos(x) · √2 runs from about 1 at x = 0, through about 1 at x = π/4, to about 0 at
// x = π/2. The fraction is rounded to a float before scaling, as part of keeping the tables
// reproducible.
void SGFunctionTable::FillPanLaw() {
    float* v = values_.get();
    const double n = count_;
    for (unsigned i = 0; i <= count_; ++i) {
        // A one-point table (N = 0) gets the curve's start, not 0/0.
        const double x = static_cast<float>(count_ == 0 ? 0.0 : i / n) * HalfPi;
        v[i] = static_cast<float>(std::sin(x + QuarterPi) * (std::cos(x) * Sqrt2));
    }
}

// Reads mono, at most count frames at the engine's rate. Failure returns -1 and leaves the table
// as it was. A short file zeroes the rest, last point included; a full one leaves the last point
// as it was.
int SGFunctionTable::LoadSoundFile(const std::string& fileName, SGSoundFileInfo* info) {
    SGSoundData data;
    const bool loaded = SGLoadSoundFile(fileName, 1, count_, data);
    if (info) *info = data.info;
    if (!loaded) return -1;
    float* v = values_.get();
    const unsigned n = static_cast<unsigned>(std::min<std::int64_t>(data.frames, count_));
    std::copy_n(data.samples.data(), n, v);
    if (n < count_) std::fill(v + n, v + count_ + 1, 0.0f);
    return static_cast<int>(n);
}

// dataOffset stays 0, since the file was read through SGLoadSoundFile.
void SGFunctionTable::LoadWaveFile(const std::string& fileName, WaveFileInfo* info) {
    SGSoundFileInfo file;
    LoadSoundFile(fileName, &file);
    if (!info) return;
    *info = WaveFileInfo{};
    info->valid = file.valid;
    info->sampleRate = file.sampleRate;
    info->channels = file.channels;
    info->frameCount = static_cast<int>(std::min<std::int64_t>(file.frames, std::numeric_limits<int>::max()));
}

// The phase is rounded to a float for each lookup, but it accumulates in double precision. A phase
// equal to n is not wrapped.
void SGOscillator::Fill(SGSignal& out) {
    const float* table = table_->Values();
    const double n = table_->Count();
    double phase = phase_;
    const double increment = increment_;
    for (unsigned i = 0; i < BlockLength; ++i) {
        out[i] = _SGInterpLookup(table, static_cast<float>(phase));
        phase += increment;
        while (phase > n) phase -= n;
    }
    phase_ = phase;
}

// Clamped to 0 .. n; not-a-number fails the comparison and becomes 0.
void SGOscillator::SetPhase(double phase) {
    const double n = table_->Count();
    phase_ = phase > 0.0 ? std::min(phase, n) : 0.0;
}

// Negative, not-a-number and infinite increments become 0. A larger one is wrapped: with n = 512,
// 600 becomes 88. An increment equal to n is kept.
void SGOscillator::SetIncrement(double increment) {
    const double n = table_->Count();
    if (!(increment >= 0.0) || !std::isfinite(increment))
        increment_ = 0.0;
    else if (increment > n)
        increment_ = n > 0.0 ? std::fmod(increment, n) : 0.0;
    else
        increment_ = increment;
}

// The ramp runs for min(stepsLeft_, 256) samples, and the value is added to before each product.
// The rest of the block then holds value_. For example, with 100 steps left, 100 samples ramp and
// 156 stay at the final value.
void SGVInterp::Scale(const SGSignal& source, SGSignal& target) {
    const float* in = source.Data();
    float* out = target.Data();
    unsigned i = 0;
    if (stepsLeft_ > 0) {
        const unsigned steps = std::min(static_cast<unsigned>(stepsLeft_), BlockLength);
        double value = value_;
        const double increment = increment_;
        for (; i < steps; ++i) {
            value += increment;
            out[i] = in[i] * static_cast<float>(value);
        }
        value_ = value;
        stepsLeft_ -= static_cast<int>(steps);
    }
    const float gain = static_cast<float>(value_);
    for (; i < BlockLength; ++i) out[i] = in[i] * gain;
}

// Steps the ramp exactly as Scale does, but accumulates into target.
void SGVInterp::AddScaled(const SGSignal& source, SGSignal& target) {
    const float* in = source.Data();
    float* out = target.Data();
    unsigned i = 0;
    if (stepsLeft_ > 0) {
        const unsigned steps = std::min(static_cast<unsigned>(stepsLeft_), BlockLength);
        double value = value_;
        const double increment = increment_;
        for (; i < steps; ++i) {
            value += increment;
            out[i] += in[i] * static_cast<float>(value);
        }
        value_ = value;
        stepsLeft_ -= static_cast<int>(steps);
    }
    const float gain = static_cast<float>(value_);
    for (; i < BlockLength; ++i) out[i] += in[i] * gain;
}

namespace {
// G glides over a block, their values kept in registers: the additions of one
// glide depend on each other, those of different glides do not.
template <int G>
void StepSideBySide(double* value, const double* increment, float* const* out) {
    double v[G], step[G];
    float* o[G];
    for (int j = 0; j < G; ++j) {
        v[j] = value[j];
        step[j] = increment[j];
        o[j] = out[j];
    }
    for (unsigned i = 0; i < BlockLength; ++i) {
#pragma GCC unroll 4
        for (int j = 0; j < G; ++j) {
            v[j] += step[j];
            o[j][i] = static_cast<float>(v[j]);
        }
    }
    for (int j = 0; j < G; ++j) value[j] = v[j];
}
}  // namespace

// Only ramps with at least a whole block of glide left go side by side, up to 32 of them. Each
// ramp makes the same additions in the same order as NextBlock, so the values are identical.
void SGVInterp::NextBlocks(SGVInterp* const* ramps, float* const* values, int count) {
    constexpr int MaxSideBySide = 32;
    SGVInterp* side[MaxSideBySide];
    float* out[MaxSideBySide];
    double value[MaxSideBySide], increment[MaxSideBySide];
    int n = 0;
    for (int k = 0; k < count; ++k) {
        SGVInterp& ramp = *ramps[k];
        if (ramp.stepsLeft_ >= static_cast<int>(BlockLength) && n < MaxSideBySide) {
            side[n] = &ramp;
            out[n] = values[k];
            value[n] = ramp.value_;
            increment[n] = ramp.increment_;
            ++n;
        } else {
            ramp.NextBlock(values[k]);  // steady, or a glide that ends within the block
        }
    }
    int j = 0;
    // Groups of four first, then the remainder one at a time.
    for (; j + 4 <= n; j += 4) StepSideBySide<4>(value + j, increment + j, out + j);
    for (; j < n; ++j) StepSideBySide<1>(value + j, increment + j, out + j);
    for (int j = 0; j < n; ++j) {
        side[j]->value_ = value[j];
        // The ramps stepped side by side had at least a block left, so stepsLeft_ stays at least
        // 0.
        side[j]->stepsLeft_ -= static_cast<int>(BlockLength);
    }
}

void SGVInterp::NextBlock(float* values) {
    unsigned i = 0;
    if (stepsLeft_ > 0) {
        const unsigned steps = std::min(static_cast<unsigned>(stepsLeft_), BlockLength);
        double value = value_;
        const double increment = increment_;
        for (; i < steps; ++i) {
            value += increment;
            values[i] = static_cast<float>(value);
        }
        value_ = value;
        stepsLeft_ -= static_cast<int>(steps);
    }
    const float v = static_cast<float>(value_);
    for (; i < BlockLength; ++i) values[i] = v;
}

// Skips k samples without producing any. A single multiply replaces k additions, so the value may
// differ in its last bits from stepping. k is clamped to stepsLeft_.
void SGVInterp::Advance(int k) {
    if (stepsLeft_ <= 0 || k <= 0) return;
    k = std::min(k, stepsLeft_);
    value_ += k * increment_;
    stepsLeft_ -= k;
}
