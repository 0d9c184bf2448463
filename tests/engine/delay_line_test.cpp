/*
 * Checks SGDelayLine, a ring of samples written one block at a time and read at a delay given in
 * seconds, with linear interpolation. A guard element past the ring repeats element 0. In every
 * test step a block is read before the next one is written, so a read sees the history up to the
 * previous block. The tests cover the ring length, reads compared against a recorded history, and
 * clamping of delays outside the ring.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/sgdelay.h"

namespace {
// A smooth test signal made of two sines, so that neighbouring samples differ and any
// interpolation error shows.
float Source(long t) { return static_cast<float>(std::sin(0.01 * t) + 0.3 * std::cos(0.37 * t)); }
}  // namespace

TEST(DelayLine, LengthIsWholeBlocksPlusTwoBlocksOfHeadroom) {
    struct Case {
        double seconds;
        int length;
    };
    // 2.1 s is 92610 samples, or 361.75 blocks. 361 whole blocks plus 2 give 363 blocks, which is
    // 92928 samples. Zero, negative and NaN lengths give only the two headroom blocks, 512
    // samples.
    const Case cases[] = {{2.1, 92928}, {11.0, 485376}, {0.02, 1280}, {0.0, 512}, {-1.0, 512},
                          {std::numeric_limits<double>::quiet_NaN(), 512}};
    for (const Case& c : cases) {
        SGDelayLine line(c.seconds);
        EXPECT_EQ(line.Length(), c.length) << c.seconds;
        EXPECT_EQ(line.WriteIndex(), 0);
        // The check runs through index Length(), which is the guard element past the ring.
        for (int i = 0; i <= line.Length(); ++i) ASSERT_EQ(line.Buffer()[i], 0.0f) << i;
    }
}

TEST(DelayLine, ReadAtTheFullLengthGivesTheBlockWrittenLSamplesEarlier) {
    SGDelayLine line(2.1);
    const int blocksInRing = line.Length() / static_cast<int>(BlockLength);  // 363
    SGSignal in, out;
    for (int b = 0; b < blocksInRing + 40; ++b) {
        // Reads at exactly L samples. Block b holds the value b + 1, so once 363 blocks are
        // written the read returns the block from 363 blocks before. For example, at b = 363 the
        // value is 1.
        line.Read(out, line.Length() / SampleRate);
        const float expected = b >= blocksInRing ? static_cast<float>(b - blocksInRing + 1) : 0.0f;
        for (unsigned i = 0; i < BlockLength; ++i) ASSERT_NEAR(out[i], expected, 1e-3f) << "block " << b << ":" << i;
        in = static_cast<float>(b + 1);
        line.Write(in);
    }
}

// Reads at many delays, over several trips round the ring, against the written
// history: fractional delays interpolate linearly, and reads that straddle the
// ring end go through the guard element. A delay shorter than a block reaches
// past the write index into what was written L samples before.
TEST(DelayLine, ReadsInterpolateTheHistoryAcrossTheRingEnd) {
    SGDelayLine line(0.02);
    const long length = line.Length();  // 1280: five blocks
    const double delays[] = {0.0, 1.0, 100.5, 256.0, 300.25, 1000.75, 1024.0, 1279.5, 1280.0};
    std::vector<float> history;
    auto ringAt = [&](long t, long written) -> double {
        if (t >= written) t -= length;  // not written yet this trip
        return t < 0 ? 0.0 : history[static_cast<std::size_t>(t)];
    };
    SGSignal in, out;
    for (int b = 0; b < 14; ++b) {
        const long written = static_cast<long>(history.size());
        for (double d : delays) {
            line.Read(out, d / SampleRate);
            for (unsigned k = 0; k < BlockLength; ++k) {
                // p is the history position wanted for sample k. With d = 0 it is written + k,
                // beyond what has been written, so ringAt takes that sample from one trip earlier.
                const double p = written + static_cast<double>(k) - d;
                const long j = static_cast<long>(std::floor(p));
                const double f = p - j;
                const double expected = ringAt(j, written) + (ringAt(j + 1, written) - ringAt(j, written)) * f;
                ASSERT_NEAR(out[k], expected, 1e-5) << "block " << b << ", delay " << d << ", sample " << k;
            }
        }
        for (unsigned k = 0; k < BlockLength; ++k) {
            in[k] = Source(written + k);
            history.push_back(in[k]);
        }
        line.Write(in);
        EXPECT_EQ(line.Buffer()[length], line.Buffer()[0]) << "the guard mirrors element 0";
    }
}

TEST(DelayLine, DelaysOutsideTheRingAreClamped) {
    SGDelayLine line(0.02);
    SGSignal in, out, shortest, longest;
    // Seven blocks (1792 samples) fill the 1280-sample ring before the reads begin.
    for (int b = 0; b < 7; ++b) {
        for (unsigned k = 0; k < BlockLength; ++k) in[k] = Source(b * 256 + k);
        line.Write(in);
    }
    line.Read(shortest, 0.0);
    line.Read(longest, line.Length() / SampleRate);
    struct Case {
        double seconds;
        const SGSignal* same;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Negative, NaN and minus-infinite delays act as a delay of 0. Too long, huge and infinite
    // delays act as the full length.
    const Case cases[] = {{-0.5, &shortest}, {nan, &shortest}, {-inf, &shortest}, {10.0, &longest}, {1e300, &longest},
                          {inf, &longest}};
    for (const Case& c : cases) {
        line.Read(out, c.seconds);
        for (unsigned k = 0; k < BlockLength; ++k) ASSERT_NEAR(out[k], (*c.same)[k], 1e-6f) << c.seconds << ":" << k;
    }
}
