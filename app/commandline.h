// The command line of the modes without a display. Parsing only: no Qt, no I/O.
//
//   tarnwave --help | --version
//   tarnwave --render DOCUMENT --output FILE [--bars N] [--pre-roll N] [--format F] [--rate HZ]
//   tarnwave --rewrite INPUT OUTPUT
//   tarnwave --play DOCUMENT [--seconds S] [--device NAME] [--record] [--midi-in NAME]... [--midi-out NAME] [--follow-clock]
//   tarnwave --list-devices
//
// A command line whose first argument does not start with "--" belongs to the
// window (a document path and switches) and is not parsed here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/renderfile.h"

enum THeadlessCommand {
    hcWindow,       // not a headless command line
    hcHelp,
    hcVersion,
    hcRender,
    hcRewrite,
    hcPlay,
    hcListDevices,
    hcBadArguments  // exit status 2 with the usage text on standard error
};

struct THeadlessCommandLine {
    THeadlessCommand command = hcWindow;
    std::string document;  // --render, --play: the document; --rewrite: INPUT
    std::string output;    // --render: the WAV file; --rewrite: OUTPUT
    int bars = 1;          // --render: bars recorded, 1..10000
    int preRoll = 0;       // --render: bars played before recording, 0..10000
    TRenderOptions renderOptions;  // --render: --format and --rate
    std::optional<double> seconds;  // --play: how long, > 0; until interrupted when absent
    std::optional<std::string> device;  // --play: the output device by name
    bool record = false;   // --play: SoundOut records into its file while playing
    std::optional<int> threads;  // --render, --play: threads computing each block
    std::vector<std::string> midiIn;     // --play: MIDI input ports by name, any number
    std::optional<std::string> midiOut;  // --play: the MIDI output port by name
    bool followClock = false;  // --play: the clock follows the MIDI clock received
    std::string error;     // what was wrong, for hcBadArguments
};

inline constexpr int MaxRenderBars = 10000;
inline constexpr int MaxPreRollBars = 10000;

THeadlessCommandLine ParseHeadlessCommandLine(int argc, const char* const* argv);

// The usage text, ending with a line feed.
const char* HeadlessUsageText();
