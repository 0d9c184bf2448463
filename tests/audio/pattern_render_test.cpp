/*
 * Tests pattern rendering: PlanPatternRender's frame and chunk arithmetic, and RenderPatternToWave
 * writing a patch to a WAV file, checked with a clicker that marks chosen clock ticks with one
 * full-scale sample. RenderRig wires the clicker to SoundOut's first inlet and a block-counting
 * source to its second on an engine with null devices, then sets samples per tick from the tempo.
 * Clicks reads back the frames that hold a click. The tests check file sizes, blocks run,
 * progress, where bars and ticks land at several tempos and pre-rolls, the clock afterwards, error
 * reporting, and a live recording on the null device.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/Pattern2Wave.h"
#include "audio/SoundOut.h"
#include "audio_test_support.h"
#include "framework/usermessages.h"

using namespace audiotest;

namespace {
// A small sequencer: a full-scale click on the sample of every tick that is a
// multiple of `every`, found the way every sequencer finds its ticks.
class Clicker : public SGSignalProcessor {
public:
    // No inlets and one outlet; out_ is bound as outlet 0's signal, so what Process writes into it
    // is what SoundOut reads.
    Clicker(SGDynSigContext* context, int every) : SGSignalProcessor(context, 0, 1), every_(every) { SetOutletSignal(0, out_); }
    void Process() override {
        // Cleared every block, so a click lasts exactly one sample and a stopped clock gives
        // silence.
        out_ = 0.0f;
        SGDynSigContext& c = *Context();
        if (!c.ClockRunning()) return;
        const double spt = c.SamplesPerTick();
        // The first tick at or after the block's clock position, with its sample offset in the
        // block; later ticks follow at multiples of spt from that offset.
        const SGClockTick first = SGFirstTick(c.ClockPosition(), spt);
        for (std::int64_t k = 0;; ++k) {
            const int sample = SGTickSample(first.offset + static_cast<double>(k) * spt);
            // Tick positions only grow with k, so the first one past the block ends the search.
            if (sample >= static_cast<int>(BlockLength)) break;
            // first.tick + k is the tick's number on the clock, so with every_ = 96 only the first
            // tick of each bar clicks, and with 1 every tick does.
            if ((first.tick + k) % every_ == 0) out_[static_cast<std::size_t>(sample)] = 1.0f;
        }
    }

private:
    int every_;
    SGSignal out_;
};

struct RenderRig {
    TAudioEngineModule engine{NullDevices()};
    Clicker* clicker;
    Source* counter = new Source(&engine.Context());  // counts the blocks run

    // A bar is 96 ticks here: at 120 bpm a tick is 918.75 samples and a bar 88200 frames.
    explicit RenderRig(int every, int tempo) : clicker(new Clicker(&engine.Context(), every)) {
        engine.Context().Connect(clicker, 0, engine.SoundOut(), 0, true);
        engine.Context().Connect(counter, 0, engine.SoundOut(), 1, true);
        engine.Context().SetSamplesPerTick(SGSamplesPerTickForTempo(tempo));
    }
};

// Frames of the recording holding a click.
std::vector<long> Clicks(const WavContents& w) {
    std::vector<long> at;
    // The recording is interleaved stereo, so sample 2f is frame f's left channel; any non-zero
    // value counts as a click.
    for (std::size_t f = 0; 2 * f < w.samples.size(); ++f)
        if (w.samples[2 * f] != 0) at.push_back(static_cast<long>(f));
    return at;
}

class CapturedMessages : public TUserMessages {
public:
    // Installed as the message handler for its lifetime, so an error message from a render lands
    // in texts.
    CapturedMessages() { TUserMessages::Install(this); }
    ~CapturedMessages() override { TUserMessages::Install(nullptr); }
    void ShowMessage(const std::string& text, const std::string& caption, TUserMessageIcon) override {
        texts.push_back(caption + "|" + text);
    }
    std::vector<std::string> texts;
};
}  // namespace

TEST(PatternRender, FrameCountsChunksAndClockStart) {
    struct Case {
        int tempo, preRoll, bars;
        std::int64_t recordFrames, fullChunks;
        int lastFrames;
        std::int64_t preRollChunks;
    };
    // Pre-roll frames are rounded up to whole 32768-frame chunks: two bars at 120 bpm are 176400
    // frames, 5.4 chunks, so 6.
    const Case cases[] = {
        {120, 0, 1, 88200, 2, 22664, 0},   // 918.75 samples per tick
        {120, 1, 1, 88200, 2, 22664, 3},   // 88200 frames of pre-roll: three chunks, 98304 frames
        {120, 2, 4, 352800, 10, 25120, 6}, // 176400 -> (5 + 1) chunks
        {100, 7, 1, 105840, 3, 7536, 23},  // 740880 -> (22 + 1) chunks
        {240, 0, 32, 1411200, 43, 2176, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " bpm, " << c.preRoll << " + " << c.bars);
        const double spt = SGSamplesPerTickForTempo(c.tempo);
        const TPatternRenderPlan plan = PlanPatternRender(spt, c.preRoll, c.bars);
        EXPECT_EQ(plan.recordFrames, c.recordFrames);
        EXPECT_EQ(plan.fullChunks, c.fullChunks);
        EXPECT_EQ(plan.lastChunkFrames, c.lastFrames);
        EXPECT_EQ(plan.preRollChunks, c.preRollChunks);
        EXPECT_EQ(plan.preRollFrames, c.preRollChunks * 32768);
        // The clock starts early by the pre-roll's frames expressed in ticks, so it reaches tick
        // 7680 just as recording begins; with no pre-roll it starts at 0.
        EXPECT_DOUBLE_EQ(plan.startPosition, c.preRoll ? 7680.0 - plan.preRollFrames / spt : 0.0);
    }
}

TEST(PatternRender, WritesTheRecordedFramesAfterThePreRoll) {
    TempDir dir;
    RenderRig rig(96, 120);
    std::vector<float> progress;
    ASSERT_TRUE(RenderPatternToWave(rig.engine, dir.File("one.wav"), 1, 1, [&](float p) { progress.push_back(p); }));
    const WavContents w = ReadWav(dir.File("one.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.dataSize, 88200u * 4);
    EXPECT_EQ(w.riffSize, 36u + 88200u * 4);
    // The partial last chunk still runs a whole 128 blocks of 256 frames, although only 88200
    // frames are written.
    EXPECT_EQ(rig.counter->Blocks(), 6 * 128);  // three chunks of pre-roll, three recorded
    // (88200 + 88200) / 32768 = 5 steps of 0.2 after the whole chunks.
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_NEAR(progress.back(), 1.0f, 1e-6f);
}

TEST(PatternRender, TheDownbeatIsTheFirstSampleAfterAnyPreRoll) {
    for (int tempo : {120, 100, 97, 133, 171}) {
        for (int preRoll : {0, 1, 2, 7}) {
            SCOPED_TRACE(testing::Message() << tempo << " bpm, " << preRoll << " bars of pre-roll");
            TempDir dir;
            RenderRig rig(96, tempo);
            ASSERT_TRUE(RenderPatternToWave(rig.engine, dir.File("bars.wav"), preRoll, 3));
            const WavContents w = ReadWav(dir.File("bars.wav"));
            // Bar k starts at k x 96 x 110250 / tempo samples: floor, exactly.
            std::vector<long> expected;
            // Integer division gives the floor: at 97 bpm bar 1 is 10584000 / 97 = 109113.4,
            // expected at frame 109113.
            for (long k = 0; k < 3; ++k) expected.push_back(k * 96 * 110250 / tempo);
            EXPECT_EQ(Clicks(w), expected);
            ASSERT_FALSE(w.samples.empty());
            // Frame 0 holds the first bar's click at full scale whatever the pre-roll, so no
            // pre-roll audio reaches the file.
            EXPECT_EQ(w.samples[0], 32767);
        }
    }
}

TEST(PatternRender, TicksOnWholeSamplesAreHandledAtThatSample) {
    // At 100 beats per minute a tick is 1102.5 samples: every even tick falls
    // on a whole sample (tick 6 on sample 6615).
    TempDir dir;
    RenderRig rig(1, 100);
    ASSERT_TRUE(RenderPatternToWave(rig.engine, dir.File("ticks.wav"), 0, 1));
    const std::vector<long> clicks = Clicks(ReadWav(dir.File("ticks.wav")));
    ASSERT_EQ(clicks.size(), 96u);
    // Odd ticks sit on half samples and are expected at the floor: tick 3, at 3307.5, is checked
    // at 3307.
    for (long t = 0; t < 96; ++t) EXPECT_EQ(clicks[static_cast<std::size_t>(t)], t * 2205 / 2) << "tick " << t;
}

TEST(PatternRender, TicksOnWholeSamplesAreHandledAtThatSampleInRealTime) {
    // The same on the Null device, recorded by SoundOut: at 240 beats per minute
    // (459.375 samples per tick) every eighth tick falls on a whole sample.
    TempDir dir;
    RenderRig rig(1, 240);
    QWSoundOut& out = *rig.engine.SoundOut();
    out.OutputFile.SetValue(dir.File("live.wav"));
    out.PropertiesChanged();
    out.Action.SetValue(QWSoundOut::saRecord);  // taken up by the first block
    rig.engine.Context().SetClockPosition(0.0);
    rig.engine.Context().SetClockRunning(true);
    rig.engine.OutStream().SetBuffers(4, 4096);
    rig.engine.StartDACs();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Runs past tick 110 so at least 100 ticks are recorded; the deadline keeps a stalled device
    // from hanging the test.
    while (rig.engine.Context().ClockPosition() < 110.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    out.Action.SetValue(QWSoundOut::saStop);
    // The stop is taken up by a later block; waiting for stReady lets SoundOut finish the file
    // before it is read.
    while (out.State() != QWSoundOut::stReady && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    rig.engine.StopDACs();
    const std::vector<long> clicks = Clicks(ReadWav(dir.File("live.wav")));
    ASSERT_GE(clicks.size(), 100u);
    // 459.375 = 3675 / 8, so tick t is expected at t x 3675 / 8, floored by integer division.
    for (long t = 0; t < 100; ++t) EXPECT_EQ(clicks[static_cast<std::size_t>(t)], t * 3675 / 8) << "tick " << t;
}

TEST(PatternRender, TheClockIsRestoredAfterwards) {
    struct Case {
        bool running;
        double position;
        double after;
    };
    // A running clock comes back rounded up to its next whole tick (100.25 to 101, 96 stays 96); a
    // stopped one comes back at 0.
    const Case cases[] = {{true, 100.25, 101.0}, {true, 96.0, 96.0}, {false, 55.5, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.running << " at " << c.position);
        TempDir dir;
        RenderRig rig(96, 120);
        rig.engine.Context().SetClockRunning(c.running);
        rig.engine.Context().SetClockPosition(c.position);
        ASSERT_TRUE(RenderPatternToWave(rig.engine, dir.File("c.wav"), 2, 1));
        EXPECT_EQ(rig.engine.Context().ClockRunning(), c.running);
        EXPECT_DOUBLE_EQ(rig.engine.Context().ClockPosition(), c.after);
    }
}

TEST(PatternRender, AFileThatCannotBeWrittenIsReportedAndNothingIsRendered) {
    // One path names a directory that does not exist; writes to the other, the Linux full device,
    // fail for lack of space.
    for (const char* path : {"/nonexistent-dir/x.wav", "/dev/full"}) {
        SCOPED_TRACE(path);
        CapturedMessages messages;
        RenderRig rig(96, 120);
        rig.engine.Context().SetClockRunning(true);
        rig.engine.Context().SetClockPosition(10.5);
        EXPECT_FALSE(RenderPatternToWave(rig.engine, path, 1, 1));
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0], "Tarnwave|An error occurred while saving the file.\n");
        // No block runs, yet the clock is still moved on to the next whole tick, as after a render
        // that succeeds.
        EXPECT_EQ(rig.counter->Blocks(), 0);
        EXPECT_TRUE(rig.engine.Context().ClockRunning());
        EXPECT_DOUBLE_EQ(rig.engine.Context().ClockPosition(), 11.0);
    }
}

TEST(PatternRender, RendersToTheNullDeviceFile) {
    RenderRig rig(96, 120);
    EXPECT_TRUE(RenderPatternToWave(rig.engine, "/dev/null", 0, 2));
    EXPECT_EQ(rig.counter->Blocks(), 6 * 128);  // 176400 frames: five whole chunks and a part
}
