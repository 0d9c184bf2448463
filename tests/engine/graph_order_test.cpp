/*
 * Checks how SGDynSigContext orders pipes into its update list. Only pipes that feed a terminal
 * pipe run, and sources run before their readers. Ties are broken by the order terminals were
 * registered, then by inlet order. A loop is cut by an outlet limiter, whose reader hears the
 * previous block. Deleting or moving a pipe unwires it, and the last test adds a pipe kind that
 * can process two neighbours in one call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "engine/sgdynsig.h"
#include "test_pipes.h"

namespace {
// Only valid when every pipe in the update list is a LoggingPipe, as in the tests that call it.
std::vector<std::string> Names(const SGDynSigContext& context) {
    std::vector<std::string> names;
    for (SGDynSigPipe* p : context.UpdateList()) names.push_back(static_cast<LoggingPipe*>(p)->Name());
    return names;
}
using Names_t = std::vector<std::string>;
}  // namespace

TEST(GraphOrder, TerminalAloneAndUnwiredGeneratorCostsNothing) {
    SGDynSigContext context;
    std::vector<std::string> log;
    // Two inlets and no outlets make a terminal, so it is listed even with nothing wired to it.
    new LoggingPipe(&context, 2, 0, "out", &log);
    EXPECT_EQ(Names(context), Names_t({"out"}));
    // A generator that feeds no terminal stays out of the list and never runs.
    new LoggingPipe(&context, 0, 1, "gen", &log);
    EXPECT_EQ(Names(context), Names_t({"out"}));
    context.RunBlock();
    EXPECT_EQ(log, Names_t({"out"}));
}

TEST(GraphOrder, ChainRunsSourcesFirstAndShrinksWhenCut) {
    SGDynSigContext context;
    auto* out = new LoggingPipe(&context, 2, 0, "out", nullptr);
    auto* gen = new LoggingPipe(&context, 0, 1, "gen", nullptr);
    auto* fx = new LoggingPipe(&context, 1, 1, "fx", nullptr);
    ASSERT_TRUE(context.Connect(gen, 0, fx, 0, true));
    EXPECT_EQ(Names(context), Names_t({"out"}));  // fx does not run yet, so nothing changed
    // Only once fx reaches the terminal do gen and fx enter the list, source first.
    ASSERT_TRUE(context.Connect(fx, 0, out, 0, true));
    EXPECT_EQ(Names(context), Names_t({"gen", "fx", "out"}));
    ASSERT_TRUE(context.Disconnect(fx, 0, out, 0));
    EXPECT_EQ(Names(context), Names_t({"out"}));
    // A cut inlet reads the shared null signal instead of its old source.
    EXPECT_EQ(&out->InletSignal(0), &NullInletSignal());
}

TEST(GraphOrder, FanInFromOneOutletRunsSourceOnce) {
    SGDynSigContext context;
    auto* out = new LoggingPipe(&context, 1, 0, "out", nullptr);
    auto* mixer = new LoggingPipe(&context, 2, 1, "mixer", nullptr);
    auto* gen = new LoggingPipe(&context, 0, 1, "gen", nullptr);
    context.Connect(mixer, 0, out, 0, true);
    context.Connect(gen, 0, mixer, 0, true);
    context.Connect(gen, 0, mixer, 1, true);
    EXPECT_EQ(Names(context), Names_t({"gen", "mixer", "out"}));
    // Both inlets read gen's single outlet buffer, and gen appears once in the list.
    EXPECT_EQ(&mixer->InletSignal(0), &gen->Out(0));
    EXPECT_EQ(&mixer->InletSignal(1), &gen->Out(0));
    EXPECT_EQ(gen->OutletAt(0).targets.size(), 2u);
}

TEST(GraphOrder, TiesFollowTerminalRegistrationThenInletOrder) {
    SGDynSigContext context;
    auto* out1 = new LoggingPipe(&context, 2, 0, "out1", nullptr);
    auto* a = new LoggingPipe(&context, 0, 1, "a", nullptr);
    auto* b = new LoggingPipe(&context, 0, 1, "b", nullptr);
    // b is on inlet 0 and a on inlet 1, so b runs first even though it was made after a.
    context.Connect(b, 0, out1, 0, true);
    context.Connect(a, 0, out1, 1, true);
    auto* out2 = new LoggingPipe(&context, 1, 0, "out2", nullptr);
    auto* c = new LoggingPipe(&context, 0, 1, "c", nullptr);
    context.Connect(c, 0, out2, 0, true);
    // out1's sources come first, then out1, then out2's source and out2, in the order the
    // terminals were registered.
    EXPECT_EQ(Names(context), Names_t({"b", "a", "out1", "c", "out2"}));
}

TEST(GraphOrder, LoopIsCutByOneLimiterAndConsumerHearsPreviousBlock) {
    SGDynSigContext context;
    auto* out = new SinkPipe(&context, 1);
    auto* a = new SumPipe(&context, 2);  // A = source + B
    auto* b = new SumPipe(&context, 1);  // B = A
    auto* source = new ConstantPipe(&context, 0.25f);
    context.Connect(a, 0, out, 0, true);
    context.Connect(source, 0, a, 0, true);
    // B feeds A and A feeds B, a loop that no order can satisfy in full.
    context.Connect(b, 0, a, 1, true);
    context.Connect(a, 0, b, 0, true);
    const auto& list = context.UpdateList();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], source);
    EXPECT_EQ(list[1], b);  // B runs before A, reading A's previous block
    EXPECT_EQ(list[2], a);
    EXPECT_EQ(list[3], out);
    // The single limiter sits on A's outlet 0, which is the wire B reads.
    ASSERT_EQ(context.Limiters().size(), 1u);
    EXPECT_EQ(context.Limiters()[0]->sourcePipe, a);
    EXPECT_EQ(context.Limiters()[0]->sourceOutlet, 0);

    context.RunBlock();
    EXPECT_NEAR(out->Last()[100], 0.25f, 1e-3f);  // B still held zeros
    context.RunBlock();
    // Now A's first block came round, through the loop's DC blocker.
    EXPECT_NEAR(out->Last()[100], 0.5f, 0.02f);
}

TEST(GraphOrder, LimiterKeepsItsStateAcrossRebuildsAndStaysWhileLoopStillFeeds) {
    SGDynSigContext context;
    auto* out = new SinkPipe(&context, 2);
    auto* a = new SumPipe(&context, 2);
    auto* b = new SumPipe(&context, 1);
    auto* loud = new ConstantPipe(&context, 4.0f);
    context.Connect(a, 0, out, 0, true);
    context.Connect(loud, 0, a, 0, true);
    context.Connect(b, 0, a, 1, true);
    context.Connect(a, 0, b, 0, true);
    // Four blocks of the 4.0 constant circulating through the loop pull the limiter's gain below
    // 1.
    for (int i = 0; i < 4; ++i) context.RunBlock();
    ASSERT_EQ(context.Limiters().size(), 1u);
    const SGDynSigContext::OutletLimiter* limiter = context.Limiters()[0].get();
    const float gain = limiter->gain;
    EXPECT_LT(gain, 1.0f);

    // A rebuild caused elsewhere carries the same limiter, state and all, over.
    auto* other = new ConstantPipe(&context, 0.0f);
    context.Connect(other, 0, out, 1, true);
    ASSERT_EQ(context.Limiters().size(), 1u);
    EXPECT_EQ(context.Limiters()[0].get(), limiter);
    EXPECT_EQ(context.Limiters()[0]->gain, gain);

    // Removing the wire that closed the loop (A into B) while A still feeds the
    // sink keeps the list and the limiter until the next rebuild.
    const auto before = context.UpdateList();
    // Removing a loop wire does not rebuild the list by itself. The list and limiter stay until
    // RebuildUpdateList, which then finds no loop and drops the limiter.
    ASSERT_TRUE(context.Disconnect(a, 0, b, 0));
    EXPECT_EQ(context.UpdateList(), before);
    EXPECT_EQ(context.Limiters().size(), 1u);
    context.RebuildUpdateList();
    EXPECT_TRUE(context.Limiters().empty());
}

TEST(GraphOrder, RefusedConnectionsChangeNothing) {
    SGDynSigContext context;
    auto* out = new LoggingPipe(&context, 1, 0, "out", nullptr);
    auto* g1 = new LoggingPipe(&context, 0, 1, "g1", nullptr);
    auto* g2 = new LoggingPipe(&context, 0, 1, "g2", nullptr);
    ASSERT_TRUE(context.Connect(g1, 0, out, 0, false));
    // Generation changes with the graph, so the refused calls below must leave it unchanged.
    const int generation = context.Generation();
    EXPECT_FALSE(context.Connect(g2, 1, out, 0, false));   // outlet index == outlet count
    EXPECT_FALSE(context.Connect(g2, 0, out, 1, false));   // no such inlet
    EXPECT_FALSE(context.Connect(g2, 0, out, 0, false));   // occupied, no replace
    EXPECT_FALSE(context.Disconnect(g2, 0, out, 0));       // not connected that way
    EXPECT_EQ(context.Generation(), generation);
    EXPECT_EQ(out->InletAt(0).source, g1);
    EXPECT_TRUE(g2->OutletAt(0).targets.empty());
    EXPECT_TRUE(context.Connect(g2, 0, out, 0, true));     // replace moves the inlet over
    EXPECT_EQ(out->InletAt(0).source, g2);
    EXPECT_TRUE(g1->OutletAt(0).targets.empty());
    EXPECT_EQ(Names(context), Names_t({"g2", "out"}));
}

TEST(GraphOrder, DestroyingAPipeDisconnectsItEverywhere) {
    SGDynSigContext context;
    auto* out = new LoggingPipe(&context, 2, 0, "out", nullptr);
    auto* gen = new LoggingPipe(&context, 0, 1, "gen", nullptr);
    auto* fx = new LoggingPipe(&context, 1, 1, "fx", nullptr);
    context.Connect(gen, 0, fx, 0, true);
    context.Connect(fx, 0, out, 0, true);
    context.Connect(fx, 0, out, 1, true);
    // fx fed both inlets of out, so deleting it must clear both inlets and gen's target list.
    delete fx;
    EXPECT_EQ(Names(context), Names_t({"out"}));
    EXPECT_FALSE(out->InletConnected(0));
    EXPECT_FALSE(out->InletConnected(1));
    EXPECT_TRUE(gen->OutletAt(0).targets.empty());
    EXPECT_EQ(context.AllPipes().size(), 2u);
    delete out;
    EXPECT_TRUE(context.UpdateList().empty());
    EXPECT_TRUE(context.TerminalPipes().empty());
}

TEST(GraphOrder, SetContextMovesUnconnectedPipes) {
    SGDynSigContext a, b;
    auto* out = new LoggingPipe(&b, 1, 0, "out", nullptr);
    // Made with no context, then placed in a and moved to b, which leaves a empty.
    auto* gen = new LoggingPipe(nullptr, 0, 1, "gen", nullptr);
    gen->SetContext(&a);
    EXPECT_EQ(a.AllPipes().size(), 1u);
    gen->SetContext(&b);
    EXPECT_TRUE(a.AllPipes().empty());
    EXPECT_TRUE(b.Connect(gen, 0, out, 0, true));
    EXPECT_EQ(Names(b), Names_t({"gen", "out"}));
}

TEST(GraphOrder, LongChainBuildsWithoutDeepRecursion) {
    SGDynSigContext context;
    auto* out = new SinkPipe(&context, 1);
    SGDynSigPipe* previous = new ConstantPipe(&context, 1.0f);
    std::vector<SGDynSigPipe*> chain{previous};
    // A chain of 100000 links: building its order must not recurse once per link.
    for (int i = 0; i < 100000; ++i) {
        auto* p = new SumPipe(&context, 1);
        context.Connect(previous, 0, p, 0, true);
        previous = p;
        chain.push_back(p);
    }
    context.Connect(previous, 0, out, 0, true);
    // Every chain pipe plus the sink, with the constant first and the last link just before the
    // sink.
    ASSERT_EQ(context.UpdateList().size(), chain.size() + 1);
    EXPECT_EQ(context.UpdateList().front(), chain.front());
    EXPECT_EQ(context.UpdateList()[chain.size() - 1], chain.back());
}

TEST(GraphOrder, DumpListsTheThreeLists) {
    SGDynSigContext context;
    auto* out = new LoggingPipe(&context, 1, 0, "out", nullptr);
    auto* gen = new LoggingPipe(&context, 0, 1, "gen", nullptr);
    context.Connect(gen, 0, out, 0, true);
    std::ostringstream text;
    context.Dump(text);
    const std::string s = text.str();
    EXPECT_EQ(s.rfind("All Pipes:\n", 0), 0u);
    EXPECT_NE(s.find("Terminal Pipes:\n"), std::string::npos);
    EXPECT_NE(s.find("Update List:\n"), std::string::npos);
    EXPECT_NE(s.find("\tLoggingPipe\t [ "), std::string::npos);
    // Three headings plus one line per entry: two pipes, one terminal, and two update-list
    // entries.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 3 + 2 + 1 + 2);
}

namespace {
// A kind that can run two of itself at once: logs "a+b" for a pair.
class PairingPipe : public LoggingPipe {
public:
    // Keeps its own copy of the log pointer so it can write the pair's joined name.
    PairingPipe(SGDynSigContext* context, int inlets, std::string name, std::vector<std::string>* log)
        : LoggingPipe(context, inlets, 1, std::move(name), log), log_(log) {}
    // Declares that pipes of this kind may be processed two at a time.
    bool PairsWithItsKind() const override { return true; }
    // Handles this pipe and next in one call and logs only their joined name. Returning true marks
    // the pair as done, and the log below shows that neither then runs alone.
    bool ProcessAlongside(SGDynSigPipe& next) override {
        log_->push_back(Name() + "+" + static_cast<PairingPipe&>(next).Name());
        return true;
    }

private:
    std::vector<std::string>* log_;
};
}  // namespace

// Next to each other in the update list, two pipes of a kind that neither hear
// the other within the block run together; one that hears the other, one of
// another kind, or one of a pair already taken runs by itself.
TEST(GraphOrder, NeighboursOfAKindThatDoNotHearEachOtherRunTogether) {
    SGDynSigContext context;
    std::vector<std::string> log;
    auto* out = new LoggingPipe(&context, 5, 0, "out", &log);
    auto* gen = new LoggingPipe(&context, 0, 1, "gen", &log);
    auto* a = new PairingPipe(&context, 1, "a", &log);
    auto* b = new PairingPipe(&context, 1, "b", &log);
    auto* c = new PairingPipe(&context, 1, "c", &log);  // hears b
    auto* d = new PairingPipe(&context, 1, "d", &log);  // hears c
    auto* e = new LoggingPipe(&context, 1, 1, "e", &log);
    // a and b both hear only gen, so they may pair. c hears b, and d hears c.
    for (SGDynSigPipe* p : {static_cast<SGDynSigPipe*>(a), static_cast<SGDynSigPipe*>(b)}) context.Connect(gen, 0, p, 0, true);
    context.Connect(b, 0, c, 0, true);
    context.Connect(c, 0, d, 0, true);
    context.Connect(gen, 0, e, 0, true);
    int inlet = 0;
    for (SGDynSigPipe* p : {static_cast<SGDynSigPipe*>(a), static_cast<SGDynSigPipe*>(b), static_cast<SGDynSigPipe*>(c),
                            static_cast<SGDynSigPipe*>(d), static_cast<SGDynSigPipe*>(e)})
        context.Connect(p, 0, out, inlet++, true);
    ASSERT_EQ(Names(context), Names_t({"gen", "a", "b", "c", "d", "e", "out"}));
    context.RunBlock();
    // Only a+b pairs. c hears b, and b is already taken. d hears c, and e is a different kind.
    EXPECT_EQ(log, Names_t({"gen", "a+b", "c", "d", "e", "out"}));

    // A pipe reading its neighbour's outlet from the block before (a loop) must
    // not have that outlet overwritten while it reads: no pair either.
    SGDynSigContext looped;
    log.clear();
    auto* sink = new LoggingPipe(&looped, 2, 0, "sink", &log);
    auto* p = new PairingPipe(&looped, 1, "p", &log);
    auto* q = new PairingPipe(&looped, 1, "q", &log);
    looped.Connect(p, 0, sink, 0, true);
    looped.Connect(q, 0, sink, 1, true);
    // q feeds p, so q is listed before p.
    looped.Connect(q, 0, p, 0, true);
    ASSERT_EQ(Names(looped), Names_t({"q", "p", "sink"}));
    looped.Connect(p, 0, q, 0, true);  // q now hears p's block before
    looped.RunBlock();
    EXPECT_EQ(log.back(), "sink");
    // Once the loop exists, neither order of the two forms a pair.
    EXPECT_EQ(std::count(log.begin(), log.end(), "q+p") + std::count(log.begin(), log.end(), "p+q"), 0);
}
