// The Bassline in MIDI mode: a monophonic synthesizer played by MIDI notes,
// each at its own sample, with last-note priority, legato slides and accents.
#include <gtest/gtest.h>

#include "contraptions/CBMain.h"
#include "midi_rig.h"

namespace {
using Rig = ClockRig<QWBassline>;

void MidiVoice(QWBassline& b, int channel = 0) {
    b.MidiMode.SetValue(true);
    b.MidiChannel.SetValue(channel);
    b.Volume.SetValue(1.0);
    b.CutoffFreq.SetValue(1.0);
    b.Decay.SetValue(1.0);
}

double Period(double hz) { return SampleRate / hz; }
}  // namespace

// A note starts on its own sample, wherever it falls in the block and whether
// the clock runs or not; before it the voice is silent.
TEST(BasslineMidi, ANoteStartsOnItsSample) {
    for (bool running : {false, true}) {
        for (long at : {0L, 100L, 255L, 256L, 1000L, 5000L}) {
            SCOPED_TRACE(testing::Message() << "note at " << at << (running ? ", clock running" : ", clock stopped"));
            Rig rig;
            MidiVoice(rig.processor);
            if (running) rig.Start();
            RunWithMidi(rig, {{at, NoteOn(45)}}, static_cast<std::size_t>(at) + 4096);
            const long onset = FirstSoundAt(rig.Out(), 0);
            EXPECT_GE(onset, at);
            EXPECT_LE(onset, at + 3);  // the filter needs two samples to answer
            EXPECT_GT(PeakIn(rig.Out(), static_cast<std::size_t>(at), static_cast<std::size_t>(at) + 4096), 0.05);
        }
    }
}

// The pitch follows the last key held: a second key slides to its pitch, its
// release slides back to the first, releasing the first closes the gate.
TEST(BasslineMidi, LastNotePriorityWithLegatoSlides) {
    Rig rig;
    MidiVoice(rig.processor);
    const long slide = 20000, back = 40000, release = 60000;
    RunWithMidi(rig, {{0, NoteOn(45)}, {slide, NoteOn(57)}, {back, NoteOff(57)}, {release, NoteOff(45)}}, 80000);
    const std::vector<float>& out = rig.Out();
    EXPECT_NEAR(DominantPeriod(out, 4000, 16000, 300, 500), Period(110.0), 0.005 * Period(110.0));
    EXPECT_NEAR(DominantPeriod(out, slide + 8000, back, 150, 250), Period(220.0), 0.005 * Period(220.0));
    EXPECT_NEAR(DominantPeriod(out, back + 8000, release, 300, 500), Period(110.0), 0.005 * Period(110.0));
    EXPECT_GT(RmsIn(out, back + 8000, release), 0.01) << "the held key sounds on";
    EXPECT_LT(PeakIn(out, release + 800, 80000), 1e-4) << "releasing the last key closes the gate";
}

// A slide does not strike the note again: the envelopes run on from the first
// note, so 20000 samples in it is much quieter than the same note struck afresh.
TEST(BasslineMidi, ALegatoNoteIsNotStruckAgain) {
    const long at = 20000;
    Rig legato, fresh;
    MidiVoice(legato.processor);
    MidiVoice(fresh.processor);
    RunWithMidi(legato, {{0, NoteOn(45)}, {at, NoteOn(57)}}, at + 12000);
    RunWithMidi(fresh, {{at, NoteOn(57)}}, at + 12000);
    const double legatoRms = RmsIn(legato.Out(), at + 4000, at + 12000);
    const double freshRms = RmsIn(fresh.Out(), at + 4000, at + 12000);
    EXPECT_GT(legatoRms, 0.0);
    EXPECT_LT(legatoRms, 0.8 * freshRms);
    // A key struck after all were released starts afresh.
    Rig again;
    MidiVoice(again.processor);
    RunWithMidi(again, {{0, NoteOn(45)}, {at - 2000, NoteOff(45)}, {at, NoteOn(57)}}, at + 12000);
    EXPECT_NEAR(RmsIn(again.Out(), at + 4000, at + 12000), freshRms, 0.02 * freshRms);
}

// Velocities from 100 up accent the note with the Accent knob's amount.
TEST(BasslineMidi, VelocityFrom100Accents) {
    auto rms = [](int velocity, double accent) {
        Rig rig;
        MidiVoice(rig.processor);
        rig.processor.Accent.SetValue(accent);
        RunWithMidi(rig, {{0, NoteOn(45, velocity)}}, 8192);
        return RmsIn(rig.Out(), 0, 8192);
    };
    const double plain = rms(99, 1.0);
    EXPECT_NEAR(rms(1, 1.0), plain, 1e-9);
    EXPECT_NEAR(rms(100, 0.0), plain, 1e-9);
    EXPECT_GT(rms(100, 1.0), 1.15 * plain);
    EXPECT_NEAR(rms(127, 1.0), rms(100, 1.0), 1e-9);
}

TEST(BasslineMidi, ListensOnItsChannelOnly) {
    struct Case {
        int property, sent;
        bool heard;
    };
    const Case cases[] = {{0, 1, true}, {0, 16, true}, {3, 3, true}, {3, 4, false}, {16, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.property << ", note on " << c.sent);
        Rig rig;
        MidiVoice(rig.processor, c.property);
        RunWithMidi(rig, {{10, NoteOn(45, 100, c.sent)}}, 4096);
        EXPECT_EQ(PeakIn(rig.Out(), 0, 4096) > 0.01, c.heard);
    }
}

// Out of MIDI mode the sequencer plays exactly as without MIDI; in it the
// sequencer is silent whatever the clock does, and the keyboard shows the held keys.
TEST(BasslineMidi, TheModeChoosesBetweenSequencerAndKeys) {
    const std::vector<TimedMidi> notes = {{300, NoteOn(50)}, {9000, NoteOn(62)}, {15000, NoteOff(50)}};
    Rig withMidi, without;
    for (Rig* r : {&withMidi, &without}) {
        r->processor.Volume.SetValue(1.0);
        r->Start();
    }
    RunWithMidi(withMidi, notes, 30000);
    without.RunUntil(30000);
    EXPECT_EQ(withMidi.Out(), without.Out());
    EXPECT_GT(PeakIn(without.Out(), 0, 30000), 0.05);

    Rig keys;
    MidiVoice(keys.processor);
    keys.Start();
    RunWithMidi(keys, {}, 30000);
    EXPECT_EQ(PeakIn(keys.Out(), 0, 30000), 0.0);
    RunWithMidi(keys, {{30000, NoteOn(50)}, {30001, NoteOn(62)}, {30002, NoteOn(64)}, {30003, NoteOff(64)}}, 31000);
    EXPECT_TRUE(keys.processor.NoteHeld(50));
    EXPECT_TRUE(keys.processor.NoteHeld(62));
    EXPECT_FALSE(keys.processor.NoteHeld(64));
    EXPECT_FALSE(keys.processor.NoteHeld(-1));
    EXPECT_FALSE(keys.processor.NoteHeld(128));
    // All Notes Off forgets every key and closes the gate.
    RunWithMidi(keys, {{31000, SGMidiMessage{0xB0, MidiAllNotesOff, 0, 3}}}, 33000);
    EXPECT_FALSE(keys.processor.NoteHeld(50));
    EXPECT_LT(PeakIn(keys.Out(), 32000, 33000), 1e-4);
    // Leaving MIDI mode releases a held key too.
    RunWithMidi(keys, {{33000, NoteOn(50)}}, 35000);
    keys.processor.MidiMode.SetValue(false);
    keys.Stop();
    RunWithMidi(keys, {}, 37000);
    EXPECT_FALSE(keys.processor.NoteHeld(50));
    EXPECT_LT(PeakIn(keys.Out(), 36500, 37000), 1e-4);
}

// A flood of keys struck and released over two blocks while one stays held: the voice stays finite and its envelopes do not speed up.
TEST(BasslineMidi, AFloodOfKeysKeepsTheVoiceSane) {
    Rig flooded, calm;
    MidiVoice(flooded.processor);
    MidiVoice(calm.processor);
    std::vector<TimedMidi> flood = {{0, NoteOn(45)}};
    for (int i = 0; i < 2000; ++i) flood.push_back({256 + i / 10, NoteOn(60 + i % 10, 50)});
    for (int i = 0; i < 2000; ++i) flood.push_back({512 + i / 10, NoteOff(60 + i % 10)});
    RunWithMidi(flooded, flood, 20000);
    RunWithMidi(calm, {{0, NoteOn(45)}}, 20000);
    EXPECT_TRUE(AllFinite(flooded.Out()));
    EXPECT_TRUE(flooded.processor.NoteHeld(45));
    EXPECT_NEAR(RmsIn(flooded.Out(), 12000, 20000), RmsIn(calm.Out(), 12000, 20000), 0.05 * RmsIn(calm.Out(), 12000, 20000));
}
