#include "audio/SoundIn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "audio/AudioEngine.h"
#include "audio/pcm16.h"
#include "engine/sgtables.h"
#include "framework/usermessages.h"

namespace {
std::size_t ReadAt(int fd, void* data, std::size_t bytes, std::uint64_t offset) {
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(fd, p + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Opens a regular file for reading; anything else (a fifo, a directory) fails
// without blocking.
int OpenRegular(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

QWSoundIn::FileFacts QWSoundIn::ReadFacts(const std::string& path) {
    FileFacts facts;
    WaveFileInfo info;
    // The rate only converts between frames and milliseconds, but it must be one;
    // each half of the double buffer must hold at least one frame.
    if (!ProbeWaveFile(path, info) || info.sampleRate < 1.0 || info.channels > HalfSamples) return facts;
    facts.sampleRate = static_cast<int>(std::min(info.sampleRate, 1e9));
    facts.channels = info.channels;
    facts.frames = static_cast<std::uint32_t>(info.frameCount);
    facts.dataOffset = static_cast<std::uint64_t>(info.dataOffset);
    facts.valid = true;
    return facts;
}

QWSoundIn::QWSoundIn(SGDynSigContext* context, TLevelMeters* meters)
    : SGSignalProcessor(context, 0, 2), meters_(meters), halves_(new std::int16_t[2 * HalfSamples]()) {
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
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int QWSoundIn::FileChannels() {
    std::lock_guard<std::mutex> lock(lock_);
    return facts_.valid ? facts_.channels : 0;
}

int QWSoundIn::FileSampleRate() {
    std::lock_guard<std::mutex> lock(lock_);
    return facts_.valid ? facts_.sampleRate : 0;
}

void QWSoundIn::PropertiesChanged() {
    const std::string path = InputFile.String();
    InputFile.ClearChanged();
    FileFacts facts;
    int fd = -1;
    if (!path.empty()) {
        facts = ReadFacts(path);
        if (facts.valid) fd = OpenRegular(path);
    }
    std::lock_guard<std::mutex> lock(lock_);
    CloseFile();
    facts_ = facts;
    fd_ = fd;
    position_ = 0;
    pendingSilence_ = 0;
    endHalf_ = -1;
    endSamples_ = 0;
    SetQuietly(Active, false);
    if (facts_.valid) {
        samplesPerHalf_ = (HalfSamples / facts_.channels) * facts_.channels;
        const SGDoubleProperty duration(facts_.frames * 1000.0 / facts_.sampleRate);
        Duration.CopyValue(duration);
        StoreLocation(0.0);
        // A seek asked for before this file was opened does not apply to it.
        Location.ClearChanged();
    }
    SetQuietly(FileIsGood, facts_.valid && fd_ >= 0);
}

void QWSoundIn::ReadFrames(std::int16_t* target, std::uint32_t frames) {
    const std::size_t bytes = static_cast<std::size_t>(frames) * 2u * static_cast<unsigned>(facts_.channels);
    std::size_t got = 0;
    if (fd_ >= 0)
        got = ReadAt(fd_, target, bytes,
                     facts_.dataOffset + static_cast<std::uint64_t>(position_) * 2u * static_cast<unsigned>(facts_.channels));
    // A file cut short under us plays silence where its samples are missing.
    if (got < bytes) std::memset(reinterpret_cast<char*>(target) + got, 0, bytes - got);
    position_ += frames;
}

void QWSoundIn::Refill(int k) {
    std::int16_t* half = halves_.get() + k * HalfSamples;
    const int channels = facts_.channels;
    if (Location.TakeChanged()) {
        const double frames = std::floor(Location.Value() * 0.001 * facts_.sampleRate);
        position_ = static_cast<std::uint32_t>(std::clamp(frames, 0.0, static_cast<double>(facts_.frames)));
    }
    int filled = 0;
    while (filled < samplesPerHalf_) {
        if (pendingSilence_ > 0) {
            const int n = static_cast<int>(std::min<std::int64_t>(pendingSilence_, samplesPerHalf_ - filled));
            std::fill(half + filled, half + filled + n, std::int16_t{0});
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
                std::fill(half + filled, half + samplesPerHalf_, std::int16_t{0});
                break;
            }
            position_ = 0;
            // Whole frames of silence, so left and right never swap.
            const double delayFrames = std::floor(std::max(LoopDelay.Value(), 0.0) * 0.001 * facts_.sampleRate);
            pendingSilence_ = static_cast<std::int64_t>(std::min(delayFrames, 1e12)) * channels;
            if (facts_.frames == 0 && pendingSilence_ == 0) {
                std::fill(half + filled, half + samplesPerHalf_, std::int16_t{0});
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
        StoreLocation(position_ * 1000.0 / facts_.sampleRate);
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
    if (Active.TakeChanged() && Active.Value() && facts_.valid && fd_ >= 0) RewindAndFill();

    auto idle = [this] {
        Silence();
        if (meters_) {
            meters_->inputLevel[0] = meters_->inputLevel[1] = 0.0f;
            meters_->inputRing[0][meters_->writeIndex] = meters_->inputRing[1][meters_->writeIndex] = 0.0f;
        }
    };
    if (!Active.Value() || !facts_.valid || fd_ < 0) {
        idle();
        return;
    }

    const int channels = facts_.channels;
    int peakL = 0, peakR = 0;
    unsigned i = 0;
    for (; i < BlockLength; ++i) {
        if (half_ == endHalf_ && index_ >= endSamples_) {
            Finish();
            break;
        }
        const std::int16_t* half = halves_.get() + half_ * HalfSamples;
        const int l = half[index_];
        const int r = channels >= 2 ? half[index_ + 1] : l;
        index_ += channels;
        left_[i] = static_cast<float>(l) * Pcm16Scale;
        right_[i] = static_cast<float>(r) * Pcm16Scale;
        peakL = std::max(peakL, std::abs(l));
        peakR = std::max(peakR, std::abs(r));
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
        StepLevel(meters_->inputLevel[0], peakL, 32766.0f);
        StepLevel(meters_->inputLevel[1], peakR, 32766.0f);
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
