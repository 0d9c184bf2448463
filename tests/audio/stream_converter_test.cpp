// Devices at other rates than the engine's: the stream's 44100 Hz frames are
// converted on the device's thread, at the pace of the device, without
// allocating, and a tone keeps its pitch both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/streamconverter.h"
#include "support/alloc_counter.h"
#include "support/tone_files.h"

namespace {
constexpr double Hz = 441.0;
const int kRates[] = {22050, 32000, 48000, 88200, 96000, 192000};

// The frequency of a sine sampled at rate.
double Frequency(const std::vector<float>& x, double rate) {
    return tonefiles::ZeroCrossingFrequency(x, x.size() / 10, x.size()) * rate / 44100.0;
}
}  // namespace

TEST(StreamConverter, OutputTakesTheEnginesFramesAtTheDevicesPaceAndKeepsThePitch) {
    for (int rate : kRates) {
        SCOPED_TRACE(rate);
        NXStreamConverter converter(adOutput, rate);
        ASSERT_TRUE(converter.Valid());
        EXPECT_GT(converter.DelayFrames(), 0);
        EXPECT_LT(converter.DelayFrames(), 400);
        long pulled = 0;
        auto pull = [&](int16_t* chunk, int frames) {
            for (int f = 0; f < frames; ++f, ++pulled)
                chunk[2 * f] = chunk[2 * f + 1] = static_cast<int16_t>(std::lrint(16000 * std::sin(2 * M_PI * Hz * pulled / 44100)));
        };
        const int period = 256, periods = 2 * rate / period;  // two seconds of the device
        std::vector<float> out(2 * period), left;
        std::size_t allocations = 0;
        for (int p = 0; p < periods; ++p) {
            {
                AllocationCounter counter;
                converter.Output(out.data(), period, pull);
                allocations += counter.Allocations();
            }
            for (int f = 0; f < period; ++f) left.push_back(out[static_cast<std::size_t>(2 * f)]);
        }
        EXPECT_EQ(allocations, 0u);
        // Two seconds of device frames take two seconds of the engine's, and the
        // chunks taken ahead with what the converter holds.
        const double played = static_cast<double>(periods * period) * 44100 / rate;
        EXPECT_GE(pulled, played);
        EXPECT_LE(pulled, played + converter.DelayFrames() + NXStreamConverter::ChunkFrames + 2);
        EXPECT_NEAR(Frequency(left, rate), Hz, Hz * 1e-3);
        double peak = 0;
        for (std::size_t i = left.size() / 2; i < left.size(); ++i) peak = std::max(peak, std::fabs(static_cast<double>(left[i])));
        EXPECT_NEAR(peak, 16000.0 / 32768, 0.002);
    }
}

TEST(StreamConverter, InputGivesTheEngineItsFramesAndKeepsThePitch) {
    for (int rate : kRates) {
        SCOPED_TRACE(rate);
        NXStreamConverter converter(adInput, rate);
        ASSERT_TRUE(converter.Valid());
        std::vector<float> got;
        got.reserve(2 * 44100 + 1000);  // the test's own keeping allocates nothing either
        auto push = [&](const int16_t* chunk, int frames) {
            for (int f = 0; f < frames; ++f) got.push_back(chunk[2 * f] / 32768.0f);
        };
        const int period = 256, periods = 2 * rate / period;
        std::vector<float> in(2 * period);
        long given = 0;
        std::size_t allocations = 0;
        for (int p = 0; p < periods; ++p) {
            for (int f = 0; f < period; ++f, ++given)
                in[static_cast<std::size_t>(2 * f)] = in[static_cast<std::size_t>(2 * f + 1)] =
                    static_cast<float>(0.5 * std::sin(2 * M_PI * Hz * given / rate));
            AllocationCounter counter;
            converter.Input(in.data(), period, push);
            allocations += counter.Allocations();
        }
        EXPECT_EQ(allocations, 0u);
        const double expected = static_cast<double>(given) * 44100 / rate;
        EXPECT_LE(static_cast<double>(got.size()), expected + 1);
        EXPECT_GE(static_cast<double>(got.size()), expected - converter.DelayFrames() - 2);
        EXPECT_NEAR(Frequency(got, 44100), Hz, Hz * 1e-3);
    }
}
