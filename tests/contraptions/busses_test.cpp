/*
 * Tests that mono busses add the signals on their wired inlets, that stereo busses add their pairs
 * side by side, and that a pair with only one wire sends it to both sides. Test sources are
 * FunctionSource processors computing each sample from its running index, and each block they are
 * processed before the buss so it reads their current block. A buss output wired back into one of
 * its own inlets is checked to arrive a block late. The factory is checked to list the first kinds
 * in order, with their categories, inlet and outlet counts, property counts and home graph, and to
 * process silence without allocating.
 */
#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "contraptions/Busses.h"
#include "dsp_test_support.h"
#include "framework/contraption.h"
#include "support/alloc_counter.h"

namespace {
// Gives signal i a level of its own plus a ramp repeating every 7 samples, so any mixed-up or
// missing input shows in the sum: Input(0, 8) is 0.01 + 0.001 * 1 = 0.011.
float Input(int i, long n) { return static_cast<float>((i + 1) * 0.01 + 0.001 * static_cast<double>(n % 7)); }
}  // namespace

TEST(Busses, MonoBussesSumTheirWiredInputs) {
    struct Case {
        int inputs;
        std::vector<int> wired;
    };
    // The case with 6 inlets and no wires expects all-zero output, so an unwired inlet must add
    // nothing.
    const Case cases[] = {{2, {0, 1}}, {3, {2}}, {4, {0, 3}}, {6, {}}, {8, {1, 2, 7}}, {12, {0, 5, 11}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs);
        SGDynSigContext context;
        QWMonoBuss buss(&context, c.inputs);
        ASSERT_EQ(buss.InletCount(), c.inputs);
        ASSERT_EQ(buss.OutletCount(), 1);
        std::vector<std::unique_ptr<FunctionSource>> sources;
        std::vector<SGSignalProcessor*> run;
        for (int i : c.wired) {
            sources.push_back(std::make_unique<FunctionSource>(&context, [i](long n) { return Input(i, n); }));
            context.Connect(sources.back().get(), 0, &buss, i, true);
            run.push_back(sources.back().get());
        }
        const std::vector<float> out = RunBlocks(buss, run, 3);
        for (long n = 0; n < static_cast<long>(out.size()); ++n) {
            float expected = 0.0f;
            // Only wired signals enter the expected sum; every other inlet counts as silence.
            for (int i : c.wired) expected += Input(i, n);
            ASSERT_NEAR(out[static_cast<std::size_t>(n)], expected, 1e-6) << n;
        }
    }
}

// Inlet 2p is pair p's left and 2p + 1 its right, as the "S2 full" case shows: inlets 0 and 2 land
// on the left output, 1 and 3 on the right.
TEST(Busses, StereoPairsSumAndAOneWiredPairFeedsBothSides) {
    struct Wire {
        int inlet;
        int signal;
    };
    struct Case {
        const char* name;
        int pairs;
        std::vector<Wire> wires;
        std::vector<int> left, right;  // signals expected on each output
    };
    // In "S12 fifth pair right only", inlet 9 is pair 4's right, so signal 4 alone is expected on
    // both outputs; in the S4 case pair 1 has only its left wired, so signal 5 is added to both
    // sides alongside pair 0's two signals.
    const Case cases[] = {
        {"S2 full", 2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {0, 2}, {1, 3}},
        {"S12 fifth pair right only", 12, {{9, 4}}, {4}, {4}},
        {"S4 second pair left only plus first pair", 4, {{0, 0}, {1, 1}, {2, 5}}, {0, 5}, {1, 5}},
        {"S6 nothing wired", 6, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SGDynSigContext context;
        QWStereoBuss buss(&context, c.pairs);
        ASSERT_EQ(buss.InletCount(), 2 * c.pairs);
        ASSERT_EQ(buss.OutletCount(), 2);
        std::vector<std::unique_ptr<FunctionSource>> sources;
        std::vector<SGSignalProcessor*> run;
        for (const Wire& w : c.wires) {
            const int s = w.signal;
            sources.push_back(std::make_unique<FunctionSource>(&context, [s](long n) { return Input(s, n); }));
            context.Connect(sources.back().get(), 0, &buss, w.inlet, true);
            run.push_back(sources.back().get());
        }
        std::vector<float> left, right;
        for (int b = 0; b < 3; ++b) {
            // Sources run before the buss in each block, so the buss sums this block's source
            // output.
            for (SGSignalProcessor* s : run) s->Process();
            buss.Process();
            left.insert(left.end(), buss.OutletSignal(0).Data(), buss.OutletSignal(0).Data() + BlockLength);
            right.insert(right.end(), buss.OutletSignal(1).Data(), buss.OutletSignal(1).Data() + BlockLength);
        }
        for (long n = 0; n < static_cast<long>(left.size()); ++n) {
            float l = 0.0f, r = 0.0f;
            for (int s : c.left) l += Input(s, n);
            for (int s : c.right) r += Input(s, n);
            ASSERT_NEAR(left[static_cast<std::size_t>(n)], l, 1e-6) << n;
            ASSERT_NEAR(right[static_cast<std::size_t>(n)], r, 1e-6) << n;
        }
    }
}

// An output wired back into the buss's own input is heard a block later, as across
// any loop-closing wire: the sum builds up block by block.
TEST(Busses, AnOutputWiredBackIntoTheBussIsTheBlockBefore) {
    SGDynSigContext context;
    QWMonoBuss mono(&context, 3);
    QWStereoBuss stereo(&context, 2);
    FunctionSource source(&context, [](long n) { return Input(0, n); });
    ASSERT_TRUE(context.Connect(&source, 0, &mono, 0, true));
    // The mono buss hears its own output on inlet 2, so each block is the source plus the previous
    // block's output: a running sum of the source over blocks at each sample position.
    ASSERT_TRUE(context.Connect(&mono, 0, &mono, 2, true));
    ASSERT_TRUE(context.Connect(&source, 0, &stereo, 0, true));
    // Pair 0 has only its left wired and pair 1 only its right, so each pair feeds both sides and
    // the right output must match the left.
    ASSERT_TRUE(context.Connect(&stereo, 0, &stereo, 3, true));  // its left output into pair 2's right
    std::vector<float> monoSum(BlockLength, 0.0f), left(BlockLength, 0.0f);
    for (int b = 0; b < 3; ++b) {
        source.Process();
        mono.Process();
        stereo.Process();
        for (unsigned j = 0; j < BlockLength; ++j) {
            // Sample index across blocks, so the source value matches what FunctionSource produced
            // for block b.
            const float x = Input(0, b * static_cast<long>(BlockLength) + j);
            monoSum[j] += x;
            // Both pairs have one wire, which feeds both sides: the source, and
            // the left output of the block before.
            left[j] = x + left[j];
            ASSERT_NEAR(mono.OutletSignal(0).Data()[j], monoSum[j], 1e-6) << b << " " << j;
            ASSERT_NEAR(stereo.OutletSignal(0).Data()[j], left[j], 1e-6) << b << " " << j;
            ASSERT_NEAR(stereo.OutletSignal(1).Data()[j], left[j], 1e-6) << b << " " << j;
        }
    }
}

TEST(ContraptionKinds, TheFirstKindsAreRegisteredInTableOrderWithTheirShapes) {
    struct Kind {
        const char* name;
        const char* category;
        int inlets, outlets;
        bool editor;
        int properties;
    };
    const Kind kinds[] = {
        {"RingAM", "Effects", 2, 1, true, 2},      {"TestGen", "Signal Generators", 0, 1, true, 3},
        {"M2Buss", "Busses", 2, 1, false, 0},      {"M3Buss", "Busses", 3, 1, false, 0},
        {"M4Buss", "Busses", 4, 1, false, 0},      {"M6Buss", "Busses", 6, 1, false, 0},
        {"M8Buss", "Busses", 8, 1, false, 0},      {"M12Buss", "Busses", 12, 1, false, 0},
        {"S2Buss", "Busses", 4, 2, false, 0},      {"S3Buss", "Busses", 6, 2, false, 0},
        {"S4Buss", "Busses", 8, 2, false, 0},      {"S6Buss", "Busses", 12, 2, false, 0},
        {"S8Buss", "Busses", 16, 2, false, 0},     {"S12Buss", "Busses", 24, 2, false, 0},
    };
    TContraptionFactory& factory = TContraptionFactory::Instance();
    TAudioEngineModule engine;
    int lastIndex = -1;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        int index = -1;
        // Keeps the last maker with a matching name; the index must exist for the kind to count as
        // registered.
        for (int i = 0; i < factory.MakerCount(); ++i)
            if (factory.Maker(i)->KindName() == k.name) index = i;
        ASSERT_GE(index, 0);
        // Strictly rising indices across the table prove the listed order.
        EXPECT_GT(index, lastIndex);  // the "New" menu lists them in this order
        lastIndex = index;
        TContraptionMaker* maker = factory.Maker(index);
        EXPECT_EQ(maker->Category(), k.category);
        EXPECT_EQ(maker->HasEditor(), k.editor);
        EXPECT_FALSE(maker->SingleInstance());

        TWeavingContraption* c = factory.CreateByKind(&engine, k.name, "");
        ASSERT_NE(c, nullptr);
        // The first instance of each kind is named after the kind with the suffix "_1".
        EXPECT_EQ(c->Name(), std::string(k.name) + "_1");
        SGSignalProcessor* p = c->Processor();
        EXPECT_EQ(p->InletCount(), k.inlets);
        EXPECT_EQ(p->OutletCount(), k.outlets);
        // Property count is zero for every buss, two for RingAM and three for TestGen.
        EXPECT_EQ(p->Properties().Count(), k.properties);
        EXPECT_EQ(maker->CreateEditor(*c), nullptr);  // no window system here; busses never have one
        // Busses are made in the engine's graph; the others wait to be moved there.
        EXPECT_EQ(p->Context(), k.editor ? nullptr : &engine.Context());
        // Silence in, finite out, and nothing allocated on the way.
        p->SetContext(&engine.Context());
        std::size_t allocations;
        {
            AllocationCounter counter;
            for (int b = 0; b < 4; ++b) p->Process();
            // Read inside the scope, so only the four Process calls are counted.
            allocations = counter.Allocations();
        }
        EXPECT_EQ(allocations, 0u);
        for (int o = 0; o < k.outlets; ++o)
            for (unsigned i = 0; i < BlockLength; ++i) ASSERT_TRUE(std::isfinite(p->OutletSignal(o)[i]));
        // The test owns the contraption returned by CreateByKind.
        delete c;
    }
    // RingAM is expected to be the first maker of all.
    EXPECT_EQ(factory.Maker(0)->KindName(), "RingAM");
}
