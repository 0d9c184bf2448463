/*
 * Compares the single-loop reverb, bit for bit, against a reference assembled from the engine's
 * separate stages. The stages are a DC blocker, four combs in parallel summed, one allpass and a
 * quarter gain, then two allpasses fed the same signal for left and right. The input is random
 * noise with silent blocks and five reverb-time changes, run once plain and once with dither. For
 * the dithered run the reference gets the input plus an identically seeded dither.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/sgreverb.h"

namespace {
// The reverb put together from the engine's comb and allpass block forms, one
// stage after another.
class StagedReverb {
public:
    StagedReverb()
        : combs_{SGComb(0.0297f + 0.1), SGComb(0.0371f + 0.1), SGComb(0.0411f + 0.1), SGComb(0.0437f + 0.1)},
          allpasses_{SGAllpass(0.005f + 0.1), SGAllpass(0.0017f + 0.1), SGAllpass(0.0017f + 0.1)} {
        const float loops[] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
        // Tune takes a frequency, the reciprocal of each loop time; 1 / 0.0297 gives about 33.7.
        for (int i = 0; i < 4; ++i) combs_[i].Tune(1.0 / static_cast<double>(loops[i]));
        allpasses_[0].Tune(1.0 / static_cast<double>(0.005f));
        // Each allpass gain is 0.001 raised to a fixed constant times its loop time, so for one
        // constant a longer loop gets a smaller gain.
        allpasses_[0].SetGainTarget(std::pow(0.001, 10.326844632622501 * 0.005f));
        allpasses_[1].Tune(1.0 / static_cast<double>(0.0017f));
        allpasses_[1].SetGainTarget(std::pow(0.001, 30.37298019681691 * 0.0017f));
        // The right allpass loop is 1% longer than the left one, so the two outputs differ.
        allpasses_[2].Tune(1.0 / static_cast<double>(0.0017f * 1.01f));
        allpasses_[2].SetGainTarget(std::pow(0.001, 30.37298019681691 * (0.0017f * 1.01f)));
        SetReverbTime(1.0);
    }
    void SetReverbTime(double seconds) {
        // Only the comb gains depend on the reverb time. They come from each comb's frequency and
        // are set as targets, which the next blocks glide towards.
        for (SGComb& comb : combs_) comb.SetGainTarget(SGDecayGain(comb.Frequency(), seconds));
    }
    void Process(const SGSignal& in, SGSignal& left, SGSignal& right) {
        dc_.FilterBlock(in.Data(), a_.Data());
        // The first comb writes the sum buffer directly and the other three add into it through
        // b_. The sum is later scaled by a quarter.
        combs_[0].ProcessBlock(a_, c_);
        for (int i = 1; i < 4; ++i) {
            combs_[i].ProcessBlock(a_, b_);
            c_ += b_;
        }
        allpasses_[0].ProcessBlock(c_, b_);
        b_ *= 0.25f;
        allpasses_[1].ProcessBlock(b_, left);
        allpasses_[2].ProcessBlock(b_, right);
    }

private:
    SGComb combs_[4];
    SGAllpass allpasses_[3];
    SGDcBlocker dc_;
    SGSignal a_, b_, c_;
};
}  // namespace

// The reverb runs its combs and allpasses in one loop; the result is, sample
// for sample, that of the stages run one after another, through
// changes of the reverb time (whose gains glide) and the ring ends.
TEST(CmixReverb, GivesExactlyWhatItsStagesGiveOneAfterAnother) {
    for (const bool dithered : {false, true}) {
        SCOPED_TRACE(dithered ? "with dither" : "plain");
        SGCmixReverb reverb;
        StagedReverb staged;
        // dither and stagedDither share a seed, so the reverb and the reference see the same
        // dither values sample for sample.
        SGDither noise(777), dither(4242), stagedDither(4242);
        noise.SetRange(-1.0, 1.0);
        dither.SetDenormalGuardRange();
        stagedDither.SetDenormalGuardRange();
        SGSignal in, stagedIn, left, right, expectedLeft, expectedRight;
        const double times[] = {1.0, 0.3, 7.0, 0.0, 2.5};
        for (int block = 0; block < 1500; ++block) {
            // Changes the time halfway through each 300-block span. Block 450 gives times[1] =
            // 0.3, and block 1050 gives times[3] = 0, a zero reverb time.
            if (block % 300 == 150) {
                reverb.SetReverbTime(times[block / 300]);
                staged.SetReverbTime(times[block / 300]);
            }
            noise.Fill(in);
            // Silent blocks let the combs ring out on their own.
            if (block % 7 == 3) in = 0.0f;
            stagedIn = in;
            if (dithered) {
                SGSignal d;
                stagedDither.Fill(d);
                d += in;
                stagedIn = d;
                reverb.Process(in, dither, left, right);
            } else {
                reverb.Process(in, left, right);
            }
            staged.Process(stagedIn, expectedLeft, expectedRight);
            for (unsigned i = 0; i < BlockLength; ++i) {
                // Exact equality: the single loop must do the same float operations in the same
                // order as the stages.
                ASSERT_EQ(left[i], expectedLeft[i]) << "block " << block << " sample " << i;
                ASSERT_EQ(right[i], expectedRight[i]) << "block " << block << " sample " << i;
            }
        }
    }
}
