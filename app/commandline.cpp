/*
 * Turns the program's arguments into a THeadlessCommandLine. The first argument picks the command.
 * Any line the window handles (no arguments, a first argument without "--", or a window option)
 * comes back as the default hcWindow. Each command then checks its own argument count and order.
 * --render and --play read the rest as option–value pairs, with a few switches that take no value.
 * The first error found stops the parse with hcBadArguments and a message. HeadlessUsageText gives
 * the matching help text.
 */
#include "app/commandline.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "engine/sgworkers.h"

namespace {
// Succeeds only when from_chars uses up the whole text and the number lies in low..high inclusive,
// so "12x", "" and " 5" fail. A leading '+' also fails, since from_chars does not take it. On
// failure, value keeps whatever it held before.
bool ParseInt(std::string_view text, int low, int high, int& value) {
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    if (v < low || v > high) return false;
    value = v;
    return true;
}

// Uses the same whole-text rule as ParseInt. The isfinite test is needed because from_chars also
// parses "inf" and "nan". Zero and negative durations are refused, so "0.5" passes and "0" fails.
bool ParseSeconds(std::string_view text, double& value) {
    double v = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    if (!std::isfinite(v) || v <= 0.0) return false;
    value = v;
    return true;
}

// A positional argument may not look like an option.
bool IsOption(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-' && arg[1] == '-'; }

// Options of the window program, which may come before its document.
bool IsWindowOption(std::string_view arg) { return arg == "--dark" || arg == "--light" || arg == "--screenshot"; }

// Sets only the command and the message; every other field keeps its default.
THeadlessCommandLine Bad(std::string message) {
    THeadlessCommandLine c;
    c.command = hcBadArguments;
    c.error = std::move(message);
    return c;
}
}  // namespace

// argv[0], the program itself, is skipped. The result either carries the first error found or a
// command whose fields were all checked.
THeadlessCommandLine ParseHeadlessCommandLine(int argc, const char* const* argv) {
    std::vector<std::string_view> args;
    // A null argv entry becomes an empty view, so the later empty-argument checks reject it rather
    // than reading through a null pointer.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    THeadlessCommandLine c;
    // "tarnwave song.twp" and "tarnwave --dark song.twp" both return here as hcWindow, unparsed.
    if (args.empty() || !IsOption(args[0]) || IsWindowOption(args[0])) return c;  // the window's command line
    const std::string_view command = args[0];
    const std::size_t n = args.size();

    if (command == "--help" || command == "--version" || command == "--list-devices") {
        // These three commands take no further argument, so any extra word is an error.
        if (n != 1) return Bad("unexpected argument after " + std::string(command));
        c.command = command == "--help" ? hcHelp : command == "--version" ? hcVersion : hcListDevices;
        return c;
    }
    if (command == "--rewrite") {
        // Exactly INPUT and OUTPUT are accepted; a path that starts with "--" is taken for a
        // misplaced option.
        if (n != 3 || IsOption(args[1]) || IsOption(args[2]) || args[1].empty() || args[2].empty())
            return Bad("--rewrite needs INPUT and OUTPUT");
        c.command = hcRewrite;
        c.document = args[1];
        c.output = args[2];
        return c;
    }
    if (command == "--render" || command == "--play") {
        const bool render = command == "--render";
        if (n < 2 || IsOption(args[1]) || args[1].empty()) return Bad(std::string(command) + " needs a DOCUMENT");
        c.command = render ? hcRender : hcPlay;
        c.document = args[1];
        // Each option may appear once. Where the field is a std::optional or a bool switch, the
        // field itself records that it was seen; the other options use these flags. A repeat fails
        // the option's test and reaches the final "unexpected argument" branch. Only --midi-in may
        // repeat.
        bool haveOutput = false, haveBars = false, havePreRoll = false, haveFormat = false, haveRate = false;
        // The loop steps by two, reading an option and its value. A switch undoes half the step.
        // For "--play x --record --seconds 3", i=2 is --record; --i makes it 1, the next step
        // gives 3, and --seconds reads its value at 4.
        for (std::size_t i = 2; i < n; i += 2) {
            const std::string_view option = args[i];
            if (!render && option == "--record" && !c.record) {
                c.record = true;
                --i;  // a switch without a value
                continue;
            }
            if (!render && option == "--follow-clock" && !c.followClock) {
                c.followClock = true;
                --i;
                continue;
            }
            // An option in the last place has no value after it.
            if (i + 1 >= n) return Bad(std::string(option) + " needs a value");
            const std::string_view value = args[i + 1];
            if (render && option == "--output" && !haveOutput) {
                if (value.empty() || IsOption(value)) return Bad("--output needs a FILE");
                c.output = value;
                haveOutput = true;
            } else if (render && option == "--bars" && !haveBars) {
                if (!ParseInt(value, 1, MaxRenderBars, c.bars)) return Bad("--bars takes a whole number from 1 to 10000");
                haveBars = true;
            } else if (render && option == "--pre-roll" && !havePreRoll) {
                if (!ParseInt(value, 0, MaxPreRollBars, c.preRoll))
                    return Bad("--pre-roll takes a whole number from 0 to 10000");
                havePreRoll = true;
            } else if (render && option == "--format" && !haveFormat) {
                // Only the names RenderFormatFromName knows are accepted; any other gives the
                // error below.
                const std::optional<TRenderFormat> format = RenderFormatFromName(std::string(value));
                if (!format) return Bad("--format takes wav16, wav24, float or flac");
                c.renderOptions.format = *format;
                haveFormat = true;
            } else if (render && option == "--rate" && !haveRate) {
                if (!ParseInt(value, MinRenderRate, MaxRenderRate, c.renderOptions.rate))
                    return Bad("--rate takes frames per second from 8000 to 192000");
                haveRate = true;
            } else if (option == "--threads" && !c.threads) {
                int threads = 0;
                if (!ParseInt(value, 1, SGMaxThreads, threads))
                    return Bad("--threads takes a whole number from 1 to 64");
                c.threads = threads;
            } else if (!render && option == "--seconds" && !c.seconds) {
                double s = 0.0;
                if (!ParseSeconds(value, s)) return Bad("--seconds takes a number of seconds above 0");
                c.seconds = s;
            } else if (!render && option == "--device" && !c.device) {
                if (value.empty()) return Bad("--device needs a NAME");
                c.device = std::string(value);
            } else if (!render && option == "--midi-in") {
                if (value.empty() || IsOption(value)) return Bad("--midi-in needs a NAME");
                c.midiIn.emplace_back(value);
            } else if (!render && option == "--midi-out" && !c.midiOut) {
                if (value.empty() || IsOption(value)) return Bad("--midi-out needs a NAME");
                c.midiOut = std::string(value);
            } else {
                return Bad("unexpected argument " + std::string(option));
            }
        }
        // These checks run after the loop, so option order does not matter: "--follow-clock
        // --midi-in X" passes.
        if (render && !haveOutput) return Bad("--render needs --output FILE.wav");
        if (c.followClock && c.midiIn.empty()) return Bad("--follow-clock needs --midi-in NAME");
        return c;
    }
    // Any other word that starts with "--".
    return Bad("unknown option " + std::string(command));
}

// Returns a string literal, so the pointer stays valid for the whole run and the caller must not
// free it.
const char* HeadlessUsageText() {
    return "usage: tarnwave [DOCUMENT] [/startdacs] [/startadcs] [/startclock]\n"
           "                [--dark | --light] [--screenshot FILE.png]\n"
           "       tarnwave --help\n"
           "       tarnwave --version\n"
           "       tarnwave --render DOCUMENT --output FILE [--bars N] [--pre-roll N]\n"
           "                [--format wav16|wav24|float|flac] [--rate HZ] [--threads N]\n"
           "       tarnwave --rewrite INPUT OUTPUT\n"
           "       tarnwave --play DOCUMENT [--seconds S] [--device NAME] [--record] [--threads N]\n"
           "                [--midi-in NAME]... [--midi-out NAME] [--follow-clock]\n"
           "       tarnwave --list-devices\n"
           "\n"
           "  DOCUMENT      open the main window with this document; /startdacs starts audio out,\n"
           "                with it /startadcs audio in and /startclock the clock\n"
           "  --dark, --light  the window in a dark or a light palette\n"
           "  --screenshot  save a picture of the window to FILE.png after a few seconds, then quit\n"
           "  --render      render N bars (1..10000, default 1) of the document to a sound file,\n"
           "                after N bars of pre-roll (0..10000, default 0): 16-bit WAV at\n"
           "                44100 Hz, or 24-bit or float WAV or 24-bit FLAC, at HZ frames per\n"
           "                second (8000..192000, default 44100)\n"
           "  --rewrite     read a document and write it again with this version's writer\n"
           "  --play        play the document for S seconds, or until interrupted (Ctrl-C);\n"
           "                --device takes an index or a part of a name from --list-devices;\n"
           "                --record records into SoundOut's file as its record button does;\n"
           "                --midi-in (again for more ports) and --midi-out take a MIDI port\n"
           "                by index or a part of its name from --list-devices;\n"
           "                --follow-clock lets the MIDI clock received drive the clock\n"
           "  --threads     threads computing the patch's independent branches side by side\n"
           "                (1..64; default: the machine's cores, or the settings' for --play)\n"
           "  --list-devices  list the usable output and input devices and the MIDI ports\n"
           "\n"
           "Exit status: 0 success, 1 a file could not be read or written, 2 bad arguments.\n"
           "The manual page tarnwave(1) says more.\n";
}
