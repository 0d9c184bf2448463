/*
 * Pins down SGVInterp, a per-sample ramp toward a target. The first SetTarget jumps straight to
 * its value, later ones glide over 256 Next steps (one block), and a new target glides from
 * wherever the ramp has reached. The block forms Scale, AddScaled and NextBlock, and the many-ramp
 * NextBlocks, are each checked against a twin ramp stepped with Next. Both the values and the
 * Value and StepsLeft state left behind must match.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

#include "engine/sgtables.h"

TEST(VInterp, FirstTargetJumpsThenGlidesOverOneBlock) {
    SGVInterp ramp;
    EXPECT_EQ(ramp.Next(), 0.0) << "a ramp never set reads 0";
    ramp.SetTarget(1.0);
    EXPECT_EQ(ramp.Next(), 1.0);
    EXPECT_EQ(ramp.Next(), 1.0);
    ramp.SetTarget(0.0);
    // Gliding from 1 to 0 over 256 steps, step k reads 1 - k/256, so the 256th step gives exactly
    // 0 and ends the glide.
    for (int k = 1; k <= 256; ++k) ASSERT_EQ(ramp.Next(), 1.0 - k / 256.0) << "sample " << k;
    EXPECT_EQ(ramp.Next(), 0.0);
    EXPECT_EQ(ramp.StepsLeft(), 0);
}

TEST(VInterp, GlidesWithinBoundsThenHoldsTarget) {
    struct Case {
        float from, to;
    };
    const Case cases[] = {{0.f, 1.f}, {1.f, 0.f}, {0.5f, 0.5f}, {-1.f, 1.f}, {0.9f, 0.3f}, {100.f, 2815.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        SGVInterp ramp;
        ramp.SetTarget(c.from);  // the first target jumps
        ramp.Next();
        ramp.SetTarget(c.to);  // later ones glide over one block
        // The tolerance scales with the target, so the 100 to 2815 case is judged relative to its
        // size, and 1e-9 is the smallest it gets.
        const double tolerance = 1e-9 * std::max(1.0, std::abs(static_cast<double>(c.to)));
        const double lo = std::min(c.from, c.to) - tolerance, hi = std::max(c.from, c.to) + tolerance;
        for (unsigned i = 0; i < BlockLength; ++i)  // never overshoots on the way
            EXPECT_THAT(ramp.Next(), testing::AllOf(testing::Ge(lo), testing::Le(hi))) << "sample " << i;
        EXPECT_NEAR(ramp.Next(), c.to, tolerance);  // the next block starts on target
    }
}

TEST(VInterp, NewTargetDuringAGlideStartsFromTheValueReached) {
    SGVInterp ramp;
    ramp.SetTarget(0.0);
    // The first target jumps to 0 and this one glides 1 per step, so 100 steps reach exactly 100.
    ramp.SetTarget(256.0);
    for (int k = 0; k < 100; ++k) ramp.Next();
    EXPECT_EQ(ramp.Value(), 100.0);
    ramp.SetTarget(0.0);
    // Retargeting to 0 starts a fresh 256-step glide from 100, so the first step drops by 100/256.
    EXPECT_DOUBLE_EQ(ramp.Next(), 100.0 - 100.0 / 256.0);
    // These 255 steps complete the 256 of the glide.
    for (int k = 1; k < 256; ++k) ramp.Next();
    EXPECT_NEAR(ramp.Value(), 0.0, 1e-12);
}

// The block forms give exactly what BlockLength calls of Next would give, also
// when the glide began part-way through the previous block, and in place.
TEST(VInterp, BlockFormsMatchPerSampleSteps) {
    enum Form { scale, addScaled, nextBlock };
    for (Form form : {scale, addScaled, nextBlock}) {
        // With already at 255 the block holds one last glide step, at 256 the glide is finished,
        // and at 1 or 100 the glide ends inside the block.
        for (int already : {0, 1, 100, 255, 256}) {
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << "form " << form << ", steps taken " << already << ", in place "
                                                << inPlace);
                SGVInterp ramp, twin;
                for (SGVInterp* r : {&ramp, &twin}) {
                    r->SetTarget(0.25);
                    r->SetTarget(-0.75);
                    for (int k = 0; k < already; ++k) r->Next();
                }
                SGSignal source, target;
                for (unsigned i = 0; i < BlockLength; ++i) {
                    source[i] = 0.5f + 0.001f * static_cast<float>(i);
                    target[i] = inPlace ? source[i] : -0.1f * static_cast<float>(i);
                }
                const SGSignal before = target;
                // In place, the source itself is the destination. src and before are copies taken
                // first, because the call overwrites source.
                SGSignal& dst = inPlace ? source : target;
                const SGSignal src = source;
                std::vector<float> values(BlockLength);
                if (form == scale) ramp.Scale(inPlace ? source : src, dst);
                if (form == addScaled) ramp.AddScaled(inPlace ? source : src, dst);
                if (form == nextBlock) ramp.NextBlock(values.data());
                for (unsigned i = 0; i < BlockLength; ++i) {
                    // twin steps the same glide with one Next per sample. Its double, converted to
                    // float, is the gain the block form must match bit for bit.
                    const float g = static_cast<float>(twin.Next());
                    if (form == scale) ASSERT_EQ(dst[i], src[i] * g) << i;
                    if (form == addScaled) ASSERT_EQ(dst[i], before[i] + src[i] * g) << i;
                    if (form == nextBlock) ASSERT_EQ(values[i], g) << i;
                }
                EXPECT_EQ(ramp.Value(), twin.Value());
                EXPECT_EQ(ramp.StepsLeft(), twin.StepsLeft());
            }
        }
    }
}

// Several glides stepped side by side give each the values and the state its
// own NextBlock gives, whatever mix of glides, part-glides and steady values
// they are, and however many (runs of four and what is left over).
TEST(VInterp, SideBySideBlocksMatchOneAtATime) {
    for (int count : {1, 3, 4, 7, 12, 24}) {
        SCOPED_TRACE(testing::Message() << count << " glides");
        std::vector<SGVInterp> ramps(static_cast<std::size_t>(count)), twins(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            for (auto* r : {&ramps[static_cast<std::size_t>(k)], &twins[static_cast<std::size_t>(k)]}) {
                // k mod 5 sets the kind of ramp: 4 is never set, 3 holds a steady value, 2 is 57
                // steps into a glide, and 0 and 1 start fresh glides. ramp and twin are treated
                // the same way.
                if (k % 5 == 4) continue;  // never set
                r->SetTarget(0.1 * k);
                if (k % 5 == 3) continue;  // steady
                r->SetTarget(1.0 / (k + 3.0) - 0.2);
                for (int step = 0; step < (k % 5 == 2 ? 57 : 0); ++step) r->Next();  // partly glided
            }
        }
        std::vector<std::vector<float>> values(static_cast<std::size_t>(count), std::vector<float>(BlockLength));
        std::vector<SGVInterp*> pointers;
        std::vector<float*> blocks;
        for (int k = 0; k < count; ++k) {
            pointers.push_back(&ramps[static_cast<std::size_t>(k)]);
            blocks.push_back(values[static_cast<std::size_t>(k)].data());
        }
        // The second block checks the state the first left behind, including glides that finished
        // part-way through it.
        for (int block = 0; block < 2; ++block) {
            SGVInterp::NextBlocks(pointers.data(), blocks.data(), count);
            for (int k = 0; k < count; ++k) {
                SCOPED_TRACE(testing::Message() << "glide " << k << ", block " << block);
                std::vector<float> expected(BlockLength);
                twins[static_cast<std::size_t>(k)].NextBlock(expected.data());
                EXPECT_EQ(values[static_cast<std::size_t>(k)], expected);
                EXPECT_EQ(ramps[static_cast<std::size_t>(k)].Value(), twins[static_cast<std::size_t>(k)].Value());
                EXPECT_EQ(ramps[static_cast<std::size_t>(k)].StepsLeft(),
                          twins[static_cast<std::size_t>(k)].StepsLeft());
            }
        }
    }
}
