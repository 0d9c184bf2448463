#include "contraptions/DLGranulator.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "contraptions/BlockTicks.h"

namespace {
constexpr double BlockSeconds = BlockLength / SampleRate;
// Grain durations and delays beyond these can only come from an edited
// document; held to them, no envelope count overflows and no tap read runs
// round the ring many times.
constexpr float MaxDurationMs = 60000.0f;
constexpr float MaxRate = 64.0f;  // a tap moves less than a ring length per block
constexpr float GateThreshold = 1e-06f;

// The pan curve, shared by all granulators: 1 at 0 and 0.5, about 1.207 at
// 0.25, 0 at 1 (read at p for outlet 0 and at 1 - p for outlet 1).
const SGFunctionTable& PanTable() {
    struct PanLaw {
        SGFunctionTable table{1024};
        PanLaw() { table.FillPanLaw(); }
    };
    static const PanLaw pan;
    return pan.table;
}

float PanGain(float v) {
    const SGFunctionTable& table = PanTable();
    const float index = v * 1024.0f;
    if (index < 0.0f) return table.Values()[0];
    if (index >= 1024.0f) return table.Values()[1024];
    return _SGInterpLookup(table.Values(), index);
}

float Mid(const SGRangeProperty& range) {
    float low, high;
    range.Get(low, high);
    return low + (high - low) / 2.0f;
}

// A 64-bit mix (splitmix64's finaliser): nearby inputs give unrelated outputs.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

std::atomic<std::uint32_t> granulatorsMade{0};
}  // namespace

QWDLGranulator::QWDLGranulator(SGDynSigContext* context)
    : SGSignalProcessor(context, 1, 2), line_(LineSeconds) {
    PanTable();
    const double a = 2.0 - std::cos(100530.9632 / SampleRate);  // a 16 kHz pole
    lowPassPole_ = static_cast<float>(a - std::sqrt(a * a - 1.0));
    lowPassRest_ = 1.0f - lowPassPole_;
    dither_.SetDenormalGuardRange();
    limiter_.threshold = 0.95f;
    limiter_.ceiling = 1.5f;
    // Seeded from the calendar time, but each generator, and
    // each granulator, apart: generators sharing a seed would draw the same
    // values, tying grain length to pitch, pan and delay.
    SeedGenerators(SGSeedTime() ^ (granulatorsMade.fetch_add(1) * 0x9e3779b9u));
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
    PropertiesChanged();
}

void QWDLGranulator::SeedGenerators(std::uint32_t seed) {
    for (int g = 0; g < gnCount; ++g)
        generators_[static_cast<std::size_t>(g)] =
            SGDither(static_cast<std::int32_t>(static_cast<std::uint32_t>(Mix((static_cast<std::uint64_t>(seed) << 8) | static_cast<std::uint64_t>(g)))));
    // The new generators take their ranges at the next block.
    for (SGRangeProperty* r : {&Amplitude, &Panning, &PitchScaler, &DelayTime, &InteronsetTime, &GrainDuration, &AttDecRatio, &GrainSkew})
        r->MarkChanged();
}

void QWDLGranulator::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, InputGain, "InputGain");
        info.Register(this, Amplitude, "Amplitude");
        info.Register(this, Panning, "Panning");
        info.Register(this, DelayTime, "DelayTime");
        info.Register(this, Feedback, "Feedback");
        info.Register(this, WetDryMix, "WetDryMix");
        info.Register(this, PitchScaler, "PitchScaler");
        info.Register(this, InteronsetTime, "InteronsetTime");
        info.Register(this, QuantizeAmount, "QuantizeAmount");
        info.Register(this, QuantizeClocks, "QuantizeClocks");
        info.Register(this, GrainDuration, "GrainDuration");
        info.Register(this, AttDecRatio, "AttDecRatio");
        info.Register(this, GrainSkew, "GrainSkew");
        info.Register(this, MaxGrains, "MaxGrains");
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWDLGranulator::PropertiesChanged() { resetPending_.store(true, std::memory_order_release); }

void QWDLGranulator::Process() {
    if (resetPending_.exchange(false, std::memory_order_acq_rel)) {
        for (Grain& g : slots_) g.state = gsFree;
        activeCount_ = 0;
        nextOnset_ = 0;
    }

    // 1. Ranges into the generators.
    struct RangeOf {
        SGRangeProperty* property;
        Generator generator;
    };
    for (RangeOf r : {RangeOf{&Amplitude, gnAmplitude}, RangeOf{&Panning, gnPanning}, RangeOf{&PitchScaler, gnPitch},
                      RangeOf{&DelayTime, gnDelay}, RangeOf{&GrainDuration, gnDuration}, RangeOf{&AttDecRatio, gnAttDec},
                      RangeOf{&GrainSkew, gnSkew}}) {
        if (!r.property->TakeChanged()) continue;
        float low, high;
        r.property->Get(low, high);
        generators_[r.generator].SetRange(low, high);
        if (r.generator == gnDuration) {
            // The feedback path's high-pass follows the shortest grain: a grain
            // of L ms repeats no lower than 2 (1000 / L) Hz.
            const double shortest = std::max(static_cast<double>(low), 0.01);
            const double fc = 2.0 * (1000.0 / shortest) + 50.0;
            const double a = 2.0 - std::cos(fc * 2.0 * 3.1415926 / SampleRate);
            highPassPole_ = static_cast<float>(a - std::sqrt(a * a - 1.0));
            highPassRest_ = 1.0f - highPassPole_;
        }
    }
    if (InteronsetTime.TakeChanged()) {
        float low, high;
        InteronsetTime.Get(low, high);
        // At least a sample between onsets, or the schedule would never advance.
        interonsetOffset_ = std::max(0.001 * SampleRate * low, 1.0);
        interonsetScale_ = std::max(0.001 * SampleRate * high, 1.0) - interonsetOffset_;
        generators_[gnInteronset].SetRange(interonsetOffset_, interonsetOffset_ + interonsetScale_);
    }
    const bool freezeChanged = Freeze.TakeChanged();
    const bool frozen = Freeze.Value();
    // The line stands still in the blocks it is not written. A frozen grain
    // moves on through it by having its delay cut by a block per block, but
    // only then: in the block that freezes, the line still moves (fading out),
    // and cutting the delay there too would make every sounding grain jump a
    // block ahead, a click.
    const bool lineHeld = frozen && !freezeChanged;

    // 2, 3. The grains already sounding.
    left_ = 0.0f;
    right_ = 0.0f;
    int finished = 0;
    for (int i = 0, visited = 0; i < SlotCount && visited < activeCount_; ++i) {
        Grain& g = slots_[static_cast<std::size_t>(i)];
        if (g.state == gsFree) continue;
        ++visited;
        if (RenderGrain(g))
            ++finished;
        else if (lineHeld)
            g.delay -= BlockSeconds;
    }
    activeCount_ -= finished;

    // 4, 5. Overlapping grains are turned down so the density does not change the level.
    const double meanDuration = 0.001 * Mid(GrainDuration) * SampleRate;
    const double meanInteronset = interonsetOffset_ + interonsetScale_ / 2.0;
    const double density = meanInteronset <= meanDuration ? 1.0 / std::sqrt(meanDuration / meanInteronset) : 1.0;
    const float amplitudeFactor = static_cast<float>(((1.0 - Mid(AttDecRatio)) + 1.0) * density);

    // 6. The grid onsets are pulled towards: every Q ticks, the first one after the block start.
    double grid[3];  // first grid point (samples from the block start), period, pull 0..1
    const double* gridOrNone = nullptr;
    const SGDynSigContext* context = Context();
    const int q = QuantizeClocks.Value();
    if (context != nullptr && context->ClockRunning() && QuantizeAmount.Value() != 0.0 && q > 0) {
        const double samplesPerTick = context->SamplesPerTick();
        const QWBlockTicks tick(context->ClockPosition(), samplesPerTick);
        grid[0] = (q - QWPositiveMod(tick.Tick(), q)) * samplesPerTick + tick.Offset();
        grid[1] = q * samplesPerTick;
        grid[2] = std::clamp(QuantizeAmount.Value(), 0.0, 1.0);
        gridOrNone = grid;
    }

    // 7, 8. New grains.
    SGDither& interonset = generators_[gnInteronset];
    if (static_cast<double>(nextOnset_) > interonsetOffset_ + interonsetScale_)
        nextOnset_ = static_cast<std::int64_t>(interonset.Next());  // the range was shortened
    const int maxGrains = std::clamp(MaxGrains.Value(), 1, SlotCount);
    searchFrom_ = 0;
    while (nextOnset_ < static_cast<std::int64_t>(BlockLength)) {
        // Onsets while the most grains sound are dropped, not postponed.
        if (activeCount_ < maxGrains) StartGrain(static_cast<unsigned>(nextOnset_), amplitudeFactor, frozen, lineHeld, gridOrNone);
        nextOnset_ = static_cast<std::int64_t>(static_cast<double>(nextOnset_) + interonset.Next());
    }
    nextOnset_ -= BlockLength;

    // 10-13. The feed: input plus the grains' feedback, limited and filtered.
    const float* in = InletSignal(0).Data();
    float* feed = feed_.Data();
    dither_.Fill(feed_);
    const float inputGain = static_cast<float>(InputGain.Value());
    for (unsigned i = 0; i < BlockLength; ++i) feed[i] += in[i] * inputGain;
    float pitchLow, pitchHigh;
    PitchScaler.Get(pitchLow, pitchHigh);
    // Octaves from 0.25 (0) to 4 (1); the farther the pitch range reaches from
    // unity, the more feedback is let through (unity-pitch grains would only
    // pile up as a comb).
    const float lo = static_cast<float>((std::log10(std::max(pitchLow, 1e-3f)) + 0.60206) / 1.20412);
    const float hi = static_cast<float>((std::log10(std::max(pitchHigh, 1e-3f)) + 0.60206) / 1.20412);
    const double c = std::fabs((lo + hi) / 2.0 - 0.5);
    const double e = (hi - lo) / 2.0 + c;
    const double k = ((1.0 - std::exp(-15.0 * e)) / (1.0 - std::exp(-15.0))) * 0.95 + 0.05;
    const double meanAmplitude = std::max(static_cast<double>(Mid(Amplitude)), 0.0) * 0.9 + 0.1;
    const float fb = static_cast<float>((1.0 / meanAmplitude) * 0.95 * Feedback.Value() * k);
    feed_.AddScaled(left_, fb);
    feed_.AddScaled(right_, fb);
    limiter_.Limit(feed, BlockLength);
    {
        float lowPass = lowPassState_, highPass = highPassState_;
        const float lpPole = lowPassPole_, lpRest = lowPassRest_, hpPole = highPassPole_;
        SGDcBlocker blocker = dcBlocker_;
        for (unsigned i = 0; i < BlockLength; ++i) {
            lowPass = lpRest * feed[i] + lpPole * lowPass;
            const float y = hpPole * (highPass + lowPass);
            highPass = y - lowPass;
            const float v = blocker.Filter(y);
            feed[i] = (v > -GateThreshold && v < GateThreshold) ? 0.0f : v;
        }
        lowPassState_ = lowPass;
        highPassState_ = highPass;
        dcBlocker_ = blocker;
    }

    // 14. Freeze: a one-block fade keeps the line's edge from clicking.
    if (freezeChanged) {
        for (unsigned i = 0; i < BlockLength; ++i) {
            const float ramp = static_cast<float>(i) / BlockLength;
            feed[i] *= frozen ? 1.0f - ramp : ramp;
        }
        line_.Write(feed_);
    } else if (!frozen) {
        line_.Write(feed_);
    }

    // 15. Wet and dry.
    if (WetDryMix.TakeChanged()) mix_.Set(WetDryMix.Value());
    mix_.Apply(left_, InletSignal(0));
    mix_.Apply(right_, InletSignal(0));
}

void QWDLGranulator::StartGrain(unsigned onset, float amplitudeFactor, bool frozen, bool lineHeld, const double* grid) {
    double s = onset;
    if (grid != nullptr) {
        double g = grid[0];
        if (g < s) g += std::ceil((s - g) / grid[1]) * grid[1];
        while (g < s) g += grid[1];  // rounding
        // A grid point on a whole sample is taken at that sample.
        s = SGTickSample((g - s) * grid[2] + s);
    }
    int slot = searchFrom_;
    for (int i = 0; i < SlotCount; ++i) {
        const int candidate = (searchFrom_ + i) % SlotCount;
        if (slots_[static_cast<std::size_t>(candidate)].state == gsFree) {
            slot = candidate;
            break;
        }
    }
    searchFrom_ = slot;
    Grain& grain = slots_[static_cast<std::size_t>(slot)];

    const float p = std::clamp(static_cast<float>(generators_[gnPanning].Next()), 0.01f, 0.99f);
    const float skew = std::clamp(static_cast<float>(generators_[gnSkew].Next()), 0.0f, 1.0f);
    const float flatShare = std::clamp(static_cast<float>(generators_[gnAttDec].Next()), 0.0f, 1.0f);
    const float amplitude = static_cast<float>(generators_[gnAmplitude].Next()) * amplitudeFactor;
    const float durationMs = std::clamp(static_cast<float>(generators_[gnDuration].Next()), 0.0f, MaxDurationMs);
    const float rate = std::clamp(static_cast<float>(generators_[gnPitch].Next()), 0.0f, MaxRate);
    const float delayMs = static_cast<float>(generators_[gnDelay].Next());

    double delay = 0.001 * delayMs + s / SampleRate + BlockSeconds;
    const double duration = 0.001 * durationMs;
    if (rate > 1.0f) {
        // A faster grain must not overtake the write position before it ends.
        const double least = frozen ? BlockSeconds * rate + duration * rate : (rate - 1.0) * duration + BlockSeconds * rate;
        delay = std::max(delay, least);
    }
    // Within twice the ring either way: farther would only read round it again.
    const double ring = line_.Length() / SampleRate;
    delay = std::clamp(delay, -2.0 * ring, 2.0 * ring);

    grain.delay = delay;
    grain.rate = rate;
    grain.startOffset = static_cast<unsigned>(s);
    const double samples = duration * SampleRate;
    grain.flat = static_cast<unsigned>(samples * flatShare);
    grain.attack = static_cast<unsigned>((samples - grain.flat) * skew);
    grain.decay = static_cast<unsigned>((samples - grain.flat) * (1.0f - skew));
    grain.level = grain.attack == 0 ? amplitude : 0.0f;
    grain.gain0 = PanGain(p);
    const float gain1 = PanGain(1.0f - p);
    grain.level *= grain.gain0;
    grain.ratio1 = gain1 / grain.gain0;
    grain.increment = grain.attack > 0 ? amplitude * grain.gain0 / static_cast<float>(grain.attack) : 0.0f;
    grain.state = gsWaiting;
    if (!RenderGrain(grain)) {
        if (lineHeld) grain.delay -= BlockSeconds;
        ++activeCount_;
    }
}

bool QWDLGranulator::RenderGrain(Grain& g) {
    if (g.state == gsFree) return true;
    if (g.state == gsWaiting && g.startOffset >= BlockLength) {
        g.startOffset -= BlockLength;
        return false;
    }
    // The tap: the whole block read at the grain's rate.
    const double length = line_.Length();
    double position = line_.WriteIndex() - g.delay * SampleRate;
    g.delay -= BlockSeconds * (g.rate - 1.0);
    while (position < 0.0) position += length;
    // A frozen grain's delay keeps shrinking and may pass the write position.
    while (position >= length) position -= length;
    const float* buffer = line_.Buffer();
    float* tap = scratch_.Data();
    const double rate = g.rate;
    for (unsigned i = 0; i < BlockLength; ++i) {
        tap[i] = _SGInterpLookup(buffer, static_cast<float>(position));
        position += rate;
        position = position >= length ? position - length : position;
    }

    float* left = left_.Data();
    float* right = right_.Data();
    const float ratio = g.ratio1;
    float level = g.level;
    unsigned u = 0;
    bool done = false;
    while (u < BlockLength && !done) {
        switch (g.state) {
            case gsWaiting:
                u += g.startOffset;
                g.state = gsAttack;
                break;
            case gsAttack: {
                const unsigned n = std::min(g.attack, BlockLength - u);
                g.attack -= n;
                if (g.attack == 0) g.state = gsFlat;
                const float increment = g.increment;
                for (unsigned i = u; i < u + n; ++i) {
                    const float w = tap[i] * level;
                    left[i] += w;
                    right[i] += w * ratio;
                    level += increment;
                }
                u += n;
                break;
            }
            case gsFlat: {
                const unsigned n = std::min(g.flat, BlockLength - u);
                g.flat -= n;
                if (g.flat == 0) {
                    g.increment = g.decay > 0 ? level / static_cast<float>(g.decay) : 0.0f;
                    g.state = gsDecay;
                }
                for (unsigned i = u; i < u + n; ++i) {
                    const float w = tap[i] * level;
                    left[i] += w;
                    right[i] += w * ratio;
                }
                u += n;
                break;
            }
            case gsDecay: {
                const unsigned n = std::min(g.decay, BlockLength - u);
                g.decay -= n;
                const float increment = g.increment;
                for (unsigned i = u; i < u + n; ++i) {
                    const float w = tap[i] * level;
                    left[i] += w;
                    right[i] += w * ratio;
                    level -= increment;
                }
                u += n;
                if (g.decay == 0) {
                    g.state = gsFree;
                    done = true;
                }
                break;
            }
            case gsFree:
                done = true;
                break;
        }
    }
    g.level = level;
    return g.state == gsFree;
}
