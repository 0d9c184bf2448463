/*
 * Checks the headless command-line parser against well-formed and malformed argument lists, then
 * runs the built program to see how it exits. The Parse helper adds a program name in front, as
 * main's argv would have it. The malformed cases set the accepted ranges: bars 1 to 10000,
 * pre-roll 0 to 10000, rates 8000 to 192000, and seconds positive and finite. Options such as
 * --format and --bars belong only to their own command, and options other than --midi-in may not
 * be repeated. Anything that does not start with a headless command falls through to the window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/commandline.h"
#include "app_test_support.h"

namespace {
// The vector is taken by value, so adding "tarnwave" in front leaves the caller's list alone, and
// data() gives the argv-like array of pointers.
THeadlessCommandLine Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tarnwave");
    return ParseHeadlessCommandLine(static_cast<int>(args.size()), args.data());
}
}  // namespace

// When only a document and an output are given, a render is one bar long with no pre-roll.
TEST(HeadlessCommandLine, WellFormedCommandsAreParsed) {
    THeadlessCommandLine c = Parse({"--render", "song.twp", "--output", "out.wav"});
    EXPECT_EQ(c.command, hcRender);
    EXPECT_EQ(c.document, "song.twp");
    EXPECT_EQ(c.output, "out.wav");
    EXPECT_EQ(c.bars, 1);
    EXPECT_EQ(c.preRoll, 0);

    // Both limits are accepted: 0 for pre-roll and 10000 for bars and for pre-roll; 10001 is
    // refused in the malformed cases.
    c = Parse({"--render", "song.twp", "--pre-roll", "0", "--bars", "10000", "--output", "out.wav"});
    EXPECT_EQ(c.command, hcRender);
    EXPECT_EQ(c.bars, 10000);
    c = Parse({"--render", "song.twp", "--output", "out.wav", "--bars", "1", "--pre-roll", "10000"});
    EXPECT_EQ(c.preRoll, 10000);
    EXPECT_EQ(c.renderOptions.format, rfWav16);  // today's file unless asked
    EXPECT_EQ(c.renderOptions.rate, 44100);
    c = Parse({"--render", "song.twp", "--format", "flac", "--output", "out.flac", "--rate", "96000"});
    EXPECT_EQ(c.renderOptions.format, rfFlac);
    EXPECT_EQ(c.renderOptions.rate, 96000);
    // Each format name parses and RenderFormatName gives back the same text.
    for (const char* name : {"wav16", "wav24", "float", "flac"})
        EXPECT_STREQ(RenderFormatName(Parse({"--render", "s.twp", "--output", "o", "--format", name}).renderOptions.format), name);

    c = Parse({"--rewrite", "in.twp", "out.twp"});
    EXPECT_EQ(c.command, hcRewrite);
    EXPECT_EQ(c.document, "in.twp");
    EXPECT_EQ(c.output, "out.twp");

    c = Parse({"--play", "song.twp"});
    EXPECT_EQ(c.command, hcPlay);
    // Seconds and device stay unset until they are given.
    EXPECT_FALSE(c.seconds);
    EXPECT_FALSE(c.device);
    c = Parse({"--play", "song.twp", "--device", "ALSA: default", "--seconds", "2.5"});
    EXPECT_EQ(c.seconds, 2.5);
    EXPECT_EQ(c.device, "ALSA: default");
    EXPECT_FALSE(c.followClock);
    // --midi-in may be repeated, and its values are kept in the order given; --follow-clock is
    // accepted only when some --midi-in is present.
    c = Parse({"--play", "song.twp", "--midi-in", "Keys", "--follow-clock", "--midi-in", "2"});
    EXPECT_EQ(c.midiIn, (std::vector<std::string>{"Keys", "2"}));
    EXPECT_TRUE(c.followClock);

    EXPECT_EQ(Parse({"--help"}).command, hcHelp);
    EXPECT_EQ(Parse({"--version"}).command, hcVersion);
    EXPECT_EQ(Parse({"--list-devices"}).command, hcListDevices);
    // No arguments, a bare document or the window's own options all choose the window.
    EXPECT_EQ(Parse({}).command, hcWindow);
    EXPECT_EQ(Parse({"song.twp", "/startdacs"}).command, hcWindow);  // the window's own command line
    EXPECT_EQ(Parse({"--dark", "song.twp"}).command, hcWindow);     // and its options, first or later
    EXPECT_EQ(Parse({"--screenshot", "shot.png", "song.twp"}).command, hcWindow);
}

// Every refused case must also carry a message, not just the hcBadArguments command.
TEST(HeadlessCommandLine, MalformedCommandsAreBadArguments) {
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"--help", "extra"},
        {"--version", "--help"},
        {"--list-devices", "x"},
        {"--rewrite", "in.twp"},
        {"--rewrite", "in.twp", "out.twp", "more"},
        {"--rewrite", "--output", "out.twp"},
        {"--render", "song.twp"},                                   // no output
        {"--render", "--output", "out.wav"},                        // no document
        {"--render", "song.twp", "--output"},                       // no value
        {"--render", "song.twp", "--output", "a.wav", "--output", "b.wav"},
        {"--render", "song.twp", "--output", "a.wav", "--bars", "0"},
        {"--render", "song.twp", "--output", "a.wav", "--bars", "10001"},
        {"--render", "song.twp", "--output", "a.wav", "--bars", "2x"},
        {"--render", "song.twp", "--output", "a.wav", "--bars", ""},
        {"--render", "song.twp", "--output", "a.wav", "--pre-roll", "-1"},
        {"--render", "song.twp", "--output", "a.wav", "--pre-roll", "10001"},
        {"--render", "song.twp", "--output", "a.wav", "--seconds", "3"},
        {"--render", "song.twp", "--output", "a.wav", "stray"},
        {"--render", "song.twp", "--output", "a.wav", "--format", "mp3"},
        {"--render", "song.twp", "--output", "a.wav", "--format", "flac", "--format", "wav24"},
        {"--render", "song.twp", "--output", "a.wav", "--rate", "7999"},
        {"--render", "song.twp", "--output", "a.wav", "--rate", "192001"},
        {"--render", "song.twp", "--output", "a.wav", "--rate", "48k"},
        {"--play", "song.twp", "--format", "flac"},
        {"--play"},
        {"--play", "song.twp", "--seconds", "0"},
        {"--play", "song.twp", "--seconds", "-2"},
        {"--play", "song.twp", "--seconds", "inf"},
        {"--play", "song.twp", "--seconds", "nan"},
        {"--play", "song.twp", "--device"},
        {"--play", "song.twp", "--bars", "2"},
        {"--play", "song.twp", "--seconds", "1", "--seconds", "2"},
        {"--play", "song.twp", "--follow-clock"},  // from no port
        {"--play", "song.twp", "--midi-in", "1", "--follow-clock", "--follow-clock"},
        {"--render", "song.twp", "--output", "a.wav", "--follow-clock"},
    };
    for (const auto& args : cases) {
        std::string line;
        // The arguments are joined into one line for SCOPED_TRACE, so a failure names its case.
        for (const char* a : args) line += std::string(a) + " ";
        SCOPED_TRACE(line);
        const THeadlessCommandLine c = Parse(args);
        EXPECT_EQ(c.command, hcBadArguments);
        EXPECT_FALSE(c.error.empty());
    }
}

// Runs the real binary with a scratch config directory: on bad arguments it exits with status 2,
// prints the usage to stderr and writes nothing to stdout.
TEST(HeadlessCommandLine, TheProgramExitsWithStatusTwoAndTheUsageOnBadArguments) {
    TempDir config;
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--rewrite", "only-one.twp"}, {"--render", "song.twp", "--output", "a.wav", "--bars", "0"},
        {"--play", "song.twp", "--seconds", "soon"}, {"--help", "me"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        const ProgramResult r = RunTarnwave(args, config.Path());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: tarnwave"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // --version and --help succeed with status 0 and write to stdout; help leaves stderr empty.
    const ProgramResult version = RunTarnwave({"--version"}, config.Path());
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("Version 0.7b3\n"), std::string::npos) << version.out;
    const ProgramResult help = RunTarnwave({"--help"}, config.Path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--rewrite INPUT OUTPUT"), std::string::npos) << help.out;
    EXPECT_TRUE(help.err.empty());
}
