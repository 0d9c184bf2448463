// Blocks computed on several threads are the blocks computed on one, sample for
// sample: every outlet of a patch with every kind, and the renders of the
// benchmark workloads, with 1, 2 and 4 threads.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/headless.h"
#include "audio_test_support.h"
#include "audio/SoundIn.h"
#include "contraptions/DLGranulator.h"
#include "every_kind_patch.h"

using namespace audiotest;

namespace {

constexpr int ThreadCounts[] = {1, 2, 4};

// Generators seeded from the calendar time start alike when the time they are
// seeded from is pinned.
template <class Make>
void WithSeedTimeFixed(Make make) {
    SGFixSeedTime(1'700'000'000);
    make();
    SGFixSeedTime(-1);
}

// The samples of a sound file (its header carries the time it was written).
std::vector<float> FileSamples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

}  // namespace

TEST(ThreadedBlocks, EveryKindsOutletsAreTheSameWithAnyNumberOfThreads) {
    struct Rig {
        TempDir dir;
        TAudioEngineModule engine{NullDevices()};
        std::unique_ptr<EveryKindPatch> patch;
    };
    std::vector<std::unique_ptr<Rig>> rigs;
    WithSeedTimeFixed([&] {
        rigs.clear();
        for (int threads : ThreadCounts) {
            auto rig = std::make_unique<Rig>();
            rig->engine.SetThreads(threads);
            rig->patch = std::make_unique<EveryKindPatch>(rig->engine, rig->dir.Path());
            // SoundIn waits for its file as a render does, rather than play silence
            // for whatever its streaming thread has not read yet.
            rig->engine.SoundIn()->SetOffline(true);
            // Granulators also count the granulators made before them into their seeds.
            for (TWeavingContraption* c : rig->patch->Contraptions())
                if (auto* granulator = dynamic_cast<QWDLGranulator*>(c->Processor())) granulator->SeedGenerators(1234);
            rigs.push_back(std::move(rig));
        }
    });
    ASSERT_EQ(rigs.size(), std::size(ThreadCounts));
    EXPECT_GT(rigs[1]->engine.Context().UsefulWidth(), 1) << "nothing to share between threads";
    for (const auto& rig : rigs) ASSERT_EQ(rig->patch->Heard(), rig->patch->Contraptions().size());

    std::vector<std::int16_t> buffer(2 * 256);
    for (int block = 0; block < 600; ++block) {
        for (const auto& rig : rigs) {
            rig->engine.Lock();
            rig->engine.OutStreamFillBuffer(&rig->engine.OutStream(), buffer.data(), 256);
            rig->engine.Unlock();
        }
        const std::vector<TWeavingContraption*>& one = rigs[0]->patch->Contraptions();
        for (std::size_t r = 1; r < rigs.size(); ++r) {
            const std::vector<TWeavingContraption*>& other = rigs[r]->patch->Contraptions();
            for (std::size_t c = 0; c < one.size(); ++c) {
                const SGSignalProcessor* a = one[c]->Processor();
                const SGSignalProcessor* b = other[c]->Processor();
                for (int outlet = 0; outlet < a->OutletCount(); ++outlet)
                    ASSERT_EQ(std::memcmp(a->OutletSignal(outlet).Data(), b->OutletSignal(outlet).Data(),
                                          BlockLength * sizeof(float)),
                              0)
                        << one[c]->Name() << " outlet " << outlet << " differs in block " << block << " with "
                        << ThreadCounts[r] << " threads";
            }
        }
    }
}

TEST(ThreadedBlocks, WorkloadRendersAreTheSameWithAnyNumberOfThreads) {
    for (const char* workload : {"w1-sines", "w2-reverb", "w3-eq", "w4-delay", "w5-mix"}) {
        SCOPED_TRACE(workload);
        TempDir dir;
        const std::string document = std::string(TARNWAVE_SOURCE_DIR) + "/bench/patches/" + workload + ".twp";
        std::vector<std::vector<float>> renders;
        WithSeedTimeFixed([&] {
            renders.clear();
            for (int threads : ThreadCounts) {
                THeadlessCommandLine line;
                line.command = hcRender;
                line.document = document;
                line.output = dir.File("take-" + std::to_string(threads) + ".wav");
                line.bars = 1;
                line.renderOptions.format = rfFloat;
                line.threads = threads;
                ASSERT_EQ(RunRender(line), 0);
                renders.push_back(FileSamples(line.output));
            }
        });
        ASSERT_EQ(renders.size(), std::size(ThreadCounts));
        ASSERT_GE(renders[0].size(), 88200u);
        for (std::size_t r = 1; r < renders.size(); ++r) {
            EXPECT_TRUE(renders[r] == renders[0]) << ThreadCounts[r] << " threads";
        }
    }
}

// Live, a block one thread computes in a small part of its time stays on that
// thread and the helpers sleep; a block above the line is shared again.
TEST(ThreadedBlocks, BlocksBelowTheShareLineStayOnOneThread) {
    TempDir dir;
    TAudioEngineModule engine(NullDevices());
    engine.SetThreads(2);
    EveryKindPatch patch(engine, dir.Path());
    SGDynSigContext& context = engine.Context();
    std::vector<std::int16_t> buffer(2 * 256);
    auto run = [&](int blocks) {
        const std::uint64_t before = context.Workers()->HelperJobs();
        for (int block = 0; block < blocks; ++block) {
            std::lock_guard<TAudioEngineModule> lock(engine);
            engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 256);
        }
        return context.Workers()->HelperJobs() - before;
    };
    context.SetShareFrom(1'000'000'000);  // a second: no block comes near
    EXPECT_EQ(run(600), 0u) << "the helpers took part in blocks below the line";
    context.SetShareFrom(1);
    EXPECT_GT(run(100), 0u) << "the helpers took no part in blocks above the line";
}
