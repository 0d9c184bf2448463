// What every effect and filter kind of this family shares: its place in the
// kind table, its properties' names, defaults and text forms, finite output,
// and no allocation while it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "audio/AudioEngine.h"
#include "contraptions/CmixReverb.h"
#include "contraptions/Combs5.h"
#include "contraptions/Flanger.h"
#include "contraptions/SDelay.h"
#include "contraptions/SSpat.h"
#include "effect_rig.h"
#include "framework/contraption.h"
#include "support/alloc_counter.h"

namespace {
// One row per kind: its factory name and category, the inlet and outlet counts expected, a maker,
// and four property-group texts. The tests compare names, defaults and edited with written text
// character for character.
struct Kind {
    const char* name;
    const char* category;
    int inlets, outlets;
    std::function<SGSignalProcessor*(SGDynSigContext*)> make;
    const char* names;     // property names in registration order
    const char* defaults;  // the property group a new one writes
    const char* edited;    // another group of valid values, written back as read
    // Read must accept this group without the stream failing. The only checks on it are finite and
    // quiet output on silence; it is never compared with written text.
    const char* hostile;   // values a damaged document might hold
};

// Returns a maker that news a P on the given context. Callers hold the result in a unique_ptr or
// hand it to a Running.
template <class P>
std::function<SGSignalProcessor*(SGDynSigContext*)> Make() {
    return [](SGDynSigContext* context) { return new P(context); };
}

// Rows follow the order of the factory's maker table; the first test requires their indexes to
// rise strictly.
const Kind kinds[] = {
    {"SDelay", "Effects", 1, 2, Make<QWSDelay>(), "LeftDelay RightDelay Feedback WetDryMix DelayUnits",
     "{ 200, 200, 0.3, 1, 0 }", "{ 7, 31, 0.45, 0.25, 1 }", "{ -2147483648, 2147483647, 1e+300, -1e+300, 1 }"},
    {"5Combs", "Filters", 1, 1, Make<QW5Combs>(),
     "InputGain Frequency_0 Frequency_1 Frequency_2 Frequency_3 Frequency_4 ReverbTime_0 ReverbTime_1 ReverbTime_2 "
     "ReverbTime_3 ReverbTime_4 Gain_0 Gain_1 Gain_2 Gain_3 Gain_4",
     "{ 0, 110, 220, 440, 880, 1760, 1, 2, 3, 4, 5, 1, 0.5, 0.25, 0.125, 0.0625 }",
     "{ 0.8, 16, 2000, 261.626, 99.5, 1234.57, 0.02, 10, 0.5, 7.25, 3, 1.5, 0, 0.75, 1.25, 0.333333 }",
     "{ 1, 0, -5, 1e+300, 1e-300, 44100, 1e+300, -1, 0, 1e-300, 1e+30, 1, 1, 1, 1, 1 }"},
    {"NastyReverb", "Effects", 1, 2, Make<QWCmixReverb>(), "ReverbTime WetDryMix", "{ 1, 0.5 }", "{ 7.5, 0.125 }",
     "{ 1e+300, 2 }"},
    {"SSpat", "Effects", 1, 3, Make<QWSSpat>(),
     "PathSegments PathOriginX PathOriginY PathRotation PathScale TrajectoryRate SpaceScale DopplerAmount "
     "AmplitudeAmount SpeakerSeparation ReverbAmount",
     "{ \"0,0.5, -0.5,-0.2, 0.5,-0.2\", 0, 0, 0, 1, 0.5, 1, 1, 1, 1, 1 }",
     "{ \"0.1,0.2, 0.3,0.4, -0.5,0.6, 0.7,-0.8\", 0.25, -0.5, 3.14159, 2.5, -1.5, 12, 0.75, 0.5, 4, 1.75 }",
     "{ \"1e30,-1e30, x\", 1e+300, -1e+300, 1e+300, 1e+300, 1e+300, 1e+300, 1e+300, -1e+300, -1, 1e+300 }"},
    {"Flanger", "Effects", 1, 1, Make<QWFlanger>(), "MinFrequency MaxFrequency Rate Feedback WetDryMix",
     "{ 440, 1600, 1, 0.9, 0.7 }", "{ 20, 4000, 0.001, 0.95, 0 }", "{ 0, 1e+300, 1e+300, 1e+300, -5 }"},
};

// Joins the names with single spaces in list order, giving the form of Kind::names.
std::string Names(const SGPropertyList& list) {
    std::string names;
    for (int i = 0; i < list.Count(); ++i) names += (i ? " " : "") + list.Name(i);
    return names;
}

std::string Written(const SGPropertyList& list) {
    std::ostringstream out;
    list.Write(out);
    return out.str();
}

// The assertion returns only from this helper, so a group that fails to parse is reported with its
// text and the calling test carries on.
void Read(const SGPropertyList& list, const std::string& text) {
    std::istringstream in(text);
    list.Read(in);
    ASSERT_FALSE(in.fail()) << text;
}

// A processor of the kind with a source on its inlet, run block by block.
struct Running {
    // The context is declared first, so it already exists when feed and fx are built with its
    // address.
    SGDynSigContext context;
    FeedPipe* feed = new FeedPipe(&context);
    SGSignalProcessor* fx;
    // Properties are registered before anything reads or writes them.
    explicit Running(const Kind& kind) : fx(kind.make(&context)) {
        fx->RegisterPropertyInfo();
        context.Connect(feed, 0, fx, 0, true);
    }
};
}  // namespace

// Finds each kind's index in the factory's maker table, keeping the last match. Each index must be
// higher than the previous kind's, and the kind must sit in its category.
TEST(EffectKinds, AreMadeByTheFactoryInTableOrderAndCategory) {
    TContraptionFactory& factory = TContraptionFactory::Instance();
    int previous = -1;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int index = -1;
        for (int i = 0; i < factory.MakerCount(); ++i)
            if (factory.Maker(i)->KindName() == kind.name) index = i;
        ASSERT_GE(index, 0);
        EXPECT_GT(index, previous);
        previous = index;
        EXPECT_EQ(factory.Maker(index)->Category(), kind.category);

        // A fresh engine for each kind makes the new contraption the first of its kind, so it is
        // named with _1.
        TAudioEngineModule engine;
        std::unique_ptr<TWeavingContraption> c(factory.CreateByKind(&engine, kind.name, ""));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Name(), std::string(kind.name) + "_1");
        EXPECT_EQ(c->Processor()->InletCount(), kind.inlets);
        EXPECT_EQ(c->Processor()->OutletCount(), kind.outlets);
        // A contraption made by the factory is not yet attached to a signal context.
        EXPECT_EQ(c->Processor()->Context(), nullptr);
        EXPECT_EQ(Written(c->Processor()->Properties()), kind.defaults);
    }
}

// A round trip. The defaults come out as registered, and the edited group reads and writes back
// unchanged, for example 5Combs' 261.626 stays 261.626. That written text, read into a second
// fresh processor, gives the same text again, so Write's output is valid input to Read.
TEST(EffectKinds, PropertiesHaveTheirNamesAndTextFormsReadBack) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<SGSignalProcessor> fx(kind.make(nullptr));
        fx->RegisterPropertyInfo();
        EXPECT_EQ(Names(fx->Properties()), kind.names);
        EXPECT_EQ(Written(fx->Properties()), kind.defaults);
        Read(fx->Properties(), kind.edited);
        EXPECT_EQ(Written(fx->Properties()), kind.edited);

        std::unique_ptr<SGSignalProcessor> other(kind.make(nullptr));
        other->RegisterPropertyInfo();
        Read(other->Properties(), Written(fx->Properties()));
        EXPECT_EQ(Written(other->Properties()), kind.edited);
    }
}

// Outlets stay finite and quiet when nothing comes in, with the defaults, with
// edited values and with the values of a damaged document.
TEST(EffectKinds, SilenceInGivesFiniteOutput) {
    // Each kind is run with each of its three groups for 600 blocks, with the feed never filled.
    // Every outlet sample must be finite, and the peak must stay under 1e-3.
    for (const Kind& kind : kinds) {
        for (const char* values : {kind.defaults, kind.edited, kind.hostile}) {
            SCOPED_TRACE(testing::Message() << kind.name << " " << values);
            Running r(kind);
            Read(r.fx->Properties(), values);
            float peak = 0.0f;
            for (int block = 0; block < 600; ++block) {
                r.fx->Process();
                for (int o = 0; o < r.fx->OutletCount(); ++o)
                    for (unsigned i = 0; i < BlockLength; ++i) {
                        const float v = r.fx->OutletSignal(o)[i];
                        ASSERT_TRUE(std::isfinite(v)) << "block " << block << " outlet " << o;
                        peak = std::max(peak, std::fabs(v));
                    }
            }
            EXPECT_LT(peak, 1e-3f);
        }
    }
}

// Property changes included: every value is marked changed when the counting
// starts, so the first blocks take them all up.
TEST(EffectKinds, ProcessAllocatesNothing) {
    // The feed is filled once with seeded noise in [-0.5, 0.5]; FeedPipe::Process does nothing, so
    // the same block repeats. One block runs before the values are read, so the first Process
    // falls outside the count.
    for (const Kind& kind : kinds) {
        for (const char* values : {kind.edited, kind.defaults}) {
            SCOPED_TRACE(testing::Message() << kind.name << " " << values);
            Running r(kind);
            SGDither noise(99);
            noise.SetRange(-0.5, 0.5);
            noise.Fill(r.feed->Out());
            r.fx->Process();
            Read(r.fx->Properties(), values);
            std::size_t allocations, frees;
            {
                AllocationCounter counter;
                for (int block = 0; block < 300; ++block) r.fx->Process();
                allocations = counter.Allocations();
                frees = counter.Frees();
            }
            EXPECT_EQ(allocations, 0u);
            EXPECT_EQ(frees, 0u);
        }
    }
}
