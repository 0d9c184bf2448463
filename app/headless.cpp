// The headless modes that run the audio engine: offline rendering, playing a
// document on a device (with MIDI ports), and the device and port list.
#include "app/headless.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "app/document.h"
#include "app/headlessview.h"
#include "app/settings.h"
#include "audio/AudioEngine.h"
#include "audio/Pattern2Wave.h"
#include "audio/SoundOut.h"
#include "audio/audiodevice.h"
#include "audio/midiclocksender.h"
#include "audio/midiports.h"
#include "framework/soundfilepaths.h"

namespace {
// Opens the document as the window would: sound-file names resolve through the
// user's sound-file directories; messages go to standard error.
class THeadlessSession {
public:
    explicit THeadlessSession(TAudioEngineModule& engine)
        : view_(engine), document_(engine, view_), queries_(view_), manager_(&queries_, &document_) {
        const TSettingsStore settings;
        SoundFilePaths().Load(settings);
    }
    // False when the document cannot be read, or not whole: a mode without a
    // window has nobody to show the gaps to, so it refuses the document (the
    // message listing the lines left out is already on standard error).
    bool Open(const std::string& path) {
        if (!manager_.OpenFile(path) || document_.LastReadStatus() != rsRead) return false;
        if (!document_.ReadProblems().empty()) {
            std::cerr << "tarnwave: " << path << " was not read whole; nothing was done\n";
            return false;
        }
        return true;
    }
    const QWDocument& Document() const { return document_; }

private:
    THeadlessDocumentView view_;  // destroys the contraptions before the engine goes
    QWDocument document_;
    QWDocumentQueries queries_;
    NXDocumentManager manager_;
};

std::atomic<bool> interrupted{false};
void OnInterrupt(int) { interrupted.store(true); }

// The device named by an index or by a part of its name (any letter case); -1 when none is.
int FindDevice(const std::vector<std::string>& names, const std::string& wanted) { return NXFindNamed(names, wanted); }

// The MIDI ports --play names; false (with a message) when one is not listed or does not open.
bool OpenMidiPorts(NXMidiPorts& midi, const THeadlessCommandLine& commandLine) {
    if (commandLine.midiIn.empty() && !commandLine.midiOut) return true;
    std::string error;
    const std::vector<std::string> inputs = midi.InputNames();
    for (const std::string& wanted : commandLine.midiIn) {
        const int i = FindDevice(inputs, wanted);
        if (i < 0) {
            std::cerr << "tarnwave: no MIDI input port matches \"" << wanted << "\" (see tarnwave --list-devices)\n";
            return false;
        }
        if (!midi.OpenInput(inputs[static_cast<std::size_t>(i)], error)) {
            std::cerr << "tarnwave: " << error << "\n";
            return false;
        }
        std::printf("MIDI in: %s\n", inputs[static_cast<std::size_t>(i)].c_str());
    }
    if (commandLine.midiOut) {
        const std::vector<std::string> outputs = midi.OutputNames();
        const int o = FindDevice(outputs, *commandLine.midiOut);
        if (o < 0) {
            std::cerr << "tarnwave: no MIDI output port matches \"" << *commandLine.midiOut << "\" (see tarnwave --list-devices)\n";
            return false;
        }
        if (!midi.OpenOutput(outputs[static_cast<std::size_t>(o)], error)) {
            std::cerr << "tarnwave: " << error << "\n";
            return false;
        }
        std::printf("MIDI out: %s\n", outputs[static_cast<std::size_t>(o)].c_str());
    }
    return true;
}
}  // namespace

int RunRender(const THeadlessCommandLine& commandLine) {
    // Rendering never touches a device.
    TAudioEngineModule engine({NXNullAudioBackend()});
    engine.SetThreads(commandLine.threads.value_or(TAudioEngineModule::DefaultThreads()));
    THeadlessSession session(engine);
    if (!session.Open(commandLine.document)) return 1;
    const auto start = std::chrono::steady_clock::now();
    if (!RenderPatternToFile(engine, commandLine.output, commandLine.renderOptions, commandLine.preRoll,
                             commandLine.bars))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const TPatternRenderPlan plan =
        PlanPatternRender(engine.Context().SamplesPerTick(), commandLine.preRoll, commandLine.bars);
    // The processor time of the whole run, start-up included, against all the audio
    // computed: how many times faster than real time the patch renders.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    const double audio = static_cast<double>(plan.preRollFrames + plan.recordFrames) / SampleRate;
    std::printf("rendered %d bar%s (%lld frames, %.2f s of audio) after %d bar%s of pre-roll to %s in %.3f s "
                "(%.3f s of processor time, %.0f times real time)\n",
                commandLine.bars, commandLine.bars == 1 ? "" : "s", static_cast<long long>(plan.recordFrames),
                static_cast<double>(plan.recordFrames) / SampleRate, commandLine.preRoll,
                commandLine.preRoll == 1 ? "" : "s", commandLine.output.c_str(), seconds, processor,
                processor > 0 ? audio / processor : 0.0);
    return 0;
}

int RunPlay(const THeadlessCommandLine& commandLine) {
    TAudioEngineModule engine;
    engine.AudioEngineModuleCreate(TSettingsStore());  // the user's devices and buffers; nothing is saved back
    if (commandLine.threads) engine.SetThreads(*commandLine.threads);
    if (commandLine.device) {
        const int out = FindDevice(engine.OutStream().DeviceNames(), *commandLine.device);
        if (out < 0) {
            std::cerr << "tarnwave: no audio output device matches \"" << *commandLine.device
                      << "\" (see tarnwave --list-devices)\n";
            return 2;
        }
        engine.OutStream().SetDevice(out);
        // Audio in follows when the same device also records.
        const std::string& name = engine.OutStream().DeviceNames()[static_cast<std::size_t>(out)];
        const int in = FindDevice(engine.InStream().DeviceNames(), name);
        if (in >= 0) engine.InStream().SetDevice(in);
    }
    THeadlessSession session(engine);
    if (!session.Open(commandLine.document)) return 1;
    NXMidiPorts midi(engine.MidiIn());
    if (!OpenMidiPorts(midi, commandLine)) return 2;
    // The clock goes out on the output port, with the sound.
    std::optional<NXMidiClockSender> clockSender;
    if (!midi.OpenOutputName().empty())
        clockSender.emplace(engine.MidiClockOut(), midi, &engine.OutStream().DeviceThread());

    interrupted.store(false);
    struct sigaction action {}, oldInt {}, oldTerm {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);

    int status = 0;
    double loadSum = 0.0;
    long loadSamples = 0;
    try {
        SGDynSigContext& context = engine.Context();
        context.SetClockPosition(0.0);
        // A master's Start starts the clock that follows it.
        engine.MidiClockIn().SetFollowing(commandLine.followClock);
        context.SetClockRunning(!commandLine.followClock);
        engine.StartDACs();
        if (engine.CanStartADCs()) engine.StartADCs();
        if (commandLine.record) {
            // Opening a document never starts the transport; only this command does.
            QWSoundOut* out = engine.SoundOut();
            if (!engine.SoundOutExists() || out->State() < 0) {
                std::cerr << "tarnwave: --record needs a SoundOut with a file it can record into\n";
                status = 1;
                interrupted.store(true);
            } else {
                out->Action.SetValue(QWSoundOut::saRecord);
            }
        }
        std::printf("playing %s on %s%s\n", commandLine.document.c_str(),
                    engine.OutStream().DeviceNames()[static_cast<std::size_t>(engine.OutStream().Device())].c_str(),
                    engine.ADCsRunning() ? " with audio in" : "");
        std::fflush(stdout);
        const auto start = std::chrono::steady_clock::now();
        const double limit = commandLine.seconds.value_or(-1.0);
        auto nextLoad = start + std::chrono::milliseconds(500);
        auto nextPortCheck = start + std::chrono::seconds(1);
        while (!interrupted.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (limit >= 0.0 && std::chrono::duration<double>(now - start).count() >= limit) break;
            if (engine.OutStream().DeviceLost()) {
                std::cerr << "tarnwave: the audio device went away\n";
                status = 1;
                break;
            }
            if (now >= nextPortCheck && (!midi.OpenInputs().empty() || !midi.OpenOutputName().empty())) {
                // A port that goes away is closed; the music goes on.
                for (const std::string& name : midi.CloseVanished())
                    std::cerr << "tarnwave: the MIDI port \"" << name << "\" went away\n";
                nextPortCheck = now + std::chrono::seconds(1);
            }
            if (now >= nextLoad) {
                // CpuLoad is the mean of the last five fills; sampled twice a second.
                loadSum += engine.OutStream().CpuLoad();
                ++loadSamples;
                nextLoad += std::chrono::milliseconds(500);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (loadSamples == 0) {
            loadSum = engine.OutStream().CpuLoad();
            loadSamples = 1;
        }
        context.SetClockRunning(false);
        engine.StopADCs();
        engine.StopDACs();
    } catch (const std::exception& e) {
        std::cerr << "tarnwave: " << e.what() << "\n";
        status = 1;
        try {
            engine.StopADCs();
            engine.StopDACs();
        } catch (const std::exception&) {
        }
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    std::printf("underruns: %ld\nmean CPU load: %.2f %%\n", engine.UnderrunCount(),
                loadSamples ? 100.0 * loadSum / static_cast<double>(loadSamples) : 0.0);
    return status;
}

int RunListDevices(const THeadlessCommandLine&) {
    const std::vector<std::shared_ptr<NXAudioBackend>> backends = NXDefaultAudioBackends();
    const NXWaveOutStream out(backends);
    const NXWaveInStream in(backends);
    std::printf("Output devices:\n");
    // Each with the rate it runs at; the streams convert those not at 44100 Hz.
    for (std::size_t i = 0; i < out.DeviceNames().size(); ++i)
        std::printf("  %zu (%d Hz): %s\n", i, out.DeviceRates()[i], out.DeviceNames()[i].c_str());
    std::printf("Input devices:\n");
    for (std::size_t i = 0; i < in.DeviceNames().size(); ++i)
        std::printf("  %zu (%d Hz): %s\n", i, in.DeviceRates()[i], in.DeviceNames()[i].c_str());
    NXMidiInFeed feed;
    NXMidiPorts midi(feed);
    const std::vector<std::string> midiIn = midi.InputNames(), midiOut = midi.OutputNames();
    std::printf("MIDI input ports:\n");
    for (std::size_t i = 0; i < midiIn.size(); ++i) std::printf("  %zu: %s\n", i, midiIn[i].c_str());
    std::printf("MIDI output ports:\n");
    for (std::size_t i = 0; i < midiOut.size(); ++i) std::printf("  %zu: %s\n", i, midiOut[i].c_str());
    return 0;
}
