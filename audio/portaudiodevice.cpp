// PortAudio devices for the wave streams: callback streams that move whole buffers
// between the stream's ring and whatever period the host API runs at. A device
// that does not take 44100 Hz (a JACK or PipeWire server at 48000 Hz) opens at
// its own rate, as floats, and converts in the callback.
#include "audio/audiodevice.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>

namespace {

// ALSA and libjack write their complaints to stderr while PortAudio probes devices that
// are missing ("cannot find card '0'", "jack server is not running"); a desktop program
// should not, and each of those devices simply stays off the list.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

void SetJackMessages(void (*handler)(const char*)) {
    // Reached through the dynamic linker because libjack is PortAudio's dependency, not ours.
    using Setter = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto setter = reinterpret_cast<Setter>(dlsym(RTLD_DEFAULT, name)))
            setter(handler);
}

// PortAudio is initialised on first use and stays so until the program ends
// (NXShutdownAudioDevices) or the device lists are asked for again
// (NXReinitialiseAudioDevices). Pa_Terminate is called only then, and only when it is safe: after a JACK server went away under PortAudio, its
// JACK host API fails an assertion while terminating and aborts the whole program.
struct TPortAudioSession {
    std::mutex mutex;
    bool initialised = false;
    PaError result = paNoError;
    int openStreams = 0;     // opened and not closed; a stream left to a vanished server never is
    std::string jackClient;  // the name of PortAudio's JACK client, when it has one
};

TPortAudioSession& Session() {
    static TPortAudioSession session;
    return session;
}

void InitialiseLocked(TPortAudioSession& s) {
    s.initialised = true;
    snd_lib_error_set_handler(QuietAlsa);
    SetJackMessages(QuietJack);
    PaJack_SetClientName("Tarnwave");
    s.result = Pa_Initialize();
    snd_lib_error_set_handler(nullptr);
    // Read now, while its server surely runs: asking PortAudio's client for its name
    // after the server went away crashes in libjack.
    s.jackClient.clear();
    const char* name = nullptr;
    if (s.result == paNoError && Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0 && PaJack_GetClientName(&name) == paNoError &&
        name)
        s.jackClient = name;
}

PaError PortAudioSession() {
    TPortAudioSession& s = Session();
    std::lock_guard lock(s.mutex);
    if (!s.initialised)
        InitialiseLocked(s);
    return s.result;
}

void CountStream(int change) {
    TPortAudioSession& s = Session();
    std::lock_guard lock(s.mutex);
    s.openStreams += change;
}

// Whether the JACK server still runs that PortAudio's client named name is connected to:
// asked with a client of our own, which finds that name among the server's clients only
// when it is the same server (one started again since knows nothing of it). libjack is
// PortAudio's dependency, reached through the dynamic linker.
bool JackClientPresent(const std::string& name) {
    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    using Close = int (*)(jack_client_t*);
    using Uuid = char* (*)(jack_client_t*, const char*);
    using Free = void (*)(void*);
    const auto open = reinterpret_cast<Open>(dlsym(RTLD_DEFAULT, "jack_client_open"));
    const auto close = reinterpret_cast<Close>(dlsym(RTLD_DEFAULT, "jack_client_close"));
    const auto uuid = reinterpret_cast<Uuid>(dlsym(RTLD_DEFAULT, "jack_get_uuid_for_client_name"));
    const auto release = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "jack_free"));
    if (!open || !close || !uuid || !release)
        return false;
    jack_status_t status{};
    jack_client_t* probe = open("Tarnwave-probe", JackNoStartServer, &status);
    if (!probe)
        return false;
    char* id = uuid(probe, name.c_str());
    const bool present = id != nullptr;
    if (id)
        release(id);
    close(probe);
    return present;
}

class NXPortAudioDevice final : public NXAudioDevice {
public:
    NXPortAudioDevice(NXAudioDirection direction, int frames, int count) : NXAudioDevice(direction, frames, count) {}

    ~NXPortAudioDevice() override {
        if (stream_ && !ServerGone()) {
            Pa_AbortStream(stream_);
            Pa_CloseStream(stream_);
            CountStream(-1);
        }
        served_.load(std::memory_order_acquire);  // see Stop
    }

    PaError Open(PaDeviceIndex device, int rate) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (!info)
            return paInvalidDevice;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        jack_ = api && api->type == paJACK;
        // The ring already holds Count() buffers; the host only needs about one buffer of
        // its own, within what the device calls low and high latency.
        const double bufferTime = static_cast<double>(Frames()) / NXStreamRate;
        const bool out = Direction() == adOutput;
        const double low = out ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
        const double high = out ? info->defaultHighOutputLatency : info->defaultHighInputLatency;
        // At 44100 Hz the ring's 16-bit frames go through as they are; at any other
        // rate the converter works in floats, which the device then takes as floats.
        if (!ConvertTo(rate)) return paInvalidSampleRate;
        PaStreamParameters params{device, NXStreamChannels, Converts() ? paFloat32 : paInt16,
                                  std::clamp(bufferTime, low, std::max(low, high)), nullptr};
        const PaError error = Pa_OpenStream(&stream_, out ? nullptr : &params, out ? &params : nullptr, rate,
                                            paFramesPerBufferUnspecified, paClipOff | paDitherOff,
                                            &NXPortAudioDevice::Callback, this);
        if (error == paNoError)
            CountStream(+1);
        else
            stream_ = nullptr;
        return error;
    }

    int Start() override {
        armed_.store(true, std::memory_order_release);
        return Pa_StartStream(stream_);
    }

    int Stop() override {
        if (!stream_ || Pa_IsStreamStopped(stream_) == 1)
            return paNoError;
        if (ServerGone()) {
            // Stopping or closing would wait ten minutes for the dead server to confirm; the
            // stream is left to PortAudio, which will never run it again.
            stream_ = nullptr;
            served_.load(std::memory_order_acquire);  // after the host thread's last call
            return paDeviceUnavailable;
        }
        // Output: the stream has already waited for its last buffer; what PortAudio still
        // holds is the end of it, so let it play. Input: drop it.
        const PaError result = Direction() == adOutput ? Pa_StopStream(stream_) : Pa_AbortStream(stream_);
        return result == paStreamIsStopped ? paNoError : result;
    }

private:
    static int Callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* user) {
        auto* self = static_cast<NXPortAudioDevice*>(user);
        self->Serve(input, output, static_cast<int>(frames), flags);
        // Everything this call did happens before whoever reads the count afterwards: the
        // owner relies on that when the host thread vanished with its server and was
        // never stopped or joined.
        self->served_.fetch_add(1, std::memory_order_release);
        return paContinue;
    }

    void Serve(const void* input, void* output, int frames, PaStreamCallbackFlags flags) {
        // The acquire pairs with Start, so everything set up before it is visible here even
        // when the host thread was woken by means the sanitizers cannot see.
        if (!armed_.load(std::memory_order_acquire)) {
            if (output && Converts())
                std::fill_n(static_cast<float*>(output), frames * NXStreamChannels, 0.0f);
            else if (output)
                std::fill_n(static_cast<int16_t*>(output), frames * NXStreamChannels, int16_t{0});
            return;
        }
        // A JACK server reports every xrun to every client, whichever client (or the
        // server itself) was late; only a device of our own ran short through us.
        if (flags & (paOutputUnderflow | paInputOverflow)) {
            if (jack_)
                CountServerXrun();
            else
                FlagXrun();
        }
        if (Converts()) {
            if (Direction() == adOutput)
                PlayConverted(static_cast<float*>(output), frames);
            else
                RecordConverted(static_cast<const float*>(input), frames);
        } else if (Direction() == adOutput) {
            Play(static_cast<int16_t*>(output), frames);
        } else {
            Record(static_cast<const int16_t*>(input), frames);
        }
    }

    // After a wait timed out: a stream PortAudio no longer runs (its JACK server shut down,
    // its ALSA device was unplugged) will never finish another buffer.
    bool Alive() override { return Pa_IsStreamActive(stream_) == 1; }

    // A started JACK stream that PortAudio no longer runs: its server shut down.
    bool ServerGone() { return jack_ && Pa_IsStreamStopped(stream_) == 0 && Pa_IsStreamActive(stream_) != 1; }

    PaStream* stream_ = nullptr;
    bool jack_ = false;
    std::atomic<bool> armed_{false};
    std::atomic<uint64_t> served_{0};  // callbacks completed
};

class NXPortAudioBackendImpl final : public NXAudioBackend {
public:
    NXPortAudioBackendImpl() { PortAudioSession(); }

    std::vector<NXAudioDeviceInfo> ListDevices(NXAudioDirection direction) override {
        std::vector<NXAudioDeviceInfo> list;
        if (PortAudioSession() != paNoError)
            return list;
        snd_lib_error_set_handler(QuietAlsa);  // probing opens every ALSA device once
        const int count = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info)
                continue;
            const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
            const bool out = direction == adOutput;
            if ((out ? info->maxOutputChannels : info->maxInputChannels) < NXStreamChannels)
                continue;
            PaStreamParameters params{i, NXStreamChannels, paInt16,
                                      out ? info->defaultLowOutputLatency : info->defaultLowInputLatency, nullptr};
            auto supported = [&](double rate, PaSampleFormat format) {
                params.sampleFormat = format;
                return Pa_IsFormatSupported(out ? nullptr : &params, out ? &params : nullptr, rate) == paFormatIsSupported;
            };
            // 44100 Hz whenever the device takes it; else its own default rate, or the
            // first of the usual ones it takes (a JACK server runs at one rate only).
            int rate = 0;
            if (supported(NXStreamRate, paInt16)) {
                rate = NXStreamRate;
            } else {
                std::vector<double> candidates = {info->defaultSampleRate, 48000, 96000, 88200, 32000,
                                                  22050, 176400, 192000};
                for (double r : candidates)
                    if (r >= NXMinDeviceRate && r <= NXMaxDeviceRate && r == std::floor(r) && supported(r, paFloat32)) {
                        rate = static_cast<int>(r);
                        break;
                    }
            }
            list.push_back({std::string(api ? api->name : "?") + ": " + info->name, rate != 0, i,
                            rate != 0 ? rate : NXStreamRate});
            rates_[{direction, i}] = rate != 0 ? rate : NXStreamRate;
        }
        snd_lib_error_set_handler(nullptr);
        return list;
    }

    std::unique_ptr<NXAudioDevice> OpenDevice(int systemIndex, NXAudioDirection direction, int frames, int count,
                                              int& error) override {
        if (const PaError init = PortAudioSession(); init != paNoError) {
            error = init;
            return nullptr;
        }
        auto device = std::make_unique<NXPortAudioDevice>(direction, frames, count);
        const auto rate = rates_.find({direction, systemIndex});
        error = device->Open(systemIndex, rate == rates_.end() ? NXStreamRate : rate->second);
        if (error != paNoError)
            return nullptr;
        return device;
    }

    std::string ErrorText(int error) const override {
        std::string text = Pa_GetErrorText(error);
        if (error == paUnanticipatedHostError) {
            // The host API's own words say more than PortAudio's generic text.
            if (const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo(); host && host->errorText && *host->errorText)
                text += std::string(": ") + host->errorText;
        }
        return text;
    }

private:
    std::map<std::pair<NXAudioDirection, int>, int> rates_;  // each listed device's rate
};

}  // namespace

std::shared_ptr<NXAudioBackend> NXPortAudioBackend() { return std::make_shared<NXPortAudioBackendImpl>(); }

void NXShutdownAudioDevices() {
    TPortAudioSession& s = Session();
    std::lock_guard lock(s.mutex);
    if (!s.initialised || s.result != paNoError || s.openStreams > 0) return;
    if (!s.jackClient.empty() && !JackClientPresent(s.jackClient)) return;
    Pa_Terminate();
    s.initialised = false;
}

bool NXReinitialiseAudioDevices() {
    TPortAudioSession& s = Session();
    std::lock_guard lock(s.mutex);
    if (!s.initialised)
        return true;  // its first use lists the devices as they are
    if (s.openStreams > 0)
        return false;
    if (s.result == paNoError) {
        if (!s.jackClient.empty() && !JackClientPresent(s.jackClient))
            return false;
        Pa_Terminate();
    }
    InitialiseLocked(s);
    return true;
}
