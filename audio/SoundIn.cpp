#include "audio/SoundIn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "audio/AudioEngine.h"
#include "audio/pcm16.h"
#include "framework/usermessages.h"

namespace {
// File frames read for the converter at a time: large enough to keep calls few,
// small enough for a buffer set aside when the file opens.
constexpr long ConvertChunk = 1024;

// demand_, stopped_ and supply_ hold a generation in their high 32 bits, a flag
// in bit 31 (demand_: the generation plays; supply_: the file ends in its last
// half ready) and a count of halves below it.
constexpr std::uint64_t FlagBit = std::uint64_t{1} << 31;
constexpr std::uint64_t CountMask = FlagBit - 1;
std::uint64_t Pack(std::uint32_t generation, bool flag, std::uint32_t count) {
    return std::uint64_t{generation} << 32 | (flag ? FlagBit : 0) | (count & CountMask);
}
std::uint32_t GenerationOf(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }
bool FlagOf(std::uint64_t v) { return (v & FlagBit) != 0; }
std::uint32_t CountOf(std::uint64_t v) { return static_cast<std::uint32_t>(v & CountMask); }

// cue_: the generation it is read for, a version that tells two cues for the same
// generation apart (a new file while stopped), and its state in the low two bits.
enum TCueState : std::uint64_t { csNone = 0, csReady = 1, csTaken = 2 };
std::uint64_t CueValue(std::uint32_t generation, std::uint32_t version, TCueState state) {
    return std::uint64_t{generation} << 32 | std::uint64_t{version & 0x3fffffffu} << 2 | state;
}
TCueState CueStateOf(std::uint64_t cue) { return static_cast<TCueState>(cue & 3u); }
std::uint64_t WithCueState(std::uint64_t cue, TCueState state) { return (cue & ~std::uint64_t{3}) | state; }

// fileState_: the newest file's serial in the high 32 bits, the channels it plays
// with below (0: it cannot play).
std::uint64_t FileStateValue(std::uint32_t serial, int channels) {
    return std::uint64_t{serial} << 32 | static_cast<std::uint32_t>(channels);
}
std::uint32_t SerialOf(std::uint64_t file) { return static_cast<std::uint32_t>(file >> 32); }
int ChannelsOf(std::uint64_t file) { return static_cast<int>(file & 0xffffffffu); }

int SamplesPerHalf(int channels) { return (QWSoundIn::HalfSamples / channels) * channels; }
}  // namespace

QWSoundIn::QWSoundIn(SGDynSigContext* context, TLevelMeters* meters)
    : SGSignalProcessor(context, 0, 2),
      meters_(meters),
      halves_(new float[2 * HalfSamples]()),
      streamer_([this] { Stream(); }) {
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
}

// The streamer stops first; the file closes with the members.
QWSoundIn::~QWSoundIn() { streamer_.Stop(); }

void QWSoundIn::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, UseADC, "UseADC");
        info.Register(this, InputFile, "InputFile");
        info.Register(this, FileIsGood, "FileIsGood", {}, SGPropertyList::Info::puLiveState);
        info.Register(this, Active, "Active", {}, SGPropertyList::Info::puLiveState);
        info.Register(this, Loop, "Loop");
        info.Register(this, LoopDelay, "LoopDelay");
        info.Register(this, AutoRewind, "AutoRewind");
        info.Register(this, Location, "Location", {}, SGPropertyList::Info::puLiveState);
        info.Register(this, Duration, "Duration", {}, SGPropertyList::Info::puLiveState);
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWSoundIn::SetQuietly(SGBoolProperty& property, bool value) {
    const SGBoolProperty v(value);
    property.CopyValue(v);
}

// Location is written without the changed mark: only the user's moves seek.
void QWSoundIn::StoreLocation(double ms) {
    const SGDoubleProperty v(ms);
    Location.CopyValue(v);
}

int QWSoundIn::FileChannels() {
    std::lock_guard<std::mutex> lock(lock_);
    return facts_.valid ? facts_.channels : 0;
}

int QWSoundIn::FileSampleRate() {
    std::lock_guard<std::mutex> lock(lock_);
    return facts_.valid ? facts_.sampleRate : 0;
}

std::string QWSoundIn::FileFormat() {
    std::lock_guard<std::mutex> lock(lock_);
    return facts_.valid ? facts_.format : std::string();
}

std::string QWSoundIn::FileError() {
    std::lock_guard<std::mutex> lock(lock_);
    return fileError_;
}

void QWSoundIn::PropertiesChanged() {
    const std::string path = InputFile.String();
    InputFile.ClearChanged();
    // The file is opened here, on the user-interface thread; the streamer takes
    // it over, and nothing of it is made on the audio thread.
    auto session = std::make_unique<FileSession>();
    FileFacts& facts = session->facts;
    std::string error;
    if (!path.empty()) {
        auto reader = std::make_unique<SGSoundFileReader>();
        if (reader->Open(path)) {
            const SGSoundFileInfo& info = reader->Info();
            facts.sampleRate = static_cast<int>(info.sampleRate);
            facts.channels = info.channels;
            facts.outChannels = info.channels >= 2 ? 2 : 1;
            facts.frames = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(SGEngineFrames(info.frames, info.sampleRate), 0, UINT32_MAX));
            facts.durationMs = static_cast<double>(info.frames) * 1000.0 / info.sampleRate;
            facts.format = info.format;
            facts.valid = true;
            if (info.sampleRate != SampleRate) {
                session->resampler =
                    std::make_unique<SGResampler>(info.sampleRate, SampleRate, facts.outChannels, rqRealTime);
                session->convertIn = std::make_unique<float[]>(static_cast<std::size_t>(ConvertChunk) * 2);
                if (!session->resampler->Valid()) {
                    facts = FileFacts{};
                    error = "its rate cannot be converted";
                }
            }
        } else {
            error = reader->Info().error;
        }
        if (facts.valid) session->reader = std::move(reader);
    }
    std::unique_ptr<FileSession> untaken;  // a file opened before and never read: closed outside the lock
    {
        std::lock_guard<std::mutex> lock(lock_);
        session->serial = ++fileSerial_;
        facts_ = facts;
        fileError_ = error;
        const bool good = facts.valid;
        const int channels = good ? facts.outChannels : 0;
        untaken = std::move(newFile_);
        newFile_ = std::move(session);
        SetQuietly(Active, false);
        if (good) {
            const SGDoubleProperty duration(facts_.durationMs);
            Duration.CopyValue(duration);
            StoreLocation(0.0);
            // A seek asked for before this file was opened does not apply to it.
            Location.ClearChanged();
        }
        SetQuietly(FileIsGood, good);
        // The audio thread stops playing the old file when it sees the new serial.
        fileState_.store(FileStateValue(fileSerial_, channels), std::memory_order_release);
    }
    streamer_.Wake();
}

// ---------------------------------------------------------------------------
// The streaming thread

void QWSoundIn::Stream() {
    while (StreamStep()) {
    }
}

// One piece of work, in the order that keeps the halves safe; false when there
// is nothing to do until the next wake.
bool QWSoundIn::StreamStep() {
    if (TakeNewFile()) return true;
    if (cueReady_ && cue_.load(std::memory_order_acquire) == WithCueState(cueValue_, csTaken)) {
        ServeCue(true);
        return true;
    }
    const std::uint64_t demand = demand_.load(std::memory_order_acquire);
    const std::uint32_t generation = GenerationOf(demand);
    if (generation != servedGeneration_) {
        // Older than the cue the audio thread took: the demand that says so is on its way.
        if (static_cast<std::int32_t>(generation - servedGeneration_) < 0) return false;
        // Halves asked for before the generation stopped are read first: where
        // they leave the file is where a start without rewind goes on.
        const std::uint64_t stopped = stopped_.load(std::memory_order_acquire);
        if (GenerationOf(stopped) == servedGeneration_ && FillServed(CountOf(stopped))) return true;
        // A cue this start did not take is withdrawn; taken after all, it is
        // served on the next step.
        if (!TakeCueBack()) return true;
        BeginGeneration(generation);
        return true;
    }
    if (FillServed(CountOf(demand))) return true;
    if (!FlagOf(demand)) return PrepareCue();
    return false;
}

bool QWSoundIn::TakeNewFile() {
    std::unique_ptr<FileSession> old;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!newFile_) return false;
        old = std::move(file_);
        file_ = std::move(newFile_);
    }
    old.reset();
    serial_ = file_->serial;
    // The halves may still be playing the old file: the generation playing gets
    // nothing more, and the next is read from the new file once it has stopped.
    if (!TakeCueBack()) ServeCue(false);
    servable_ = false;
    cued_ = false;
    position_ = 0;
    pendingSilence_ = 0;
    convertOffset_ = convertAvailable_ = 0;
    convertEnded_ = false;
    convertPosition_ = 0;
    if (file_->facts.valid) samplesPerHalf_ = SamplesPerHalf(file_->facts.outChannels);
    return true;
}

bool QWSoundIn::FillServed(std::uint32_t wanted) {
    if (!servable_ || ended_ || filled_ >= wanted) return false;
    ended_ = Refill(static_cast<int>(filled_ & 1), LoopSettings{Loop.Value(), LoopDelay.Value()}, false);
    ++filled_;
    PublishSupply(servedGeneration_, ended_, filled_);
    return true;
}

void QWSoundIn::PublishSupply(std::uint32_t generation, bool ended, std::uint32_t count) {
    supply_.store(Pack(generation, ended, count), std::memory_order_release);
}

// A start the cue did not serve: from where the last generation left the file,
// or its beginning with AutoRewind.
void QWSoundIn::BeginGeneration(std::uint32_t generation) {
    if (cued_) position_ = resumePosition_;
    cued_ = false;
    servedGeneration_ = generation;
    filled_ = 0;
    ended_ = false;
    servable_ = file_ && file_->facts.valid && demandSerial_.load(std::memory_order_relaxed) == serial_;
    if (!servable_) return;
    pendingSilence_ = 0;
    if (AutoRewind.Value()) {
        position_ = 0;
        ShowLocation(0.0);
    }
}

// The audio thread started with the cue: its halves are the generation's first.
void QWSoundIn::ServeCue(bool servable) {
    servedGeneration_ = GenerationOf(cueValue_);
    servable_ = servable;
    filled_ = cueFilled_;
    ended_ = cueEnded_;
    cued_ = false;
    cueReady_ = false;
}

// False when the audio thread has taken the cue meanwhile.
bool QWSoundIn::TakeCueBack() {
    if (!cueReady_) return true;
    std::uint64_t expected = cueValue_;
    if (!cue_.compare_exchange_strong(expected, WithCueState(cueValue_, csNone), std::memory_order_acq_rel,
                                      std::memory_order_acquire))
        return false;
    cueReady_ = false;
    return true;
}

// While nothing plays: the halves the next start begins with, one per step.
bool QWSoundIn::PrepareCue() {
    if (cueReady_ || !file_ || !file_->facts.valid) return false;
    const std::uint32_t generation = servedGeneration_ + 1;
    if (!cued_) {
        // A start that seeks reads its own halves.
        if (Location.Changed()) return false;
        resumePosition_ = position_;
        cueSettings_ = LoopSettings{Loop.Value(), LoopDelay.Value()};
        cueRewound_ = AutoRewind.Value();
        if (cueRewound_) position_ = 0;
        pendingSilence_ = 0;
        reachedEnd_ = false;
        cueFilled_ = 0;
        cueEnded_ = false;
        cued_ = true;
    }
    cueEnded_ = Refill(static_cast<int>(cueFilled_ & 1), cueSettings_, true);
    ++cueFilled_;
    PublishSupply(generation, cueEnded_, cueFilled_);
    if (cueEnded_ || cueFilled_ == 2) {
        cueSerial_.store(serial_, std::memory_order_relaxed);
        cueRewind_.store(cueRewound_, std::memory_order_relaxed);
        cueReachedEnd_.store(reachedEnd_, std::memory_order_relaxed);
        cueLoop_.store(cueSettings_.loop, std::memory_order_relaxed);
        cueDelay_.store(cueSettings_.delayMs, std::memory_order_relaxed);
        cueValue_ = CueValue(generation, ++cueVersion_, csReady);
        cueReady_ = true;
        cue_.store(cueValue_, std::memory_order_release);
    }
    return true;
}

// The streamer's locations give way to a file opened meanwhile, which shows 0.
void QWSoundIn::ShowLocation(double ms) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!newFile_) StoreLocation(ms);
}

long QWSoundIn::ReadConverted(float* target, long frames) {
    const int channels = file_->facts.outChannels;
    SGResampler& resampler = *file_->resampler;
    float* convertIn = file_->convertIn.get();
    if (convertPosition_ != position_) {
        // A seek, a rewind or a loop: the converter starts afresh at the file
        // frame where that engine frame lies.
        resampler.Reset();
        file_->reader->Seek(
            static_cast<std::int64_t>(std::floor(position_ * static_cast<double>(file_->facts.sampleRate) / SampleRate)));
        convertOffset_ = convertAvailable_ = 0;
        convertEnded_ = false;
    }
    long done = 0;
    while (done < frames) {
        if (convertAvailable_ == 0 && !convertEnded_) {
            convertOffset_ = 0;
            convertAvailable_ = file_->reader->Read(convertIn, channels, ConvertChunk);
            convertEnded_ = convertAvailable_ == 0;
        }
        long used = 0, produced = 0;
        resampler.Process(convertIn + convertOffset_ * channels, convertAvailable_, used, target + done * channels,
                          frames - done, produced, convertEnded_);
        convertOffset_ += used;
        convertAvailable_ -= used;
        done += produced;
        if (used == 0 && produced == 0 && (convertEnded_ || convertAvailable_ > 0)) break;  // nothing more comes
    }
    convertPosition_ = position_ + static_cast<std::uint32_t>(frames);
    return done;
}

void QWSoundIn::ReadFrames(float* target, std::uint32_t frames) {
    const std::size_t channels = static_cast<std::size_t>(file_->facts.outChannels);
    long got = 0;
    if (file_->resampler) {
        got = ReadConverted(target, static_cast<long>(frames));
    } else if (file_->reader->Seek(position_)) {
        got = file_->reader->Read(target, file_->facts.outChannels, static_cast<long>(frames));
    }
    // A file cut short under us plays silence where its samples are missing.
    std::fill(target + static_cast<std::size_t>(std::max(got, 0L)) * channels, target + frames * channels, 0.0f);
    position_ += frames;
}

bool QWSoundIn::Refill(int k, const LoopSettings& settings, bool cue) {
    float* half = halves_.get() + k * HalfSamples;
    const FileFacts& facts = file_->facts;
    const int channels = facts.outChannels;
    if (!cue && Location.TakeChanged()) {
        const double frames = std::floor(Location.Value() * 0.001 * SampleRate);
        position_ = static_cast<std::uint32_t>(std::clamp(frames, 0.0, static_cast<double>(facts.frames)));
    }
    halfEnd_[k] = -1;
    int filled = 0;
    while (filled < samplesPerHalf_) {
        if (pendingSilence_ > 0) {
            const int n = static_cast<int>(std::min<std::int64_t>(pendingSilence_, samplesPerHalf_ - filled));
            std::fill(half + filled, half + filled + n, 0.0f);
            pendingSilence_ -= n;
            filled += n;
            continue;
        }
        const std::uint32_t left = facts.frames - std::min(position_, facts.frames);
        if (left == 0) {
            reachedEnd_ = true;
            if (!settings.loop) {
                // The file ends in this half: it plays out, then playback stops.
                halfEnd_[k] = filled;
                std::fill(half + filled, half + samplesPerHalf_, 0.0f);
                break;
            }
            position_ = 0;
            // Whole frames of silence, so left and right never swap.
            const double delayFrames = std::floor(std::max(settings.delayMs, 0.0) * 0.001 * SampleRate);
            pendingSilence_ = static_cast<std::int64_t>(std::min(delayFrames, 1e12)) * channels;
            if (facts.frames == 0 && pendingSilence_ == 0) {
                std::fill(half + filled, half + samplesPerHalf_, 0.0f);
                break;
            }
            continue;
        }
        const std::uint32_t n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>((samplesPerHalf_ - filled) / channels));
        ReadFrames(half + filled, n);
        filled += static_cast<int>(n) * channels;
    }
    // While the loop delay's silence plays, the position shows the end of the file.
    const double location = pendingSilence_ > 0 && position_ == 0 ? facts.durationMs : position_ * 1000.0 / SampleRate;
    if (cue)
        cueLocation_.store(location, std::memory_order_relaxed);
    else
        ShowLocation(location);
    return halfEnd_[k] >= 0;
}

// ---------------------------------------------------------------------------
// The audio thread

// Whether the cue was read as this start would read its halves.
bool QWSoundIn::CueFits(std::uint32_t serial) {
    if (cueSerial_.load(std::memory_order_relaxed) != serial || Location.Changed()) return false;
    if (cueRewind_.load(std::memory_order_relaxed) != AutoRewind.Value()) return false;
    if (!cueReachedEnd_.load(std::memory_order_relaxed)) return true;
    const bool loop = Loop.Value();
    return cueLoop_.load(std::memory_order_relaxed) == loop &&
           (!loop || cueDelay_.load(std::memory_order_relaxed) == LoopDelay.Value());
}

void QWSoundIn::StartPlaying(std::uint64_t file) {
    const std::uint32_t serial = SerialOf(file);
    std::uint32_t generation = playGeneration_ + 1;
    std::uint64_t cue = cue_.load(std::memory_order_acquire);
    const bool taken = GenerationOf(cue) == generation && CueStateOf(cue) == csReady && CueFits(serial) &&
                       cue_.compare_exchange_strong(cue, WithCueState(cue, csTaken), std::memory_order_acq_rel,
                                                    std::memory_order_acquire);
    if (taken)
        StoreLocation(cueLocation_.load(std::memory_order_relaxed));
    else
        ++generation;  // a number the cue never has: the streamer reads the start afresh
    playGeneration_ = generation;
    playSerial_ = serial;
    playChannels_ = ChannelsOf(file);
    played_ = 0;
    index_ = 0;
    starting_ = true;
    playing_ = true;
    demandSerial_.store(serial, std::memory_order_relaxed);
    demand_.store(Pack(generation, true, 2), std::memory_order_release);
    streamer_.Wake();
}

void QWSoundIn::StopPlaying() {
    stopped_.store(Pack(playGeneration_, false, played_ + 2), std::memory_order_relaxed);
    demand_.store(Pack(playGeneration_, false, played_ + 2), std::memory_order_release);
    playing_ = false;
    streamer_.Wake();
}

// The half played out goes back to the streamer for the one after the next.
void QWSoundIn::NextHalf() {
    ++played_;
    index_ = 0;
    demand_.store(Pack(playGeneration_, true, played_ + 2), std::memory_order_release);
    streamer_.Wake();
}

void QWSoundIn::Finish() {
    StopPlaying();
    SetQuietly(Active, false);
    // A position the user has just asked for is kept for the next play.
    if (!Location.Changed()) StoreLocation(AutoRewind.Value() ? 0.0 : Duration.Value());
}

void QWSoundIn::Silence() {
    left_ = 0.0f;
    right_ = 0.0f;
}

void QWSoundIn::ReadInput(const std::int16_t* samples, int available) {
    if (!UseADC.Value()) return;
    inputFed_ = true;
    if (!samples) {
        Silence();
        return;
    }
    int peakL = 0, peakR = 0;
    for (unsigned i = 0; i < BlockLength; ++i) {
        const int at = 2 * static_cast<int>(i);
        const int l = at + 1 < available ? samples[at] : 0;
        const int r = at + 1 < available ? samples[at + 1] : 0;
        left_[i] = static_cast<float>(l) * Pcm16Scale;
        right_[i] = static_cast<float>(r) * Pcm16Scale;
        peakL = std::max(peakL, std::abs(l));
        peakR = std::max(peakR, std::abs(r));
    }
    if (meters_) {
        StepLevel(meters_->inputLevel[0], peakL, 32766.0f);
        StepLevel(meters_->inputLevel[1], peakR, 32766.0f);
    }
}

void QWSoundIn::Process() {
    if (UseADC.Value()) {
        // Without the engine's input (no SoundIn contraption, audio in stopped)
        // the outlets are silent rather than repeating an old block.
        if (!inputFed_) Silence();
        inputFed_ = false;
        return;
    }
    inputFed_ = false;

    const std::uint64_t file = fileState_.load(std::memory_order_acquire);
    if (playing_ && SerialOf(file) != playSerial_) StopPlaying();  // another file was opened
    if (Active.TakeChanged() && Active.Value() && ChannelsOf(file) > 0) {
        if (playing_) StopPlaying();
        StartPlaying(file);
    }
    if (playing_ && !Active.Value()) StopPlaying();
    if (!playing_) {
        Silence();
        if (meters_) {
            meters_->inputLevel[0] = meters_->inputLevel[1] = 0.0f;
            meters_->inputRing[0][meters_->writeIndex] = meters_->inputRing[1][meters_->writeIndex] = 0.0f;
        }
        return;
    }

    const int channels = playChannels_;
    const int halfSamples = SamplesPerHalf(channels);
    const bool offline = offline_.load(std::memory_order_relaxed);
    float peakL = 0.0f, peakR = 0.0f;
    unsigned i = 0;
    bool finished = false;
    std::uint64_t supply = supply_.load(std::memory_order_acquire);
    while (i < BlockLength && !finished) {
        const bool ours = GenerationOf(supply) == playGeneration_;
        if (!ours || CountOf(supply) <= played_) {
            if (offline) {
                // No deadline: the streamer reads it now. Only a half that never
                // comes (another file opened meanwhile) is left out.
                streamer_.WaitIdle();
                const std::uint64_t now = supply_.load(std::memory_order_acquire);
                if (now != supply) {
                    supply = now;
                    continue;
                }
            }
            if (ours && FlagOf(supply)) {
                // The file ended in a half that came too late to be heard.
                Finish();
                break;
            }
            // Silence where the half should be. A start waits for its first half;
            // later halves keep time, so what follows is heard where it belongs.
            unsigned n = BlockLength - i;
            if (!starting_) n = std::min(n, static_cast<unsigned>((halfSamples - index_) / channels));
            for (unsigned j = 0; j < n; ++j) left_[i + j] = right_[i + j] = 0.0f;
            lateFrames_.fetch_add(n, std::memory_order_relaxed);
            i += n;
            if (!starting_) {
                index_ += static_cast<int>(n) * channels;
                if (index_ >= halfSamples) {
                    NextHalf();
                    supply = supply_.load(std::memory_order_acquire);
                }
            }
            continue;
        }
        starting_ = false;
        const int slot = static_cast<int>(played_ & 1);
        const float* half = halves_.get() + slot * HalfSamples;
        const int end = halfEnd_[slot];
        for (; i < BlockLength; ++i) {
            if (end >= 0 && index_ >= end) {
                Finish();
                finished = true;
                break;
            }
            const float l = half[index_];
            const float r = channels == 2 ? half[index_ + 1] : l;
            index_ += channels;
            left_[i] = l;
            right_[i] = r;
            peakL = std::max(peakL, std::fabs(l));
            peakR = std::max(peakR, std::fabs(r));
            if (index_ >= halfSamples) {
                ++i;
                if (end >= 0) {
                    Finish();
                    finished = true;
                } else {
                    NextHalf();
                    supply = supply_.load(std::memory_order_acquire);
                }
                break;
            }
        }
    }
    for (; i < BlockLength; ++i) left_[i] = right_[i] = 0.0f;

    if (meters_) {
        // As 16-bit magnitudes, which 16-bit files give exactly.
        StepLevel(meters_->inputLevel[0], static_cast<int>(peakL * 32768.0f), 32766.0f);
        StepLevel(meters_->inputLevel[1], static_cast<int>(peakR * 32768.0f), 32766.0f);
        meters_->inputRing[0][meters_->writeIndex] = meters_->inputLevel[0];
        meters_->inputRing[1][meters_->writeIndex] = meters_->inputLevel[1];
    }
}

// ---------------------------------------------------------------------------
// Contraption and maker

TEngineSoundIn::TEngineSoundIn(TAudioEngineModule* engine, TContraptionMaker* maker, QWSoundIn* processor,
                               const std::string& name)
    : TWeavingContraption(engine, maker, processor, name, false), engine_(engine) {}

TEngineSoundIn::~TEngineSoundIn() {
    TAudioEngineModule* engine = engine_;
    if (!engine) return;
    try {
        engine->StopADCs();
    } catch (const std::exception& e) {
        ShowUserMessage(e.what(), "Tarnwave", umError);
    }
    engine->DisconnectAll(Processor());
    engine->SetSoundInExists(false);
    QWSoundIn* processor = engine->SoundIn();
    processor->InputFile.SetValue("");
    processor->PropertiesChanged();
}

TWeavingContraption* TSoundInMaker::CreateContraption(TContraptionHost* host, const std::string& name) {
    auto* owner = dynamic_cast<TAudioEngineModule*>(host);
    if (!owner) return nullptr;
    if (owner->SoundInExists()) {
        ShowUserMessage("Sorry, you are only permitted to create one instance of the SoundIn object.",
                        "Object instansiation failed!", umWarning);
        return nullptr;
    }
    QWSoundIn* processor = owner->SoundIn();
    processor->InputFile.SetValue("");
    processor->PropertiesChanged();
    auto* contraption = new TEngineSoundIn(owner, this, processor, name);
    owner->SetSoundInExists(true);
    return contraption;
}
