#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "audio/pcm16.h"
#include "engine/sgsimd.h"
#include "framework/contraption.h"
#include "framework/settingsstorage.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {
// Flushes denormal numbers to zero (FTZ and DAZ) for one fill and restores the
// caller's mode afterwards: decaying filters and reverbs otherwise slow down by a
// factor of a hundred when their state sinks into the denormal range. Restoring
// matters when the user-interface thread renders offline.
class TDenormalGuard {
public:
    TDenormalGuard() {
#if defined(__x86_64__) || defined(__i386__)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | 0x8040u);  // FTZ (bit 15) and DAZ (bit 6)
#elif defined(__aarch64__)
        __asm__ volatile("mrs %0, fpcr" : "=r"(saved_));
        const unsigned long long flushed = saved_ | (1ull << 24);  // FZ
        __asm__ volatile("msr fpcr, %0" : : "r"(flushed));
#endif
    }
    ~TDenormalGuard() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(saved_);
#elif defined(__aarch64__)
        __asm__ volatile("msr fpcr, %0" : : "r"(saved_));
#endif
    }
    TDenormalGuard(const TDenormalGuard&) = delete;
    TDenormalGuard& operator=(const TDenormalGuard&) = delete;

private:
#if defined(__aarch64__)
    unsigned long long saved_ = 0;
#else
    unsigned int saved_ = 0;
#endif
};

// The output level's full scale: the largest 16-bit peak reads a little over 1.
constexpr float OutputFullScale = 32765.0f;
// The input stream's factory settings: one buffer of 16384 bytes.
constexpr int InStreamBufferCount = 1;
constexpr int InStreamBufferSize = 16384;
}  // namespace

std::string BarBeatText(std::uint32_t ticks) {
    return std::to_string(ticks / TicksPerBar) + ":" + std::to_string(ticks / TicksPerBeat % 4 + 1);
}

TAudioEngineModule::TAudioEngineModule() : TAudioEngineModule(NXDefaultAudioBackends()) {}

TAudioEngineModule::TAudioEngineModule(std::vector<std::shared_ptr<NXAudioBackend>> backends)
    : context_(std::make_unique<SGDynSigContext>()), midiIn_(std::make_unique<NXMidiInFeed>()),
      midiClockOut_(std::make_unique<SGMidiClockOut>()),
      midiClockIn_(std::make_unique<SGMidiClockIn>()) {
    context_->SetMidiClockOut(midiClockOut_.get());
    outStream_ = std::make_unique<NXWaveOutStream>(backends);
    inStream_ = std::make_unique<NXWaveInStream>(std::move(backends));
    inStream_->SetBuffers(InStreamBufferCount, InStreamBufferSize);
    // The CPU load shown counts both streams' conversions to their devices' rates.
    outStream_->SetOtherConversionTime(&inStream_->ConversionTime());
    inputReadPosition_ = inputSamples_ = inStream_->BufferSize() / 2;

    soundOut_ = std::make_unique<QWSoundOut>(context_.get(), this);
    soundOut_->RegisterPropertyInfo();
    soundIn_ = std::make_unique<QWSoundIn>(context_.get(), &meters_);
    soundIn_->RegisterPropertyInfo();
    soundOut_->SetSoundIn(soundIn_.get());
    BindFillHandler();
}

TAudioEngineModule::~TAudioEngineModule() {
    // Device errors at exit have nowhere to go.
    try {
        outStream_->Stop();
    } catch (const std::exception&) {
    }
    try {
        inStream_->Stop();
    } catch (const std::exception&) {
    }
    soundOut_.reset();
    soundIn_.reset();
    context_.reset();
}

// ---------------------------------------------------------------------------
// Device settings

namespace {
// A stream's settings under its key. "DeviceID" is the index in the stream's
// list of usable devices; the list on this system changes as sound servers come
// and go, so the device's name is kept beside it ("DeviceName") and preferred
// when that device is still listed.
template <class Stream>
void LoadStreamSettings(const TSettingsStorage& store, const char* key, Stream& stream) {
    if (!store.KeyExists(key)) {
        // The first start: buffers short enough to play live with.
        stream.SetBuffers(TAudioEngineModule::FirstStartBufferCount, TAudioEngineModule::FirstStartBufferSize);
        return;
    }
    int device = store.ReadInt(key, "DeviceID").value_or(stream.Device());
    if (const std::optional<std::string> name = store.ReadString(key, "DeviceName")) {
        const std::vector<std::string>& names = stream.DeviceNames();
        const auto it = std::find(names.begin(), names.end(), *name);
        if (it != names.end()) device = static_cast<int>(it - names.begin());
    }
    stream.SetDevice(device);  // ignores an index that is not listed
    stream.SetBuffers(store.ReadInt(key, "BufferCount").value_or(stream.BufferCount()),
                      store.ReadInt(key, "BufferSize").value_or(stream.BufferSize()));
}

template <class Stream>
void SaveStreamSettings(TSettingsStorage& store, const char* key, const Stream& stream) {
    store.WriteInt(key, "DeviceID", stream.Device());
    store.WriteInt(key, "BufferSize", stream.BufferSize());
    store.WriteInt(key, "BufferCount", stream.BufferCount());
    const std::vector<std::string>& names = stream.DeviceNames();
    if (stream.Device() >= 0 && stream.Device() < static_cast<int>(names.size()))
        store.WriteString(key, "DeviceName", names[static_cast<std::size_t>(stream.Device())]);
}
}  // namespace

void TAudioEngineModule::AudioEngineModuleCreate(const TSettingsStorage& settings) {
    LoadStreamSettings(settings, SettingsKeyOutStream, *outStream_);
    LoadStreamSettings(settings, SettingsKeyInStream, *inStream_);
    SetThreads(settings.ReadInt(SettingsKeyEngine, "Threads").value_or(DefaultThreads()));
    std::lock_guard<TAudioEngineModule> lock(*this);
    inputSamples_ = inputReadPosition_ = inStream_->BufferSize() / 2;
}

int TAudioEngineModule::DefaultThreads() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, MaxThreads);
}

void TAudioEngineModule::SetThreads(int threads) {
    threads = std::clamp(threads, 1, MaxThreads);
    if (threads == threads_) return;
    // The helpers start and end outside the audio lock; only the exchange is inside.
    auto helpers = threads > 1 ? std::make_unique<SGBlockWorkers>(threads - 1) : nullptr;
    {
        std::lock_guard<TAudioEngineModule> lock(*this);
        helpers = context_->SetWorkers(std::move(helpers));
        threads_ = threads;
    }
}

void TAudioEngineModule::AudioEngineModuleDestroy(TSettingsStorage& settings) {
    // The settings are saved even when a device fails to stop.
    try {
        outStream_->Stop();
    } catch (const std::exception&) {
    }
    try {
        inStream_->Stop();
    } catch (const std::exception&) {
    }
    SaveStreamSettings(settings, SettingsKeyOutStream, *outStream_);
    SaveStreamSettings(settings, SettingsKeyInStream, *inStream_);
    settings.WriteInt(SettingsKeyEngine, "Threads", threads_);
    settings.Sync();
}

void TAudioEngineModule::BindFillHandler() {
    // Live, the helpers take part only in blocks one thread would spend more than half
    // their real time on.
    constexpr auto liveShareFrom = static_cast<std::int64_t>(0.5e9 * BlockLength / SampleRate);
    outStream_->SetOnFillBuffer([this](NXWaveOutStream* sender, std::int16_t* buffer, int frames) {
        context_->SetShareFrom(liveShareFrom);
        OutStreamFillBuffer(sender, buffer, frames);
    });
}

void TAudioEngineModule::Lock() { outStream_->Lock(); }
void TAudioEngineModule::Unlock() { outStream_->Unlock(); }

// ---------------------------------------------------------------------------
// Graph edits

bool TAudioEngineModule::ConnectPipes(TWeavingContraption* source, int outlet, TWeavingContraption* destination,
                                      int inlet) {
    if (!source || !destination) return false;
    std::lock_guard<TAudioEngineModule> lock(*this);
    return context_->Connect(source->Processor(), outlet, destination->Processor(), inlet, true);
}

void TAudioEngineModule::ConnectPipes(const std::vector<TPipeWire>& wires, std::vector<char>& connected) {
    connected.assign(wires.size(), 0);
    TGraphEdits edits(*this);
    for (std::size_t i = 0; i < wires.size(); ++i) {
        const TPipeWire& w = wires[i];
        connected[i] = w.source && w.destination &&
                       context_->Connect(w.source->Processor(), w.outlet, w.destination->Processor(), w.inlet, true);
    }
}

void TAudioEngineModule::DisconnectPipes(TWeavingContraption* source, int outlet, TWeavingContraption* destination,
                                         int inlet) {
    if (!source || !destination) return;
    std::lock_guard<TAudioEngineModule> lock(*this);
    context_->Disconnect(source->Processor(), outlet, destination->Processor(), inlet);
}

void TAudioEngineModule::DisconnectAll(SGSignalProcessor* processor) {
    if (!processor || processor->Context() != context_.get()) return;
    std::lock_guard<TAudioEngineModule> lock(*this);
    for (int i = 0; i < processor->InletCount(); ++i) {
        const SGDynSigPipe::Inlet& in = processor->InletAt(i);
        if (in.source) context_->Disconnect(in.source, in.sourceOutlet, processor, i);
    }
    for (int o = 0; o < processor->OutletCount(); ++o) {
        while (!processor->OutletAt(o).targets.empty()) {
            const SGDynSigPipe::InletRef last = processor->OutletAt(o).targets.back();
            if (!context_->Disconnect(processor, o, last.pipe, last.inlet)) break;
        }
    }
}

void TAudioEngineModule::AddToGraph(TWeavingContraption* contraption) {
    if (!contraption) return;
    std::lock_guard<TAudioEngineModule> lock(*this);
    contraption->Processor()->SetContext(context_.get());
}

// ---------------------------------------------------------------------------
// Devices

bool TAudioEngineModule::DACsRunning() const { return outStream_->Active(); }
bool TAudioEngineModule::ADCsRunning() const { return inStream_->Active(); }

void TAudioEngineModule::ZeroMeters(bool input, bool output) {
    if (input) {
        meters_.inputLevel[0] = meters_.inputLevel[1] = 0.0f;
        std::fill(&meters_.inputRing[0][0], &meters_.inputRing[0][0] + 2 * MeterRingSize, 0.0f);
    }
    if (output) {
        meters_.outputLevel[0] = meters_.outputLevel[1] = 0.0f;
        std::fill(&meters_.outputRing[0][0], &meters_.outputRing[0][0] + 2 * MeterRingSize, 0.0f);
        std::fill(meters_.tickRing, meters_.tickRing + MeterRingSize, 0u);
    }
}

void TAudioEngineModule::StartDACs() {
    if (outStream_->Active()) return;
    // The audio thread is not running, but the meters are touched under the lock
    // like everywhere else.
    {
        std::lock_guard<TAudioEngineModule> lock(*this);
        meters_.writeIndex = 0;
        ZeroMeters(true, true);
        latency_.store(0, std::memory_order_relaxed);
    }
    underrun_.store(false, std::memory_order_relaxed);
    underrunCount_.store(0, std::memory_order_relaxed);
    if (inStream_->Active()) {
        // The buffers primed at start are silence, so priming consumes no input.
        outStream_->SetOnFillBuffer(nullptr);
        try {
            outStream_->Start();
        } catch (...) {
            BindFillHandler();
            throw;
        }
        BindFillHandler();
    } else {
        outStream_->Start();
    }
}

void TAudioEngineModule::StopDACs() {
    outStream_->Stop();
    std::lock_guard<TAudioEngineModule> lock(*this);
    ZeroMeters(true, true);
}

void TAudioEngineModule::StartADCs() {
    std::lock_guard<TAudioEngineModule> lock(*this);
    ZeroMeters(true, false);
    // The first block acquires a buffer at once.
    inputBuffer_ = nullptr;
    inputSamples_ = inputReadPosition_ = inStream_->BufferSize() / 2;
    inStream_->Start();
}

void TAudioEngineModule::StopADCs() {
    std::lock_guard<TAudioEngineModule> lock(*this);
    // The input stream never keeps a lock for its reader between fills, so this
    // does not wait for the audio thread (which cannot run while we hold the lock).
    inStream_->Stop();
    inputBuffer_ = nullptr;
    inputReadPosition_ = inputSamples_;
    meters_.inputLevel[0] = meters_.inputLevel[1] = 0.0f;
}

bool TAudioEngineModule::RefreshDevices() {
    const bool dacs = DACsRunning(), adcs = ADCsRunning();
    if (adcs) StopADCs();
    if (dacs) StopDACs();
    const bool listed = NXReinitialiseAudioDevices();
    outStream_->RefreshDevices();
    inStream_->RefreshDevices();
    if (adcs) StartADCs();
    if (dacs) StartDACs();
    return listed;
}

TMeterReading TAudioEngineModule::ReadMeters() {
    std::lock_guard<TAudioEngineModule> lock(*this);
    int i = meters_.writeIndex - latency_.load(std::memory_order_relaxed);
    while (i < 0) i += MeterRingSize;
    i %= MeterRingSize;
    TMeterReading r;
    const QWSoundIn& in = *soundIn_;
    const bool fileHeard = in.Active.Value() && (!in.OutletAt(0).targets.empty() || !in.OutletAt(1).targets.empty());
    if (fileHeard) {
        r.inputLeft = meters_.inputRing[0][i];
        r.inputRight = meters_.inputRing[1][i];
    } else if (inStream_->Active()) {
        r.inputLeft = meters_.inputLevel[0];
        r.inputRight = meters_.inputLevel[1];
    }
    r.outputLeft = meters_.outputRing[0][i];
    r.outputRight = meters_.outputRing[1][i];
    r.ticks = meters_.tickRing[i];
    return r;
}

bool TAudioEngineModule::SoundInTakesFile() const { return !soundIn_->UseADC.Value(); }
bool TAudioEngineModule::CanStartADCs() const { return SoundInExists() && soundIn_->UseADC.Value(); }

void TAudioEngineModule::UseInputFile(bool useFile) {
    soundIn_->UseADC.SetValue(!useFile);
    if (soundInEditor_) soundInEditor_->UpdateControls();
}

// ---------------------------------------------------------------------------
// The fill handler

void TAudioEngineModule::OutStreamFillBuffer(NXWaveOutStream* sender, std::int16_t* stereoBuffer, int frames,
                                             float* samples) {
    TDenormalGuard denormals;
    NXWaveOutStream& out = sender ? *sender : *outStream_;
    const int blocks = std::max(frames, 0) / static_cast<int>(BlockLength);
    // Entry writeIndex - 1 is the newest block. With one output buffer, or two
    // very short ones, the formula gives 0 or less, which would show the entry
    // about to be overwritten (300 blocks old); very long buffers outrun the rings.
    // The display then shows the newest or the oldest block the rings hold.
    // A device at another rate than the engine's holds the converter's delay too.
    const int latency = static_cast<int>(blocks * (out.BufferCount() - 2 + 0.5)) +
                        static_cast<int>(std::lround(out.ConversionDelay() / static_cast<double>(BlockLength)));
    latency_.store(std::clamp(latency, 1, MeterRingSize - 1), std::memory_order_relaxed);
    if (out.TakeUnderrun()) {
        underrun_.store(true, std::memory_order_release);
        underrunCount_.fetch_add(1, std::memory_order_relaxed);
    }

    const bool soundInExists = SoundInExists();
    const std::int64_t now = NXMidiNow();
    midiIn_->BeginFill(now, blocks * static_cast<int>(BlockLength));
    midiClockOut_->BeginFill(now, static_cast<std::int64_t>(latency_.load(std::memory_order_relaxed) *
                                                            static_cast<double>(BlockLength) / SampleRate * 1e9));
    std::int16_t* target = stereoBuffer;
    for (int b = 0; b < blocks; ++b) {
        if (inputReadPosition_ >= inputSamples_) {
            inputBuffer_ = nullptr;
            if (inStream_->Active()) {
                int inputFrames = 0;
                inputBuffer_ = inStream_->AcquireBuffer(inputFrames);
                if (inputBuffer_) inputSamples_ = 2 * inputFrames;
            }
            inputReadPosition_ = 0;
        }
        if (soundInExists)
            soundIn_->ReadInput(inputBuffer_ ? inputBuffer_ + inputReadPosition_ : nullptr,
                                inputSamples_ - inputReadPosition_);

        const std::span<const SGBlockMidiEvent> midi = midiIn_->Block(b);
        midiClockIn_->Block(*context_, midi);
        context_->SetBlockMidi(midi);
        context_->RunBlock();

        const TPcmPeaks peaks =
            InterleavePcm16(soundOut_->DeviceSignal(0).Data(), soundOut_->DeviceSignal(1).Data(), target);
        target += 2 * BlockLength;
        if (samples) {
            const float* left = soundOut_->DeviceSignal(0).Data();
            const float* right = soundOut_->DeviceSignal(1).Data();
            for (unsigned i = 0; i < BlockLength; ++i) {
                *samples++ = left[i];
                *samples++ = right[i];
            }
        }

        StepLevel(meters_.outputLevel[0], peaks.left, OutputFullScale);
        StepLevel(meters_.outputLevel[1], peaks.right, OutputFullScale);
        const int w = meters_.writeIndex;
        meters_.outputRing[0][w] = meters_.outputLevel[0];
        meters_.outputRing[1][w] = meters_.outputLevel[1];
        meters_.tickRing[w] = static_cast<std::uint32_t>(std::max<std::int64_t>(SGCeilTick(context_->ClockPosition()), 0));
        meters_.writeIndex = w + 1 < MeterRingSize ? w + 1 : 0;

        inputReadPosition_ += 2 * static_cast<int>(BlockLength);
        if (inputReadPosition_ >= inputSamples_ && inputBuffer_) {
            inStream_->ReleaseBuffer();
            inputBuffer_ = nullptr;
        }
    }
    // Frames after the last whole block (a buffer size that is not a multiple of
    // 1024 bytes) play as silence.
    std::fill(target, stereoBuffer + 2 * static_cast<std::ptrdiff_t>(std::max(frames, 0)), std::int16_t{0});
}
