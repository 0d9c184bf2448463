// Sample files are read on the user-interface thread while the audio thread
// runs blocks; the prepared sample crosses over without a lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "clock_rig.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"
#include "wav_fixtures.h"

namespace {
// Records the largest absolute sample seen on any inlet, over every block run since construction;
// it has no outlets of its own.
class NullSink : public SGSignalProcessor {
public:
    NullSink(SGDynSigContext* context, int inlets) : SGSignalProcessor(context, inlets, 0) {}
    void Process() override {
        for (int i = 0; i < InletCount(); ++i)
            for (unsigned s = 0; s < BlockLength; ++s) peak_ = std::max(peak_, std::fabs(InletSignal(i)[s]));
    }
    // Written by Process on the audio thread and read by the test only after LoadWhilePlaying has
    // joined that thread, which orders the writes before the reads.
    float peak_ = 0.0f;
};

// Runs blocks on a thread of its own until told to stop.
void LoadWhilePlaying(SGDynSigContext& context, const std::function<void(int)>& load, int loads) {
    // Relaxed ordering is enough here: the flag only has to end the loop at some point, and the
    // join below gives the ordering for everything else.
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_relaxed)) context.RunBlock();
    });
    // Each load runs on the calling thread while RunBlock keeps running on the other, so file
    // changes land between or during blocks.
    for (int i = 0; i < loads; ++i) load(i);
    stop = true;
    // Joining before returning keeps the context and its processors alive for as long as the
    // thread uses them.
    audio.join();
}
}  // namespace

TEST(SampleLoading, FilesChangeWhileTheAudioThreadPlays) {
    SampleFileDir dir;
    // Four cases are cycled through: a mono file, a louder stereo file, a path that is never
    // written, and an empty name.
    const std::string files[] = {dir.Write("a.wav", WavBytes(1, std::vector<int>(30000, 8192))),
                                 dir.Write("b.wav", WavBytes(2, std::vector<int>(20000, 16384))), dir.Path("missing.wav"), ""};
    const QWSampleLoadState states[] = {lsLoaded, lsLoaded, lsNotFound, lsEmpty};
    {
        SGDynSigContext context;
        QWDrums drums(&context);
        NullSink sink(&context, 1);
        context.Connect(&drums, 0, &sink, 0, true);
        drums.Volume.SetValue(1.0);
        for (int n = 0; n < QWDrums::VoiceCount; ++n) {
            drums.VoiceVolume[static_cast<std::size_t>(n)].SetValue(1.0);
            drums.Gates[static_cast<std::size_t>(n)].SetValue(-1);
        }
        context.SetClockRunning(true);
        LoadWhilePlaying(context, [&](int i) {
            // Voice n takes files[(i + n) % 4], so every load changes every voice and neighbouring
            // voices differ; for example, i = 199 and n = 0 give index 3, the empty name.
            for (int n = 0; n < QWDrums::VoiceCount; ++n) drums.File[static_cast<std::size_t>(n)].SetValue(files[(i + n) % 4]);
            drums.LoadSamples();
        }, 200);
        // The last load had i = 199, so voice n ends on states[(199 + n) % 4].
        for (int n = 0; n < QWDrums::VoiceCount; ++n) EXPECT_EQ(drums.SampleState(n), states[(199 + n) % 4]) << n;
        EXPECT_GT(sink.peak_, 0.1f);
        EXPECT_LE(sink.peak_, 5 * 0.75f);
    }
    {
        SGDynSigContext context;
        QWLoopPlayer loop(&context);
        NullSink sink(&context, 2);
        context.Connect(&loop, 0, &sink, 0, true);
        context.Connect(&loop, 1, &sink, 1, true);
        context.SetClockRunning(true);
        LoadWhilePlaying(context, [&](int i) {
            loop.LoopFile.SetValue(files[i % 4]);
            loop.LoadLoop();
        }, 200);
        // 199 % 4 is 3, so the loop player ends on the empty name and reports lsEmpty.
        EXPECT_EQ(loop.LoopState(), states[199 % 4]);
        EXPECT_LE(sink.peak_, 1.0f);
    }
}
