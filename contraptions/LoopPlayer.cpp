#include "contraptions/LoopPlayer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "contraptions/BlockTicks.h"
#include "engine/sgmath.h"
#include "engine/sgtables.h"
#include "framework/soundfilepaths.h"
#include "engine/sgsoundfile.h"

namespace {
// A loop end this close to a sample lies on it (rounding noise of the clock
// arithmetic is far smaller, the distance of a real loop end from a sample far larger).
constexpr double EdgeTolerance = 1e-6;
}  // namespace

QWLoopPlayer::QWLoopPlayer(SGDynSigContext* context) : SGSignalProcessor(context, 0, 2) {
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
    LoadLoop();
}

void QWLoopPlayer::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, LoopFile, "LoopFile");
        info.Register(this, BarCount, "BarCount");
        info.Register(this, Stretch, "Stretch");
        info.Register(this, Phase, "Phase");
        info.Register(this, Mute, "Mute");
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWLoopPlayer::PropertiesChanged() { LoadLoop(); }

void QWLoopPlayer::LoadLoop() {
    loop_.Reclaim();
    if (!LoopFile.TakeChanged()) return;
    const std::string stored = LoopFile.String();
    QWSampleLoadState state = lsEmpty;
    std::string error;
    std::unique_ptr<Loop> loop;
    if (!stored.empty()) {
        const TSoundFilePaths& paths = SoundFilePaths();
        SGSoundData data;
        if (!paths.SoundFileExists(stored)) {
            state = lsNotFound;
            error = "the file is not found";
        } else if (!SGLoadSoundFile(paths.ResolvePath(stored), 2, MaxFrames, data)) {
            state = lsUnreadable;
            error = data.info.error;
        } else {
            loop = std::make_unique<Loop>();
            // Mono files keep one channel: the same values reach both outlets.
            loop->stereo = data.info.channels >= 2;
            const int channels = loop->stereo ? 2 : 1;
            loop->frames = static_cast<int>(data.frames);
            const std::size_t used = static_cast<std::size_t>(loop->frames) * static_cast<std::size_t>(channels);
            loop->samples = std::make_unique<float[]>(used + 2);
            for (std::size_t i = 0, f = 0; f < static_cast<std::size_t>(loop->frames); ++f, i += 2) {
                loop->samples[f * static_cast<std::size_t>(channels)] = data.samples[i];
                if (channels == 2) loop->samples[f * 2 + 1] = data.samples[i + 1];
            }
            // Interpolation past the last frame reads the first one.
            loop->samples[used] = loop->samples[0];
            loop->samples[used + 1] = used > 1 ? loop->samples[1] : loop->samples[0];
            state = lsLoaded;
        }
    }
    loadError_ = error;
    loadedFrames_.store(loop ? loop->frames : 0, std::memory_order_relaxed);
    loadState_.store(state, std::memory_order_release);
    loop_.Offer(std::move(loop));
}

void QWLoopPlayer::Process() {
    loop_.TakeOffer();
    const SGDynSigContext* context = Context();
    if (context == nullptr) {
        left_ = 0.0f;
        right_ = 0.0f;
        return;
    }
    const double samplesPerTick = context->SamplesPerTick();
    const QWBlockTicks tick(context->ClockPosition(), samplesPerTick);
    const std::int64_t d = tick.Tick();
    const double e = tick.Offset();

    // Mute and unmute take effect at a bar start, from the first sample of the
    // new bar (where the loop restarts); the mark stays until a bar start falls
    // inside a block. One that falls between the block's last sample and the
    // next block switches at the next block's start.
    bool playingAfter = playing_;
    unsigned switchAt = BlockLength;
    if (QWPositiveMod(d, TicksPerBar) == 0 && tick.InBlock() && Mute.TakeChanged()) {
        playingAfter = !Mute.Value();
        switchAt = static_cast<unsigned>(std::min<double>(BlockLength, std::ceil(e - EdgeTolerance)));
    }

    const Loop* loop = loop_.Current();
    if (loop == nullptr || !context->ClockRunning() || (!playing_ && !playingAfter)) {
        left_ = 0.0f;
        right_ = 0.0f;
        playing_ = playingAfter;
        return;
    }

    // Values from documents are kept to what the editor offers: a bar count of
    // 0 would make a loop of no length.
    const int bars = std::clamp(BarCount.Value(), MinBars, MaxBars);
    const int phase = std::clamp(Phase.Value(), MinPhase, MaxPhase);
    const double loopLength = samplesPerTick * TicksPerBar * bars;  // samples
    if (!(loopLength >= 1.0)) {  // no tempo gives a loop shorter than a sample
        left_ = 0.0f;
        right_ = 0.0f;
        playing_ = playingAfter;
        return;
    }
    double p = QWPositiveMod(d, TicksPerBar * bars) * samplesPerTick - e + phase * samplesPerTick * 6.0;
    // On a whole sample when within rounding noise of one: the file then ends
    // on its exact sample too.
    if (const double whole = std::round(p); std::fabs(p - whole) < EdgeTolerance) p = whole;
    while (p > loopLength) p -= loopLength;
    while (p < 0.0) p += loopLength;
    const double step = Stretch.Value() ? loop->frames / loopLength : 1.0;

    // One pass per trip through the loop: at the loop's end the read position
    // goes back to where the next block would start reading, on the very
    // sample the loop ends, so a stretched loop runs on without a gap and every
    // loop restarts on its exact sample.
    unsigned n = 0;
    for (;;) {
        const double toEnd = std::ceil(loopLength - EdgeTolerance - p);
        const unsigned passEnd = toEnd <= 0.0 ? n : static_cast<unsigned>(std::min<double>(BlockLength, n + toEnd));
        if (passEnd > n) {
            if (loop->stereo)
                RenderPass<true>(*loop, n, passEnd, p * step, step);
            else
                RenderPass<false>(*loop, n, passEnd, p * step, step);
        }
        if (passEnd >= BlockLength) break;
        p = std::max(0.0, p + (passEnd - n) - loopLength);
        n = passEnd;
    }

    if (!playing_) {
        std::fill(left_.Data(), left_.Data() + switchAt, 0.0f);
        std::fill(right_.Data(), right_.Data() + switchAt, 0.0f);
    }
    if (!playingAfter) {
        std::fill(left_.Data() + switchAt, left_.Data() + BlockLength, 0.0f);
        std::fill(right_.Data() + switchAt, right_.Data() + BlockLength, 0.0f);
    }
    playing_ = playingAfter;
}

template <bool Stereo>
void QWLoopPlayer::RenderPass(const Loop& loop, unsigned from, unsigned to, double read, double step) {
    const float* s = loop.samples.get();
    const int frames = loop.frames;
    const double end = frames;
    float* left = left_.Data();
    float* right = right_.Data();
    unsigned i = from;
    for (; i < to && read < end; ++i) {
        int index = _SGTruncate(static_cast<float>(read));
        const double frac = read - index;
        read += step;
        // The single-precision position can round up onto the frame count.
        index = index >= frames ? index - frames : index;
        if constexpr (Stereo) {
            const double l0 = s[2 * index], l1 = s[2 * index + 2];
            const double r0 = s[2 * index + 1], r1 = s[2 * index + 3];
            left[i] = static_cast<float>(l0 + (l1 - l0) * frac);
            right[i] = static_cast<float>(r0 + (r1 - r0) * frac);
        } else {
            const double a = s[index], b = s[index + 1];
            const float v = static_cast<float>(a + (b - a) * frac);
            left[i] = v;
            right[i] = v;
        }
    }
    // The file has ended before the loop: silence until the loop restarts.
    std::fill(left + i, left + to, 0.0f);
    std::fill(right + i, right + to, 0.0f);
}
