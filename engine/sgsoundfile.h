// Reading the sound files musicians have: WAV (16-, 24- and 32-bit integer,
// 32- and 64-bit float), AIFF, FLAC and Ogg Vorbis, through libsndfile. Every
// reader of sound files (SoundIn, the drums, the loop player, function tables)
// goes through here, mixing the file's channels down to the one or two it
// plays and, for whole files, converting them to the engine's rate once.
//
// Files are untrusted: anything libsndfile will not open, sample formats other
// than those above, files without a frame, rates outside 1000..768000 Hz and
// more than 64 channels are refused with a reason a person can read. Samples
// outside full scale (float files may hold any value) are limited to it, and
// values that are not numbers read as silence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SGSoundFileInfo {
    bool valid = false;
    double sampleRate = 0.0;  // the file's own rate
    int channels = 0;         // the file's own count
    std::int64_t frames = 0;  // at the file's rate
    std::string format;       // "WAV, 24-bit", for the editors
    std::string error;        // why the file was refused, empty when valid
};

// Opens and reads one file. All the file's input and output goes through
// positioned reads (pread) on a descriptor of its own. Reading opens nothing
// after Open, but the decoders of FLAC and Ogg Vorbis allocate when they seek:
// SoundIn streams through it on a thread of its own, never the audio thread.
class SGSoundFileReader {
public:
    SGSoundFileReader();
    ~SGSoundFileReader();
    SGSoundFileReader(const SGSoundFileReader&) = delete;
    SGSoundFileReader& operator=(const SGSoundFileReader&) = delete;

    // Opens a regular file (never blocks on a fifo or device); Info says what it
    // is or why it is refused.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    const SGSoundFileInfo& Info() const { return info_; }

    // Places the next read at a frame of the file (its own rate).
    bool Seek(std::int64_t frame);
    std::int64_t Position() const { return position_; }
    // Reads up to frames frames from the position, mixed to channels (1 or 2)
    // interleaved into out: mono files give both channels alike; two channels
    // into one are (left + right) × 0.76; more channels into one are their mean
    // × 1.52 (the same gain), into two the mean of the even-numbered channels on
    // the left and of the odd-numbered on the right. Returns the frames read,
    // fewer only at the end of the file.
    long Read(float* out, int channels, long frames);

    struct Io;  // the descriptor and position libsndfile reads through

private:
    void Refuse(const std::string& why);

    void* file_ = nullptr;  // SNDFILE
    std::unique_ptr<Io> io_;
    SGSoundFileInfo info_;
    std::int64_t position_ = 0;
    std::unique_ptr<double[]> scratch_;  // ScratchFrames frames of the file's channels
};

// The open dialogs' filter for sound files ("description|patterns|..."), the
// kinds read here first.
inline constexpr const char* SGSoundFileFilter =
    "Sound files (*.wav *.aif *.aiff *.flac *.ogg)|*.wav;*.aif;*.aiff;*.flac;*.ogg|Wave file (*.wav)|*.wav";

// What a probe or a load learns, without keeping the file open.
bool SGProbeSoundFile(const std::string& path, SGSoundFileInfo& info);

// A whole file (or its first maxFrames frames at the engine's rate), mixed to
// `channels` and converted to the engine's rate at the best quality.
struct SGSoundData {
    std::vector<float> samples;  // frames × channels, interleaved
    int channels = 0;
    std::int64_t frames = 0;  // at the engine's rate
    SGSoundFileInfo info;     // the file as stored
};
bool SGLoadSoundFile(const std::string& path, int channels, std::int64_t maxFrames, SGSoundData& data);

// File frames at the engine's rate: round(frames × 44100 / rate).
std::int64_t SGEngineFrames(std::int64_t frames, double rate);
