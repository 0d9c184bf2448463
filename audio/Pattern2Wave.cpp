#include "audio/Pattern2Wave.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "audio/renderfile.h"
#include "framework/usermessages.h"

TPatternRenderPlan PlanPatternRender(double samplesPerTick, int preRollBars, int recordBars) {
    TPatternRenderPlan plan;
    const double barFrames = samplesPerTick * TicksPerBar;
    const auto p = static_cast<std::int64_t>(barFrames * std::max(preRollBars, 0));
    plan.recordFrames = static_cast<std::int64_t>(barFrames * std::max(recordBars, 0));
    const std::int64_t chunks = (p + plan.recordFrames) / PatternRenderChunk;
    plan.progressStep = chunks > 0 ? 1.0f / static_cast<float>(chunks) : 1.0f;
    if (preRollBars > 0) {
        plan.preRollFrames = (p / PatternRenderChunk + 1) * PatternRenderChunk;
        plan.preRollChunks = plan.preRollFrames / PatternRenderChunk;
        plan.startPosition = PatternRecordStartTick - static_cast<double>(plan.preRollFrames) / samplesPerTick;
    }
    plan.fullChunks = plan.recordFrames / PatternRenderChunk;
    plan.lastChunkFrames = static_cast<int>(plan.recordFrames % PatternRenderChunk);
    return plan;
}

bool RenderPatternToWave(TAudioEngineModule& engine, const std::string& fileName, int preRollBars, int recordBars,
                         const std::function<void(float)>& progress) {
    return RenderPatternToFile(engine, fileName, TRenderOptions{}, preRollBars, recordBars, progress);
}

bool RenderPatternToFile(TAudioEngineModule& engine, const std::string& fileName, const TRenderOptions& options,
                         int preRollBars, int recordBars, const std::function<void(float)>& progress) {
    if (engine.DACsRunning() || recordBars < 1) return false;
    SGDynSigContext& context = engine.Context();
    const TPatternRenderPlan plan = PlanPatternRender(context.SamplesPerTick(), preRollBars, recordBars);

    const bool wasRunning = context.ClockRunning();
    const std::int64_t resumeTick = SGCeilTick(context.ClockPosition());
    auto restoreClock = [&] {
        if (wasRunning) {
            context.SetClockPosition(static_cast<double>(resumeTick));
        } else {
            context.SetClockRunning(false);
            context.SetClockPosition(0.0);
        }
    };

    // The file is created before anything is computed, so a path that cannot be
    // written costs no rendering.
    auto file = std::make_unique<TRenderFile>(fileName, options);
    if (!file->HasFile() || plan.recordFrames > file->MaxFrames()) {
        file.reset();
        restoreClock();
        ShowUserMessage("An error occurred while saving the file.\n", "Tarnwave", umError);
        return false;
    }

    std::vector<std::int16_t> buffer(2 * static_cast<std::size_t>(PatternRenderChunk));
    // The samples before their conversion to 16 bits, for the other formats.
    std::vector<float> samples(file->WantsFloat() ? 2 * static_cast<std::size_t>(PatternRenderChunk) : 0);
    float* floats = samples.empty() ? nullptr : samples.data();
    float done = 0.0f;
    auto chunk = [&] {
        std::lock_guard<TAudioEngineModule> lock(engine);  // the fill handler runs inside the audio lock
        context.SetShareFrom(0);  // rendering, the helpers share whatever they make faster
        engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), PatternRenderChunk, floats);
    };
    auto step = [&] {
        done += plan.progressStep;
        if (progress) progress(std::min(done, 1.0f));
    };

    // Without a deadline SoundIn waits for its file's halves rather than play
    // silence where the disk was late: every rendering of a patch is the same.
    QWSoundIn& soundIn = *engine.SoundIn();
    const bool wasOffline = soundIn.Offline();
    soundIn.SetOffline(true);
    context.SetClockRunning(true);
    context.SetClockPosition(plan.startPosition);
    for (std::int64_t i = 0; i < plan.preRollChunks; ++i) {
        chunk();
        step();
    }
    for (std::int64_t i = 0; i < plan.fullChunks; ++i) {
        chunk();
        file->Write(buffer.data(), floats, PatternRenderChunk);
        step();
    }
    if (plan.lastChunkFrames > 0) {
        chunk();
        file->Write(buffer.data(), floats, plan.lastChunkFrames);
    }
    soundIn.SetOffline(wasOffline);
    restoreClock();
    const bool written = file->Finish();
    file.reset();
    // A write that failed (a full disk) is not passed off as a finished file.
    if (!written) ShowUserMessage("An error occurred while saving the file.\n", "Tarnwave", umError);
    return written;
}
