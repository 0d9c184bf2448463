// SoundIn's file streaming, the loop player's and the drum machine's loaders on
// any file: each loads it and plays a few blocks (looping, seeking), and every
// sample that comes out is finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "audio/SoundIn.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"
#include "engine/sgdynsig.h"
#include "fuzz_support.h"

namespace {
// Checks every sample that reaches its inlets.
class FiniteSink : public SGSignalProcessor {
public:
    // Takes one inlet for each outlet of the processor it watches and has no outlets of its own,
    // so it only reads.
    FiniteSink(SGDynSigContext* context, int inlets) : SGSignalProcessor(context, inlets, 0) {}
    // Stops the run at the first NaN or infinity on any inlet, so the fuzzer records the input as
    // a crash.
    void Process() override {
        for (int i = 0; i < InletCount(); ++i)
            for (unsigned k = 0; k < BlockLength; ++k)
                if (!std::isfinite(InletSignal(i)[k])) std::abort();
    }
};

// The fields must stay in this order: the processor needs the context, and the sink is sized from
// the processor's outlet count.
template <class P>
struct Rig {
    SGDynSigContext context;
    P processor{&context};
    FiniteSink sink{&context, processor.OutletCount()};
    Rig() {
        context.SetSamplesPerTick(SGSamplesPerTickForTempo(137.0));
        // Outlet o feeds sink inlet o, so every outlet the processor has is checked each block.
        for (int o = 0; o < processor.OutletCount(); ++o) context.Connect(&processor, o, &sink, o, true);
        processor.RegisterPropertyInfo();
        context.SetClockRunning(true);
    }
    void Run(int blocks) {
        for (int b = 0; b < blocks; ++b) context.RunBlock();
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // All three players read the same file, and each rig is destroyed at the end of its block
    // before the next is built.
    const std::string path = fuzzing::WriteInput(data, size);
    {
        Rig<QWSoundIn> rig;
        QWSoundIn& in = rig.processor;
        in.UseADC.SetValue(false);
        in.InputFile.SetValue(path);
        // Called after the file is named and before playing starts, so the new file is taken up
        // before the first block.
        in.PropertiesChanged();
        in.Loop.SetValue(true);
        in.LoopDelay.SetValue(1.0);
        in.Active.SetValue(true);
        rig.Run(8);
        // Moving the location during playback makes the player seek inside the looping file.
        in.Location.SetValue(5.0);
        rig.Run(4);
        in.FileChannels();
        in.FileSampleRate();
    }
    {
        Rig<QWLoopPlayer> rig;
        rig.processor.LoopFile.SetValue(path);
        rig.processor.LoadLoop();
        rig.Run(4);
        rig.processor.Stretch.SetValue(false);
        // A negative phase makes the player handle an offset before the start of the loop.
        rig.processor.Phase.SetValue(-3);
        rig.Run(4);
    }
    {
        Rig<QWDrums> rig;
        rig.processor.File[0].SetValue(path);
        rig.processor.Gates[0].SetValue(-1);
        rig.processor.VoiceVolume[0].SetValue(1.0);
        rig.processor.Volume.SetValue(1.0);
        // Loading runs only after voice 0 has its file, so the sixteen blocks play whatever that
        // file gave.
        rig.processor.LoadSamples();
        rig.Run(16);
    }
    return 0;
}
