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
}  // namespace

QWSoundIn::QWSoundIn(SGDynSigContext* context, TLevelMeters* meters)
    : SGSignalProcessor(context, 0, 2), meters_(meters), halves_(new float[2 * HalfSamples]()) {
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
}

QWSoundIn::~QWSoundIn() { CloseFile(); }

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

void QWSoundIn::CloseFile() {
    reader_.reset();
    resampler_.reset();
    convertIn_.reset();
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
    // Everything the file needs is made here, before the lock: the audio thread
    // only reads and converts into what is ready.
    FileFacts facts;
    std::string error;
    auto reader = std::make_unique<SGSoundFileReader>();
    std::unique_ptr<SGResampler> resampler;
    std::unique_ptr<float[]> convertIn;
    if (!path.empty()) {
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
                resampler = std::make_unique<SGResampler>(info.sampleRate, SampleRate, facts.outChannels, rqRealTime);
                convertIn = std::make_unique<float[]>(static_cast<std::size_t>(ConvertChunk) * 2);
                if (!resampler->Valid()) {
                    facts = FileFacts{};
                    error = "its rate cannot be converted";
                }
            }
        } else {
            error = reader->Info().error;
        }
        if (!facts.valid) reader.reset();
    } else {
        reader.reset();
    }
    std::unique_ptr<SGSoundFileReader> oldReader;
    std::unique_ptr<SGResampler> oldResampler;
    std::unique_ptr<float[]> oldConvertIn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        oldReader = std::move(reader_);
        oldResampler = std::move(resampler_);
        oldConvertIn = std::move(convertIn_);
        facts_ = facts;
        fileError_ = error;
        reader_ = std::move(reader);
        resampler_ = std::move(resampler);
        convertIn_ = std::move(convertIn);
        convertOffset_ = convertAvailable_ = 0;
        convertEnded_ = false;
        convertPosition_ = 0;
        position_ = 0;
        pendingSilence_ = 0;
        endHalf_ = -1;
        endSamples_ = 0;
        SetQuietly(Active, false);
        if (facts_.valid) {
            samplesPerHalf_ = (HalfSamples / facts_.outChannels) * facts_.outChannels;
            const SGDoubleProperty duration(facts_.durationMs);
            Duration.CopyValue(duration);
            StoreLocation(0.0);
            // A seek asked for before this file was opened does not apply to it.
            Location.ClearChanged();
        }
        SetQuietly(FileIsGood, facts_.valid && reader_ != nullptr);
    }
}

long QWSoundIn::ReadConverted(float* target, long frames) {
    const int channels = facts_.outChannels;
    if (convertPosition_ != position_) {
        // A seek, a rewind or a loop: the converter starts afresh at the file
        // frame where that engine frame lies.
        resampler_->Reset();
        reader_->Seek(static_cast<std::int64_t>(std::floor(position_ * static_cast<double>(facts_.sampleRate) / SampleRate)));
        convertOffset_ = convertAvailable_ = 0;
        convertEnded_ = false;
    }
    long done = 0;
    while (done < frames) {
        if (convertAvailable_ == 0 && !convertEnded_) {
            convertOffset_ = 0;
            convertAvailable_ = reader_->Read(convertIn_.get(), channels, ConvertChunk);
            convertEnded_ = convertAvailable_ == 0;
        }
        long used = 0, produced = 0;
        resampler_->Process(convertIn_.get() + convertOffset_ * channels, convertAvailable_, used,
                            target + done * channels, frames - done, produced, convertEnded_);
        convertOffset_ += used;
        convertAvailable_ -= used;
        done += produced;
        if (used == 0 && produced == 0 && (convertEnded_ || convertAvailable_ > 0)) break;  // nothing more comes
    }
    convertPosition_ = position_ + static_cast<std::uint32_t>(frames);
    return done;
}

void QWSoundIn::ReadFrames(float* target, std::uint32_t frames) {
    const std::size_t channels = static_cast<std::size_t>(facts_.outChannels);
    long got = 0;
    if (reader_) {
        if (resampler_) {
            got = ReadConverted(target, static_cast<long>(frames));
        } else if (reader_->Seek(position_)) {
            got = reader_->Read(target, facts_.outChannels, static_cast<long>(frames));
        }
    }
    // A file cut short under us plays silence where its samples are missing.
    std::fill(target + static_cast<std::size_t>(std::max(got, 0L)) * channels, target + frames * channels, 0.0f);
    position_ += frames;
}

void QWSoundIn::Refill(int k) {
    float* half = halves_.get() + k * HalfSamples;
    const int channels = facts_.outChannels;
    if (Location.TakeChanged()) {
        const double frames = std::floor(Location.Value() * 0.001 * SampleRate);
        position_ = static_cast<std::uint32_t>(std::clamp(frames, 0.0, static_cast<double>(facts_.frames)));
    }
    int filled = 0;
    while (filled < samplesPerHalf_) {
        if (pendingSilence_ > 0) {
            const int n = static_cast<int>(std::min<std::int64_t>(pendingSilence_, samplesPerHalf_ - filled));
            std::fill(half + filled, half + filled + n, 0.0f);
            pendingSilence_ -= n;
            filled += n;
            continue;
        }
        const std::uint32_t left = facts_.frames - std::min(position_, facts_.frames);
        if (left == 0) {
            if (!Loop.Value()) {
                // The file ends in this half: it plays out, then playback stops.
                endHalf_ = k;
                endSamples_ = filled;
                std::fill(half + filled, half + samplesPerHalf_, 0.0f);
                break;
            }
            position_ = 0;
            // Whole frames of silence, so left and right never swap.
            const double delayFrames = std::floor(std::max(LoopDelay.Value(), 0.0) * 0.001 * SampleRate);
            pendingSilence_ = static_cast<std::int64_t>(std::min(delayFrames, 1e12)) * channels;
            if (facts_.frames == 0 && pendingSilence_ == 0) {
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
    if (pendingSilence_ > 0 && position_ == 0)
        StoreLocation(Duration.Value());
    else
        StoreLocation(position_ * 1000.0 / SampleRate);
}

void QWSoundIn::RewindAndFill() {
    if (AutoRewind.Value()) {
        position_ = 0;
        StoreLocation(0.0);
    }
    pendingSilence_ = 0;
    endHalf_ = -1;
    endSamples_ = 0;
    Refill(0);
    if (endHalf_ < 0) Refill(1);
    half_ = 0;
    index_ = 0;
}

void QWSoundIn::Finish() {
    SetQuietly(Active, false);
    endHalf_ = -1;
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

    // Never wait for the user-interface thread: while it opens a file, this
    // block is silent.
    std::unique_lock<std::mutex> lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        Silence();
        return;
    }
    if (Active.TakeChanged() && Active.Value() && facts_.valid && reader_) RewindAndFill();

    auto idle = [this] {
        Silence();
        if (meters_) {
            meters_->inputLevel[0] = meters_->inputLevel[1] = 0.0f;
            meters_->inputRing[0][meters_->writeIndex] = meters_->inputRing[1][meters_->writeIndex] = 0.0f;
        }
    };
    if (!Active.Value() || !facts_.valid || !reader_) {
        idle();
        return;
    }

    const int channels = facts_.outChannels;
    float peakL = 0.0f, peakR = 0.0f;
    unsigned i = 0;
    for (; i < BlockLength; ++i) {
        if (half_ == endHalf_ && index_ >= endSamples_) {
            Finish();
            break;
        }
        const float* half = halves_.get() + half_ * HalfSamples;
        const float l = half[index_];
        const float r = channels == 2 ? half[index_ + 1] : l;
        index_ += channels;
        left_[i] = l;
        right_[i] = r;
        peakL = std::max(peakL, std::fabs(l));
        peakR = std::max(peakR, std::fabs(r));
        if (index_ >= samplesPerHalf_) {
            if (half_ == endHalf_) {
                ++i;
                Finish();
                break;
            }
            if (endHalf_ < 0) Refill(half_);
            half_ ^= 1;
            index_ = 0;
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
