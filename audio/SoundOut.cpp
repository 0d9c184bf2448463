#include "audio/SoundOut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/SoundIn.h"
#include "audio/pcm16.h"
#include "framework/usermessages.h"

// ---------------------------------------------------------------------------
// WAV file

namespace {
void Put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool WriteAll(int fd, const void* data, std::size_t bytes, std::uint64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd, p, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

std::size_t ReadAll(int fd, void* data, std::size_t bytes, std::uint64_t offset) {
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

// Copies bytes from one file to another through the buffer.
bool CopyRange(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::uint64_t bytes,
               std::vector<char>& buffer) {
    while (bytes > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, buffer.size()));
        if (ReadAll(from, buffer.data(), n, fromOffset) != n || !WriteAll(to, buffer.data(), n, toOffset)) return false;
        fromOffset += n;
        toOffset += n;
        bytes -= n;
    }
    return true;
}

// Chunk ids are four printable characters; raw audio after a data chunk whose
// size was never filled in seldom reads as a chain of such chunks.
bool PrintableId(const unsigned char* id) {
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e) return false;
    return true;
}

constexpr std::uint32_t FourCC(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}
}  // namespace

QWWaveOutFile::QWWaveOutFile(const std::string& path, int sampleRate, int channels, bool truncate)
    : path_(path), sampleRate_(sampleRate), channels_(static_cast<std::uint16_t>(std::clamp(channels, 1, 16))) {
    if (path.empty()) return;
    if (!truncate) {
        // O_NONBLOCK: a fifo must not block the opening; it is refused below anyway.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                return;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            fd_ = fd;
            if (!Validate()) {
                ::close(fd_);
                fd_ = -1;
            }
            return;
        }
        if (errno != ENOENT) return;  // it exists but cannot be opened: leave it alone
    }
    CreateNew();
}

QWWaveOutFile::~QWWaveOutFile() {
    if (fd_ < 0) return;
    UpdateHeader();
    ::close(fd_);
}

bool QWWaveOutFile::CreateNew() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) return false;
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    regular_ = S_ISREG(st.st_mode);
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 0);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, channels_);
    Put32(h + 24, static_cast<std::uint32_t>(sampleRate_));
    Put32(h + 28, static_cast<std::uint32_t>(sampleRate_) * channels_ * 2u);
    Put16(h + 32, static_cast<std::uint16_t>(channels_ * 2));
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, 0);
    if (!WriteAll(fd, h, sizeof h, 0)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    riffSizeOffset_ = 4;
    dataSizeOffset_ = 40;
    dataOffset_ = 44;
    position_ = length_ = 0;
    return true;
}

bool QWWaveOutFile::Validate() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    unsigned char h[12];
    if (ReadAll(fd_, h, 12, 0) != 12 || Get32(h) != FourCC("RIFF") || Get32(h + 8) != FourCC("WAVE")) return false;
    // Chunks are found as every RIFF reader of the program finds them: a chunk of
    // odd size is followed by a pad byte. (This class writes only even sizes.)
    auto find = [&](std::uint64_t& at, std::uint32_t id, std::uint32_t& size) {
        unsigned char c[8];
        while (at + 8 <= fileSize) {
            if (ReadAll(fd_, c, 8, at) != 8) return false;
            size = Get32(c + 4);
            if (Get32(c) == id) return true;
            at += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
        }
        return false;
    };
    std::uint64_t at = 12;
    std::uint32_t size = 0;
    if (!find(at, FourCC("fmt "), size) || size != 16) return false;
    unsigned char f[16];
    if (ReadAll(fd_, f, 16, at + 8) != 16) return false;
    const std::uint32_t rate = static_cast<std::uint32_t>(sampleRate_);
    if (Get16(f) != 1 || Get16(f + 2) != channels_ || Get32(f + 4) != rate ||
        Get32(f + 8) != rate * channels_ * 2u || Get16(f + 12) != channels_ * 2 || Get16(f + 14) != 16)
        return false;
    at += 8 + 16;
    if (!find(at, FourCC("data"), size)) return false;
    riffSizeOffset_ = 4;
    dataSizeOffset_ = at + 4;
    dataOffset_ = at + 8;
    // A data size that claims more than the file holds (a file cut short) counts
    // only what is there, so appending continues right after the real audio.
    const std::uint64_t available = fileSize > dataOffset_ ? fileSize - dataOffset_ : 0;
    const std::uint64_t bytes = std::min<std::uint64_t>(size, available);
    length_ = static_cast<std::uint32_t>(bytes / (channels_ * 2u));
    position_ = 0;
    const std::uint64_t dataEnd = dataOffset_ + size + (size & 1u);
    return dataEnd >= fileSize || MoveDataLast(at, dataEnd, fileSize);
}

bool QWWaveOutFile::MoveDataLast(std::uint64_t dataChunk, std::uint64_t trailing, std::uint64_t fileSize) {
    // What follows the audio must be whole chunks, or it cannot be put anywhere
    // without changing its meaning; the file is then refused and left as it is.
    // A last chunk of odd size may lack its pad byte: the copy gets one.
    std::uint64_t at = trailing;
    bool padMissing = false;
    while (at < fileSize) {
        unsigned char c[8];
        if (fileSize - at < 8 || ReadAll(fd_, c, 8, at) != 8 || !PrintableId(c)) return false;
        // A second audio chunk moved ahead of the first would be the one readers find.
        if (Get32(c) == FourCC("data")) return false;
        const std::uint64_t size = Get32(c + 4);
        if (size > fileSize - at - 8) return false;
        at += 8 + size;
        if (size & 1u) {
            if (at == fileSize)
                padMissing = true;
            else
                ++at;
        }
    }
    const std::uint64_t frameBytes = channels_ * 2u;
    const std::uint64_t audioBytes = static_cast<std::uint64_t>(length_) * frameBytes;
    const std::uint64_t before = dataChunk - 12;  // the chunks ahead of the audio, "fmt " among them
    const std::uint64_t after = fileSize - trailing + (padMissing ? 1 : 0);
    const std::uint64_t newDataChunk = 12 + before + after;
    const std::uint64_t newSize = newDataChunk + 8 + audioBytes;
    if (newSize - 8 > 0xffffffffull) return false;

    // The new layout goes to a temporary file beside the real one (through any
    // symbolic link) and is renamed over it: whenever the program stops, the
    // file is either the old one or the new one, never half of each.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    char* real = ::realpath(path_.c_str(), nullptr);
    if (!real) return false;
    const std::string target = real;
    std::free(real);
    const std::size_t slash = target.rfind('/');
    const std::string directory = target.substr(0, slash + 1);
    std::string temp = directory + "." + target.substr(slash + 1, 200) + ".XXXXXX";  // a name within NAME_MAX
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) return false;

    unsigned char head[12];
    std::memcpy(head, "RIFF", 4);
    Put32(head + 4, static_cast<std::uint32_t>(newSize - 8));
    std::memcpy(head + 8, "WAVE", 4);
    unsigned char dataHead[8];
    std::memcpy(dataHead, "data", 4);
    Put32(dataHead + 4, static_cast<std::uint32_t>(audioBytes));
    const unsigned char pad = 0;
    std::vector<char> buffer(1u << 20);
    bool ok = WriteAll(out, head, 12, 0) && CopyRange(fd_, 12, out, 12, before, buffer) &&
              CopyRange(fd_, trailing, out, 12 + before, fileSize - trailing, buffer) &&
              (!padMissing || WriteAll(out, &pad, 1, newDataChunk - 1)) &&
              WriteAll(out, dataHead, 8, newDataChunk) &&
              CopyRange(fd_, dataOffset_, out, newDataChunk + 8, audioBytes, buffer);
    // The copy keeps the file's owner where this user may give it away (else it
    // belongs to the user, as any saved file would), and its permissions.
    ok = ok && (::fchown(out, st.st_uid, st.st_gid) == 0 || errno == EPERM);
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
    ok = ok && ::fsync(out) == 0 && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::close(out);
        ::unlink(temp.c_str());
        return false;
    }
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // makes the rename itself last; a failure here loses nothing
        ::close(dir);
    }
    ::close(fd_);
    fd_ = out;
    dataSizeOffset_ = newDataChunk + 4;
    dataOffset_ = newDataChunk + 8;
    return true;
}

std::uint32_t QWWaveOutFile::MaxFrames() const {
    // The RIFF size (file size - 8) must fit in 32 bits.
    const std::uint64_t room = 0xffffffffull - (dataOffset_ - 8);
    return static_cast<std::uint32_t>(room / (channels_ * 2u));
}

void QWWaveOutFile::Seek(std::uint32_t frame) { position_ = std::min(frame, length_); }

std::uint32_t QWWaveOutFile::Read(std::int16_t* buffer, std::uint32_t frames) {
    std::uint32_t n = 0;
    if (fd_ >= 0 && position_ < length_) {
        n = std::min(length_ - position_, frames);
        const std::size_t bytes = static_cast<std::size_t>(n) * channels_ * 2u;
        const std::size_t got =
            ReadAll(fd_, buffer, bytes, dataOffset_ + static_cast<std::uint64_t>(position_) * channels_ * 2u);
        if (got < bytes) std::memset(reinterpret_cast<char*>(buffer) + got, 0, bytes - got);
        position_ += n;
    }
    std::fill(buffer + static_cast<std::size_t>(n) * channels_, buffer + static_cast<std::size_t>(frames) * channels_,
              std::int16_t{0});
    return n;
}

std::uint32_t QWWaveOutFile::Write(const std::int16_t* buffer, std::uint32_t frames) {
    if (fd_ < 0) return 0;
    frames = std::min(frames, MaxFrames() - std::min(position_, MaxFrames()));
    if (frames == 0) return 0;
    // A failed write (a full disk) is remembered for whoever can report it.
    if (!WriteAll(fd_, buffer, static_cast<std::size_t>(frames) * channels_ * 2u,
             dataOffset_ + static_cast<std::uint64_t>(position_) * channels_ * 2u))
        writeFailed_ = true;
    position_ += frames;
    length_ = std::max(length_, position_);
    return frames;
}

void QWWaveOutFile::Reset() {
    if (fd_ < 0 || length_ == 0) return;
    position_ = length_ = 0;
    if (regular_ && ::ftruncate(fd_, 0) != 0) return;
    ::close(fd_);
    fd_ = -1;
    CreateNew();
}

void QWWaveOutFile::UpdateHeader() {
    if (fd_ < 0) return;
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(length_) * channels_ * 2u;
    std::uint64_t fileSize = dataOffset_ + dataBytes;
    if (regular_) {
        struct stat st {};
        if (::fstat(fd_, &st) == 0) fileSize = std::max<std::uint64_t>(fileSize, static_cast<std::uint64_t>(st.st_size));
    }
    unsigned char v[4];
    Put32(v, static_cast<std::uint32_t>(std::min<std::uint64_t>(fileSize - 8, 0xffffffffull)));
    bool ok = WriteAll(fd_, v, 4, riffSizeOffset_);
    Put32(v, static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes, 0xffffffffull)));
    ok = WriteAll(fd_, v, 4, dataSizeOffset_) && ok;
    if (!ok) writeFailed_ = true;
}

// ---------------------------------------------------------------------------
// SoundOut processor

QWSoundOut::QWSoundOut(SGDynSigContext* context, TAudioEngineModule* engine)
    : SGSignalProcessor(context, 2, 0),
      engine_(engine),
      left_(&NullInletSignal()),
      right_(&NullInletSignal()),
      transfer_(new std::int16_t[TransferSamples]()) {
    // A fresh SoundOut waits for a command; the other properties apply at once.
    Action.ClearChanged();
}

QWSoundOut::~QWSoundOut() {
    // A recording still running keeps what was recorded.
    FlushRecording();
}

void QWSoundOut::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, OutputFile, "OutputFile");
        info.Register(this, Action, "Action", {}, SGPropertyList::Info::puLiveState);
        info.Register(this, FileMode, "FileMode");
        info.Register(this, PunchMode, "PunchMode");
        info.Register(this, RecordDuration, "RecordDuration");
        info.SetInitialised();
    }
    BindProperties(info);
}

const SGSignal& QWSoundOut::DeviceSignal(int channel) const {
    if (playedThisBlock_) return channel == 0 ? playLeft_ : playRight_;
    return channel == 0 ? *left_ : *right_;
}

bool QWSoundOut::SoundInActive() const { return soundIn_ && soundIn_->Active.Value(); }

void QWSoundOut::UpdateTimes() {
    if (!file_) return;
    location_.store(file_->Position() * 1000.0 / SampleRate, std::memory_order_relaxed);
    duration_.store(file_->Length() * 1000.0 / SampleRate, std::memory_order_relaxed);
}

void QWSoundOut::FlushRecording() {
    const int state = state_.load(std::memory_order_relaxed);
    if (!file_ || (state != stRecording && state != stWaitingForSoundIn)) return;
    if (sampleCount_ > 0) file_->Write(transfer_.get(), static_cast<std::uint32_t>(sampleCount_ / 2));
    sampleCount_ = 0;
    file_->UpdateHeader();
}

void QWSoundOut::PropertiesChanged() {
    if (!OutputFile.TakeChanged()) return;
    auto audioLock = [this] {
        std::unique_lock<TAudioEngineModule> lock;
        if (engine_) lock = std::unique_lock<TAudioEngineModule>(*engine_);
        return lock;
    };
    // The old file is taken out and the new one opened outside the lock, so the
    // audio thread never waits for a file being closed, validated or created; in
    // between, SoundOut has no file and passes the patch through.
    std::unique_ptr<QWWaveOutFile> old;
    {
        auto lock = audioLock();
        FlushRecording();
        old = std::move(file_);
        sampleCount_ = 0;
        frameCounter_ = 0;
        state_.store(stNoFile, std::memory_order_release);
    }
    old.reset();  // brings its header up to date and closes it

    const std::string path = OutputFile.String();
    std::unique_ptr<QWWaveOutFile> opened;
    if (!path.empty()) {
        opened = std::make_unique<QWWaveOutFile>(path, static_cast<int>(SampleRate), 2, false);
        if (!opened->HasFile()) opened.reset();
    }
    if (!opened) return;
    auto lock = audioLock();
    duration_.store(opened->Length() * 1000.0 / SampleRate, std::memory_order_relaxed);
    location_.store(0.0, std::memory_order_relaxed);
    file_ = std::move(opened);
    state_.store(stReady, std::memory_order_release);
}

void QWSoundOut::StartCommand(int action) {
    // A command that cuts a recording short keeps what was recorded so far.
    FlushRecording();
    switch (action) {
    case saStop:
        break;  // handled by the caller
    case saPlay:
        state_.store(stPlaying, std::memory_order_release);
        file_->Seek(0);
        frameCounter_ = file_->Read(transfer_.get(), TransferFrames);
        sampleCount_ = 0;
        break;
    case saRecord:
        if (FileMode.Value() == fmOverwrite)
            file_->Reset();
        else
            file_->Seek(file_->Length());
        sampleCount_ = 0;
        frameCounter_ = 0;
        state_.store(PunchMode.Value() == pmSoundInSync && !SoundInActive() ? stWaitingForSoundIn : stRecording,
                     std::memory_order_release);
        break;
    default:
        break;
    }
}

void QWSoundOut::RecordBlock() {
    const float* l = left_->Data();
    const float* r = right_->Data();
    InterleavePcm16(l, r, transfer_.get() + sampleCount_);
    sampleCount_ += 2 * static_cast<int>(BlockLength);
    frameCounter_ += BlockLength;
    if (sampleCount_ >= TransferSamples) {
        file_->Write(transfer_.get(), TransferFrames);
        sampleCount_ = 0;
        // Keeping the header current after every transfer means a recording cut
        // short by a crash still plays, up to the last transfer written.
        file_->UpdateHeader();
    }
}

void QWSoundOut::PlayBlock(bool& stopDue) {
    const std::int16_t* in = transfer_.get();
    float* l = playLeft_.Data();
    float* r = playRight_.Data();
    for (unsigned i = 0; i < BlockLength; ++i) {
        if (sampleCount_ + 1 < TransferSamples) {
            l[i] = in[sampleCount_] * Pcm16Scale;
            r[i] = in[sampleCount_ + 1] * Pcm16Scale;
            sampleCount_ += 2;
        } else {
            l[i] = r[i] = 0.0f;
        }
    }
    if (sampleCount_ >= 2 * frameCounter_ && file_->Position() == file_->Length()) {
        stopDue = true;
    } else if (sampleCount_ >= TransferSamples) {
        frameCounter_ = file_->Read(transfer_.get(), TransferFrames);
        sampleCount_ = 0;
    }
}

void QWSoundOut::StopNow() {
    FlushRecording();
    // Back to 0 without the mark, so the reset is not taken as a new command.
    SGIntProperty stop(saStop);
    Action.CopyValue(stop);
    Action.ClearChanged();
    state_.store(stReady, std::memory_order_release);
    sampleCount_ = 0;
}

void QWSoundOut::Process() {
    left_ = &InletSignal(0);
    right_ = &InletSignal(1);
    playedThisBlock_ = false;
    if (state_.load(std::memory_order_relaxed) == stNoFile || !file_) return;

    bool stopDue = false;
    if (Action.TakeChanged()) {
        const int action = Action.Value();
        if (action == saStop) {
            if (state_.load(std::memory_order_relaxed) != stReady) stopDue = true;
        } else {
            StartCommand(action);
        }
    }
    const int action = Action.Value();
    if (action != saStop && !stopDue) {
        switch (state_.load(std::memory_order_relaxed)) {
        case stWaitingForSoundIn:
            if (!SoundInActive()) break;
            state_.store(stRecording, std::memory_order_release);
            [[fallthrough]];
        case stRecording:
            RecordBlock();
            switch (PunchMode.Value()) {
            case pmSoundInSync:
                stopDue = !SoundInActive();
                break;
            case pmTimed:
                stopDue = static_cast<double>(RecordDuration.Value()) * 1000.0 <=
                          static_cast<double>(frameCounter_) * 1000.0 / SampleRate;
                break;
            default:
                break;
            }
            break;
        case stPlaying:
            PlayBlock(stopDue);
            playedThisBlock_ = true;
            break;
        default:
            break;
        }
    }
    if (stopDue) StopNow();
    UpdateTimes();
}

// ---------------------------------------------------------------------------
// Contraption and maker

TEngineSoundOut::TEngineSoundOut(TAudioEngineModule* engine, TContraptionMaker* maker, QWSoundOut* processor,
                                 const std::string& name)
    : TWeavingContraption(engine, maker, processor, name, false), engine_(engine) {}

TEngineSoundOut::~TEngineSoundOut() {
    TAudioEngineModule* engine = engine_;
    if (!engine) return;
    try {
        engine->StopDACs();
    } catch (const std::exception& e) {
        ShowUserMessage(e.what(), "Tarnwave", umError);
    }
    engine->DisconnectAll(Processor());
    engine->SetSoundOutExists(false);
}

TWeavingContraption* TSoundOutMaker::CreateContraption(TContraptionHost* host, const std::string& name) {
    auto* owner = dynamic_cast<TAudioEngineModule*>(host);
    if (!owner) return nullptr;
    if (owner->SoundOutExists()) {
        ShowUserMessage("Sorry, you are only permitted to create one instance of the SoundOut object.",
                        "Object instansiation failed!", umWarning);
        return nullptr;
    }
    QWSoundOut* processor = owner->SoundOut();
    processor->OutputFile.SetValue("");
    processor->PropertiesChanged();
    auto* contraption = new TEngineSoundOut(owner, this, processor, name);
    owner->SetSoundOutExists(true);
    return contraption;
}

// ---------------------------------------------------------------------------

std::string FormatSeconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", seconds);
    std::string s = text;
    const std::size_t point = s.find('.');
    if (point == std::string::npos)
        s += ".00";
    else if (s.size() > point + 3)
        s.resize(point + 3);
    return s + " (sec)";
}
