// The Drums struck by MIDI notes: voice n on note MidiNote + n, at the note's
// own sample, its level scaled by the velocity.
#include <gtest/gtest.h>

#include "contraptions/Drums.h"
#include "midi_rig.h"
#include "wav_fixtures.h"

namespace {
using Rig = ClockRig<QWDrums>;

// Voice n plays a constant (n + 1) * 4096 for 2000 frames.
void LoadVoices(QWDrums& drums, SampleFileDir& dir) {
    for (int n = 0; n < QWDrums::VoiceCount; ++n) {
        const std::string file = dir.Write("v" + std::to_string(n) + ".wav", WavBytes(1, std::vector<int>(2000, (n + 1) * 4096)));
        drums.File[static_cast<std::size_t>(n)].SetValue(file);
        drums.VoiceVolume[static_cast<std::size_t>(n)].SetValue(1.0);
    }
    drums.Volume.SetValue(1.0);
    drums.LoadSamples();
    drums.MidiTrigger.SetValue(true);
}

float Level(int voice, int velocity) { return (voice + 1) * 4096.0f / 32768.0f * 0.75f * (velocity / 127.0f); }
}  // namespace

TEST(DrumsMidi, ANoteStrikesItsVoiceOnItsSampleAtItsVelocity) {
    SampleFileDir dir;
    struct Case {
        int voice;
        long at;
        int velocity;
        bool running;
    };
    const Case cases[] = {{0, 0, 127, false}, {1, 77, 64, false}, {2, 255, 100, true}, {3, 256, 1, true}, {4, 3001, 127, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "voice " << c.voice << " at " << c.at << " velocity " << c.velocity << (c.running ? " clock running" : " clock stopped"));
        Rig rig;
        LoadVoices(rig.processor, dir);
        if (c.running) rig.Start();  // an empty pattern: only the note sounds
        RunWithMidi(rig, {{c.at, NoteOn(36 + c.voice, c.velocity)}}, static_cast<std::size_t>(c.at) + 2500);
        const std::vector<float>& out = rig.Out();
        const std::size_t at = static_cast<std::size_t>(c.at);
        if (at > 0) EXPECT_EQ(out[at - 1], 0.0f);
        EXPECT_FLOAT_EQ(out[at], Level(c.voice, c.velocity));
        EXPECT_FLOAT_EQ(out[at + 1999], Level(c.voice, c.velocity));
        EXPECT_EQ(out[at + 2000], 0.0f);
    }
}

// Two notes in one block: each voice from its own sample; a note struck again restarts it.
TEST(DrumsMidi, NotesInOneBlockAndRestrikes) {
    SampleFileDir dir;
    Rig rig;
    LoadVoices(rig.processor, dir);
    RunWithMidi(rig, {{10, NoteOn(36)}, {200, NoteOn(38)}, {1500, NoteOn(36, 64)}}, 4096);
    const std::vector<float>& out = rig.Out();
    EXPECT_FLOAT_EQ(out[100], Level(0, 100));
    EXPECT_FLOAT_EQ(out[200], Level(0, 100) + Level(2, 100));
    EXPECT_FLOAT_EQ(out[1500], Level(0, 64) + Level(2, 100));
    EXPECT_FLOAT_EQ(out[3499], Level(0, 64));
    EXPECT_EQ(out[3500], 0.0f);
}

TEST(DrumsMidi, OnlyItsNotesOnItsChannelWhileTriggeringIsOn) {
    SampleFileDir dir;
    struct Case {
        const char* name;
        bool trigger;
        int channel, firstNote;
        SGMidiMessage message;
        int voice;  // struck, or -1
    };
    const Case cases[] = {
        {"voice 4 on the default notes", true, 0, 36, NoteOn(40), 4},
        {"below the first note", true, 0, 36, NoteOn(35), -1},
        {"above the last voice", true, 0, 36, NoteOn(41), -1},
        {"another first note", true, 0, 60, NoteOn(61), 1},
        {"its channel", true, 10, 36, NoteOn(37, 100, 10), 1},
        {"another channel", true, 10, 36, NoteOn(37, 100, 9), -1},
        {"a note off strikes nothing", true, 0, 36, NoteOff(36), -1},
        {"a note on of velocity 0 is a note off", true, 0, 36, NoteOn(36, 0), -1},
        {"triggering off", false, 0, 36, NoteOn(36), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        LoadVoices(rig.processor, dir);
        rig.processor.MidiTrigger.SetValue(c.trigger);
        rig.processor.MidiChannel.SetValue(c.channel);
        rig.processor.MidiNote.SetValue(c.firstNote);
        rig.Start();
        RunWithMidi(rig, {{50, c.message}}, 1024);
        EXPECT_FLOAT_EQ(rig.Out()[60], c.voice < 0 ? 0.0f : Level(c.voice, c.message.data2));
    }
}

// Sequencer steps and MIDI notes share the voices: a step at sample 0 and a
// note later in the same block, each from its own sample.
TEST(DrumsMidi, StepsAndNotesPlayTogether) {
    SampleFileDir dir;
    Rig rig;
    LoadVoices(rig.processor, dir);
    rig.processor.Gates[0].SetValue(1);
    rig.processor.Gate0And1.SetValue(true);
    rig.Start();
    RunWithMidi(rig, {{100, NoteOn(37, 127)}, {300, NoteOn(38, 127)}}, 1024);
    const std::vector<float>& out = rig.Out();
    EXPECT_FLOAT_EQ(out[50], Level(0, 127));
    EXPECT_FLOAT_EQ(out[150], Level(1, 127)) << "voice 1 struck by MIDI cuts voice 0 with Gate0And1";
    EXPECT_FLOAT_EQ(out[350], Level(1, 127) + Level(2, 127));
}
