// --render, --play and --list-devices, run as the built program.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "app_test_support.h"
#include "document_test_support.h"

namespace {
// Twenty empty preset groups joined by ", ", the first without a comma, giving "{ {  }, {  }, …
// }".
std::string Presets() {
    std::string s = "{ ";
    for (int i = 0; i < 20; ++i) s += i ? ", {  }" : "{  }";
    return s + " }";
}
// One contraption line: a leading tab, then kind, name and properties, each followed by a tab,
// then the presets and a fixed trailing group, ending in a tab and a newline.
std::string Line(const std::string& kind, const std::string& name, const std::string& properties) {
    return "\t" + kind + "\t" + name + "\t" + properties + "\t" + Presets() + "{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\n";
}
// TestGen (sine) -> RingAM (ring modulation by its own sine) -> SoundOut left.
std::string RingDocument(int tempo, const std::string& soundOut = "{ \"\", 0, 0, 0, 1000 }") {
    return ".twp 0.5\ntempo:\n\t" + std::to_string(tempo) + "\ncontraptions:\n" +
           Line("TestGen", "TestGen_1", "{ 0.5, 1000, 1 }") + Line("RingAM", "RingAM_1", "{ 300, 0 }") +
           Line("SoundOut", "SoundOut", soundOut) +
           "connections:\n\tTestGen_1\t0\tRingAM_1\t0\n\tRingAM_1\t0\tSoundOut\t0\nend\n";
}

// Header fields are kept as read, so tests can compare the RIFF and data sizes with each other and
// with fileSize.
struct Wav {
    std::uint32_t dataSize = 0, riffSize = 0;
    std::size_t fileSize = 0;
    std::vector<std::int16_t> samples;  // interleaved, as much as the data size says and the file holds
};
Wav ReadWav(const std::string& path) {
    const std::string b = ReadFile(path);
    Wav w;
    w.fileSize = b.size();
    // Only a 44-byte header with the data chunk at offset 36 is accepted. Anything else yields
    // dataSize 0 and no samples, which the recording test's wait treats as nothing written yet.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 || b.compare(36, 4, "data") != 0)
        return w;
    std::memcpy(&w.riffSize, b.data() + 4, 4);
    std::memcpy(&w.dataSize, b.data() + 40, 4);
    // Two bytes per sample, bounded by both the header's count and the bytes present. For example,
    // a header claiming 262144 bytes in a file holding 200000 data bytes yields 100000 samples.
    w.samples.resize(std::min<std::size_t>(w.dataSize, b.size() - 44) / 2);
    if (!w.samples.empty()) std::memcpy(w.samples.data(), b.data() + 44, w.samples.size() * 2);
    return w;
}

// Magnitude of frequency f in one channel (0 left, 1 right), relative to full scale.
double Goertzel(const std::vector<std::int16_t>& samples, int channel, double f, std::size_t first, std::size_t frames) {
    // This is the Goertzel recurrence coefficient; the rate is fixed at 44100, as every rendered
    // file here is assumed to be.
    const double k = 2 * std::cos(2 * M_PI * f / 44100);
    double s1 = 0, s2 = 0;
    for (std::size_t i = first; i < first + frames; ++i) {
        // Frames are interleaved, so frame i of a channel is at index 2i plus the channel.
        const double s0 = samples[2 * i + static_cast<std::size_t>(channel)] / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Dividing by frames/2 makes a sine of amplitude A at f read about A when f fits a whole
    // number of cycles. That holds at 700 Hz over both 44100 frames (1 Hz bins) and 11025 frames
    // (4 Hz bins).
    return std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / (frames / 2.0);
}

// The program started in the background, for signals.
struct Running {
    // This stays -1 when spawning failed, which callers check with ASSERT_GT before signalling.
    pid_t pid = -1;
    // The child's stdout and stderr files live here, so Out and Err can be read while it runs.
    TempDir capture;
    std::string Out() const { return ReadFile(capture / "stdout"); }
    std::string Err() const { return ReadFile(capture / "stderr"); }
    // Exit status, -1 for a signal, -2 when it did not end within the limit (then killed).
    int Wait(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // The wait is non-blocking so the time limit can be enforced; it polls every 10 ms until
        // the child is reaped.
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                // The killed child has already been reaped by the blocking wait above, so no
                // zombie remains.
                return -2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Death by any signal, including the SIGKILL sent by a test, is reported as -1, distinct
        // from every exit status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The program binary is spawned with stdin from /dev/null and stdout and stderr sent to the
// capture files. It gets the current environment, except that HOME and XDG_CONFIG_HOME are
// replaced by the given directory.
std::unique_ptr<Running> Start(const std::vector<std::string>& args, const std::string& configDirectory) {
    auto r = std::make_unique<Running>();
    std::vector<std::string> argStrings{TARNWAVE_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers point into argStrings, which must stay alive until posix_spawn has copied
    // them.
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings{"XDG_CONFIG_HOME=" + configDirectory, "HOME=" + configDirectory};
    // 16 and 5 are the lengths of the two prefixes, so every other variable is passed through
    // unchanged.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*e, "HOME=", 5) != 0) envStrings.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = r->capture / "stdout", err = r->capture / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // On failure pid is reset to -1, because posix_spawn may have left it unspecified.
    if (posix_spawn(&r->pid, TARNWAVE_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) r->pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

class HeadlessAudioCommands : public testing::Test {
protected:
    TempDir dir, config;
};
}  // namespace

TEST_F(HeadlessAudioCommands, RenderWritesTheBarsAtTheDocumentsTempoWithTheRingModulatedTone) {
    struct Case {
        int tempo, bars, preRoll;
        std::uint32_t frames;
    };
    // The frame count follows from 4 beats a bar at 44100 Hz. At 120 bpm, 1 bar is 2 s, or 88200
    // frames, and 2 bars are 176400 frames. At 100 bpm, 1 bar is 2.4 s, or 105840 frames. The
    // pre-roll never lengthens the file.
    const Case cases[] = {{120, 1, 0, 88200}, {120, 2, 3, 176400}, {100, 1, 1, 105840}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " bpm, " << c.bars << " bars after " << c.preRoll);
        WriteFile(dir / "ring.twp", RingDocument(c.tempo));
        const ProgramResult r = RunTarnwave({"--render", dir / "ring.twp", "--output", dir / "ring.wav", "--bars",
                                             std::to_string(c.bars), "--pre-roll", std::to_string(c.preRoll)},
                                            config.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        const Wav w = ReadWav(dir / "ring.wav");
        // Each stereo frame takes 4 bytes, and the RIFF size is the data plus the 36 header bytes
        // after it.
        ASSERT_EQ(w.dataSize, c.frames * 4);
        EXPECT_EQ(w.riffSize, 36 + c.frames * 4);
        // 1000 Hz ring-modulated by 300 Hz: 700 and 1300 Hz at half the amplitude
        // each, nothing at the two inputs' own frequencies, nothing on the right.
        const std::size_t from = 22050;  // after the volume has glided up
        // A sine of amplitude 0.5 times a unit sine splits into two sidebands of 0.25 each, at the
        // difference and the sum.
        EXPECT_NEAR(Goertzel(w.samples, 0, 700, from, 44100), 0.25, 0.02);
        EXPECT_NEAR(Goertzel(w.samples, 0, 1300, from, 44100), 0.25, 0.02);
        EXPECT_LT(Goertzel(w.samples, 0, 1000, from, 44100), 0.005);
        EXPECT_LT(Goertzel(w.samples, 0, 300, from, 44100), 0.005);
        EXPECT_LT(Goertzel(w.samples, 1, 700, from, 44100), 0.001);
    }
}

TEST_F(HeadlessAudioCommands, RenderReportsDocumentsAndFilesThatFail) {
    WriteFile(dir / "ring.twp", RingDocument(120));
    // A device path as the output still renders successfully.
    const ProgramResult timing = RunTarnwave({"--render", dir / "ring.twp", "--output", "/dev/null", "--bars", "8"}, config.Path());
    EXPECT_EQ(timing.status, 0) << timing.err;

    const ProgramResult unwritable =
        RunTarnwave({"--render", dir / "ring.twp", "--output", dir / "no/such/dir.wav"}, config.Path());
    // File and document failures exit with 1; an unknown audio device exits with 2.
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("An error occurred while saving the file."), std::string::npos) << unwritable.err;

    const ProgramResult missing = RunTarnwave({"--render", dir / "missing.twp", "--output", dir / "x.wav"}, config.Path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(OpenErrorText), std::string::npos) << missing.err;
    // A document that cannot be opened leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

TEST_F(HeadlessAudioCommands, PlayRunsOnTheNullDeviceAndReportsUnderrunsAndLoad) {
    WriteFile(dir / "ring.twp", RingDocument(120));
    const ProgramResult r = RunTarnwave({"--play", dir / "ring.twp", "--seconds", "0.6", "--device", "null"}, config.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Null (no audio device)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("underruns: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("mean CPU load: "), std::string::npos) << r.out;

    const ProgramResult bad = RunTarnwave({"--play", dir / "ring.twp", "--device", "no such device"}, config.Path());
    // The refused device name is echoed in the error.
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("no such device"), std::string::npos) << bad.err;
}

TEST_F(HeadlessAudioCommands, PlayStopsCleanlyOnControlC) {
    WriteFile(dir / "ring.twp", RingDocument(120));
    auto running = Start({"--play", dir / "ring.twp", "--device", "Null"}, config.Path());
    ASSERT_GT(running->pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The loop polls stdout for up to 20 s until playback is announced, then waits 300 ms more so
    // the interrupt arrives while audio is running.
    while (running->Out().find("playing") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(running->pid, SIGINT);
    // Exit status 0 means SIGINT led to a normal exit; Wait would give -1 had the signal ended the
    // process, and -2 had it hung. The statistics are still printed.
    EXPECT_EQ(running->Wait(std::chrono::seconds(20)), 0) << running->Err();
    EXPECT_NE(running->Out().find("underruns: "), std::string::npos) << running->Out();
}

TEST_F(HeadlessAudioCommands, ListDevicesEndsWithTheNullDevice) {
    const ProgramResult r = RunTarnwave({"--list-devices"}, config.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t input = r.out.find("Input devices:");
    ASSERT_NE(input, std::string::npos) << r.out;
    // Searching backwards from position 0 only matches at the very start, so the output must begin
    // with the output devices.
    EXPECT_EQ(r.out.rfind("Output devices:", 0), 0u) << r.out;
    const std::size_t midi = r.out.find("MIDI input ports:");
    ASSERT_NE(midi, std::string::npos) << r.out;  // the MIDI ports follow the devices
    EXPECT_NE(r.out.find("MIDI output ports:", midi), std::string::npos) << r.out;
    // The outputs run from the start up to "Input devices:", and the inputs from there up to the
    // MIDI ports.
    const std::string outputs = r.out.substr(0, input), inputs = r.out.substr(input, midi - input);
    for (const std::string& list : {outputs, inputs}) {
        const std::size_t null = list.find(": Null (no audio device)\n");
        ASSERT_NE(null, std::string::npos) << list;
        // The null entry must end its list exactly, with nothing after its newline.
        EXPECT_EQ(null + std::strlen(": Null (no audio device)\n"), list.size()) << "listed last";
    }
}

TEST_F(HeadlessAudioCommands, ARecordingSurvivesTheProgramBeingKilled) {
    const std::string take = dir / "take.wav";
    // SoundOut's first property becomes the take's path, so recording writes there.
    WriteFile(dir / "rec.twp", RingDocument(120, "{ \"" + take + "\", 0, 1, 0, 1000 }"));
    auto running = Start({"--play", dir / "rec.twp", "--device", "null", "--record"}, config.Path());
    ASSERT_GT(running->pid, 0);
    // Wait until at least three 64 KB transfers have reached the file, then kill.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop re-reads the header every 20 ms, for up to 30 s, until it records at least 196608
    // bytes, which is three transfers of 65536 bytes.
    while (ReadWav(take).dataSize < 3 * 65536 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The extra 150 ms lets the program be partway through a further transfer when SIGKILL
    // arrives, the case the bounds below allow for.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(running->pid, SIGKILL);
    // SIGKILL cannot be caught, so Wait must report the signal as -1.
    EXPECT_EQ(running->Wait(std::chrono::seconds(10)), -1);

    const Wav w = ReadWav(take);
    ASSERT_GE(w.dataSize, 3u * 65536);
    // The header covers every whole transfer written, and the file holds at most
    // the one transfer that was being written when the program died beyond it.
    EXPECT_EQ(w.dataSize % 65536, 0u);
    EXPECT_EQ(w.riffSize, 36 + w.dataSize);
    EXPECT_GE(w.fileSize, 44 + w.dataSize);
    // For a data size of 196608, the file must be between 196652 and 262188 bytes.
    EXPECT_LE(w.fileSize, 44 + w.dataSize + 65536);
    ASSERT_EQ(w.samples.size() * 2, w.dataSize);
    // All of it is the patch's sound without gaps: the tones throughout, checked
    // in every quarter second after the volume's glide.
    for (std::size_t from = 11025; from + 11025 <= w.samples.size() / 2; from += 11025) {
        SCOPED_TRACE(from);
        // The tolerance is wider than the render test's because the window is a quarter of the
        // length.
        EXPECT_NEAR(Goertzel(w.samples, 0, 700, from, 11025), 0.25, 0.03);
        EXPECT_NEAR(Goertzel(w.samples, 0, 1300, from, 11025), 0.25, 0.03);
    }
}

TEST_F(HeadlessAudioCommands, DocumentsNotReadWholeAreRefusedByEveryModeAndNothingIsWritten) {
    // One value that cannot be read (an integer beyond 32 bits where no step mask
    // is) in the first, a middle and the last contraption of the document.
    struct Case {
        const char* where;
        std::string text;
        int line;
        std::string what;
    };
    // The spoilt values all exceed 32 bits: 4294967296 is 2^32, one more than any unsigned 32-bit
    // value.
    const std::string good = RingDocument(120);
    auto spoil = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        // Only the first occurrence is replaced; each search string appears once in the document.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const Case cases[] = {
        {"start", spoil("{ 0.5, 1000, 1 }", "{ 0.5, 1000, 4294967296 }"), 5,
         "TestGen_1: the value of \"Waveform\" could not be read"},
        {"middle", spoil("{ 300, 0 }", "{ 300, 99999999999 }"), 6, "RingAM_1: the value of"},
        {"end", spoil("{ \"\", 0, 0, 0, 1000 }", "{ \"\", 0, 0, 0, 99999999999 }"), 7,
         "SoundOut: the value of \"RecordDuration\" could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string document = dir / (std::string(c.where) + ".twp");
        WriteFile(document, c.text);
        const std::string output = dir / (std::string(c.where) + ".out");
        const std::vector<std::vector<std::string>> commands = {
            {"--rewrite", document, output},
            {"--render", document, "--output", output},
            {"--play", document, "--seconds", "0.2", "--device", "null"},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0]);
            const ProgramResult r = RunTarnwave(command, config.Path());
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(document), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("line " + std::to_string(c.line) + ": " + c.what), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("playing"), std::string::npos) << r.out;
            // None of the three modes may create its output once the document is refused.
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
}

TEST_F(HeadlessAudioCommands, ADocumentSavedWhileRecordingLeavesItsTakeAlone) {
    // A take recorded earlier, and the document saved while SoundOut recorded
    // over it (Overwrite) and while it played it back.
    const std::string take = dir / "take.wav";
    {
        const std::string source = dir / "source.twp";
        WriteFile(source, RingDocument(120, "{ \"" + take + "\", 0, 1, 0, 1000 }"));
        // A first recording gives the take some content to compare against.
        const ProgramResult r = RunTarnwave({"--play", source, "--seconds", "0.5", "--device", "null", "--record"}, config.Path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string before = ReadFile(take);
    // The take must exceed the header plus one 65536-byte transfer, so that an overwrite would
    // visibly change it.
    ASSERT_GT(before.size(), 44u + 65536u);
    for (const char* action : {"2", "1"}) {
        SCOPED_TRACE(action);
        const std::string document = dir / "saved.twp";
        // Only SoundOut's second property changes, taking each of the two values in turn, with the
        // same take path and recording flag.
        WriteFile(document, RingDocument(120, "{ \"" + take + "\", " + action + ", 1, 0, 1000 }"));
        const ProgramResult render = RunTarnwave({"--render", document, "--output", dir / "render.wav", "--bars", "2"}, config.Path());
        EXPECT_EQ(render.status, 0) << render.err;
        const ProgramResult play = RunTarnwave({"--play", document, "--seconds", "0.5", "--device", "null"}, config.Path());
        EXPECT_EQ(play.status, 0) << play.err;
        // The whole file is compared byte for byte, header included, after both a render and a
        // play.
        EXPECT_TRUE(ReadFile(take) == before) << "the take changed";
    }
}
