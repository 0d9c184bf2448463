// Blocks of samples, the processor base, and the two small utilities every
// feedback path needs (DC blocker and denormal-guard dither).
#pragma once

#include <cstddef>
#include <cstdint>

// Frames per processing block: every signal holds exactly this many samples.
inline constexpr unsigned BlockLength = 256;
// Frames per second; every time constant, frequency and tick length derives from it.
inline constexpr double SampleRate = 44100.0;

// One block of BlockLength 32-bit float samples, nominal full scale +-1.0.
// The storage is allocated once, aligned for vector loads, and never resized.
class SGSignal {
public:
    explicit SGSignal(float value = 0.0f);
    SGSignal(const SGSignal& other);
    ~SGSignal();

    float* Data() { return samples_; }
    const float* Data() const { return samples_; }
    float& operator[](std::size_t i) { return samples_[i]; }
    float operator[](std::size_t i) const { return samples_[i]; }

    SGSignal& operator=(const SGSignal& s);
    SGSignal& operator=(float k);
    SGSignal& operator+=(const SGSignal& s);
    SGSignal& operator+=(float k);
    SGSignal& operator-=(const SGSignal& s);
    SGSignal& operator-=(float k);
    SGSignal& operator*=(const SGSignal& s);
    SGSignal& operator*=(float k);
    SGSignal& operator/=(const SGSignal& s);
    SGSignal& operator/=(float k);
    // t[i] += s[i] * k
    SGSignal& AddScaled(const SGSignal& s, float k);
    // t[i] += s1[i] * s2[i]
    SGSignal& AddProduct(const SGSignal& s1, const SGSignal& s2);
    // t[i] = s[i] * k
    SGSignal& SetScaled(const SGSignal& s, float k);
    // t[i] = s1[i] * s2[i]
    SGSignal& SetProduct(const SGSignal& s1, const SGSignal& s2);

private:
    float* samples_;
};

// One-zero, one-pole high-pass with its zero at DC.
class SGDcBlocker {
public:
    static constexpr float ZeroGain = 0.999827f;  // of x and x1
    static constexpr float PoleGain = 0.999655f;  // of y1

    float Filter(float x) {
        const float y = ZeroGain * x - ZeroGain * x1_ + PoleGain * y1_;
        x1_ = x;
        y1_ = y;
        return y;
    }
    // target may be the same signal as source.
    void Filter(const SGSignal& source, SGSignal& target);
    // Filter in two parts, for loops that have other serial work to run the
    // feedback alongside: Feed works out the zero's part of a whole block of x
    // (BlockLength samples) into u, Feedback then takes u sample by sample.
    // Together they give exactly what Filter gives.
    void Feed(const float* __restrict x, float* __restrict u);
    float Feedback(float u) {
        y1_ = u + PoleGain * y1_;
        return y1_;
    }
    // A block (BlockLength samples) with the feedback worked out sixteen samples
    // at a time as a scan, so that the recursion's latency no longer sets the
    // pace: the same filter summed in another order, about as close to the
    // exact filter as Filter is (both carry their roundings through the pole's
    // long memory) but not equal to it sample for sample. y may be x.
    void FilterBlock(const float* x, float* y);

private:
    float x1_ = 0.0f;
    float y1_ = 0.0f;
};

// The calendar time, in seconds, that generators without a seed of their own are
// seeded from. SGFixSeedTime pins it (a negative value lets it follow the calendar
// again): renders made at different times then come out the same, as tests need.
std::uint32_t SGSeedTime();
void SGFixSeedTime(std::int64_t seconds);

// Linear congruential noise. Fresh instances give values in [0, 1); the graph's
// limiters and most effects set it to +-2^-15 as a guard against denormals.
class SGDither {
public:
    // Seeded from the calendar time, so two dithers made in the same second agree.
    SGDither();
    // Seeded explicitly (tests, and generators that must not share a sequence).
    explicit SGDither(std::int32_t seed) : seed_(seed) {}

    static constexpr double DenormalGuard = 3.0517578125e-08;
    void SetRange(double low, double high);
    void SetDenormalGuardRange() { SetRange(-DenormalGuard, DenormalGuard); }

    double Next() {
        const std::int32_t r = (seed_ >> 16) & 0x7fff;
        seed_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed_) * 1103515245u + 12345u);
        return r * (1.0 / 32768.0) * scale_ + offset_;
    }
    // The next BlockLength values, each as Next() gives it rounded to a float.
    void Fill(SGSignal& s) { Fill(s.Data()); }
    void Fill(float* block);
    void Add(SGSignal& s);

    std::int32_t Seed() const { return seed_; }

private:
    friend class SGDitherLanes;

    std::int32_t seed_;
    double offset_ = 0.0;
    double scale_ = 1.0;
    // How the block forms work the values out in single precision, giving each
    // exactly as Next() rounded to a float:
    //  - sfProduct: every value r * scale / 2^15 + offset is (r + floatBias_) * floatStep_
    //    exactly, with floatStep_ a power of two (the unit range and -1 .. 1);
    //  - sfQuotient: the denormal guard's range, where a value is
    //    (r + floatBias_) / floatDivisor_ * floatStep_ to within far less than
    //    half a float's last place from every float's rounding boundary, so
    //    the one rounding of a float division gives Next()'s float;
    //  - sfNone: in double precision, as Next() has it.
    enum SingleForm : std::uint8_t { sfNone, sfProduct, sfQuotient };
    float floatStep_ = 1.0f / 32768.0f;
    float floatDivisor_ = 1.0f;
    std::int32_t floatBias_ = 0;
    SingleForm singleForm_ = sfProduct;
};
