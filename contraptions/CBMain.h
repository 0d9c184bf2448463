// "Bassline": a monophonic bass synthesizer with a 16-step sequencer that
// follows the tempo clock. A wavetable oscillator (shaped saw or band-limited
// square) feeds a resonant state-variable low-pass whose cutoff a decaying
// envelope sweeps, then a short declicking gate, a soft overdrive and the
// volume. Per step the pattern holds a gate, an accent, a tie and a note; a
// tied step glides into the next note instead of retriggering. Audio wired to
// the inlet replaces the oscillator (a sequenced filter). In MIDI mode the
// notes of a MIDI keyboard play the voice instead of the sequencer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/sgprocessor.h"
#include "engine/sgtables.h"

class QWBassline : public SGSignalProcessor {
public:
    explicit QWBassline(SGDynSigContext* context);
    void Process() override;
    // Closes the gate (no note sounding); after a document has set the properties.
    void PropertiesChanged() override;
    void RegisterPropertyInfo() override;

    static constexpr int StepCount = 16;
    static constexpr int StepTicks = 6;  // a semiquaver at 24 ticks per beat

    // Pattern access and operations for the editor (user-interface thread).
    // The masks hold bit s for step s; notes are MIDI numbers, 0 = no note.
    int Note(int step) const;
    // Writes the note of one step (0..15) and marks its property changed.
    void SetNote(int step, int note);
    static bool StepBit(const SGIntProperty& mask, int step) { return ((static_cast<std::uint32_t>(mask.Value()) >> step) & 1u) != 0; }
    // Toggles step's bit of Gates, Accents or Ties through the setter.
    static void ToggleStep(SGIntProperty& mask, int step);
    // A new random pattern drawn from the editor's generator: notes 20..43,
    // about two thirds of the steps on, a fifth tied, a third accented.
    void RandomizePattern(SGDither& random);
    // Rotates the whole pattern one step earlier (left) or later (right).
    void ReframeLeft();
    void ReframeRight();

    // Frequency in Hz of a note 0..127 (equal temperament, a' = 440 Hz).
    static float NoteFrequency(int note);

    SGDoubleProperty Volume{0.0};     // 0..1
    SGBoolProperty Mute{false};       // silences the sequencer from the next bar start
    SGIntProperty Waveform{0};        // 0 saw, any other value square
    SGDoubleProperty CutoffFreq{0.5};  // 0..1
    SGDoubleProperty Resonance{0.0};  // 0..1
    SGDoubleProperty EnvMod{0.5};     // 0..1, depth of the cutoff envelope
    SGDoubleProperty Decay{0.5};      // 0..1, decay of the cutoff envelope
    SGDoubleProperty Accent{0.0};     // 0..1
    SGDoubleProperty Overdrive{0.0};  // 0..1
    SGDoubleProperty LFORate{0.0};    // 0..1, mapped to 0.02..10.02 Hz
    SGDoubleProperty LFODepth{0.0};   // 0..1
    SGIntProperty Gates{65535, SGIntProperty::ifBitMask};
    SGIntProperty Accents{0, SGIntProperty::ifBitMask};
    SGIntProperty Ties{0, SGIntProperty::ifBitMask};
    SG8CharsProperty Notes_0;  // steps 0..7
    SG8CharsProperty Notes_1;  // steps 8..15
    // MIDI mode: notes received on MidiChannel (1..16, 0 every channel) play the
    // voice in place of the sequencer, as a monophonic synthesizer with
    // last-note priority: a note played while another is held slides to its
    // pitch, releasing it slides back to the note still held, releasing the
    // last one closes the gate; a velocity of 100 or more accents.
    SGBoolProperty MidiMode{false};
    SGIntProperty MidiChannel{0};

    static constexpr int AccentVelocity = 100;
    // Whether a MIDI note (0..127) is held down in MIDI mode, as the last block left it.
    bool NoteHeld(int note) const;

private:
    // One decay segment: runs from peak (level 1) to base (level = end level)
    // over a fixed number of steps, then holds base.
    struct Envelope {
        float peak = 1.0f, base = 0.0f, multiplier = 1.0f, scale = -1.0f, endLevel = 0.0f, level = 1.0f;
        unsigned steps = 0, counter = 0;
        float Step() {
            if (counter >= steps) return base;  // held; the counter stays put
            ++counter;
            const float v = (1.0f - level) * scale + peak;
            level *= multiplier;
            return v;
        }
    };

    // Renders samples from .. to - 1 and advances the envelopes and the glide by
    // one step (also for an empty range).
    // advance false: the envelopes and the glide stay where they are (a MIDI
    // event inside a block, which must not speed them up).
    void RenderSegment(unsigned from, unsigned to, double volume, double overdrive, bool advance = true);
    void StartNote(double pitch, double accent);
    void ReleaseGate();
    // One MIDI message in MIDI mode; true when it started a note.
    bool PlayMidi(const SGMidiMessage& message, double accent);
    void ReleaseAllMidiNotes();
    void PublishHeldNotes();
    template <bool Input, bool GateMoves>
    void RenderRun(unsigned from, unsigned to, double gain, float drive);

    unsigned envelopeSteps_;  // blocks in 4.2 s
    double cutoffBase_ = 0.0, cutoffPeak_ = 0.0;  // Hz
    Envelope filterEnvelope_;
    Envelope amplitudeEnvelope_;
    // The gate: an increment above 0 means a note is sounding.
    int gateCounter_ = 0;
    double gateLevel_ = 0.0;
    double gateIncrement_ = -1.0;
    double currentPitch_ = 100.0, targetPitch_ = 100.0;  // Hz
    double glide_;  // per render segment: pitch = target (1 - glide) + pitch glide
    double accentAmount_ = 0.0;
    bool muteLatch_ = false;
    std::atomic<bool> gateResetPending_{false};
    // MIDI mode: the notes held, oldest first; the last one sounds.
    static constexpr int MaxHeldNotes = 16;
    std::array<std::uint8_t, MaxHeldNotes> held_{};
    int heldCount_ = 0;
    std::atomic<std::uint64_t> heldMask_[2] = {0, 0};  // for the editor's keyboard
    double segmentCutoff_ = 0.0, segmentAmplitude_ = 0.0;  // the envelopes' values at their last step

    SGFunctionTable sawTable_, squareTable_, lfoTable_;
    const SGFunctionTable* oscTable_;
    double oscPhase_ = 0.0, oscIncrement_ = 1.0;
    double filterF_, filterQ_ = 1.0, band_ = 0.0, low_ = 0.0;
    SGOscillator lfo_;
    SGSignal out_;
    SGDither dither_;
    float volumeCoeff_, volumeCoeffRest_, volumeState_ = 0.0f, volumeTarget_ = 0.0f;  // 20 Hz one-pole
};
