// Sound files of a sine made by the tests themselves through libsndfile, in any
// of the formats the program reads, and the measures that tell whether a
// player hears them at the right pitch and length.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tonefiles {

struct Format {
    const char* name;
    int format;  // libsndfile's major format | subtype
    int rate;
    int channels;
    double tolerance;  // how far (RMS) the sound may differ from the 16-bit 44.1 kHz copy
};

// A new sound file, or none when libsndfile cannot make it.
inline SNDFILE* CreateSoundFile(const std::string& path, int format, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    return sf_open(path.c_str(), SFM_WRITE, &info);
}

// A sine of hz at amplitude amp for frames frames at rate, the same on every
// channel; false when libsndfile cannot write it.
inline bool WriteTone(const std::string& path, int format, int rate, int channels, long frames, double hz, double amp) {
    SNDFILE* file = CreateSoundFile(path, format, rate, channels);
    if (!file) return false;
    std::vector<double> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    for (long f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(f * channels + c)] = amp * std::sin(2 * M_PI * hz * f / rate);
    const sf_count_t written = sf_writef_double(file, samples.data(), frames);
    sf_close(file);
    return written == frames;
}

// A file of these interleaved 16-bit samples; false when libsndfile cannot write it.
inline bool WriteSamples(const std::string& path, int format, int rate, int channels, const std::vector<std::int16_t>& samples) {
    SNDFILE* file = CreateSoundFile(path, format, rate, channels);
    if (!file) return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const sf_count_t written = sf_writef_short(file, samples.data(), frames);
    sf_close(file);
    return written == frames;
}

// The frequency of a sine in x[from, to) at 44100 Hz, from its rising zero
// crossings placed between samples.
inline double ZeroCrossingFrequency(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) / ((last - first) / 44100.0);
}

// The frequency between lo and hi (Hz) where the Hann-windowed spectrum of
// x[from, to), sampled at rate, peaks, to within step Hz: a pitch that a few
// dropped or repeated samples hardly move.
inline double SpectralPeakFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double lo, double hi,
                                    double step, double rate) {
    const std::size_t n = to - from;
    std::vector<double> windowed(n);
    for (std::size_t i = 0; i < n; ++i)
        windowed[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1)));
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += step) {
        const double k = 2 * std::cos(2 * M_PI * f / rate);
        double s1 = 0, s2 = 0;
        for (double v : windowed) {
            const double s0 = v + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// One past the last sample louder than threshold, or 0.
inline std::size_t SoundEnd(const std::vector<float>& x, std::size_t from, std::size_t to, float threshold) {
    std::size_t end = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) end = i + 1;
    return end;
}

inline double RmsDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace tonefiles
