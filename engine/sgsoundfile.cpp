/*
 * Opens sound files through libsndfile's virtual I/O, where every read the decoder makes goes
 * through the Io record's descriptor, size and offset with pread. Open checks format, channel
 * count, rate and length before it marks the info valid. Read decodes to doubles and mixes them
 * into one or two interleaved float channels. Seek and Read do nothing until an Open succeeds.
 * SGLoadSoundFile builds on the reader: it reads only the frames a cut needs, converts to the
 * engine's rate when the file's rate differs, bounds the converter's overshoot and trims the
 * result to maxFrames.
 */
#include "engine/sgsoundfile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "engine/sgresampler.h"
#include "engine/sgsignal.h"

namespace {
// Frames decoded per sf_readf_double call; the scratch buffer holds this many frames of all the
// file's channels, so Read works in chunks of at most 1024 frames.
constexpr long ScratchFrames = 1024;
constexpr int MaxChannels = 64;
constexpr double MinRate = 1000.0, MaxRate = 768000.0;
constexpr double StereoMixGain = 0.76;  // two summed channels stay below full scale

// Full scale at most; not-a-number is silence.
inline double Limit(double v) { return v == v ? std::clamp(v, -1.0, 1.0) : 0.0; }

// An empty name marks a container Open refuses; WAVEX is reported as plain WAV.
std::string MajorName(int major) {
    switch (major) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return "WAV";
        case SF_FORMAT_RF64: return "RF64";
        case SF_FORMAT_W64: return "Wave64";
        case SF_FORMAT_AIFF: return "AIFF";
        case SF_FORMAT_FLAC: return "FLAC";
        case SF_FORMAT_OGG: return "Ogg";
        default: return "";
    }
}

// An empty name marks a sample format Open refuses; Vorbis is accepted only inside Ogg, which Open
// checks.
std::string SubtypeName(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_16: return "16-bit";
        case SF_FORMAT_PCM_24: return "24-bit";
        case SF_FORMAT_PCM_32: return "32-bit";
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        case SF_FORMAT_VORBIS: return "Vorbis";
        default: return "";
    }
}
}  // namespace

// Passed to every callback as the user pointer. offset is the position libsndfile reads and seeks
// by, kept apart from the descriptor's own offset because every read is positioned.
struct SGSoundFileReader::Io {
    int fd = -1;
    sf_count_t size = 0;
    sf_count_t offset = 0;
};

namespace {
sf_count_t IoLength(void* user) { return static_cast<SGSoundFileReader::Io*>(user)->size; }

// SEEK_SET takes offset as it is. A position past the end is accepted, and reads there return 0
// bytes. A negative result returns -1 and leaves offset unchanged.
sf_count_t IoSeek(sf_count_t offset, int whence, void* user) {
    auto* io = static_cast<SGSoundFileReader::Io*>(user);
    sf_count_t to = offset;
    if (whence == SEEK_CUR) to = io->offset + offset;
    else if (whence == SEEK_END) to = io->size + offset;
    if (to < 0) return -1;
    io->offset = to;
    return to;
}

// Retries reads interrupted by a signal and stops at end of file or on an error. It returns the
// bytes actually read, which may be fewer than asked, and advances offset by that amount.
sf_count_t IoRead(void* data, sf_count_t bytes, void* user) {
    auto* io = static_cast<SGSoundFileReader::Io*>(user);
    char* p = static_cast<char*>(data);
    sf_count_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(io->fd, p + done, static_cast<std::size_t>(bytes - done), static_cast<off_t>(io->offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
        io->offset += n;
    }
    return done;
}

// The file is opened read-only, so writing reports nothing written.
sf_count_t IoWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t IoTell(void* user) { return static_cast<SGSoundFileReader::Io*>(user)->offset; }
}  // namespace

SGSoundFileReader::SGSoundFileReader() = default;
SGSoundFileReader::~SGSoundFileReader() { Close(); }

// The decoder is closed before the descriptor and Io it reads through are released. info_ is kept,
// and a second call does nothing more.
void SGSoundFileReader::Close() {
    if (file_) sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    if (io_ && io_->fd >= 0) ::close(io_->fd);
    io_.reset();
    scratch_.reset();
    position_ = 0;
}

// Resets info_ after Close so that no field of a partial open survives; only error is set, and
// valid stays false.
void SGSoundFileReader::Refuse(const std::string& why) {
    Close();
    info_ = SGSoundFileInfo{};
    info_.error = why;
}

bool SGSoundFileReader::Open(const std::string& path) {
    Close();
    info_ = SGSoundFileInfo{};
    if (path.empty()) {
        Refuse("no file is chosen");
        return false;
    }
    // Opened non-blocking so that a fifo without a writer cannot hold up the open; the flag is
    // cleared once fstat shows a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Refuse(errno == ENOENT ? "the file does not exist" : "the file cannot be opened");
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Refuse("it is not a file");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    io_ = std::make_unique<Io>();
    io_->fd = fd;
    // The length libsndfile is told stays the size at opening.
    io_->size = static_cast<sf_count_t>(st.st_size);

    SF_VIRTUAL_IO virtualIo{IoLength, IoSeek, IoRead, IoWrite, IoTell};
    SF_INFO sfInfo{};
    SNDFILE* file = sf_open_virtual(&virtualIo, SFM_READ, &sfInfo, io_.get());
    if (!file) {
        Refuse(std::string("it is not a sound file that can be read (") + sf_strerror(nullptr) + ")");
        return false;
    }
    // Stored before the remaining checks so that Refuse, through Close, releases the decoder.
    file_ = file;
    const int major = sfInfo.format & SF_FORMAT_TYPEMASK;
    const int subtype = sfInfo.format & SF_FORMAT_SUBMASK;
    const std::string majorName = MajorName(major), subtypeName = SubtypeName(subtype);
    // Refused when either name is empty, when Vorbis appears outside Ogg, or when Ogg holds
    // anything but Vorbis.
    if (majorName.empty() || subtypeName.empty() || (subtype == SF_FORMAT_VORBIS) != (major == SF_FORMAT_OGG)) {
        Refuse("its format is not one that is read (WAV, AIFF or FLAC of 16, 24 or 32 bits or float, or Ogg Vorbis)");
        return false;
    }
    if (sfInfo.channels < 1 || sfInfo.channels > MaxChannels) {
        Refuse("it has " + std::to_string(sfInfo.channels) + " channels; at most " + std::to_string(MaxChannels) +
               " are read");
        return false;
    }
    if (!(sfInfo.samplerate >= MinRate && sfInfo.samplerate <= MaxRate)) {
        Refuse("its rate of " + std::to_string(sfInfo.samplerate) + " Hz is outside 1000 to 768000 Hz");
        return false;
    }
    if (sfInfo.frames <= 0) {
        Refuse("it holds no sound");
        return false;
    }
    info_.valid = true;
    info_.sampleRate = sfInfo.samplerate;
    info_.channels = sfInfo.channels;
    info_.frames = sfInfo.frames;
    info_.format = (major == SF_FORMAT_OGG ? std::string("Ogg Vorbis") : majorName + ", " + subtypeName);
    // For example, a stereo file gets 1024 × 2 = 2048 doubles.
    scratch_ = std::make_unique<double[]>(static_cast<std::size_t>(ScratchFrames) * static_cast<std::size_t>(sfInfo.channels));
    position_ = 0;
    return true;
}

bool SGSoundFileReader::Seek(std::int64_t frame) {
    if (!file_) return false;
    // Clamped to 0 .. frames. Seeking to frames leaves the next Read returning 0. Staying at the
    // same position skips the decoder's seek, and a failed seek leaves position_ unchanged.
    frame = std::clamp<std::int64_t>(frame, 0, info_.frames);
    if (frame == position_) return true;
    if (sf_seek(static_cast<SNDFILE*>(file_), frame, SEEK_SET) < 0) return false;
    position_ = frame;
    return true;
}

// out must hold frames × channels floats. Each sample is limited before it is mixed, so an
// out-of-range input cannot outweigh the others.
long SGSoundFileReader::Read(float* out, int channels, long frames) {
    if (!file_ || frames <= 0) return 0;
    SNDFILE* file = static_cast<SNDFILE*>(file_);
    const int c = info_.channels;
    double* s = scratch_.get();
    long done = 0;
    while (done < frames) {
        const long want = std::min(ScratchFrames, frames - done);
        const long got = static_cast<long>(sf_readf_double(file, s, want));
        if (got <= 0) break;
        float* o = out + static_cast<std::size_t>(done) * static_cast<std::size_t>(channels);
        for (long f = 0; f < got; ++f) {
            const double* in = s + f * c;
            if (c == 1) {
                const float v = static_cast<float>(Limit(in[0]));
                o[f * channels] = v;
                if (channels == 2) o[f * 2 + 1] = v;
            } else if (c == 2) {
                const double l = Limit(in[0]), r = Limit(in[1]);
                if (channels == 1) {
                    // For example, left = right = 1.0 gives 1.52.
                    o[f] = static_cast<float>((l + r) * StereoMixGain);
                } else {
                    o[f * 2] = static_cast<float>(l);
                    o[f * 2 + 1] = static_cast<float>(r);
                }
            } else if (channels == 1) {
                double sum = 0.0;
                for (int k = 0; k < c; ++k) sum += Limit(in[k]);
                // For example, four channels all at 1.0 give 4 × 1.52 / 4 = 1.52, the same as a
                // stereo pair.
                o[f] = static_cast<float>(sum * (2.0 * StereoMixGain / c));
            } else {
                double even = 0.0, odd = 0.0;
                for (int k = 0; k < c; k += 2) even += Limit(in[k]);
                for (int k = 1; k < c; k += 2) odd += Limit(in[k]);
                // Here c is at least 3, so neither count is zero. With c = 3, the left channel is
                // the mean of channels 0 and 2, and the right channel is channel 1 alone.
                o[f * 2] = static_cast<float>(even / ((c + 1) / 2));
                o[f * 2 + 1] = static_cast<float>(odd / (c / 2));
            }
        }
        done += got;
        position_ += got;
        if (got < want) break;  // the end, or a file cut short since it was opened
    }
    return done;
}

// The reader closes the file when it goes out of scope; a refused file's reason is carried in
// info.error.
bool SGProbeSoundFile(const std::string& path, SGSoundFileInfo& info) {
    SGSoundFileReader reader;
    reader.Open(path);
    info = reader.Info();
    return info.valid;
}

// An exact match returns frames untouched. For example, 48000 frames at 48000 Hz give 44100.
std::int64_t SGEngineFrames(std::int64_t frames, double rate) {
    if (rate == SampleRate) return frames;
    return static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * SampleRate / rate));
}

bool SGLoadSoundFile(const std::string& path, int channels, std::int64_t maxFrames, SGSoundData& data) {
    data = SGSoundData{};
    // Any other request is brought into range: 0 becomes mono, and 6 becomes stereo.
    channels = std::clamp(channels, 1, 2);
    SGSoundFileReader reader;
    reader.Open(path);
    data.info = reader.Info();
    if (!data.info.valid) return false;
    const double rate = data.info.sampleRate;
    const bool convert = rate != SampleRate;
    // Only what the cut needs is read, and a little more for the converter's
    // filter, so that a long file cut to a second costs a second's reading.
    std::int64_t need = data.info.frames;
    // A negative maxFrames reads the whole file. For example, a cut of 44100 frames from a 48000
    // Hz file reads 48000 + 64 + 2400 = 50464 frames.
    if (maxFrames >= 0) {
        const std::int64_t wanted =
            convert ? static_cast<std::int64_t>(std::ceil(maxFrames * rate / SampleRate)) + 64 + static_cast<std::int64_t>(rate / 20)
                    : maxFrames;
        need = std::min(need, wanted);
    }
    std::vector<float> read(static_cast<std::size_t>(need) * static_cast<std::size_t>(channels));
    const long got = reader.Read(read.data(), channels, static_cast<long>(need));
    if (got <= 0) {
        data.info.valid = false;
        data.info.error = "its samples cannot be read";
        return false;
    }
    // Read may give fewer frames than need when the file ends early.
    read.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(channels));
    if (convert) {
        read = SGResample(read.data(), static_cast<std::size_t>(got), channels, rate, SampleRate);
        // The converter's ringing may overshoot what the mix allows a little.
        const float bound = channels == 1 && data.info.channels > 1 ? static_cast<float>(2.0 * StereoMixGain) : 1.0f;
        for (float& v : read) v = std::clamp(v, -bound, bound);
    }
    // Counted again after conversion, because the resampled length differs from got.
    std::int64_t frames = static_cast<std::int64_t>(read.size() / static_cast<std::size_t>(channels));
    // The extra frames read for the converter are dropped here.
    if (maxFrames >= 0 && frames > maxFrames) frames = maxFrames;
    if (frames <= 0) {
        data.info.valid = false;
        data.info.error = "it holds no sound";
        return false;
    }
    read.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    data.samples = std::move(read);
    data.channels = channels;
    data.frames = frames;
    return true;
}
