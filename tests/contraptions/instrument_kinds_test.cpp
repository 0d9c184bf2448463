// What the four tempo-following kinds share: their place in the kind table,
// their property lists and text forms, finite output whatever the settings,
// and no allocation while processing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "audio/AudioEngine.h"
#include "clock_rig.h"
#include "contraptions/CBMain.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"
#include "dsp_test_support.h"
#include "framework/contraption.h"
#include "support/alloc_counter.h"
#include "wav_fixtures.h"

namespace {
// A terminal pipe that reads nothing and keeps nothing.
class NullSink : public SGSignalProcessor {
public:
    // Its Process does nothing, so the sink itself stores no output during the counted blocks of
    // the allocation test.
    NullSink(SGDynSigContext* context, int inlets) : SGSignalProcessor(context, inlets, 0) {}
    void Process() override {}
};

// One row per kind. The name is matched against the maker's KindName and against Setting::kind.
// make must accept a null context, because the text-form test passes nullptr. Both strings are
// compared character for character with what Write produces, so they must already be in that exact
// format, including the escaped quotes and backslashes in file names.
struct Kind {
    const char* name;
    const char* category;
    int inlets, outlets;
    std::function<std::unique_ptr<SGSignalProcessor>(SGDynSigContext*)> make;
    const char* defaults;  // the property group of a new one
    const char* edited;    // every property away from its default
};

// The rows follow the factory's order, which the first test checks. The Drums edited row holds the
// int extremes -2147483648 and -1 among its gate values, so they must survive a round trip.
const Kind kinds[] = {
    {"LoopPlayer", "Signal Generators", 0, 2, [](SGDynSigContext* c) { return std::make_unique<QWLoopPlayer>(c); },
     "{ \"\", 1, 1, 0, 0 }", "{ \"Loops/a \\\"b\\\".wav\", 4, 0, -12, 1 }"},
    {"Drums", "Signal Generators", 0, 1, [](SGDynSigContext* c) { return std::make_unique<QWDrums>(c); },
     "{ 0, 0, 0, \"\", \"\", \"\", \"\", \"\", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 36 }",
     "{ 0.8, 1, 1, \"k.wav\", \"s.wav\", \"h\\\\c.wav\", \"o.wav\", \"t.wav\", 0.1, 0.2, 0.3, 0.4, 0.5, 1, -1, 65536, 7, "
     "-2147483648, 1, 0, 1, 0, 1, 1, 10, 60 }"},
    {"Bassline", "Signal Generators", 1, 1, [](SGDynSigContext* c) { return std::make_unique<QWBassline>(c); },
     "{ 0, 0, 0, 0.5, 0, 0.5, 0.5, 0, 0, 0, 0, 65535, 0, 0, 36 36 36 36 36 36 36 36 , 36 36 36 36 36 36 36 36 , 0, 0 }",
     "{ 0.75, 1, 1, 0.25, 0.9, 0.1, 0.123457, 1, 0.3, 0.2, 0.6, 21845, 4369, 257, "
     "24 0 36 -1 48 127 20 43 , 30 31 32 33 34 35 36 37 , 1, 16 }"},
    {"DLGranulator", "Effects", 1, 2, [](SGDynSigContext* c) { return std::make_unique<QWDLGranulator>(c); },
     "{ 1, 1 1, 0 1, 0 0, 0, 1, 1 1, 20 25, 0, 24, 30 40, 0.5 0.5, 0.5 0.5, 20 }",
     "{ 1.2, 0.5 0.9, 0.2 0.8, 100 9500, 0.7, 0.4, 0.25 4, 5 2000, 0.5, 6, 10 500, 0 0.9, 0.05 0.95, 3 }"},
};

std::string GroupOf(const SGSignalProcessor& p) {
    std::ostringstream out;
    p.Properties().Write(out);
    return out.str();
}
}  // namespace

// The makers sit in the kind table's order (after the busses, which come
// before the loop player) and categories, and make processors with the
// table's inlets and outlets.
TEST(InstrumentKinds, RegisteredInTableOrderAndCategory) {
    // Every maker is scanned, so if a kind name appeared twice, the later index would count.
    TContraptionFactory& factory = TContraptionFactory::Instance();
    int previous = -1;
    TContraptionMaker* busses = factory.FindMaker("S12Buss");
    for (int i = 0; i < factory.MakerCount(); ++i)
        if (factory.Maker(i) == busses) previous = i;
    // The buss maker must exist, because its index is the floor that the first kind must lie
    // above.
    ASSERT_GE(previous, 0);
    TAudioEngineModule engine;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        int index = -1;
        for (int i = 0; i < factory.MakerCount(); ++i)
            if (factory.Maker(i)->KindName() == k.name) index = i;
        // A kind that is not found keeps the index -1 and fails here. Each index only has to
        // exceed the one before it, so other makers may sit between the kinds.
        ASSERT_GT(index, previous);
        previous = index;
        EXPECT_EQ(factory.Maker(index)->Category(), k.category);
        std::unique_ptr<TWeavingContraption> c(factory.CreateByKind(&engine, k.name, ""));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Processor()->InletCount(), k.inlets);
        EXPECT_EQ(c->Processor()->OutletCount(), k.outlets);
        // No RegisterPropertyInfo call is made here, so the group a factory-made contraption
        // writes is expected to be complete already.
        EXPECT_EQ(GroupOf(*c->Processor()), k.defaults);
    }
}

// Every property's text form reads back unchanged, through a fresh processor.
TEST(InstrumentKinds, PropertyTextFormsReadBack) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // The property list is registered before Read, since the group can only fill properties it
        // knows.
        auto first = k.make(nullptr);
        first->RegisterPropertyInfo();
        std::istringstream in(k.edited);
        first->Properties().Read(in);
        // fail() catches a group that does not parse, for example a field count or a quoting that
        // Read rejects.
        ASSERT_FALSE(in.fail());
        const std::string written = GroupOf(*first);
        EXPECT_EQ(written, k.edited);
        // A second, fresh processor reads the written text, so the round trip does not depend on
        // state left from the first read.
        auto second = k.make(nullptr);
        second->RegisterPropertyInfo();
        std::istringstream again(written);
        second->Properties().Read(again);
        ASSERT_FALSE(again.fail());
        EXPECT_EQ(GroupOf(*second), written);
        // Every property in the edited row differs from its default, so each one must report
        // Changed after being read into a new processor.
        for (int i = 0; i < first->Properties().Count(); ++i) EXPECT_TRUE(second->Properties().Property(i).Changed()) << i;
    }
}

// Silence in (or nothing at all) gives finite output at any tempo, with the
// settings at the ends of their ranges and beyond them as an edited document
// may hold them; nothing hangs.
TEST(InstrumentKinds, SilenceInGivesFiniteOutput) {
    SampleFileDir dir;
    std::vector<int> loud(60000);
    // The file alternates between the two 16-bit extremes, so it is as loud as a sample can be.
    for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = i % 2 ? 32767 : -32768;
    const std::string file = dir.Write("loud.wav", WavBytes(1, loud));
    struct Setting {
        const char* kind;
        std::string group;
    };
    // Some groups stop before their kind's full field count, and some hold values far outside any
    // range, such as 1e30, negative counts or a MaxGrains of 1000. Each group must still read and
    // run.
    const Setting settings[] = {
        {"Bassline", "{ 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 65535, 65535, 21845 }"},
        {"Bassline", "{ 100, 0, 0, -5, 40, -3, 9, 50, -1, -7, 1e9, -1, -1, 0, 127 -128 1 0 -1 99 100 -99 , 0 0 0 0 0 0 0 0  }"},
        {"Drums", "{ 1, 0, 1, \"" + file + "\", \"" + file + "\", \"" + file + "\", \"" + file + "\", \"" + file +
                      "\", 1, 1, 1, 1, 1, -1, -1, -1, -1, -1 }"},
        {"Drums", "{ 1e30, 0, 1, \"" + file + "\", \"\", \"\", \"\", \"\", -1e30, 0, 0, 0, 0, -1 }"},
        {"LoopPlayer", "{ \"" + file + "\", 1, 1, 0, 0 }"},
        {"LoopPlayer", "{ \"" + file + "\", -3, 0, 2147483647, 0 }"},
        {"DLGranulator", "{ 1.5, 1 1, 0 1, 0 9500, 0.9, 0.5, 0.25 4, 5 5, 1, 2, 500 500, 0 0.9, 0.05 0.95, 20 }"},
        {"DLGranulator", "{ 1e6, -5 50, -3 7, -1e9 1e9, 1e9, 7, -1 0, 0 0, -4, -24, 0 0, -1 3, -2 2, 1000 }"},
        {"DLGranulator", "{ 1, 1 1, 0 1, 0 0, 1e30, 1, 1e30 1e30, 1e-9 1e-9, 1, 1, 1e30 1e30, 1 1, 1 1, 0 }"},
    };
    for (const Setting& s : settings) {
        for (double tempo : {60.0, 137.0, 240.0}) {
            SCOPED_TRACE(testing::Message() << s.kind << " " << s.group << " at " << tempo);
            const Kind* kind = nullptr;
            for (const Kind& k : kinds)
                if (std::string(k.name) == s.kind) kind = &k;
            SGDynSigContext context;
            context.SetSamplesPerTick(SGSamplesPerTickForTempo(tempo));
            auto processor = kind->make(&context);
            processor->RegisterPropertyInfo();
            std::istringstream in(s.group);
            processor->Properties().Read(in);
            // PropertiesChanged runs after Read, so the processor takes up the values just read
            // before any block runs.
            processor->PropertiesChanged();
            FunctionSource silence(&context, [](long) { return 0.0f; });
            RecordingSink sink(&context, processor->OutletCount());
            // Silence is wired only to kinds with an inlet. Generators run with no input at all.
            if (processor->InletCount() > 0) context.Connect(&silence, 0, processor.get(), 0, true);
            for (int o = 0; o < processor->OutletCount(); ++o) context.Connect(processor.get(), o, &sink, o, true);
            context.SetClockRunning(true);
            // 700 blocks under a running clock give loops, grains and drum hits time to wrap and
            // retrigger, which a hang or a NaN would show.
            for (int b = 0; b < 700; ++b) context.RunBlock();
            for (int o = 0; o < processor->OutletCount(); ++o) EXPECT_TRUE(AllFinite(sink.Recorded(o))) << "outlet " << o;
            // The locals are destroyed in reverse order of declaration, so without this reset the
            // sink and the source would go first while the processor is still wired to them.
            processor.reset();  // before the pipes it is wired to
        }
    }
}

// Process allocates nothing, also in the block that takes up a newly loaded sample.
TEST(InstrumentKinds, ProcessAllocatesNothing) {
    SampleFileDir dir;
    std::vector<int> tone(50000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int>(10000 * std::sin(static_cast<double>(i) * 0.05));
    const std::string first = dir.Write("first.wav", WavBytes(1, tone));
    // Two channels of 20000 values make 10000 frames. This is the figure the checks after the
    // counted blocks expect.
    const std::string second = dir.Write("second.wav", WavBytes(2, std::vector<int>(20000, 1000)));
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        SGDynSigContext context;
        auto processor = k.make(&context);
        processor->RegisterPropertyInfo();
        FunctionSource input(&context, Sine(440.0, 0.5));
        NullSink sink(&context, processor->OutletCount());
        if (processor->InletCount() > 0) context.Connect(&input, 0, processor.get(), 0, true);
        for (int o = 0; o < processor->OutletCount(); ++o) context.Connect(processor.get(), o, &sink, o, true);
        auto* drums = dynamic_cast<QWDrums*>(processor.get());
        auto* loop = dynamic_cast<QWLoopPlayer*>(processor.get());
        auto* bassline = dynamic_cast<QWBassline*>(processor.get());
        if (drums) {
            drums->Volume.SetValue(1.0);
            for (int n = 0; n < QWDrums::VoiceCount; ++n) {
                drums->File[static_cast<std::size_t>(n)].SetValue(first);
                drums->VoiceVolume[static_cast<std::size_t>(n)].SetValue(1.0);
                // Each voice gets the same pattern shifted by its index, so the voices hit on
                // different steps: voice 0 gets 0x11111111, and voice 1 gets 0x22222222.
                drums->Gates[static_cast<std::size_t>(n)].SetValue(0x11111111 << n);
            }
            drums->LoadSamples();
        }
        if (loop) {
            loop->LoopFile.SetValue(first);
            loop->LoadLoop();
        }
        // The Bassline's default volume is 0, so it is raised here to make the counted blocks
        // produce sound.
        if (bassline) bassline->Volume.SetValue(1.0);
        context.SetClockRunning(true);
        // These warm-up blocks run before counting starts, so first-use work is left out of the
        // count.
        for (int b = 0; b < 100; ++b) context.RunBlock();
        // New samples prepared here, taken up inside the counted blocks.
        if (drums) {
            // Files are swapped and loaded outside the counter. Only taking them up inside Process
            // falls within the counted blocks.
            drums->File[2].SetValue(second);
            drums->LoadSamples();
        }
        if (loop) {
            loop->LoopFile.SetValue(second);
            loop->LoadLoop();
        }
        std::size_t allocations, frees;
        {
            AllocationCounter counter;
            for (int b = 0; b < 400; ++b) context.RunBlock();
            // The counts are read while the counter is still in scope, before it is destroyed.
            allocations = counter.Allocations();
            frees = counter.Frees();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(frees, 0u);
        // These checks show the new sample really was taken up during the counted blocks, so the
        // zero counts cover that block as well.
        if (drums) EXPECT_EQ(drums->SampleFrames(2), 10000);  // stereo frames
        if (loop) EXPECT_EQ(loop->LoopFrames(), 10000);
        processor.reset();
    }
}
