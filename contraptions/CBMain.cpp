/*
 * A step-sequenced bass voice: a wavetable oscillator, or the signal on inlet 0, runs through a
 * resonant state-variable filter, an attack/release gate, an overdrive and a smoothed volume.
 * Process runs once per block: it takes settings that changed and computes the filter's cutoff
 * range from the knobs and a block-rate LFO. It then either follows MIDI events at their own
 * samples or walks the block's clock ticks with QWBlockTicks, turning steps into note starts,
 * slides and releases. Between events RenderSegment steps the envelopes and pitch glide and hands
 * samples to RenderRun, whose per-sample state is written back so the next segment continues
 * seamlessly. Pattern edits only change properties, which Process reads afresh every block.
 */
#include "contraptions/CBMain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "contraptions/BlockTicks.h"

namespace {
// Length of each wavetable, and the phase range the oscillator wraps at: at 44100 Hz note 36
// (65.41 Hz) advances 1024 x 65.41 / 44100, about 1.52 entries a sample.
constexpr int TableSize = 1024;
// StartNote counts the gate up from 0 to 1 over this many samples, in steps of 1/30.
constexpr int GateAttack = 30;    // samples: long enough not to click, short enough to stay percussive
// ReleaseGate counts from 1 down to 0 over this many samples, about 16 ms at 44100 Hz.
constexpr int GateRelease = 700;  // samples

// Values of the 0..1 knobs; documents may hold anything, and a value far outside
// (an overdrive of -1, a decay past 4/3) would divide by zero further on.
double Unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// Equal-tempered pitch of MIDI notes 0..127 with note 69 at 440 Hz, built once on first use: note
// 36 gives 65.41 Hz, note 81 gives 880 Hz.
const std::array<float, 128>& FrequencyTable() {
    static const std::array<float, 128> table = [] {
        std::array<float, 128> t{};
        for (int n = 0; n < 128; ++n) t[static_cast<std::size_t>(n)] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
        return t;
    }();
    return table;
}

// Only the low 16 bits survive: 0x0001 becomes 0x8000 and 0x0006 becomes 0x0003, matching
// ReframeLeft's move of each note one step earlier.
std::int32_t RotateLeft16(std::int32_t m) {  // one step earlier: bit s goes to s - 1, bit 0 to 15
    const std::uint32_t u = static_cast<std::uint32_t>(m);
    return static_cast<std::int32_t>(((u >> 1) & 0x7fffu) | ((u & 1u) << 15));
}
// Bits above 15 are masked off: 0x8000 becomes 0x0001, 0x0003 becomes 0x0006, matching
// ReframeRight.
std::int32_t RotateRight16(std::int32_t m) {  // one step later: bit s goes to s + 1, bit 15 to 0
    const std::uint32_t u = static_cast<std::uint32_t>(m);
    return static_cast<std::int32_t>(((u << 1) & 0xffffu) | ((u >> 15) & 1u));
}
}  // namespace

// The note is clamped first, so -5 plays note 0 and 200 plays note 127.
float QWBassline::NoteFrequency(int note) { return FrequencyTable()[static_cast<std::size_t>(std::clamp(note, 0, 127))]; }

// envelopeSteps_ is the number of block-rate envelope steps in 4.2 seconds; glide_ is 0.997 per
// sample at 44100 Hz raised to a block's worth of such samples, so the glide takes the same time
// whatever the sample rate or block length.
QWBassline::QWBassline(SGDynSigContext* context)
    : SGSignalProcessor(context, 1, 1),
      envelopeSteps_(static_cast<unsigned>(SampleRate / BlockLength * 4.2)),
      glide_(std::pow(0.997, BlockLength * 44100.0 / SampleRate)),
      sawTable_(TableSize),
      squareTable_(TableSize),
      lfoTable_(TableSize),
      oscTable_(&sawTable_),
      filterF_(2.0 * std::sin(std::numbers::pi * 100.0 / SampleRate)),
      lfo_(lfoTable_) {
    // Saw: a steep fall from 1.05 over the first eighth, a slow fall to -0.7
    // over the next three eighths, silence for the second half, plus a sine that
    // rounds the corners.
    float* saw = sawTable_.Values();
    // Entry i is 1.05 x (1 - i / 128): 1.05 at entry 0, about 0.008 at entry 127.
    for (int i = 0; i < 128; ++i) saw[i] = static_cast<float>((1.0 - i * 0.0078125) * (0.7 * 1.5));
    // Entries 128..512 fall linearly from 0 at entry 128 to -0.7 at entry 512.
    for (int j = 0; j <= 384; ++j) saw[128 + j] = static_cast<float>(-(j / 384.0) * 0.7);
    sawTable_.AddSine(1, 0.27, 0, 0);
    // Square: the odd harmonics up to 339, so nothing folds over at bass pitches.
    for (int h = 1; h <= 339; h += 2) squareTable_.AddSine(h, static_cast<float>(1.0 / h), 0, 0);
    squareTable_.Normalize(0.55);
    lfoTable_.AddSine(1, 0.5, 0, 0.5);

    filterEnvelope_.endLevel = 2.7182f;  // replaced in the first block (Decay is born changed)
    filterEnvelope_.steps = envelopeSteps_;
    // e^-7 is about 0.00091; the multiplier is that level to the power 1 / steps, so multiplying
    // by it envelopeSteps_ times reaches the end level.
    const double endLevel = std::exp(-7.0);
    amplitudeEnvelope_.peak = 1.0f;
    amplitudeEnvelope_.base = 0.0f;
    amplitudeEnvelope_.endLevel = static_cast<float>(endLevel);
    amplitudeEnvelope_.scale = static_cast<float>(-1.0 / (1.0 - endLevel));
    amplitudeEnvelope_.multiplier = static_cast<float>(std::pow(endLevel, 1.0 / envelopeSteps_));
    amplitudeEnvelope_.steps = envelopeSteps_;

    // A one-pole coefficient from c = a - sqrt(a^2 - 1), used per sample in RenderRun as volume =
    // c x volume + (1 - c) x target; at 44100 Hz c comes to about 0.99715.
    const double a = 2.0 - std::cos(125.663704 / SampleRate);  // a 20 Hz pole
    const double c = a - std::sqrt(a * a - 1.0);
    volumeCoeff_ = static_cast<float>(c);
    volumeCoeffRest_ = static_cast<float>(1.0 - c);

    // dither_ is added to every sample before the filter, in both oscillator and inlet modes.
    dither_.SetDenormalGuardRange();
    // A new voice holds note 36 on every step; marking both halves changed lets the first block
    // see them as new.
    std::array<std::int8_t, 8> notes;
    notes.fill(36);
    Notes_0.SetValues(notes);
    Notes_1.SetValues(notes);
    Notes_0.MarkChanged();
    Notes_1.MarkChanged();
    SetOutletSignal(0, out_);
    // Requests the gate reset, so the first block starts silent with no held keys.
    PropertiesChanged();
}

// The info is static and filled by the first instance only; every instance then binds its own
// properties through it.
void QWBassline::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, Volume, "Volume");
        info.Register(this, Mute, "Mute");
        info.Register(this, Waveform, "Waveform");
        info.Register(this, CutoffFreq, "CutoffFreq");
        info.Register(this, Resonance, "Resonance");
        info.Register(this, EnvMod, "EnvMod");
        info.Register(this, Decay, "Decay");
        info.Register(this, Accent, "Accent");
        info.Register(this, Overdrive, "Overdrive");
        info.Register(this, LFORate, "LFORate");
        info.Register(this, LFODepth, "LFODepth");
        info.Register(this, Gates, "Gates");
        info.Register(this, Accents, "Accents");
        info.Register(this, Ties, "Ties");
        info.Register(this, Notes_0, "Notes_0");
        info.Register(this, Notes_1, "Notes_1");
        info.Register(this, MidiMode, "MidiMode");
        info.Register(this, MidiChannel, "MidiChannel");
        info.SetInitialised();
    }
    BindProperties(info);
}

// The gate belongs to the audio thread: the request is taken up at the next block start.
void QWBassline::PropertiesChanged() { gateResetPending_.store(true, std::memory_order_release); }

// Steps 0..7 live in Notes_0, 8..15 in Notes_1; an out-of-range step reads 0, which Process treats
// as no note.
int QWBassline::Note(int step) const {
    if (step < 0 || step >= StepCount) return 0;
    return step < 8 ? Notes_0.At(step) : Notes_1.At(step - 8);
}

// step % 8 indexes within the chosen half, and the note is clamped into 0..127 before it is
// stored.
void QWBassline::SetNote(int step, int note) {
    if (step < 0 || step >= StepCount) return;
    SG8CharsProperty& notes = step < 8 ? Notes_0 : Notes_1;
    notes.SetAt(step % 8, static_cast<std::int8_t>(std::clamp(note, 0, 127)));
    notes.MarkChanged();
}

// XOR flips one step: toggling step 3 of 0b0101 gives 0b1101; the range test also keeps the shift
// below 32 bits.
void QWBassline::ToggleStep(SGIntProperty& mask, int step) {
    if (step < 0 || step >= StepCount) return;
    mask.SetValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(mask.Value()) ^ (1u << step)));
}

// Starts from the current pattern because the gate, tie and accent draws below flip the old bit
// rather than clear it when they fail.
void QWBassline::RandomizePattern(SGDither& random) {
    std::array<std::int8_t, 16> notes{};
    for (int s = 0; s < StepCount; ++s) notes[static_cast<std::size_t>(s)] = static_cast<std::int8_t>(Note(s));
    std::uint32_t gates = static_cast<std::uint32_t>(Gates.Value());
    std::uint32_t ties = static_cast<std::uint32_t>(Ties.Value());
    std::uint32_t accents = static_cast<std::uint32_t>(Accents.Value());
    for (int s = 0; s < StepCount; ++s) {
        // The note comes from the second value ahead without consuming it; the
        // gate, tie and accent draws then take the next three values.
        SGDither ahead = random;
        ahead.Next();
        const double u1 = ahead.Next();
        // Truncated: a draw of 0.5 gives note 32.
        notes[static_cast<std::size_t>(s)] = static_cast<std::int8_t>(static_cast<int>(24.0 * u1 + 20.0));
        const std::uint32_t bit = 1u << s;
        // A draw below 10 of 15 sets the bit; otherwise the old bit is flipped, so the previous
        // pattern still shapes the new one; ties and accents work the same with thresholds 3 and
        // 5.
        gates = 15.0 * random.Next() < 10.0 ? gates | bit : gates ^ bit;
        ties = 15.0 * random.Next() < 3.0 ? ties | bit : ties ^ bit;
        accents = 15.0 * random.Next() < 5.0 ? accents | bit : accents ^ bit;
    }
    std::array<std::int8_t, 8> first, second;
    std::copy(notes.begin(), notes.begin() + 8, first.begin());
    std::copy(notes.begin() + 8, notes.end(), second.begin());
    Notes_0.SetValues(first);
    Notes_1.SetValues(second);
    Gates.SetValue(static_cast<std::int32_t>(gates));
    Ties.SetValue(static_cast<std::int32_t>(ties));
    Accents.SetValue(static_cast<std::int32_t>(accents));
}

// Step s takes step s + 1's note and step 15 takes step 0's, the same move RotateLeft16 makes on
// the masks.
void QWBassline::ReframeLeft() {
    Gates.SetValue(RotateLeft16(Gates.Value()));
    Accents.SetValue(RotateLeft16(Accents.Value()));
    Ties.SetValue(RotateLeft16(Ties.Value()));
    std::array<std::int8_t, 16> notes{};
    for (int s = 0; s < StepCount; ++s) notes[static_cast<std::size_t>(s)] = static_cast<std::int8_t>(Note((s + 1) % StepCount));
    std::array<std::int8_t, 8> first, second;
    std::copy(notes.begin(), notes.begin() + 8, first.begin());
    std::copy(notes.begin() + 8, notes.end(), second.begin());
    Notes_0.SetValues(first);
    Notes_1.SetValues(second);
}

void QWBassline::ReframeRight() {
    Gates.SetValue(RotateRight16(Gates.Value()));
    Accents.SetValue(RotateRight16(Accents.Value()));
    Ties.SetValue(RotateRight16(Ties.Value()));
    std::array<std::int8_t, 16> notes{};
    // Adding StepCount keeps the index positive: step 0 takes step 15's note.
    for (int s = 0; s < StepCount; ++s) notes[static_cast<std::size_t>(s)] = static_cast<std::int8_t>(Note((s + StepCount - 1) % StepCount));
    std::array<std::int8_t, 8> first, second;
    std::copy(notes.begin(), notes.begin() + 8, first.begin());
    std::copy(notes.begin() + 8, notes.end(), second.begin());
    Notes_0.SetValues(first);
    Notes_1.SetValues(second);
}

void QWBassline::Process() {
    // The exchange consumes a request exactly once; a negative increment marks the gate as not
    // sounding, and a zero counter keeps it from moving.
    if (gateResetPending_.exchange(false, std::memory_order_acq_rel)) {
        heldCount_ = 0;
        gateCounter_ = 0;
        gateLevel_ = 0.0;
        gateIncrement_ = -1.0;
    }
    // Only the target changes here; RenderRun slides the volume toward it sample by sample.
    if (Volume.TakeChanged()) volumeTarget_ = static_cast<float>(Unit(Volume.Value()));
    if (LFORate.TakeChanged()) {
        const double r = LFORate.Value();
        // The LFO ticks once per block at 10 r^2 + 0.02 Hz: LFORate 0.5 gives 2.52 Hz, 0 gives one
        // cycle in 50 s.
        lfo_.SetIncrement(TableSize / ((SampleRate / BlockLength) / (10.0 * r * r + 0.02)));
    }
    const double envMod = Unit(EnvMod.Value());
    const double cutoffFreq = Unit(CutoffFreq.Value());
    const double v = lfo_.Tick();
    // The LFO only fills the room envEnvMod leaves: with LFODepth 0 the modulation is envMod
    // alone.
    const double m = static_cast<float>(envMod + v * (1.0 - envMod) * Unit(LFODepth.Value()));
    // Cutoff 0 and modulation 0 give a base of 195 Hz, cutoff 1 gives about 775 Hz; with cutoff 0
    // and modulation 1 the base is 150 Hz and the peak 150 + 19.8 x 150 = 3120 Hz.
    cutoffBase_ = 195.0 * std::exp(1.38 * cutoffFreq) / (0.3 * m + 1.0);
    cutoffPeak_ = cutoffBase_ + (0.8 + 19.0 * m) * (1.0 - 0.5 * cutoffFreq) * cutoffBase_;
    if (Resonance.TakeChanged()) {
        const double r = 3.0 * Unit(Resonance.Value());
        // q is the filter's damping: Resonance 0 gives 1, Resonance 1 gives 1/109, about 0.0092, a
        // sharp resonance.
        filterQ_ = 1.0 / (12.0 * r * r + 1.0);
    }
    if (Decay.TakeChanged()) {
        // d runs from -10 to -2.5, so the end level e^(-d^2) rises with Decay: Decay 1 gives about
        // 0.0019, a slower fall than Decay 0.
        const double d = 7.5 * Unit(Decay.Value()) - 10.0;
        filterEnvelope_.endLevel = static_cast<float>(std::exp(-d * d));
        filterEnvelope_.multiplier = static_cast<float>(std::pow(static_cast<double>(filterEnvelope_.endLevel), 1.0 / filterEnvelope_.steps));
    }
    // Waveform 0 selects the saw; any other value selects the square.
    if (Waveform.TakeChanged()) oscTable_ = Waveform.Value() == 0 ? &sawTable_ : &squareTable_;

    // The pattern and settings, once per block.
    const double volume = Unit(Volume.Value());
    // Settings and pattern are read once here and hold for the whole block, however many ticks or
    // events fall in it.
    const double overdrive = Unit(Overdrive.Value());
    const double accent = Unit(Accent.Value());
    const std::uint32_t gates = static_cast<std::uint32_t>(Gates.Value());
    const std::uint32_t accents = static_cast<std::uint32_t>(Accents.Value());
    const std::uint32_t ties = static_cast<std::uint32_t>(Ties.Value());
    std::array<std::int8_t, 16> notes;
    const std::array<std::int8_t, 8> first = Notes_0.Values(), second = Notes_1.Values();
    std::copy(first.begin(), first.end(), notes.begin());
    std::copy(second.begin(), second.end(), notes.begin() + 8);

    const SGDynSigContext* context = Context();
    const bool midiMode = MidiMode.Value();
    if (MidiMode.TakeChanged()) {
        // Whatever played before (a step, a held key) ends when the mode changes.
        ReleaseAllMidiNotes();
        PublishHeldNotes();
        if (gateIncrement_ > 0.0) ReleaseGate();
    }
    unsigned rendered = 0;
    if (midiMode) {
        // Each message at its own sample; the envelopes step once per block and
        // once more after each note start, so that many events cannot speed them up.
        const int channel = MidiChannel.Value();
        // advance marks that the next segment must step the envelopes: once for the block and once
        // after each note start.
        bool advance = true;
        if (context != nullptr) {
            for (const SGBlockMidiEvent& event : context->BlockMidi()) {
                if (!event.message.OnChannel(channel)) continue;
                // An event before the rendered position or past the block end is clamped, so it
                // acts at the current sample or the block's end.
                const unsigned at = static_cast<unsigned>(std::clamp(event.sample, static_cast<int>(rendered), static_cast<int>(BlockLength)));
                // A zero-length segment still runs when a step is owed, so two notes on one sample
                // each get their own envelope step.
                if (at > rendered || advance) {
                    RenderSegment(rendered, at, volume, overdrive, advance);
                    advance = false;
                }
                rendered = at;
                if (PlayMidi(event.message, accent)) advance = true;
            }
        }
        // Renders to the block's end, stepping the envelopes here only if no earlier segment did.
        RenderSegment(rendered, BlockLength, volume, overdrive, advance);
        PublishHeldNotes();
        return;
    }
    // Ticks are walked even while the clock is stopped; with running false every step is inactive,
    // so a sounding note is released at its next step start.
    const bool running = context != nullptr && context->ClockRunning();
    if (context != nullptr) {
        for (QWBlockTicks tick(context->ClockPosition(), context->SamplesPerTick()); tick.InBlock(); tick.Next()) {
            const unsigned at = static_cast<unsigned>(tick.Sample());
            RenderSegment(rendered, at, volume, overdrive);
            rendered = at;

            const int inBar = QWPositiveMod(tick.Tick(), TicksPerBar);
            const int step = inBar / StepTicks;
            const int sub = inBar % StepTicks;
            // Mute is taken up only on a tick of the bar's first step, so muting switches at a bar
            // boundary.
            if (step == 0 && Mute.TakeChanged()) muteLatch_ = Mute.Value();
            // Notes outside 1..127 (negative ones can only come from an edited
            // document) are no notes: they would lie outside the frequency table.
            const int note = notes[static_cast<std::size_t>(step)];
            const bool hasNote = note > 0;
            const bool active = !muteLatch_ && ((gates >> step) & 1u) != 0 && running;
            const bool sounding = gateIncrement_ > 0.0;
            if (sub == 0 && hasNote && active) {
                targetPitch_ = FrequencyTable()[static_cast<std::size_t>(note)];
                // A note already sounding is slid into: only the pitch target moves.
                if (!sounding) StartNote(targetPitch_, ((accents >> step) & 1u) != 0 ? accent : 0.0);
            } else if (((sub == 3 && ((ties >> step) & 1u) == 0) || (sub == 0 && !active)) && sounding) {
                // An untied step closes its gate on its sub-tick 3; a tied step keeps it open so
                // the next note slides in.
                ReleaseGate();
            }
        }
    }
    RenderSegment(rendered, BlockLength, volume, overdrive);
}

// The oscillator restarts at phase 0 and both envelopes at level 1, so every new note starts the
// same way.
void QWBassline::StartNote(double pitch, double accent) {
    targetPitch_ = currentPitch_ = pitch;  // no glide into a new note
    amplitudeEnvelope_.level = 1.0f;
    amplitudeEnvelope_.counter = 0;
    filterEnvelope_.level = 1.0f;
    filterEnvelope_.counter = 0;
    gateCounter_ = GateAttack;
    gateIncrement_ = 1.0 / GateAttack;
    gateLevel_ = 0.0;
    oscPhase_ = 0.0;
    accentAmount_ = accent;
}

// The release always starts from level 1, whatever the gate had reached.
void QWBassline::ReleaseGate() {
    gateCounter_ = GateRelease;
    gateIncrement_ = -1.0 / GateRelease;
    gateLevel_ = 1.0;
}

// Returns true only when a new note starts, which Process uses to step the envelopes; a legato key
// only moves the pitch target.
bool QWBassline::PlayMidi(const SGMidiMessage& message, double accent) {
    if (message.IsNoteOn()) {
        const std::uint8_t note = message.data1;
        // A key struck again moves to the top; a full stack forgets its oldest key.
        int kept = 0;
        for (int i = 0; i < heldCount_; ++i)
            if (held_[static_cast<std::size_t>(i)] != note) held_[static_cast<std::size_t>(kept++)] = held_[static_cast<std::size_t>(i)];
        heldCount_ = kept;
        if (heldCount_ == MaxHeldNotes) {
            std::copy(held_.begin() + 1, held_.end(), held_.begin());
            --heldCount_;
        }
        const bool legato = heldCount_ > 0 && gateIncrement_ > 0.0;
        held_[static_cast<std::size_t>(heldCount_++)] = note;
        const double pitch = FrequencyTable()[note];
        if (legato) {
            targetPitch_ = pitch;
            return false;
        }
        StartNote(pitch, message.data2 >= AccentVelocity ? accent : 0.0);
        return true;
    }
    if (message.IsNoteOff()) {
        const std::uint8_t note = message.data1;
        // Only releasing the top key, the one playing, changes the sound; a lower held key is just
        // removed from the stack.
        const bool wasSounding = heldCount_ > 0 && held_[static_cast<std::size_t>(heldCount_ - 1)] == note;
        int kept = 0;
        for (int i = 0; i < heldCount_; ++i)
            if (held_[static_cast<std::size_t>(i)] != note) held_[static_cast<std::size_t>(kept++)] = held_[static_cast<std::size_t>(i)];
        heldCount_ = kept;
        if (!wasSounding) return false;
        if (heldCount_ > 0)
            targetPitch_ = FrequencyTable()[held_[static_cast<std::size_t>(heldCount_ - 1)]];  // back to the key still held
        else if (gateIncrement_ > 0.0)
            ReleaseGate();
        return false;
    }
    // All-notes-off and all-sound-off clear the whole stack and release a sounding gate.
    if (message.IsControlChange() && (message.data1 == MidiAllNotesOff || message.data1 == MidiAllSoundOff)) {
        ReleaseAllMidiNotes();
        if (gateIncrement_ > 0.0) ReleaseGate();
    }
    return false;
}

void QWBassline::ReleaseAllMidiNotes() { heldCount_ = 0; }

void QWBassline::PublishHeldNotes() {
    std::uint64_t mask[2] = {0, 0};
    for (int i = 0; i < heldCount_; ++i) {
        const std::uint8_t n = held_[static_cast<std::size_t>(i)];
        // Notes 0..63 go to word 0, 64..127 to word 1: note 70 sets bit 6 of word 1.
        mask[n >> 6] |= std::uint64_t{1} << (n & 63);
    }
    heldMask_[0].store(mask[0], std::memory_order_relaxed);
    heldMask_[1].store(mask[1], std::memory_order_relaxed);
}

bool QWBassline::NoteHeld(int note) const {
    if (note < 0 || note > 127) return false;
    // Each query reads a single word, so no reader needs both words at once.
    return ((heldMask_[note >> 6].load(std::memory_order_relaxed) >> (note & 63)) & 1u) != 0;
}

void QWBassline::RenderSegment(unsigned from, unsigned to, double volume, double overdrive, bool advance) {
    if (advance) {
        // Peak and base follow this block's cutoff values, so knob and LFO moves reach a note
        // already sounding.
        filterEnvelope_.peak = static_cast<float>(cutoffPeak_);
        filterEnvelope_.base = static_cast<float>(cutoffBase_);
        filterEnvelope_.scale = (filterEnvelope_.base - filterEnvelope_.peak) / (1.0f - filterEnvelope_.endLevel);
        segmentCutoff_ = filterEnvelope_.Step();
        segmentAmplitude_ = amplitudeEnvelope_.Step();
    }
    // Accent raises the cutoff by up to 20 % and the gain from 0.7 to 0.86 times the envelope and
    // volume.
    const double fc = (0.2 * accentAmount_ + 1.0) * segmentCutoff_;
    filterF_ = 2.0 * std::sin(std::numbers::pi * fc / SampleRate);
    const double gain = (0.16 * accentAmount_ + 0.7) * segmentAmplitude_ * volume;
    const float drive = static_cast<float>(1.0 + overdrive);
    oscIncrement_ = TableSize / (SampleRate / currentPitch_);

    if (to > from) {
        const bool input = InletConnected(0);
        // The gate moves only while its counter runs: render that part apart,
        // so the per-sample loops carry no test for it.
        const unsigned moving = std::min<unsigned>(static_cast<unsigned>(gateCounter_), to - from);
        // Only the first min(counter, length) samples move the gate: with 30 samples of attack
        // left in a 100-sample segment, 30 run with the gate moving and 70 without.
        if (moving > 0) {
            if (input)
                RenderRun<true, true>(from, from + moving, gain, drive);
            else
                RenderRun<false, true>(from, from + moving, gain, drive);
            gateCounter_ -= static_cast<int>(moving);
        }
        if (from + moving < to) {
            if (input)
                RenderRun<true, false>(from + moving, to, gain, drive);
            else
                RenderRun<false, false>(from + moving, to, gain, drive);
        }
    }
    // Each step moves the pitch by 1 - glide_ of its distance to the target.
    if (advance) currentPitch_ = targetPitch_ * (1.0 - glide_) + currentPitch_ * glide_;
}

template <bool Input, bool GateMoves>
void QWBassline::RenderRun(unsigned from, unsigned to, double gain, float drive) {
    const float* in = InletSignal(0).Data();
    float* out = out_.Data();
    const float* table = oscTable_->Values();
    const double tableSize = oscTable_->Count();
    // State is copied into locals for the loop and written back at the end, so the next run
    // continues from here.
    double phase = oscPhase_;
    const double increment = oscIncrement_;
    const double f = filterF_, q = filterQ_;
    double low = low_, band = band_;
    double gate = gateLevel_;
    const double gateIncrement = gateIncrement_;
    const double d = drive;
    const double s = 1.0 / d;
    float volume = volumeState_;
    const float volumeCoeff = volumeCoeff_, volumeRest = volumeCoeffRest_, volumeTarget = volumeTarget_;
    SGDither dither = dither_;
    for (unsigned i = from; i < to; ++i) {
        float x;
        if constexpr (Input) {
            x = static_cast<float>(dither.Next() + in[i]);
        } else {
            const float o = _SGInterpLookup(table, static_cast<float>(phase));
            phase += increment;
            phase = phase > tableSize ? phase - tableSize : phase;  // the increment is below one table length
            x = static_cast<float>(o + dither.Next());
        }
        // State-variable filter; the states are held within +-1 so that a
        // resonating filter cannot run away, the output takes the unheld value.
        const double lowNext = f * band + low;
        const double high = x - lowNext - q * band;
        const double bandNext = f * high + band;
        low = std::clamp(lowNext, -1.0, 1.0);
        band = std::clamp(bandNext, -1.0, 1.0);
        if constexpr (GateMoves) gate += gateIncrement;
        double y = gate * lowNext;
        // Overdrive: |D y| up to 1 passes, from 1 to 2 it bends smoothly up to 2
        // and stays there (the cubic would turn upward again above 2).
        double v = d * y;
        const double sign = v < 0.0 ? -s : s;
        v = std::fabs(v);
        const double w = 2.0 - std::min(v, 2.0);
        v = v > 1.0 ? 2.0 - w * w * w : v;
        y = sign * v;
        volume = volumeCoeff * volume + volumeRest * volumeTarget;
        out[i] = static_cast<float>(volume * gain * y);
    }
    oscPhase_ = phase;
    low_ = low;
    band_ = band;
    gateLevel_ = gate;
    volumeState_ = volume;
    dither_ = dither;
}
