/*
 * Writes rendered stereo audio to a file in one of four formats. A 16-bit WAV at SampleRate goes
 * through QWWaveOutFile and takes the 16-bit samples. Every other choice opens a libsndfile file
 * and takes the float samples, passing them first through an SGResampler when the chosen rate
 * differs from SampleRate. Write may be called any number of times; Finish, or the destructor,
 * then drains the converter, pads the tail to the expected length and closes the file, and failed_
 * records any short write so Finish can report it.
 */
#include "audio/renderfile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/SoundOut.h"
#include "engine/sgresampler.h"
#include "engine/sgsignal.h"

namespace {
// Frames the converter writes at a time.
constexpr long ConvertedFrames = 8192;

// rfWav16 leaves the switch so that the final return also covers it.
int SndfileFormat(TRenderFormat format) {
    switch (format) {
        case rfWav24: return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        case rfFloat: return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        case rfFlac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
        case rfWav16: break;
    }
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}
}  // namespace

const char* RenderFormatName(TRenderFormat format) {
    switch (format) {
        case rfWav24: return "wav24";
        case rfFloat: return "float";
        case rfFlac: return "flac";
        case rfWav16: break;
    }
    return "wav16";
}

// The four formats are tried in order; an unknown or empty name gives nullopt, and the caller
// chooses the fallback.
std::optional<TRenderFormat> RenderFormatFromName(const std::string& name) {
    for (TRenderFormat f : {rfWav16, rfWav24, rfFloat, rfFlac})
        if (name == RenderFormatName(f)) return f;
    return std::nullopt;
}

const char* RenderFormatLabel(TRenderFormat format) {
    switch (format) {
        case rfWav24: return "WAV, 24-bit";
        case rfFloat: return "WAV, 32-bit float";
        case rfFlac: return "FLAC, 24-bit";
        case rfWav16: break;
    }
    return "WAV, 16-bit";
}

TRenderFile::TRenderFile(const std::string& path, const TRenderOptions& options) : options_(options) {
    // Rates outside MinRenderRate..MaxRenderRate are clamped, so a requested 4000 Hz writes an
    // 8000 Hz file.
    options_.rate = std::clamp(options_.rate, MinRenderRate, MaxRenderRate);
    // Only this combination needs neither conversion nor libsndfile; HasFile and WantsFloat then
    // follow wave_.
    if (options_.format == rfWav16 && options_.rate == static_cast<int>(SampleRate)) {
        wave_ = std::make_unique<QWWaveOutFile>(path, options_.rate, 2, true);
        return;
    }
    SF_INFO info{};
    info.samplerate = options_.rate;
    info.channels = 2;
    info.format = SndfileFormat(options_.format);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // file_ stays null, so HasFile is false, Write drops every frame and Finish returns false.
    if (!file) return;
    // Integer formats clip what goes beyond full scale rather than wrap it.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    file_ = file;
    // A resampler that reports itself invalid sets failed_, which makes HasFile false and stops
    // every Write.
    if (options_.rate != static_cast<int>(SampleRate)) {
        resampler_ = std::make_unique<SGResampler>(SampleRate, options_.rate, 2, rqBest);
        converted_ = std::make_unique<float[]>(2 * static_cast<std::size_t>(ConvertedFrames));
        if (!resampler_->Valid()) failed_ = true;
    }
}

TRenderFile::~TRenderFile() {
    if (!finished_) Finish();
}

bool TRenderFile::HasFile() const { return wave_ ? wave_->HasFile() : file_ != nullptr && !failed_; }

std::int64_t TRenderFile::MaxFrames() const {
    if (wave_) return wave_->MaxFrames();
    // WAV sizes are 32 bits; libsndfile writes larger ones as RF64 only when
    // asked, so the same limit holds, in bytes of the file's own frames.
    const double bytesPerFrame = options_.format == rfWav16 ? 4 : (options_.format == rfFloat ? 8 : 6);
    // For 24-bit at 48000 Hz, with 4096 bytes set aside: 4294963199 / 6 ≈ 715.8 million file
    // frames, times 44100 / 48000 ≈ 657.7 million engine frames.
    return static_cast<std::int64_t>((4294967295.0 - 4096) / bytesPerFrame * SampleRate / options_.rate);
}

void TRenderFile::WriteConverted(const float* samples, long frames, bool last) {
    // The file lasts as long as what was rendered: round(frames × ratio) frames,
    // whatever the converter gives at the very end.
    inputFrames_ += frames;
    // The target is recomputed from the running input total, so rounding never builds up across
    // calls; 44100 input frames at a 48000/44100 ratio give exactly 48000.
    const std::int64_t length = std::llround(static_cast<double>(inputFrames_) * resampler_->Ratio());
    long given = 0;
    for (;;) {
        long used = 0, produced = 0;
        // With last set the converter also gives out the frames it still holds.
        resampler_->Process(samples + 2 * given, frames - given, used, converted_.get(), ConvertedFrames, produced, last);
        given += used;
        // Frames beyond the target are dropped, so the converter's tail never lengthens the file.
        produced = static_cast<long>(std::min<std::int64_t>(produced, length - writtenFrames_));
        if (produced > 0 && sf_writef_float(static_cast<SNDFILE*>(file_), converted_.get(), produced) != produced)
            failed_ = true;
        writtenFrames_ += std::max(produced, 0L);
        // The loop ends when the converter neither took nor gave anything; before the last call it
        // also ends once all input is taken, leaving held frames for later calls.
        if (used == 0 && produced <= 0) break;
        if (!last && given >= frames) break;
    }
    // When the drained converter gave fewer frames than the target, silence fills the rest so the
    // file matches the rendering's length.
    if (last && writtenFrames_ < length) {
        std::fill_n(converted_.get(), 2 * ConvertedFrames, 0.0f);
        while (writtenFrames_ < length && !failed_) {
            const long n = static_cast<long>(std::min<std::int64_t>(ConvertedFrames, length - writtenFrames_));
            if (sf_writef_float(static_cast<SNDFILE*>(file_), converted_.get(), n) != n) failed_ = true;
            writtenFrames_ += n;
        }
    }
}

// samples must point to valid frames whenever WantsFloat is true, since only the wave writer uses
// pcm16.
void TRenderFile::Write(const std::int16_t* pcm16, const float* samples, int frames) {
    if (frames <= 0) return;
    if (wave_) {
        wave_->Write(pcm16, static_cast<std::uint32_t>(frames));
        return;
    }
    // Once a write has failed, later frames are dropped.
    if (!file_ || failed_) return;
    if (resampler_)
        WriteConverted(samples, frames, false);
    else if (sf_writef_float(static_cast<SNDFILE*>(file_), samples, frames) != frames)
        failed_ = true;
}

bool TRenderFile::Finish() {
    // A second call returns the first result without touching the file; finished_ lets the
    // destructor call Finish at most once.
    if (finished_) return !failed_;
    finished_ = true;
    if (wave_) {
        wave_->UpdateHeader();
        const bool ok = wave_->HasFile() && !wave_->WriteFailed();
        wave_.reset();
        return ok;
    }
    if (!file_) return false;
    // After a failure the drain is skipped, but the file is still closed.
    if (resampler_ && !failed_) WriteConverted(nullptr, 0, true);
    if (sf_close(static_cast<SNDFILE*>(file_)) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}
