// The file a rendering writes: 16-bit WAV at the engine's 44100 Hz exactly as
// SoundOut records (the default), or 24-bit WAV, 32-bit float WAV or 24-bit
// FLAC through libsndfile, at 44100 Hz or converted to another rate at the
// resampler's best quality.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QWWaveOutFile;
class SGResampler;

enum TRenderFormat { rfWav16, rfWav24, rfFloat, rfFlac };

struct TRenderOptions {
    TRenderFormat format = rfWav16;
    int rate = 44100;  // frames per second of the file
};

inline constexpr int MinRenderRate = 8000;
inline constexpr int MaxRenderRate = 192000;

// "wav16", "wav24", "float", "flac": the names the command line and the settings use.
const char* RenderFormatName(TRenderFormat format);
std::optional<TRenderFormat> RenderFormatFromName(const std::string& name);
// What the rendering dialog shows for each format.
const char* RenderFormatLabel(TRenderFormat format);

class TRenderFile {
public:
    // Creates the file anew; HasFile is false when it cannot be.
    TRenderFile(const std::string& path, const TRenderOptions& options);
    // Closes the file (Finish first when it was not called).
    ~TRenderFile();
    TRenderFile(const TRenderFile&) = delete;
    TRenderFile& operator=(const TRenderFile&) = delete;

    bool HasFile() const;
    // Whether Write wants the float frames (every file but 16-bit WAV at 44100 Hz).
    bool WantsFloat() const { return !wave_; }
    // The most 44100 Hz frames the file can hold.
    std::int64_t MaxFrames() const;
    // frames stereo frames at 44100 Hz: the 16-bit samples the engine made, and
    // the same before their conversion to 16 bits (needed when WantsFloat).
    void Write(const std::int16_t* pcm16, const float* samples, int frames);
    // Gives out what the rate converter holds, brings the header up to date and
    // closes the file; false when anything could not be written.
    bool Finish();

private:
    void WriteConverted(const float* samples, long frames, bool last);

    TRenderOptions options_;
    std::unique_ptr<QWWaveOutFile> wave_;  // 16-bit at 44100 Hz: the recorder's own writer
    void* file_ = nullptr;                 // SNDFILE otherwise
    std::unique_ptr<SGResampler> resampler_;
    std::unique_ptr<float[]> converted_;
    std::int64_t inputFrames_ = 0, writtenFrames_ = 0;  // at 44100 Hz, and at the file's rate
    bool failed_ = false;
    bool finished_ = false;
};
