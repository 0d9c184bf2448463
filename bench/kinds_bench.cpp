// The per-kind cost table: one case per kind of contraption, made by the
// factory's maker as the program makes it, with noise on every inlet, its
// level controls raised (a new mixer, generator or instrument is silent), the
// clock running, and sound files loaded where the kind plays them. Each case
// times one Process of one 256-sample block, the clock moving on a block
// between calls. Run just the table with --benchmark_filter=BM_Kind/.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/SoundIn.h"
#include "audio/audiodevice.h"
#include "bench/bench_support.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"
#include "framework/contraption.h"

namespace {

// Level controls that make a new contraption silent while they are at 0.
bool IsLevel(const std::string& name) {
    auto ends = [&](const char* tail) {
        const std::string t(tail);
        return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
    };
    return name == "MasterGain" || name == "Gain" || name == "InputGain" || name == "Amplitude" || name == "Volume" ||
           name.rfind("Gain_", 0) == 0 || name.rfind("VoiceVolume", 0) == 0 || ends("Amp_0");
}

// The files a kind plays, made for the time of the run.
struct Files {
    bench::TempWave loop{"kinds-loop.wav", 2, 4 * 44100, 220.0};
    bench::TempWave kick{"kinds-kick.wav", 1, 44100, 60.0};
    bench::TempWave hat{"kinds-hat.wav", 2, 20000, 5000.0};
};

// What "normal use" adds for the kinds that play files or follow patterns.
void Prepare(const std::string& kind, SGSignalProcessor& p, const Files& files) {
    if (kind == "LoopPlayer") {
        auto& player = dynamic_cast<QWLoopPlayer&>(p);
        player.LoopFile.SetValue(files.loop.Path());
        player.BarCount.SetValue(2);
        player.LoadLoop();
    } else if (kind == "Drums") {
        auto& drums = dynamic_cast<QWDrums&>(p);
        for (int n = 0; n < QWDrums::VoiceCount; ++n) {
            drums.File[static_cast<std::size_t>(n)].SetValue(n % 2 ? files.hat.Path() : files.kick.Path());
            drums.Gates[static_cast<std::size_t>(n)].SetValue(static_cast<std::int32_t>(0x55555555u << (n % 2)));
        }
        drums.LoadSamples();
    } else if (kind == "SoundIn") {
        auto& in = dynamic_cast<QWSoundIn&>(p);
        in.UseADC.SetValue(false);
        in.InputFile.SetValue(files.loop.Path());
        in.PropertiesChanged();
        in.Loop.SetValue(true);
        in.Active.SetValue(true);
    }
}

void Kind(benchmark::State& state, const std::string& kind) {
    // SoundIn and SoundOut belong to an engine; every other kind gets a graph of its own.
    TAudioEngineModule engine({NXNullAudioBackend()});
    const Files files;
    SGDynSigContext own;
    std::unique_ptr<TWeavingContraption> contraption(
        TContraptionFactory::Instance().CreateByKind(&engine, kind, kind + "_bench"));
    if (!contraption) {
        state.SkipWithError("the factory makes no such kind");
        return;
    }
    SGSignalProcessor& p = *contraption->Processor();
    if (!p.Context()) p.SetContext(&own);
    SGDynSigContext& context = *p.Context();
    for (int i = 0; i < p.InletCount(); ++i)
        context.Connect(new bench::NoiseSource(&context, 1000 + i), 0, &p, i, true);
    const SGPropertyList& properties = p.Properties();
    for (int i = 0; i < properties.Count(); ++i) {
        auto* level = dynamic_cast<SGDoubleProperty*>(&properties.Property(i));
        if (level && level->Value() == 0.0 && IsLevel(properties.Name(i))) level->SetValue(0.7);
    }
    p.PropertiesChanged();
    Prepare(kind, p, files);

    context.SetClockRunning(true);
    const double ticksPerBlock = BlockLength / context.SamplesPerTick();
    double position = 0.0;
    auto block = [&] {
        context.SetClockPosition(position);
        p.Process();
        position += ticksPerBlock;
    };
    for (int b = 0; b < 500; ++b) block();  // glides and smoothers settle, first-block work is done
    for (auto _ : state) {
        block();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
    contraption.reset();  // before the engine that may own its processor
}

// One case per maker, in the order of the "New" menu.
const bool registered = [] {
    const TContraptionFactory& factory = TContraptionFactory::Instance();
    for (int m = 0; m < factory.MakerCount(); ++m) {
        const std::string kind = factory.Maker(m)->KindName();
        benchmark::RegisterBenchmark(("BM_Kind/" + kind).c_str(),
                                     [kind](benchmark::State& state) { Kind(state, kind); });
    }
    return true;
}();

}  // namespace
