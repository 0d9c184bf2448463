// The sample-rate converters Debian offers, compared for the streams' and the
// files' conversion between 44100 Hz and other rates: libsoxr, libsamplerate
// and speexdsp, each at the qualities worth considering. One iteration
// converts one second of stereo audio in 256-frame pieces, so the CPU time
// reported is the time per second of audio; the counters give the quality,
// measured once outside the timing:
//   delay_frames   output frames the converter holds back at a steady pace
//                  (what it adds to a stream's latency);
//   passband_dB    the largest gain error for tones of 1 to 18 kHz;
//   images_dB      converting up 44.1 -> 48 kHz: the loudest image of a tone
//                  of 20.1 to 21.9 kHz, at 44100 - f, against the tone;
//   aliases_dB     converting down 48 -> 44.1 kHz: the loudest alias of a tone
//                  of 22.2 to 23.8 kHz, at 44100 - f, against a tone at full scale;
//   allocates      1 when converting or restarting allocated after the
//                  converter was made (which rules it out on the audio thread).
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One converter, stereo, driven the same way whatever the library.
class Converter {
public:
    virtual ~Converter() = default;
    // Converts up to in frames; returns frames used and produced.
    virtual void Process(const float* in, long frames, long& used, float* out, long room, long& produced) = 0;
    virtual void Restart() = 0;
};

class Soxr final : public Converter {
public:
    Soxr(double from, double to, unsigned long quality) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
        const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        s_ = soxr_create(from, to, 2, &error, &io, &q, &rt);
    }
    ~Soxr() override { soxr_delete(s_); }
    void Process(const float* in, long frames, long& used, float* out, long room, long& produced) override {
        size_t u = 0, p = 0;
        soxr_process(s_, in, static_cast<size_t>(frames), &u, out, static_cast<size_t>(room), &p);
        used = static_cast<long>(u);
        produced = static_cast<long>(p);
    }
    void Restart() override { soxr_clear(s_); }

private:
    soxr_t s_ = nullptr;
};

class Src final : public Converter {
public:
    Src(double from, double to, int type) : ratio_(to / from) {
        int error = 0;
        s_ = src_new(type, 2, &error);
    }
    ~Src() override { src_delete(s_); }
    void Process(const float* in, long frames, long& used, float* out, long room, long& produced) override {
        SRC_DATA d{};
        d.data_in = in;
        d.input_frames = frames;
        d.data_out = out;
        d.output_frames = room;
        d.src_ratio = ratio_;
        src_process(s_, &d);
        used = d.input_frames_used;
        produced = d.output_frames_gen;
    }
    void Restart() override { src_reset(s_); }

private:
    SRC_STATE* s_ = nullptr;
    double ratio_;
};

class Speex final : public Converter {
public:
    Speex(double from, double to, int quality) {
        int error = 0;
        s_ = speex_resampler_init(2, static_cast<spx_uint32_t>(from), static_cast<spx_uint32_t>(to), quality, &error);
        speex_resampler_skip_zeros(s_);
    }
    ~Speex() override { speex_resampler_destroy(s_); }
    void Process(const float* in, long frames, long& used, float* out, long room, long& produced) override {
        spx_uint32_t u = static_cast<spx_uint32_t>(frames), p = static_cast<spx_uint32_t>(room);
        speex_resampler_process_interleaved_float(s_, in, &u, out, &p);
        used = u;
        produced = p;
    }
    void Restart() override { speex_resampler_reset_mem(s_); }

private:
    SpeexResamplerState* s_ = nullptr;
};

using Maker = std::function<std::unique_ptr<Converter>(double from, double to)>;

// Feeds frames of in (stereo) in pieces of 256; returns everything produced.
std::vector<float> Convert(Converter& c, const std::vector<float>& in, double ratio, double* given = nullptr,
                           double* taken = nullptr) {
    const long frames = static_cast<long>(in.size() / 2);
    std::vector<float> out(static_cast<std::size_t>(2 * (frames * ratio + 4096)));
    long at = 0, made = 0;
    while (at < frames) {
        const long piece = std::min(256L, frames - at);
        long done = 0;
        while (done < piece) {
            long used = 0, produced = 0;
            c.Process(in.data() + 2 * (at + done), piece - done, used, out.data() + 2 * made,
                      static_cast<long>(out.size() / 2) - made, produced);
            done += used;
            made += produced;
            if (used == 0 && produced == 0) break;
        }
        at += piece;
    }
    if (given) *given = static_cast<double>(frames);
    if (taken) *taken = static_cast<double>(made);
    out.resize(static_cast<std::size_t>(2 * made));
    return out;
}

std::vector<float> Sine(double hz, double rate, long frames, double amplitude) {
    std::vector<float> s(static_cast<std::size_t>(2 * frames));
    for (long i = 0; i < frames; ++i)
        s[static_cast<std::size_t>(2 * i)] = s[static_cast<std::size_t>(2 * i + 1)] =
            static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    return s;
}

// Amplitude of the component at hz in the left channel of x, over its second half (Hann window).
double Level(const std::vector<float>& x, double hz, double rate) {
    const std::size_t frames = x.size() / 2, from = frames / 2, n = frames - from;
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
        const double s0 = x[2 * (from + i)] * w + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / (static_cast<double>(n) / 4.0);
}

double Db(double v) { return 20 * std::log10(std::max(v, 1e-12)); }

struct Quality {
    double delay = 0, passband = 0, images = -300, aliases = -300;
};

Quality Measure(const Maker& make) {
    Quality q;
    {
        auto c = make(44100, 48000);
        double given = 0, taken = 0;
        Convert(*c, std::vector<float>(2 * 44100, 0.0f), 48000.0 / 44100, &given, &taken);
        q.delay = given * 48000 / 44100 - taken;
    }
    for (double f = 1000; f <= 18000; f += 1000) {
        auto c = make(44100, 48000);
        q.passband = std::max(q.passband, std::fabs(Db(Level(Convert(*c, Sine(f, 44100, 22050, 0.5), 48000.0 / 44100), f, 48000) / 0.5)));
    }
    for (double f = 20100; f <= 21900; f += 300) {
        auto c = make(44100, 48000);
        q.images = std::max(q.images, Db(Level(Convert(*c, Sine(f, 44100, 22050, 0.5), 48000.0 / 44100), 44100 - f, 48000) / 0.5));
    }
    for (double f = 22200; f <= 23800; f += 400) {
        auto c = make(48000, 44100);
        q.aliases = std::max(q.aliases, Db(Level(Convert(*c, Sine(f, 48000, 24000, 0.5), 44100.0 / 48000), 44100 - f, 44100) / 0.5));
    }
    return q;
}

bool Allocates(const Maker& make);

void Run(benchmark::State& state, const Maker& make, bool up) {
    const double from = up ? 44100 : 48000, to = up ? 48000 : 44100;
    auto c = make(from, to);
    const std::vector<float> second = Sine(997, from, static_cast<long>(from), 0.5);
    for (auto _ : state) {
        std::vector<float> out = Convert(*c, second, to / from);
        benchmark::DoNotOptimize(out.data());
    }
    const Quality q = Measure(make);
    state.counters["delay_frames"] = q.delay;
    state.counters["passband_dB"] = q.passband;
    state.counters["images_dB"] = q.images;
    state.counters["aliases_dB"] = q.aliases;
    state.counters["allocates"] = Allocates(make) ? 1 : 0;
}

}  // namespace

// Counting the C library's allocations while converting needs malloc itself;
// the benchmark program has no other use for it, so it is counted here.
namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* malloc(size_t n) {
    if (counting) ++allocations;
    return __libc_malloc(n);
}
extern "C" void* realloc(void* p, size_t n) {
    if (counting) ++allocations;
    return __libc_realloc(p, n);
}
extern "C" void* calloc(size_t a, size_t b) {
    if (counting) ++allocations;
    return __libc_calloc(a, b);
}

namespace {
bool Allocates(const Maker& make) {
    auto c = make(44100, 48000);
    std::vector<float> in(2 * 300, 0.1f), out(2 * 4096);
    allocations = 0;
    counting = true;
    // Pieces of changing size, as a device's callbacks may ask for, and a restart.
    for (int k = 0; k < 4000; ++k) {
        long used = 0, produced = 0;
        c->Process(in.data(), 1 + (k * 37) % 300, used, out.data(), 4096, produced);
        if (k == 2000) c->Restart();
    }
    counting = false;
    return allocations > 0;
}
}  // namespace

#define TW_RESAMPLER(name, maker)                                                      \
    static void BM_Resampler_##name##_Up(benchmark::State& s) { Run(s, maker, true); }   \
    static void BM_Resampler_##name##_Down(benchmark::State& s) { Run(s, maker, false); } \
    BENCHMARK(BM_Resampler_##name##_Up)->Unit(benchmark::kMillisecond);                  \
    BENCHMARK(BM_Resampler_##name##_Down)->Unit(benchmark::kMillisecond);

TW_RESAMPLER(SoxrHQ, [](double a, double b) { return std::make_unique<Soxr>(a, b, SOXR_HQ); })
TW_RESAMPLER(SoxrVHQ, [](double a, double b) { return std::make_unique<Soxr>(a, b, SOXR_VHQ); })
TW_RESAMPLER(SrcFastest, [](double a, double b) { return std::make_unique<Src>(a, b, SRC_SINC_FASTEST); })
TW_RESAMPLER(SrcMedium, [](double a, double b) { return std::make_unique<Src>(a, b, SRC_SINC_MEDIUM_QUALITY); })
TW_RESAMPLER(SrcBest, [](double a, double b) { return std::make_unique<Src>(a, b, SRC_SINC_BEST_QUALITY); })
TW_RESAMPLER(Speex5, [](double a, double b) { return std::make_unique<Speex>(a, b, 5); })
TW_RESAMPLER(Speex10, [](double a, double b) { return std::make_unique<Speex>(a, b, 10); })
