/*
 * Sequences five sample voices from the tempo clock and from MIDI notes, and renders them
 * additively into one outlet. The user-interface thread loads files in LoadSamples and passes each
 * through a buffer handoff; Process takes any new sample at the start of its next block and then
 * walks the block's clock ticks and MIDI events in sample order. Before each tick or event, Render
 * mixes every sounding player up to that sample, and then Strike restarts a voice from frame 0.
 * The load state, frame count and silence flag are atomics because they are read or set across the
 * two threads.
 */
#include "contraptions/Drums.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "contraptions/BlockTicks.h"
#include "framework/soundfilepaths.h"

namespace {
// Volumes are 0..1; a document may hold anything.
double Unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

// No inlets and one outlet; PropertiesChanged here loads whatever File_n values are set as changed
// and asks the first block to silence every voice.
QWDrums::QWDrums(SGDynSigContext* context) : SGSignalProcessor(context, 0, 1) {
    SetOutletSignal(0, out_);
    PropertiesChanged();
}

// The Info is static, so it is filled by the first instance only and shared by every later one;
// each array element is registered under its name with the voice index appended.
void QWDrums::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, Volume, "Volume");
        info.Register(this, Mute, "Mute");
        info.Register(this, Gate0And1, "Gate0And1");
        for (int n = 0; n < VoiceCount; ++n) info.Register(this, File[static_cast<std::size_t>(n)], "File_" + std::to_string(n));
        for (int n = 0; n < VoiceCount; ++n)
            info.Register(this, VoiceVolume[static_cast<std::size_t>(n)], "Volume_" + std::to_string(n));
        for (int n = 0; n < VoiceCount; ++n) info.Register(this, Gates[static_cast<std::size_t>(n)], "Gates_" + std::to_string(n));
        for (int n = 0; n < VoiceCount; ++n) info.Register(this, Mutes[static_cast<std::size_t>(n)], "Mutes_" + std::to_string(n));
        info.Register(this, MidiTrigger, "MidiTrigger");
        info.Register(this, MidiChannel, "MidiChannel");
        info.Register(this, MidiNote, "MidiNote");
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWDrums::PropertiesChanged() {
    LoadSamples();
    silencePending_.store(true, std::memory_order_release);
}

void QWDrums::LoadSamples() {
    for (std::size_t n = 0; n < VoiceCount; ++n) {
        // Reclaim runs for every voice, including those whose file is unchanged and are skipped
        // below.
        samples_[n].Reclaim();
        if (!File[n].TakeChanged()) continue;
        const std::string stored = File[n].String();
        QWSampleLoadState state = lsEmpty;
        std::string error;
        std::unique_ptr<Sample> sample;
        // An empty name leaves the state lsEmpty and hands over a null sample, so the voice goes
        // silent.
        if (!stored.empty()) {
            const TSoundFilePaths& paths = SoundFilePaths();
            if (!paths.SoundFileExists(stored)) {
                state = lsNotFound;
                error = "the file is not found";
            } else {
                // A file that cannot be played leaves the voice silent rather
                // than playing on whatever the table held before.
                sample = std::make_unique<Sample>(TableLength);
                SGSoundFileInfo info;
                const int frames = sample->table.LoadSoundFile(paths.ResolvePath(stored), &info);
                if (frames > 0) {
                    sample->frames = frames;
                    state = lsLoaded;
                } else {
                    sample.reset();
                    state = lsUnreadable;
                    error = info.error;
                }
            }
        }
        // The frame count and error are written before the release store of the state, so a reader
        // that acquires the state sees them.
        loadedFrames_[n].store(sample ? sample->frames : 0, std::memory_order_relaxed);
        loadError_[n] = error;
        loadState_[n].store(state, std::memory_order_release);
        // Offer runs on every path, null included, so a failed load replaces the previous sample.
        samples_[n].Offer(std::move(sample));
    }
}

// Out-of-range voices read as lsEmpty, 0 frames and no error instead of indexing past the arrays.
QWSampleLoadState QWDrums::SampleState(int voice) const {
    if (voice < 0 || voice >= VoiceCount) return lsEmpty;
    return static_cast<QWSampleLoadState>(loadState_[static_cast<std::size_t>(voice)].load(std::memory_order_acquire));
}

std::string QWDrums::SampleError(int voice) const {
    if (voice < 0 || voice >= VoiceCount) return {};
    return loadError_[static_cast<std::size_t>(voice)];
}

int QWDrums::SampleFrames(int voice) const {
    if (voice < 0 || voice >= VoiceCount) return 0;
    return loadedFrames_[static_cast<std::size_t>(voice)].load(std::memory_order_relaxed);
}

void QWDrums::ToggleStep(int voice, int step) {
    if (voice < 0 || voice >= VoiceCount || step < 0 || step >= StepCount) return;
    SGIntProperty& gates = Gates[static_cast<std::size_t>(voice)];
    // The XOR goes through uint32 so that step 31, the sign bit, toggles like any other step.
    gates.SetValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(gates.Value()) ^ (1u << step)));
}

// Rotating the mask right moves bit s to s-1, so step 2 (0b100) becomes step 1 (0b10), and step 0
// wraps round to step 31.
void QWDrums::ReframeLeft() {
    for (SGIntProperty& gates : Gates) {
        const std::uint32_t m = static_cast<std::uint32_t>(gates.Value());
        gates.SetValue(static_cast<std::int32_t>((m >> 1) | (m << 31)));
    }
}

// Rotating the mask left moves bit s to s+1, and step 31 wraps round to step 0.
void QWDrums::ReframeRight() {
    for (SGIntProperty& gates : Gates) {
        const std::uint32_t m = static_cast<std::uint32_t>(gates.Value());
        gates.SetValue(static_cast<std::int32_t>((m << 1) | (m >> 31)));
    }
}

void QWDrums::Process() {
    for (std::size_t n = 0; n < VoiceCount; ++n) {
        if (!samples_[n].TakeOffer()) continue;
        // A new sample: the voice is silent until its next trigger.
        const Sample* s = samples_[n].Current();
        players_[n].values = s ? s->table.Values() : nullptr;
        players_[n].end = s ? s->frames : 0;
        // Position equals end, so the new sample waits silent until the voice is struck.
        players_[n].position = players_[n].end;
    }
    if (silencePending_.exchange(false, std::memory_order_acq_rel))
        for (Player& p : players_) p.position = p.end;

    // The outlet is cleared on every block, because Render only adds to it.
    out_ = 0.0f;
    const SGDynSigContext* context = Context();
    const bool running = context != nullptr && context->ClockRunning();
    const bool midi = context != nullptr && MidiTrigger.Value();
    // A stopped clock silences the output at once; the voices resume where
    // they stood when it runs again. MIDI notes sound with the clock stopped too.
    if (!running && !midi) return;

    // Each voice's gain is its volume times the master volume times 0.75; for example, 1 × 0.5 ×
    // 0.75 gives 0.375.
    const double master = Unit(Volume.Value());
    float gains[VoiceCount];
    std::uint32_t gates[VoiceCount];
    for (std::size_t n = 0; n < VoiceCount; ++n) {
        gains[n] = static_cast<float>(Unit(VoiceVolume[n].Value()) * master * 0.75);
        gates[n] = static_cast<std::uint32_t>(Gates[n].Value());
    }
    const bool gate0And1 = Gate0And1.Value();
    bool voiceMutes[VoiceCount];
    for (std::size_t n = 0; n < VoiceCount; ++n) voiceMutes[n] = Mutes[n].Value();

    // The clock's ticks and the MIDI notes, merged in sample order: the samples
    // before each are rendered before it strikes, so a voice starts exactly on
    // its sample whatever the block bounds.
    std::span<const SGBlockMidiEvent> events;
    if (midi) events = context->BlockMidi();
    const int channel = MidiChannel.Value();
    const int firstNote = MidiNote.Value();
    std::size_t nextEvent = 0;
    auto playEventsBefore = [&](int sample, unsigned& rendered) {
        // Only events strictly before the given sample are played, so a note falling on a tick's
        // sample strikes after that tick's sequencer strikes.
        for (; nextEvent < events.size() && events[nextEvent].sample < sample; ++nextEvent) {
            const SGMidiMessage& m = events[nextEvent].message;
            if (!m.IsNoteOn() || !m.OnChannel(channel)) continue;
            // With MidiNote 36, note 38 strikes voice 2, while notes outside 36..40 are ignored.
            const int voice = m.data1 - firstNote;
            if (voice < 0 || voice >= VoiceCount) continue;
            // The clamp keeps rendering moving forward and inside the block, even for events whose
            // sample is out of order or out of range.
            const unsigned at = static_cast<unsigned>(std::clamp(events[nextEvent].sample, static_cast<int>(rendered), static_cast<int>(BlockLength)));
            Render(rendered, at, gains);
            rendered = at;
            Strike(static_cast<std::size_t>(voice), gate0And1, static_cast<float>(m.data2) / 127.0f);
        }
    };

    unsigned rendered = 0;
    if (running) {
        for (QWBlockTicks tick(context->ClockPosition(), context->SamplesPerTick()); tick.InBlock(); tick.Next()) {
            const unsigned at = static_cast<unsigned>(tick.Sample());
            playEventsBefore(static_cast<int>(at), rendered);
            Render(rendered, at, gains);
            rendered = at;

            // A pattern is 32 × 6 = 192 ticks; tick 200 gives inPattern 8, which is step 1 at sub
            // 2 and triggers nothing.
            const int inPattern = QWPositiveMod(tick.Tick(), StepCount * StepTicks);
            const int step = inPattern / StepTicks;
            const int sub = inPattern % StepTicks;
            // Steps 0 and 16 begin each bar, so a change to Mute or Mutes_n only takes effect from
            // a bar start.
            if (step == 0 || step == StepCount / 2) {
                if (Mute.TakeChanged()) muteLatch_ = Mute.Value();
                for (std::size_t n = 0; n < VoiceCount; ++n) voiceMuteLatch_[n] = voiceMutes[n];
            }
            // The continue comes after rendering up to the tick, so a muted pattern still lets the
            // voices already sounding ring on.
            if (muteLatch_ || sub != 0) continue;
            auto triggered = [&](std::size_t n) { return ((gates[n] >> step) & 1u) != 0 && !voiceMuteLatch_[n]; };
            // Voice 1 before voice 0: when both fall on one step with Gate0And1,
            // voice 0 sounds and voice 1 is cut.
            if (triggered(1)) Strike(1, gate0And1, 1.0f);
            if (triggered(0)) Strike(0, gate0And1, 1.0f);
            for (std::size_t n = 2; n < VoiceCount; ++n)
                if (triggered(n)) Strike(n, false, 1.0f);
        }
    }
    // This plays the remaining MIDI events, including every event of the block when the clock is
    // stopped, and then renders to the block's end.
    playEventsBefore(static_cast<int>(BlockLength), rendered);
    Render(rendered, BlockLength, gains);
}

void QWDrums::Strike(std::size_t voice, bool gate0And1, float velocity) {
    players_[voice].position = 0;
    players_[voice].velocity = velocity;
    // When Gate0And1 is on, either of voices 0 and 1 cuts the other by moving that player to its
    // end.
    if (gate0And1 && voice < 2) {
        Player& other = players_[1 - voice];
        other.position = other.end;
    }
}

void QWDrums::Render(unsigned from, unsigned to, const float* gains) {
    float* out = out_.Data();
    for (std::size_t n = 0; n < VoiceCount; ++n) {
        Player& p = players_[n];
        if (p.position >= p.end) continue;
        // The count is capped by what is left of the sample, so a player that ends within the span
        // stops, and a span of zero renders nothing.
        const int count = std::min(static_cast<int>(to - from), p.end - p.position);
        const float* values = p.values + p.position;
        const float gain = gains[n] * p.velocity;
        for (int i = 0; i < count; ++i) out[from + static_cast<unsigned>(i)] += values[i] * gain;
        p.position += count;
    }
}
