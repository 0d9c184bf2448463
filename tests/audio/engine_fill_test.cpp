/*
 * Tests the audio engine's output fill, its meters and its device handling, mostly on the Null
 * device with a Source feeding SoundOut. OutStreamFillBuffer runs one context block for each whole
 * 256 frames and converts it to interleaved 16-bit PCM, truncating and clipping symmetrically. The
 * meters record each block's peak with a decay and are read back lagging by the output latency.
 * Further tests cover the clock running only with the DACs, SoundIn keeping one input buffer
 * across several blocks, starting audio in from another thread, stream settings, denormal flushing
 * during the fill, and the UseInputFile menu action.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "audio/pcm16.h"
#include "app/settings.h"
#include "audio_test_support.h"

using namespace audiotest;

namespace {
// Connects a Source to both SoundOut inlets and fills stereo buffers by calling the engine's
// output callback directly, with no device running.
struct EngineRig {
    TAudioEngineModule engine{NullDevices()};
    Source* source;  // the context destroys it

    explicit EngineRig(Source::Fn fn) : source(new Source(&engine.Context(), std::move(fn))) {
        engine.Context().Connect(source, 0, engine.SoundOut(), 0, true);
        engine.Context().Connect(source, 1, engine.SoundOut(), 1, true);
    }
    std::vector<std::int16_t> Fill(int frames) {
        // The buffer is prefilled with 0x7777 so that any frame the fill leaves untouched would
        // show; zeros prove that silence was written.
        std::vector<std::int16_t> buffer(static_cast<std::size_t>(2 * frames), 0x7777);
        engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), frames);
        return buffer;
    }
};
}  // namespace

TEST(EngineFill, ConvertsByTruncationAndClipsSymmetrically) {
    struct Case {
        float sample;
        std::int16_t pcm;
    };
    // Conversion truncates toward zero: 0.999 × 32767 = 32734.2 gives 32734, and 0.5 gives
    // 16383.5, so 16383. Anything at or beyond ±1, infinities included, clips to ±32767, and NaN
    // becomes 0.
    const Case cases[] = {{1.5f, 32767},     {-1.5f, -32767},  {1.0f, 32767},  {-1.0f, -32767}, {0.999f, 32734},
                          {-0.999f, -32734}, {0.5f, 16383},    {1e-6f, 0},     {-1e-6f, 0},     {0.0f, 0},
                          {NAN, 0},          {INFINITY, 32767}, {-INFINITY, -32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        // The right channel gets the negated sample, so clipping must be symmetric for the last
        // right sample to equal the negated left one.
        EngineRig rig([&](long, int, int channel) { return channel ? -c.sample : c.sample; });
        const std::vector<std::int16_t> out = rig.Fill(256);
        EXPECT_EQ(out[0], c.pcm);
        // out[511] is the right channel of frame 255, the last frame of the block.
        EXPECT_EQ(out[511], c.pcm == 0 ? 0 : -c.pcm);
    }
}

// The block conversion takes every sample as the single one does, in its place, with
// each channel's peak: varied values in every position of the vectors it works in.
TEST(EngineFill, TheBlockConversionMatchesTheSampleConversionEverywhere) {
    // These sit at the edges of the conversion: NaN, the infinities, exact ±1, a denormal,
    // negative zero, and floats just below or exactly at a 16-bit step.
    const float awkward[] = {NAN, INFINITY, -INFINITY, 1.0f, -1.0f, 0.999f, -0.999f, 1e-40f, -0.0f,
                             std::nextafter(1.0f / 32767, 0.0f), 16383.0f / 32767, -16383.0f / 32767};
    float left[256], right[256];
    for (unsigned i = 0; i < 256; ++i) {
        left[i] = std::sin(0.37f * static_cast<float>(i)) * 1.2f;
        right[i] = std::cos(0.11f * static_cast<float>(i)) * 0.4f;
    }
    // Positions 17k + 3 and 13k + 6 spread the awkward values over different offsets within the
    // vectors the block conversion works on.
    for (unsigned k = 0; k < std::size(awkward); ++k) {
        left[17 * k + 3] = awkward[k];
        right[13 * k + 6] = awkward[k];
    }
    right[200] = -0.75f;
    std::int16_t out[512];
    // InterleavePcm16 converts one 256-frame block, writing left and right samples alternately,
    // and returns the largest absolute PCM value of each channel.
    const TPcmPeaks peaks = InterleavePcm16(left, right, out);
    int peakL = 0, peakR = 0;
    for (unsigned i = 0; i < 256; ++i) {
        ASSERT_EQ(out[2 * i], ToPcm16(left[i])) << "left " << i;
        ASSERT_EQ(out[2 * i + 1], ToPcm16(right[i])) << "right " << i;
        peakL = std::max(peakL, std::abs(static_cast<int>(out[2 * i])));
        peakR = std::max(peakR, std::abs(static_cast<int>(out[2 * i + 1])));
    }
    EXPECT_EQ(peaks.left, peakL);
    EXPECT_EQ(peaks.right, peakR);
    // INFINITY sits in both channels, so both peaks are full scale.
    EXPECT_EQ(peaks.left, 32767);
    EXPECT_EQ(peaks.right, 32767);

    // Every 16-bit step's edge: the floats nearest k / 32767 on both sides, where
    // a conversion that rounds on the way truncates to the wrong side.
    int wrong = 0;
    // Stepping 256 at a time from -32767 lets each pass fill a block with 256 consecutive step
    // edges; the min keeps the last pass from going past 32767.
    for (int k0 = -32767; k0 <= 32767; k0 += 256) {
        for (unsigned i = 0; i < 256; ++i) {
            const float edge = static_cast<float>(std::min(k0 + static_cast<int>(i), 32767)) / 32767.0f;
            // The floats just below and just above each edge fall on opposite sides of the
            // truncation.
            left[i] = std::nextafter(edge, -2.0f);
            right[i] = std::nextafter(edge, 2.0f);
        }
        InterleavePcm16(left, right, out);
        for (unsigned i = 0; i < 256; ++i)
            wrong += (out[2 * i] != ToPcm16(left[i])) + (out[2 * i + 1] != ToPcm16(right[i]));
    }
    EXPECT_EQ(wrong, 0);
}

TEST(EngineFill, FramesAfterTheLastWholeBlockAreSilent) {
    // 300 frames run one block and leave 44 frames silent, 200 frames run none, and 1000 frames
    // run three blocks and leave 232 frames silent.
    for (int frames : {300, 200, 1000}) {
        SCOPED_TRACE(frames);
        EngineRig rig([](long, int, int) { return 0.5f; });
        const std::vector<std::int16_t> out = rig.Fill(frames);
        const int written = frames / 256 * 256;
        for (int f = 0; f < frames; ++f) ASSERT_EQ(out[static_cast<std::size_t>(2 * f)], f < written ? 16383 : 0) << f;
        // The source runs once per whole block and never for the partial tail.
        EXPECT_EQ(rig.source->Blocks(), frames / 256);
    }
}

TEST(EngineMeters, OutputLevelDecaysByOneOverOnePointSixEight) {
    // Only the first block is full scale; after it the level can only decay.
    EngineRig rig([](long block, int, int) { return block == 0 ? 1.0f : 0.0f; });
    rig.engine.OutStream().SetBuffers(2, 1024);
    // Full scale is 32767 PCM, read as 32767 / 32765 = 1.000061. Each later block divides the
    // level by 1.68: 1.000061 / 1.68 = 0.595274, then 0.354330, then 0.210911.
    const float expected[] = {1.000061f, 0.595274f, 0.354330f, 0.210911f};
    for (float level : expected) {
        rig.Fill(256);
        const TMeterReading m = rig.engine.ReadMeters();
        EXPECT_NEAR(m.outputLeft, level, 2e-6);
        EXPECT_NEAR(m.outputRight, level, 2e-6);
    }
}

TEST(EngineMeters, ReadingsLagByTheOutputLatency) {
    struct Case {
        int count, size, fillFrames, latency;
    };
    // Latency in blocks is the blocks per buffer times the buffer count less 1.5, truncated. For
    // example, 16384 bytes are 4096 stereo 16-bit frames, or 16 blocks, and 16 × (4 - 1.5) = 40.
    const Case cases[] = {
        {4, 16384, 4096, 40},  // trunc(16 x 2.5)
        {2, 2048, 512, 1},     // trunc(2 x 0.5) = 1
        {8, 8192, 2048, 52},   // trunc(8 x 6.5)
        {1, 16384, 4096, 1},   // the formula is negative: the newest block
        {16, 1048576, 4096 * 4, 299},  // beyond the rings: the oldest they hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
        // Block k peaks at k + 1 (16-bit), so a reading names its block.
        EngineRig rig([](long block, int frame, int) { return frame == 0 ? (static_cast<float>(block) + 1.5f) / 32767.0f : 0.0f; });
        rig.engine.OutStream().SetBuffers(c.count, c.size);
        long blocks = 0;
        // Forty fills run many more blocks than the latency, so the block being heard has always
        // been metered.
        for (int i = 0; i < 40; ++i) {
            rig.Fill(c.fillFrames);
            blocks += c.fillFrames / 256;
        }
        EXPECT_EQ(rig.engine.LatencyBlocks(), c.latency);
        const TMeterReading m = rig.engine.ReadMeters();
        // Each block peaks higher than the decayed level of the one before, so a
        // block's level is its own peak: the reading names block blocks - latency.
        const long heard = blocks - c.latency;
        // A peak of p reads as p / 32765, so the block heard gives (heard + 1) / 32765.
        EXPECT_NEAR(m.outputLeft, static_cast<float>(heard + 1) / 32765.0f, 1e-7) << heard;
    }
}

TEST(EngineMeters, TickRingGivesBarsAndBeatsOfTheRunningClock) {
    EngineRig rig([](long, int, int) { return 0.0f; });
    rig.engine.OutStream().SetBuffers(2, 1024);
    SGDynSigContext& context = rig.engine.Context();
    // At 120 beats per minute and 44100 Hz a beat is 22050 samples. BarBeatText counts 24 ticks to
    // a beat and 96 to a bar, so a tick is 918.75 samples.
    context.SetSamplesPerTick(SGSamplesPerTickForTempo(120));
    context.SetClockPosition(0.0);
    context.SetClockRunning(true);
    std::vector<std::string> shown;
    std::vector<int> changedAt;
    for (int block = 0; block < 440; ++block) {
        rig.Fill(256);
        const std::string text = BarBeatText(rig.engine.ReadMeters().ticks);
        if (shown.empty() || text != shown.back()) {
            shown.push_back(text);
            changedAt.push_back(block);
        }
    }
    const std::vector<std::string> expected = {"0:1", "0:2", "0:3", "0:4", "1:1", "1:2"};
    EXPECT_EQ(shown, expected);
    // One beat is 22050 samples, 86.1 blocks. The tick shown is the clock's
    // position after the block rounded up, so beat 2 shows once it passes tick 23.
    ASSERT_EQ(changedAt.size(), expected.size());
    // After block 82, 83 × 256 = 21248 samples make 23.13 ticks, which round up to 24, the first
    // tick of beat 2. After block 81 they round up only to 23.
    EXPECT_EQ(changedAt[1], 82);
    for (std::size_t i = 2; i < changedAt.size(); ++i) EXPECT_NEAR(changedAt[i] - changedAt[i - 1], 86.1, 1.0);
    // Tick 1205 is bar 12 plus two whole beats and five ticks, so it is shown as beat 3.
    EXPECT_EQ(BarBeatText(12 * 96 + 2 * 24 + 5), "12:3");
}

TEST(EngineDevices, TheClockAdvancesOnlyWhileTheDACsRun) {
    EngineRig rig([](long, int, int) { return 0.25f; });
    SGDynSigContext& context = rig.engine.Context();
    rig.engine.OutStream().SetBuffers(2, 2048);
    // The clock is set running, but it only moves while the DACs pull blocks.
    context.SetClockRunning(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // No device is running yet, so 60 ms pass with the clock still at zero.
    EXPECT_EQ(context.ClockPosition(), 0.0);
    rig.engine.StartDACs();
    EXPECT_TRUE(rig.engine.DACsRunning());
    // Bounded waits: the Null device plays in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (context.ClockPosition() < 10.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(context.ClockPosition(), 10.0);
    // While the DACs run, the meter shows the constant 0.25 from the source.
    EXPECT_NEAR(rig.engine.ReadMeters().outputLeft, 0.25f, 1e-4);
    rig.engine.StopDACs();
    EXPECT_FALSE(rig.engine.DACsRunning());
    const double stopped = context.ClockPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Once the DACs stop, the clock holds, the output meter reads zero and the tick reading is
    // cleared.
    EXPECT_EQ(context.ClockPosition(), stopped);
    const TMeterReading m = rig.engine.ReadMeters();
    EXPECT_EQ(m.outputLeft, 0.0f);
    EXPECT_EQ(m.ticks, 0u);
}

namespace {
// An input device whose buffers count up: every sample of the n-th buffer it
// records holds n. It records one buffer every 2 ms, far faster than real time.
class CountingDevice : public NXAudioDevice {
public:
    using NXAudioDevice::NXAudioDevice;
    // Stops and joins the recording thread before the device is torn down.
    ~CountingDevice() override { Stop(); }
    int Start() override {
        thread_ = std::thread([this] {
            std::vector<std::int16_t> buffer(static_cast<std::size_t>(2 * Frames()));
            std::int16_t n = 0;
            while (!stop_) {
                // n counts from 1 to 30000 and wraps back to 1, never 0, so every recorded buffer
                // differs from silence.
                n = static_cast<std::int16_t>(n % 30000 + 1);
                std::fill(buffer.begin(), buffer.end(), n);
                Record(buffer.data(), Frames());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        return 0;
    }
    int Stop() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return 0;
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class CountingBackend : public NXAudioBackend {
public:
    std::vector<NXAudioDeviceInfo> ListDevices(NXAudioDirection direction) override {
        // Only an input device is offered; output comes from the Null backend listed after this
        // one.
        if (direction != adInput) return {};
        return {{"Test: counting input", true, 0}};
    }
    std::unique_ptr<NXAudioDevice> OpenDevice(int, NXAudioDirection direction, int frames, int count, int& error) override {
        error = 0;
        return std::make_unique<CountingDevice>(direction, frames, count);
    }
    std::string ErrorText(int) const override { return "test device error"; }
};
}  // namespace

TEST(EngineDevices, StartingTheADCsMakesTheFirstBlockTakeAnInputBuffer) {
    // Input devices are listed in backend order, so the counting device comes first.
    TAudioEngineModule engine({std::make_shared<CountingBackend>(), NXNullAudioBackend()});
    ASSERT_EQ(engine.InStream().DeviceNames().front(), "Test: counting input");
    ASSERT_EQ(engine.InStream().BufferSize(), 16384);  // the engine's input stream: one buffer of 16384 bytes
    ASSERT_EQ(engine.InStream().BufferCount(), 1);
    engine.SetSoundInExists(true);
    engine.Context().Connect(engine.SoundIn(), 0, engine.SoundOut(), 0, true);
    auto fillBlock = [&] {
        std::vector<std::int16_t> buffer(512);
        engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 256);
        return buffer[0];
    };
    // Before StartADCs, the SoundIn outlet gives silence.
    EXPECT_EQ(fillBlock(), 0);  // audio in stopped: silence
    engine.StartADCs();
    // 100 ms gives the device time to record many buffers.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::int16_t first = fillBlock();
    EXPECT_GT(first, 0);
    EXPECT_GT(engine.ReadMeters().inputLeft, 0.0f);  // the live level while audio in runs
    // 16384 bytes are 16 blocks: the same buffer for 16 blocks, the next after them.
    for (int block = 1; block < 16; ++block) {
        ASSERT_EQ(fillBlock(), first) << block;
        // Even though more buffers arrive meanwhile, the blocks keep reading the buffer they took
        // until its 16 blocks are used.
        if (block == 8) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The seventeenth block takes a new buffer.
    EXPECT_NE(fillBlock(), first);
    engine.StopADCs();
    EXPECT_FALSE(engine.ADCsRunning());
    // After StopADCs there is silence again for more than a buffer's worth of blocks, and the
    // input meter reads zero.
    for (int block = 0; block < 17; ++block) EXPECT_EQ(fillBlock(), 0) << block;
    EXPECT_EQ(engine.ReadMeters().inputLeft, 0.0f);
}

// StartADCs and StopADCs run on a second thread while the Null device plays. The main thread only
// waits, so a deadlock shows up as a missed 30-second deadline.
TEST(EngineDevices, AudioInStartsAndStopsWhileAudioOutRunsWithoutWaiting) {
    TAudioEngineModule engine({std::make_shared<CountingBackend>(), NXNullAudioBackend()});
    engine.SetSoundInExists(true);
    engine.Context().Connect(engine.SoundIn(), 0, engine.SoundOut(), 0, true);
    engine.OutStream().SetBuffers(2, 2048);
    engine.StartDACs();
    std::atomic<bool> finished{false};
    std::thread ui([&] {
        for (int i = 0; i < 30; ++i) {
            engine.StartADCs();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            engine.ReadMeters();
            engine.StopADCs();
        }
        finished = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!finished && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!finished) {
        ADD_FAILURE() << "starting and stopping audio in did not finish: a deadlock";
        std::fflush(nullptr);
        // _Exit skips destructors, which would otherwise wait on the stuck threads.
        std::_Exit(1);  // the stuck threads cannot be joined
    }
    ui.join();
    engine.StopDACs();
}

TEST(EngineSettings, DeviceSettingsAreLoadedClampedAndSaved) {
    TempDir config;
    const auto backends = [] {
        return std::vector<std::shared_ptr<NXAudioBackend>>{std::make_shared<CountingBackend>(), NXNullAudioBackend()};
    };
    {
        TAudioEngineModule engine(backends());
        // No settings yet: buffers to play live with, 2 of 2048 bytes each way, a
        // total latency of 23 ms (the streams' own 4 of 16384 bytes would be 371 ms).
        engine.AudioEngineModuleCreate(TSettingsStore(config.Path()));
        // Both directions get the same defaults: 2 × 2048 / 4 / 44100 is 23.2 ms.
        for (const auto& [count, size] : {std::pair{engine.OutStream().BufferCount(), engine.OutStream().BufferSize()},
                                          std::pair{engine.InStream().BufferCount(), engine.InStream().BufferSize()}}) {
            EXPECT_EQ(count, 2);
            EXPECT_EQ(size, 2048);
            const double latencyMs = count * size / 4.0 / 44100.0 * 1000.0;
            EXPECT_GE(latencyMs, 20.0);
            EXPECT_LE(latencyMs, 25.0);
        }
    }
    {
        // Stored settings are kept as they are.
        TSettingsStore store(config.Path());
        store.WriteInt(SettingsKeyOutStream, "BufferCount", 100);  // clamped to 16
        store.WriteInt(SettingsKeyOutStream, "BufferSize", 8190);  // whole frames: 8188
        store.WriteInt(SettingsKeyOutStream, "DeviceID", 7);       // not listed: ignored
        store.WriteInt(SettingsKeyInStream, "DeviceID", 1);
        store.WriteInt(SettingsKeyInStream, "BufferSize", 4096);
        store.Sync();
    }
    {
        TAudioEngineModule engine(backends());
        engine.AudioEngineModuleCreate(TSettingsStore(config.Path()));
        EXPECT_EQ(engine.OutStream().BufferCount(), 16);
        EXPECT_EQ(engine.OutStream().BufferSize(), 8188);
        // The stored DeviceID 7 names no listed output device, so the first device, 0, is used.
        EXPECT_EQ(engine.OutStream().Device(), 0);
        EXPECT_EQ(engine.InStream().Device(), 1);
        // No buffer count is stored for input, so the input stream keeps its own single buffer.
        EXPECT_EQ(engine.InStream().BufferCount(), 1);
        EXPECT_EQ(engine.InStream().BufferSize(), 4096);
        engine.InStream().SetBuffers(3, 2048);
        TSettingsStore settings(config.Path());
        // AudioEngineModuleDestroy saves the current settings, including the device name.
        engine.AudioEngineModuleDestroy(settings);
    }
    TSettingsStore store(config.Path());
    EXPECT_EQ(store.ReadInt(SettingsKeyOutStream, "BufferCount"), 16);
    EXPECT_EQ(store.ReadInt(SettingsKeyOutStream, "BufferSize"), 8188);
    EXPECT_EQ(store.ReadInt(SettingsKeyOutStream, "DeviceID"), 0);
    EXPECT_EQ(store.ReadInt(SettingsKeyInStream, "BufferCount"), 3);
    EXPECT_EQ(store.ReadInt(SettingsKeyInStream, "BufferSize"), 2048);
    EXPECT_EQ(store.ReadInt(SettingsKeyInStream, "DeviceID"), 1);
    // Input device 1 is the Null device, listed after the counting input.
    EXPECT_EQ(store.ReadString(SettingsKeyInStream, "DeviceName"), "Null (no audio device)");

    // The device is found again by name when the list has changed under its index.
    store.WriteString(SettingsKeyInStream, "DeviceName", "Test: counting input");
    store.Sync();
    TAudioEngineModule engine(backends());
    engine.AudioEngineModuleCreate(TSettingsStore(config.Path()));
    // The stored name now matches device 0, and that match wins over the stored index 1.
    EXPECT_EQ(engine.InStream().Device(), 0);
}

namespace {
// Multiplies two normal numbers whose product is denormal and keeps what it got.
class DenormalMaker : public SGSignalProcessor {
public:
    // The outlet carries only silence; the product is what the test checks.
    explicit DenormalMaker(SGDynSigContext* context) : SGSignalProcessor(context, 0, 1) { SetOutletSignal(0, out_); }
    void Process() override {
        // volatile keeps the multiplication at run time, inside Process.
        volatile float a = 1e-30f, b = 1e-10f;
        product = a * b;
        out_ = 0.0f;
    }
    float product = -1.0f;

private:
    SGSignal out_;
};
}  // namespace

TEST(EngineFill, DenormalsAreFlushedToZeroInsideTheFillOnly) {
    TAudioEngineModule engine(NullDevices());
    auto* maker = new DenormalMaker(&engine.Context());
    engine.Context().Connect(maker, 0, engine.SoundOut(), 0, true);
    std::vector<std::int16_t> buffer(512);
    engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 256);
    // 1e-30 × 1e-10 = 1e-40 is below the smallest normal float, so it becomes 0 only under
    // flush-to-zero.
    EXPECT_EQ(maker->product, 0.0f);
    // The caller's own mode is back afterwards (offline rendering runs on the
    // user-interface thread).
    volatile float a = 1e-30f, b = 1e-10f;
    // The same product computed outside the fill stays a nonzero denormal.
    EXPECT_GT(a * b, 0.0f);
}

namespace {
// Counts UpdateControls calls; the other editor methods do nothing.
struct CountingEditor : TContraptionEditor {
    void UpdateControls() override { ++updates; }
    void ShowInPane() override {}
    void ContentPosition(int& top, int& left) const override { top = left = 0; }
    void CloseEditor() override {}
    int updates = 0;
};
}  // namespace

TEST(EngineMenus, UseInputFileSwitchesSoundInAndRefreshesItsEditor) {
    TAudioEngineModule engine(NullDevices());
    EXPECT_FALSE(engine.SoundInTakesFile());
    // CanStartADCs needs a SoundIn contraption that takes its input from the ADCs.
    EXPECT_FALSE(engine.CanStartADCs());  // no SoundIn contraption yet
    // Creating the contraption through the factory with this engine makes it the engine's SoundIn.
    std::unique_ptr<TWeavingContraption> in(TContraptionFactory::Instance().CreateByKind(&engine, "SoundIn", ""));
    ASSERT_TRUE(in);
    EXPECT_TRUE(engine.CanStartADCs());
    CountingEditor editor;
    engine.SetSoundInEditor(&editor);
    // Switching to an input file clears UseADC and refreshes the attached editor once.
    engine.UseInputFile(true);
    EXPECT_FALSE(engine.SoundIn()->UseADC.Value());
    EXPECT_TRUE(engine.SoundInTakesFile());
    EXPECT_FALSE(engine.CanStartADCs());
    EXPECT_EQ(editor.updates, 1);
    engine.SetSoundInEditor(nullptr);
    // With the editor detached, switching back does not touch the old editor.
    engine.UseInputFile(false);
    EXPECT_TRUE(engine.CanStartADCs());
    EXPECT_EQ(editor.updates, 1);
}
