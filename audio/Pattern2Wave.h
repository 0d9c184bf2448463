// Offline rendering of the patch into a stereo sound file (16-bit 44100 Hz WAV
// unless asked for another format or rate, renderfile.h): bars of
// pre-roll computed and thrown away (so delays, reverbs and sequencers are in
// their running state), then the bars to record. The engine's fill handler is
// driven directly, faster than real time, while both streams are stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "audio/renderfile.h"

class TAudioEngineModule;

// Frames per call of the fill handler: 128 blocks.
inline constexpr int PatternRenderChunk = 32768;
// The clock reaches this tick (bar 80) exactly when recording starts after a
// pre-roll, so sequences whose length divides 80 bars start at their first step.
inline constexpr int PatternRecordStartTick = 7680;

struct TPatternRenderPlan {
    std::int64_t preRollFrames = 0;  // computed and discarded: whole chunks, at least one more than P holds
    std::int64_t recordFrames = 0;   // written to the file
    std::int64_t preRollChunks = 0;
    std::int64_t fullChunks = 0;     // recorded chunks written whole
    int lastChunkFrames = 0;         // frames written of one more chunk (0: none)
    double startPosition = 0.0;      // clock position, in ticks, when rendering starts
    float progressStep = 0.0f;       // progress added per chunk
};

// The frame counts and the clock start for a rendering at this tempo.
TPatternRenderPlan PlanPatternRender(double samplesPerTick, int preRollBars, int recordBars);

// Renders preRollBars bars of pre-roll and recordBars bars into fileName (created
// anew). Afterwards a running clock continues at the whole tick at or after where
// it was; a stopped one stays stopped at 0. When the file cannot be created the
// user is told "An error occurred while saving the file.\n" and nothing is
// rendered. progress (0..1) is called after every chunk. Must not be called while
// the DACs run. Returns whether the file was written.
bool RenderPatternToWave(TAudioEngineModule& engine, const std::string& fileName, int preRollBars, int recordBars,
                         const std::function<void(float)>& progress = {});
// The same in another format or at another rate: the frame counts above are at
// the engine's 44100 Hz, the file holds round(frames × rate / 44100) frames.
bool RenderPatternToFile(TAudioEngineModule& engine, const std::string& fileName, const TRenderOptions& options,
                         int preRollBars, int recordBars, const std::function<void(float)>& progress = {});
