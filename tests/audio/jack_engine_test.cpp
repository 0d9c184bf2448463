// The engine end to end on a real audio server: a JACK server with its dummy
// driver paces the output stream through PortAudio's JACK host API while SoundOut
// records the patch; audio in comes from the server's capture ports, and from
// the program's own output looped back, while audio out runs.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "audio/audiodevice.h"
#include "audio_test_support.h"
#include "contraptions/TestSignalGen.h"
#include "framework/contraption.h"
#include "tests/audio/jack_isolated_run.h"
#include "tests/audio/jack_test_server.h"
#include "tests/audio/stream_test_devices.h"
#include "support/tone_files.h"

using namespace std::chrono_literals;

namespace {
using namespace jacktest;

// The output of a program, or empty.
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p)) out += line;
        ::pclose(p);
    }
    return out;
}

// This process's JACK ports whose name contains part, in jack_lsp's order.
std::vector<std::string> OwnPorts(const std::string& part) {
    std::vector<std::string> ports;
    std::string all = Capture("jack_lsp 2>/dev/null");
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = all.find('\n', at);
        const std::string port = all.substr(at, end - at);
        if (port.rfind("Tarnwave", 0) == 0 && port.find(part) != std::string::npos) ports.push_back(port);
        at = end == std::string::npos ? all.size() : end + 1;
    }
    return ports;
}

double Goertzel(const std::vector<std::int16_t>& samples, int channel, double f, std::size_t first, std::size_t frames) {
    const double k = 2 * std::cos(2 * M_PI * f / 44100);
    double s1 = 0, s2 = 0;
    for (std::size_t i = first; i < first + frames; ++i) {
        const double s0 = samples[2 * i + static_cast<std::size_t>(channel)] / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / (static_cast<double>(frames) / 2.0);
}

class JackEngine : public testing::Test {
protected:
    // The server's rate: 44100 Hz unless a test asks for another.
    virtual int ServerRate() const { return 44100; }
    void SetUp() override {
        if (!InIsolatedRun()) return;
        ASSERT_NO_FATAL_FAILURE(StartServer(server_, 256, ServerRate()));
    }
    // Stopped by its process id when the test ends, also when it fails.
    std::unique_ptr<streamtest::JackTestServer> server_;
};

// A test patch in an engine on the JACK device: TestGen (1000 Hz, 0.5) on
// SoundOut's left inlet, SoundIn's left outlet on its right inlet.
struct JackRig {
    TAudioEngineModule engine;  // the system's devices: PortAudio's JACK device among them
    std::vector<std::unique_ptr<TWeavingContraption>> patch;
    TWeavingContraption* tone = nullptr;
    TWeavingContraption* in = nullptr;
    TWeavingContraption* out = nullptr;

    JackRig() {
        TContraptionFactory& factory = TContraptionFactory::Instance();
        for (const char* kind : {"TestGen", "SoundIn", "SoundOut"}) {
            patch.emplace_back(factory.CreateByKind(&engine, kind, ""));
            engine.AddToGraph(patch.back().get());
        }
        tone = patch[0].get();
        in = patch[1].get();
        out = patch[2].get();
        auto& gen = *static_cast<QWTestSignalGenerator*>(tone->Processor());
        gen.Amplitude.SetValue(0.5);
        gen.Frequency.SetValue(1000.0);
        engine.ConnectPipes(tone, 0, out, 0);
        engine.ConnectPipes(in, 0, out, 1);
    }
    // Chooses the JACK device for both streams; when PortAudio does not list it, says what
    // it lists and ends the isolated run for a second try.
    void UseJack() {
        const int o = streamtest::JackDeviceIndex(engine.OutStream().DeviceNames());
        const int i = streamtest::JackDeviceIndex(engine.InStream().DeviceNames());
        if (o < 0 || i < 0) {
            std::fprintf(stderr, "the JACK device is not listed; the output devices are:\n");
            for (const std::string& name : engine.OutStream().DeviceNames()) std::fprintf(stderr, "  %s\n", name.c_str());
            std::fflush(stderr);
            std::_Exit(kNotReached);
        }
        engine.OutStream().SetDevice(o);
        engine.InStream().SetDevice(i);
        ASSERT_EQ(engine.OutStream().Device(), o) << "the JACK output device does not open";
        ASSERT_EQ(engine.InStream().Device(), i) << "the JACK input device does not open";
    }
    void Record(const std::string& path) {
        QWSoundOut& so = *engine.SoundOut();
        so.OutputFile.SetValue(path);
        so.PropertiesChanged();
        so.Action.SetValue(QWSoundOut::saRecord);
    }
    bool StopRecording() {
        engine.SoundOut()->Action.SetValue(QWSoundOut::saStop);
        return streamtest::WaitFor([&] { return engine.SoundOut()->State() == QWSoundOut::stReady; }, 5000ms);
    }
};
}  // namespace

#define JACK_ENGINE_TEST_ISOLATED() JACK_TEST_ISOLATED()

TEST_F(JackEngine, PlaysThePatchAtTheServersPaceWhileSoundOutRecordsIt) {
    JACK_ENGINE_TEST_ISOLATED();
    JackRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.UseJack());
    struct Case {
        const char* name;
        int count, size;
    };
    const Case cases[] = {{"default buffers, 4 x 16384 bytes", 4, 16384}, {"2 buffers of 2048 bytes", 2, 2048}};
    audiotest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.engine.OutStream().SetBuffers(c.count, c.size);
        const std::string take = dir.File(std::string("take-") + std::to_string(c.size) + ".wav");
        rig.Record(take);
        const auto start = std::chrono::steady_clock::now();
        streamtest::RunBounded("StartDACs on JACK", 10000ms, [&] { rig.engine.StartDACs(); });
        ASSERT_TRUE(rig.engine.DACsRunning());
        std::this_thread::sleep_for(3s);
        ASSERT_TRUE(rig.StopRecording()) << "SoundOut did not stop: the server does not take buffers";
        const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long underruns = rig.engine.UnderrunCount();
        const std::uint64_t serverXruns = rig.engine.OutStream().ServerXrunCount();
        streamtest::RunBounded("StopDACs on JACK", 10000ms, [&] { rig.engine.StopDACs(); });
        EXPECT_FALSE(rig.engine.OutStream().DeviceLost());
        // The engine's underruns are the stream's own (the server's xruns, reported to
        // every client on a busy machine, are counted apart). The default ring holds
        // 372 ms: a fill thread kept from it that long is a fault of ours. Two buffers
        // of 2048 bytes hold 23 ms, which a busy machine may take from any thread.
        if (c.count * c.size >= 4 * 16384) EXPECT_EQ(underruns, 0);

        const audiotest::WavContents w = audiotest::ReadWav(take);
        ASSERT_TRUE(w.ok);
        const double frames = static_cast<double>(w.samples.size() / 2);
        // The buffers primed at the start are computed ahead of the server; the
        // rest is paced by it. While a short ring ran dry the server played silence
        // and the patch was not computed, and a server late on a busy machine (its
        // xrun) skips the cycles it missed: then fewer frames only.
        const double ahead = c.count * c.size / 4.0;
        const double paced = played * 44100.0 + ahead / 2, slack = ahead / 2 + 0.04 * played * 44100.0;
        if (underruns == 0 && serverXruns == 0)
            EXPECT_NEAR(frames, paced, slack) << "recorded " << frames << " frames in " << played << " s";
        else
            EXPECT_LE(frames, paced + slack) << "recorded " << frames << " frames in " << played << " s";
        // The patch's sound throughout: 1000 Hz at 0.5 in every tenth of a second
        // after the volume's glide, nothing else.
        int wrong = 0;
        for (std::size_t from = 8820; from + 4410 <= w.samples.size() / 2; from += 4410)
            if (std::abs(Goertzel(w.samples, 0, 1000, from, 4410) - 0.5) > 0.02 || Goertzel(w.samples, 0, 700, from, 4410) > 0.01)
                ++wrong;
        EXPECT_EQ(wrong, 0);
        RecordProperty(std::string("underruns at ") + std::to_string(c.count) + "x" + std::to_string(c.size),
                       static_cast<int>(underruns));
        std::printf("[ JACK     ] %s: %ld underruns, %llu server xruns, %.0f frames in %.2f s\n", c.name, underruns,
                    static_cast<unsigned long long>(serverXruns), frames, played);
    }
}

TEST_F(JackEngine, AudioInStartsAndStopsWhileAudioOutRunsAndCarriesTheLoopedBackTone) {
    JACK_ENGINE_TEST_ISOLATED();
    JackRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.UseJack());
    ASSERT_TRUE(rig.engine.CanStartADCs());
    rig.engine.OutStream().SetBuffers(4, 4096);
    rig.engine.InStream().SetBuffers(1, 16384);  // one input buffer spans four output fills
    audiotest::TempDir dir;
    rig.Record(dir.File("loop.wav"));
    streamtest::RunBounded("StartDACs on JACK", 10000ms, [&] { rig.engine.StartDACs(); });
    std::vector<double> looped;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        streamtest::RunBounded("StartADCs while audio out runs", 10000ms, [&] { rig.engine.StartADCs(); });
        ASSERT_TRUE(rig.engine.ADCsRunning());
        // Feed our own left output into our left input (the server's capture
        // ports, silent with the dummy driver, stay connected too).
        const std::vector<std::string> outs = OwnPorts("out"), ins = OwnPorts("in");
        ASSERT_FALSE(outs.empty());
        ASSERT_FALSE(ins.empty());
        Capture("jack_connect '" + outs[0] + "' '" + ins[0] + "' 2>&1");
        std::this_thread::sleep_for(800ms);
        streamtest::RunBounded("ReadMeters while audio in runs", 5000ms, [&] { rig.engine.ReadMeters(); });
        const double level = rig.engine.ReadMeters().inputLeft;
        looped.push_back(level);
        streamtest::RunBounded("StopADCs while audio out runs", 10000ms, [&] { rig.engine.StopADCs(); });
        EXPECT_FALSE(rig.engine.ADCsRunning());
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(rig.StopRecording());
    streamtest::RunBounded("StopDACs on JACK", 10000ms, [&] { rig.engine.StopDACs(); });
    // The tone went out and came back in: the input meter saw about 0.5.
    for (double level : looped) EXPECT_NEAR(level, 0.5, 0.1);
    const audiotest::WavContents w = audiotest::ReadWav(dir.File("loop.wav"));
    double best = 0;
    for (std::size_t from = 0; from + 4410 <= w.samples.size() / 2; from += 4410)
        best = std::max(best, Goertzel(w.samples, 1, 1000, from, 4410));
    EXPECT_NEAR(best, 0.5, 0.03) << "the looped-back tone reached SoundIn and the recording";
}

// A server at another rate than the engine's: the streams open at the server's
// rate and convert. The patch's 440 Hz tone is recorded by SoundOut at the
// engine's rate, as long as the time played and at its pitch, without an
// underrun at the server's 256-frame periods; looped back through the server
// into SoundIn it comes back at the same pitch.
class JackEngineAtRate : public JackEngine, public testing::WithParamInterface<int> {
protected:
    int ServerRate() const override { return GetParam(); }
};

TEST_P(JackEngineAtRate, PlaysRecordsAndLoopsBackAtThePatchsPitch) {
    JACK_ENGINE_TEST_ISOLATED();
    JackRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.UseJack());
    EXPECT_EQ(rig.engine.OutStream().DeviceRates()[static_cast<std::size_t>(rig.engine.OutStream().Device())], GetParam());
    EXPECT_EQ(rig.engine.InStream().DeviceRates()[static_cast<std::size_t>(rig.engine.InStream().Device())], GetParam());
    static_cast<QWTestSignalGenerator*>(rig.tone->Processor())->Frequency.SetValue(440.0);
    rig.engine.InStream().SetBuffers(4, 4096);
    audiotest::TempDir dir;
    rig.Record(dir.File("take.wav"));
    const auto start = std::chrono::steady_clock::now();
    streamtest::RunBounded("StartDACs on JACK", 10000ms, [&] { rig.engine.StartDACs(); });
    ASSERT_TRUE(rig.engine.DACsRunning());
    if (GetParam() != 44100) EXPECT_GT(rig.engine.OutStream().ConversionDelay(), 0);
    streamtest::RunBounded("StartADCs on JACK", 10000ms, [&] { rig.engine.StartADCs(); });
    const std::vector<std::string> outs = OwnPorts("out"), ins = OwnPorts("in");
    ASSERT_FALSE(outs.empty());
    ASSERT_FALSE(ins.empty());
    Capture("jack_connect '" + outs[0] + "' '" + ins[0] + "' 2>&1");
    // The stream itself never runs dry, the device's conversion included. (A
    // server late on a busy machine reports an xrun of its own to every client;
    // those are counted apart from the engine's underruns, and printed.)
    std::this_thread::sleep_for(3s);
    const std::uint64_t starved = rig.engine.OutStream().StarvedCount();
    const long underruns = rig.engine.UnderrunCount();
    const std::uint64_t serverXruns = rig.engine.OutStream().ServerXrunCount();
    ASSERT_TRUE(rig.StopRecording()) << "SoundOut did not stop: the server does not take buffers";
    const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    streamtest::RunBounded("StopADCs on JACK", 10000ms, [&] { rig.engine.StopADCs(); });
    streamtest::RunBounded("StopDACs on JACK", 10000ms, [&] { rig.engine.StopDACs(); });
    EXPECT_FALSE(rig.engine.OutStream().DeviceLost());
    EXPECT_EQ(starved, 0u);
    EXPECT_EQ(underruns, 0);

    const audiotest::WavContents w = audiotest::ReadWav(dir.File("take.wav"));
    ASSERT_TRUE(w.ok);
    const std::size_t frames = w.samples.size() / 2;
    // The engine ran at the server's pace: 44100 frames a second of it, and the
    // buffers primed ahead of it at the start.
    // (A server late on a busy machine skips the cycles it missed: then fewer frames only.)
    const double ahead = 4 * 4096;
    if (serverXruns == 0)
        EXPECT_NEAR(static_cast<double>(frames), played * 44100.0 + ahead / 2, ahead / 2 + 0.04 * played * 44100.0)
            << "recorded " << frames << " frames in " << played << " s";
    else
        EXPECT_LE(static_cast<double>(frames), played * 44100.0 + ahead + 0.04 * played * 44100.0)
            << "recorded " << frames << " frames in " << played << " s";
    std::vector<float> left, right;
    for (std::size_t f = 0; f < frames; ++f) {
        left.push_back(w.samples[2 * f] / 32768.0f);
        right.push_back(w.samples[2 * f + 1] / 32768.0f);
    }
    EXPECT_NEAR(tonefiles::ZeroCrossingFrequency(left, 8820, frames), 440.0, 0.44);
    // The last second of the input is the tone that went out and came back (the
    // input's reader skips or repeats a buffer when the two streams' fills drift
    // apart, so its pitch is taken from its spectrum).
    EXPECT_NEAR(tonefiles::SpectralPeakFrequency(right, frames - 44100, frames, 430, 450, 0.02, 44100), 440.0, 0.44);
    double peak = 0;
    for (std::size_t f = frames - 44100; f < frames; ++f) peak = std::max(peak, std::fabs(static_cast<double>(right[f])));
    EXPECT_NEAR(peak, 0.5, 0.05);
    std::printf("[ JACK     ] %d Hz: ran dry %llu times, %ld underruns, %llu server xruns, %zu frames in %.2f s\n",
                GetParam(), static_cast<unsigned long long>(starved), underruns,
                static_cast<unsigned long long>(serverXruns), frames, played);
}

INSTANTIATE_TEST_SUITE_P(ServerRates, JackEngineAtRate, testing::Values(44100, 48000, 96000),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Listing the devices again shuts PortAudio down and starts it anew, which its JACK
// host cannot survive once the server it was connected to went away: then the
// refresh is refused and the program runs on; while that server runs it is safe,
// also after playing on it.
TEST_F(JackEngine, RefreshingTheDevicesIsRefusedOnlyAfterTheServerWentAway) {
    JACK_ENGINE_TEST_ISOLATED();
    JackRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.UseJack());
    rig.engine.OutStream().SetBuffers(4, 4096);
    streamtest::RunBounded("StartDACs on JACK", 10000ms, [&] { rig.engine.StartDACs(); });
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(rig.engine.RefreshDevices()) << "refused while the server runs";
    EXPECT_TRUE(rig.engine.DACsRunning()) << "audio out did not run on";
    EXPECT_EQ(rig.engine.OutStream().DeviceNames()[static_cast<std::size_t>(rig.engine.OutStream().Device())],
              streamtest::kJackDeviceName);
    streamtest::RunBounded("StopDACs on JACK", 10000ms, [&] { rig.engine.StopDACs(); });

    server_->Kill();
    bool refreshed = true;
    streamtest::RunBounded("RefreshDevices without the server", 10000ms,
                           [&] { refreshed = rig.engine.RefreshDevices(); });
    EXPECT_FALSE(refreshed);
    const std::vector<std::string>& names = rig.engine.OutStream().DeviceNames();
    EXPECT_EQ(names.back(), NXNullDeviceName);
}

// At the end of the program PortAudio's JACK client leaves the server, so that
// it does not vanish with the process in the middle of a cycle (which the
// server takes for a late client, a dropout for every client on it); left alone
// while a stream is open.
TEST_F(JackEngine, TheProgramsJackClientLeavesTheServerAtTheEnd) {
    JACK_ENGINE_TEST_ISOLATED();
    jack_client_t* observer = jack_client_open("tarnwave-test-observer", JackNoStartServer, nullptr);
    ASSERT_NE(observer, nullptr);
    const auto present = [&] {
        char* uuid = jack_get_uuid_for_client_name(observer, "Tarnwave");
        if (uuid) jack_free(uuid);
        return uuid != nullptr;
    };
    {
        JackRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.UseJack());
        streamtest::RunBounded("StartDACs on JACK", 10000ms, [&] { rig.engine.StartDACs(); });
        ASSERT_TRUE(rig.engine.DACsRunning());
        EXPECT_TRUE(present());
        NXShutdownAudioDevices();  // a stream is open: refused
        EXPECT_TRUE(present());
        EXPECT_TRUE(rig.engine.DACsRunning());
        streamtest::RunBounded("StopDACs on JACK", 10000ms, [&] { rig.engine.StopDACs(); });
    }
    EXPECT_TRUE(present());
    NXShutdownAudioDevices();
    EXPECT_FALSE(present());
    jack_client_close(observer);
}
