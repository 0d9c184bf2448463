#include <gtest/gtest.h>

#include <sstream>

#include "framework/soundfilepaths.h"
#include "clock_rig.h"
#include "wav_fixtures.h"
#include "contraptions/Drums.h"

namespace {
using Rig = ClockRig<QWDrums>;

std::vector<int> Constant(int frames, int value, int channels = 1) { return std::vector<int>(static_cast<std::size_t>(frames * channels), value); }

// A voice playing a file, at full master and voice volume.
void LoadVoice(QWDrums& drums, int voice, const std::string& file) {
    drums.File[static_cast<std::size_t>(voice)].SetValue(file);
    drums.VoiceVolume[static_cast<std::size_t>(voice)].SetValue(1.0);
    drums.Volume.SetValue(1.0);
    drums.LoadSamples();
}

constexpr float Half = 16384.0f / 32768.0f * 0.75f;     // a sample value of 16384 through both volumes
constexpr float Quarter = 8192.0f / 32768.0f * 0.75f;

std::uint32_t Bits(std::initializer_list<int> steps) {
    std::uint32_t m = 0;
    for (int s : steps) m |= 1u << s;
    return m;
}
}  // namespace

// Each step's trigger starts the voice on the whole sample at or before the
// step's exact position, whatever the tempo and the block bounds: at 120 beats
// per minute step 1 (5512.5 samples in) starts at sample 5512.
TEST(DrumsSequencer, EveryStepStartsOnItsTickSample) {
    SampleFileDir dir;
    const std::string click = dir.Write("click.wav", WavBytes(1, Constant(1000, 16384)));
    for (double tempo : {120.0, 100.0, 137.0, 240.0, 61.0}) {
        SCOPED_TRACE(testing::Message() << tempo << " bpm");
        Rig rig(tempo);
        const double spt = Rig::SamplesPerTick(tempo);
        LoadVoice(rig.processor, 0, click);
        rig.processor.Gates[0].SetValue(-1);  // all 32 steps
        rig.Start();
        rig.RunUntil(static_cast<std::size_t>(40 * 6 * spt) + 1100);
        const std::vector<float>& out = rig.Out();
        if (tempo == 120.0) EXPECT_EQ(TickSampleFromStart(6, spt), 5512);
        for (long step = 0; step < 40; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const std::size_t start = static_cast<std::size_t>(TickSampleFromStart(6 * step, spt));
            if (start > 0) EXPECT_EQ(out[start - 1], 0.0f);
            EXPECT_EQ(out[start], Half);
            EXPECT_EQ(out[start + 999], Half);
            EXPECT_EQ(out[start + 1000], 0.0f);
        }
    }
}

TEST(DrumsSequencer, Gate0And1LetsTheLaterVoiceCutTheOther) {
    SampleFileDir dir;
    const std::string half = dir.Write("half.wav", WavBytes(1, Constant(40000, 16384)));
    const std::string quarter = dir.Write("quarter.wav", WavBytes(1, Constant(40000, 8192)));
    struct Case {
        const char* name;
        bool gate;
        std::uint32_t gates0, gates1;
        float early, late;  // output after step 0 and after step 2
    };
    const Case cases[] = {
        {"voice 0 cuts voice 1", true, Bits({2}), Bits({0}), Quarter, Half},
        {"voice 1 cuts voice 0", true, Bits({0}), Bits({2}), Half, Quarter},
        {"both on one step: voice 0 wins", true, Bits({0}), Bits({0}), Half, Half},
        {"without the gate both sound", false, Bits({2}), Bits({0}), Quarter, Half + Quarter},
        {"without the gate, one step", false, Bits({0}), Bits({0}), Half + Quarter, Half + Quarter},
    };
    const double spt = Rig::SamplesPerTick(120.0);
    const std::size_t step2 = static_cast<std::size_t>(TickSampleFromStart(12, spt));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        LoadVoice(rig.processor, 0, half);
        LoadVoice(rig.processor, 1, quarter);
        rig.processor.Gate0And1.SetValue(c.gate);
        rig.processor.Gates[0].SetValue(static_cast<std::int32_t>(c.gates0));
        rig.processor.Gates[1].SetValue(static_cast<std::int32_t>(c.gates1));
        rig.Start();
        rig.RunUntil(step2 + 1000);
        EXPECT_FLOAT_EQ(rig.Out()[100], c.early);
        EXPECT_FLOAT_EQ(rig.Out()[step2 - 1], c.early);
        EXPECT_FLOAT_EQ(rig.Out()[step2], c.late);
        EXPECT_FLOAT_EQ(rig.Out()[step2 + 999], c.late);
    }
}

// Samples play at most one second; stereo files are summed.
TEST(DrumsVoices, FilesAreCutAtOneSecondAndStereoIsSummed) {
    SampleFileDir dir;
    struct Case {
        const char* name;
        std::string file;
        int frames;   // samples that sound
        float value;
    };
    const Case cases[] = {
        {"longer than a second", WavBytes(1, Constant(50000, 16384)), 44100, Half},
        {"exactly a second", WavBytes(1, Constant(44100, 16384)), 44100, Half},
        {"stereo", WavBytes(2, [] {
             std::vector<int> s;
             for (int i = 0; i < 3000; ++i) s.insert(s.end(), {16384, 8192});
             return s;
         }()),
         3000, static_cast<float>((0.5 + 0.25) * 0.76) * 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        LoadVoice(rig.processor, 0, dir.Write("voice.wav", c.file));
        EXPECT_EQ(rig.processor.SampleState(0), lsLoaded);
        EXPECT_EQ(rig.processor.SampleFrames(0), c.frames);
        rig.processor.Gates[0].SetValue(1);
        rig.Start();
        rig.RunUntil(50000);
        EXPECT_FLOAT_EQ(rig.Out()[0], c.value);
        EXPECT_FLOAT_EQ(rig.Out()[static_cast<std::size_t>(c.frames - 1)], c.value);
        EXPECT_EQ(PeakIn(rig.Out(), static_cast<std::size_t>(c.frames), 50000), 0.0);
    }
}

// The master and the voice mutes are taken up at bar starts (steps 0 and 16).
TEST(DrumsSequencer, MutesTakeEffectAtTheNextBarStart) {
    SampleFileDir dir;
    const std::string click = dir.Write("click.wav", WavBytes(1, Constant(100, 16384)));
    struct Case {
        const char* name;
        bool master;
        long muteAtStep, unmuteAtStep;  // set in the middle of these steps
        long silentFrom, soundsFrom;     // the bar starts that take them up
    };
    const Case cases[] = {
        {"voice mute", false, 5, 21, 16, 32},
        {"master mute", true, 20, 37, 32, 48},
    };
    const double spt = Rig::SamplesPerTick(120.0);
    auto at = [&](long step) { return static_cast<std::size_t>(TickSampleFromStart(6 * step, spt)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        LoadVoice(rig.processor, 0, click);
        rig.processor.Gates[0].SetValue(-1);
        SGBoolProperty& mute = c.master ? rig.processor.Mute : rig.processor.Mutes[0];
        rig.Start();
        rig.RunUntil(at(c.muteAtStep) + 2000);
        mute.SetValue(true);
        rig.RunUntil(at(c.unmuteAtStep) + 2000);
        mute.SetValue(false);
        rig.RunUntil(at(c.soundsFrom + 2));
        const std::vector<float>& out = rig.Out();
        EXPECT_EQ(out[at(c.silentFrom - 1)], Half);  // the last step before the bar start plays
        EXPECT_EQ(PeakIn(out, at(c.silentFrom), at(c.soundsFrom)), 0.0);
        EXPECT_EQ(out[at(c.soundsFrom)], Half);
    }
}

TEST(DrumsSequencer, StoppingSilencesAtOnceAndRestartingResumesTheVoice) {
    SampleFileDir dir;
    std::vector<int> ramp;
    for (int i = 0; i < 30000; ++i) ramp.push_back(i);
    Rig rig;
    LoadVoice(rig.processor, 0, dir.Write("ramp.wav", WavBytes(1, ramp)));
    rig.processor.Gates[0].SetValue(1);  // step 0 only
    rig.Start();
    rig.Run(10);
    const float last = rig.Out().back();
    rig.Stop();
    rig.Run(20);
    rig.Start();
    rig.Run(10);
    const std::vector<float>& out = rig.Out();
    EXPECT_EQ(PeakIn(out, 2560, 2560 + 20 * 256), 0.0);
    const float step = 0.75f / 32768.0f;
    EXPECT_FLOAT_EQ(last, 2559 * step);
    for (std::size_t j = 0; j < 2560; ++j) ASSERT_FLOAT_EQ(out[2560 + 20 * 256 + j], static_cast<float>(2560 + j) * step) << j;
}

TEST(DrumsPattern, ReframingRotatesEveryRowAndThirtyTwoStepsReturn) {
    QWDrums drums(nullptr);
    const std::uint32_t rows[QWDrums::VoiceCount] = {0x80000001u, 0x12345678u, 0xffff0000u, 0u, 0xdeadbeefu};
    for (int n = 0; n < QWDrums::VoiceCount; ++n) drums.Gates[static_cast<std::size_t>(n)].SetValue(static_cast<std::int32_t>(rows[n]));
    auto row = [&](int n) { return static_cast<std::uint32_t>(drums.Gates[static_cast<std::size_t>(n)].Value()); };
    drums.ReframeRight();
    EXPECT_EQ(row(0), 0x00000003u);  // bit 31 comes round to step 0
    drums.ReframeLeft();
    drums.ReframeLeft();
    EXPECT_EQ(row(0), 0xc0000000u);  // step 0 goes round to step 31
    drums.ReframeRight();
    for (int n = 0; n < QWDrums::VoiceCount; ++n) EXPECT_EQ(row(n), rows[n]);
    for (int i = 0; i < 31; ++i) {
        drums.ReframeRight();
        EXPECT_NE(row(1), rows[1]) << "after " << i + 1 << " steps";
    }
    drums.ReframeRight();
    for (int n = 0; n < QWDrums::VoiceCount; ++n) EXPECT_EQ(row(n), rows[n]);
    drums.ToggleStep(3, 31);
    drums.ToggleStep(3, 31);
    drums.ToggleStep(3, 32);  // no such step
    drums.ToggleStep(5, 0);   // no such voice
    EXPECT_EQ(row(3), 0u);
}

// Names are stored relative to the document's directory and resolved when
// loading; a name that resolves nowhere, or a file that cannot be read (8-bit
// samples, no sound), leaves the voice silent with a state and a reason the
// editor can show. Files of more channels are mixed down, at the stereo gain.
TEST(DrumsVoices, StoredNamesResolveAndFailedLoadsAreSilent) {
    SampleFileDir dir;
    dir.Write("Kits/kick.wav", WavBytes(1, Constant(500, 16384)));
    dir.Write("eight.wav", WavBytes(1, Constant(500, 100), 8));
    dir.Write("six.wav", WavBytes(6, Constant(500, 16384, 6)));
    dir.Write("empty.wav", WavBytes(1, {}));
    TSoundFilePaths& paths = SoundFilePaths();
    paths.SetDocumentDirectory(dir.Path("song.twp"));
    EXPECT_EQ(paths.MakeRelative(dir.Path("Kits/kick.wav")), "Kits/kick.wav");
    struct Case {
        const char* stored;
        QWSampleLoadState state;
        float sound;
    };
    const Case cases[] = {
        {"Kits/kick.wav", lsLoaded, Half},
        {"missing.wav", lsNotFound, 0.0f},
        {"eight.wav", lsUnreadable, 0.0f},
        {"empty.wav", lsUnreadable, 0.0f},
        {"six.wav", lsLoaded, static_cast<float>(0.5 * 0.76 * 2) * 0.75f},
        {"", lsEmpty, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Rig rig;
        // A working sample first: a failed load must not leave it playing.
        LoadVoice(rig.processor, 0, dir.Path("Kits/kick.wav"));
        rig.processor.Gates[0].SetValue(-1);
        rig.Start();
        rig.Run(30);
        EXPECT_EQ(PeakIn(rig.Out(), 0, rig.Samples()), Half);
        // As a document sets it: read the property group, then PropertiesChanged.
        std::istringstream text(std::string("{ 1, 0, 0, \"") + c.stored + "\", \"\", \"\", \"\", \"\", 1 }");
        rig.processor.Properties().Read(text);
        rig.processor.PropertiesChanged();
        EXPECT_EQ(rig.processor.SampleState(0), c.state);
        EXPECT_EQ(rig.processor.SampleError(0).empty(), c.state == lsLoaded || c.state == lsEmpty)
            << rig.processor.SampleError(0);
        const std::size_t from = rig.Samples();
        rig.Run(100);
        EXPECT_EQ(PeakIn(rig.Out(), from, rig.Samples()), c.sound);
    }
    paths.SetDocumentDirectory("");
}

// Loading reads the file on the calling thread; the audio thread only takes
// the prepared sample at its next block, with the voice silent until triggered.
TEST(DrumsVoices, ANewSampleStartsAtTheNextTrigger) {
    SampleFileDir dir;
    const std::string half = dir.Write("half.wav", WavBytes(1, Constant(40000, 16384)));
    const std::string quarter = dir.Write("quarter.wav", WavBytes(1, Constant(40000, 8192)));
    Rig rig;
    LoadVoice(rig.processor, 0, half);
    rig.processor.Gates[0].SetValue(1);  // step 0 of each two-bar pattern
    rig.Start();
    rig.Run(20);
    EXPECT_EQ(rig.Out().back(), Half);
    rig.processor.File[0].SetValue(quarter);
    rig.Run(1);
    EXPECT_EQ(rig.Out().back(), Half);  // not loaded yet: nothing changes
    rig.processor.LoadSamples();
    rig.Run(1);
    EXPECT_EQ(PeakIn(rig.Out(), rig.Samples() - 256, rig.Samples()), 0.0);  // stopped by the load
    rig.RunUntil(176400 + 256);  // the pattern comes round
    EXPECT_EQ(rig.Out()[176400], Quarter);
}
