/*
 * Implements the system's MIDI ports over RtMidi on the ALSA sequencer and JACK, and remembers the
 * user's choice of ports in the settings. ListAll builds the prefixed names the user sees, and
 * OpenNamed turns such a name back into an API and a port index. Each open input takes a free
 * source slot of the feed, and RtMidi's thread delivers into it through OnMessage. The single
 * output is an RtMidiOut or an NXJackMidiOut, swapped under outputLock so that Send on another
 * thread never sees it half replaced.
 */
#include "audio/midiports.h"

#include <RtMidi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>

#include "audio/jackmidiout.h"
#include "audio/midiinfeed.h"
#include "framework/settingsstorage.h"

namespace {
struct TMidiApi {
    RtMidi::Api api;
    const char* prefix;
};
constexpr const char* JackPrefix = "JACK: ";
// OpenNamed and OpenOutput recognise a port's API only by which of these prefixes its name starts
// with.
constexpr TMidiApi Apis[] = {{RtMidi::LINUX_ALSA, "ALSA: "}, {RtMidi::UNIX_JACK, JackPrefix}};
// The client name of the program's MIDI ports; ports of clients so named are its own.
constexpr const char* ClientName = "Tarnwave MIDI";

// Asked afresh at each call; ports are only constructed for APIs the RtMidi library was built
// with.
bool Compiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

// RtMidi reports through this once set, instead of printing or throwing: a
// missing server or sequencer is no error here, the ports simply are not listed.
void Quiet(RtMidiError::Type, const std::string&, void*) {}

// Null when the API is not built in or construction throws; every port made here reports later
// errors to Quiet.
template <class Port>
std::unique_ptr<Port> MakePort(RtMidi::Api api) {
    if (!Compiled(api)) return nullptr;
    try {
        auto port = std::make_unique<Port>(api, ClientName);
        port->setErrorCallback(Quiet, nullptr);
        return port;
    } catch (const RtMidiError&) {  // no sequencer device, say
        return nullptr;
    }
}

// rfind at 0 is a prefix test: names starting with the client name, such as the program's own
// midi_in_1, are left off the lists so its output cannot loop back into its inputs.
bool OwnPort(const std::string& name) { return name.rfind(ClientName, 0) == 0; }

template <class Port>
std::vector<std::string> PortNames(Port& port) {
    std::vector<std::string> names;
    // A name's position in this vector is the index openPort takes, which OpenNamed relies on.
    const unsigned count = port.getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(port.getPortName(i));
    return names;
}

template <class Port>
std::vector<std::string> ListAll() {
    std::vector<std::string> names;
    for (const TMidiApi& api : Apis)
        if (std::unique_ptr<Port> port = MakePort<Port>(api.api))
            for (const std::string& name : PortNames(*port))
                if (!name.empty() && !OwnPort(name)) names.push_back(api.prefix + name);
    return names;
}

// Opens the named port (a listed name, prefix included) on a new port object of its API.
template <class Port>
std::unique_ptr<Port> OpenNamed(const std::string& name, const std::string& ownName, std::string& error,
                                const std::function<void(Port&)>& prepare) {
    // Once a prefix matches, every failure leaves the loop, so a name is never looked up on
    // another API. The port is listed again on its fresh object, so the index always refers to
    // that object's own list.
    for (const TMidiApi& api : Apis) {
        const std::string prefix = api.prefix;
        if (name.rfind(prefix, 0) != 0) continue;
        std::unique_ptr<Port> port = MakePort<Port>(api.api);
        if (!port) break;
        const std::vector<std::string> names = PortNames(*port);
        const auto it = std::find(names.begin(), names.end(), name.substr(prefix.size()));
        if (it == names.end()) break;
        // The callback and filters go in before openPort, so no message arrives without them.
        prepare(*port);
        port->openPort(static_cast<unsigned>(it - names.begin()), ownName);
        if (!port->isPortOpen()) {
            error = "the MIDI port \"" + name + "\" cannot be opened";
            return nullptr;
        }
        return port;
    }
    error = "there is no MIDI port \"" + name + "\"";
    return nullptr;
}

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

struct NXMidiPorts::Impl {
    // Where an input port's callback delivers: its own source of the feed.
    struct Input {
        std::string name;
        NXMidiInFeed* feed = nullptr;
        int source = 0;
        // Inputs are held by unique_ptr so an Input's address, the callback's user data, stays
        // fixed while the vector grows.
        std::unique_ptr<RtMidiIn> port;
    };
    explicit Impl(NXMidiInFeed& f) : feed(f) {}
    NXMidiInFeed& feed;
    std::vector<std::unique_ptr<Input>> inputs;
    mutable std::mutex outputLock;  // Send may come from another thread than open and close
    std::string outputName;
    std::unique_ptr<RtMidiOut> output;          // an ALSA port
    std::unique_ptr<NXJackMidiOut> jackOutput;  // or a JACK port

    // Runs on RtMidi's thread. RtMidi's delta time is ignored: each message is stamped with
    // NXMidiNow on arrival, the clock the feed's windows are measured in.
    static void OnMessage(double, std::vector<unsigned char>* message, void* user) {
        const Input* input = static_cast<const Input*>(user);
        if (message && !message->empty()) input->feed->Receive(input->source, message->data(), message->size(), NXMidiNow());
    }
};

NXMidiPorts::NXMidiPorts(NXMidiInFeed& feed) : impl_(std::make_unique<Impl>(feed)) {}

// CloseInput erases the entry it closes, so this loop ends once every input is gone.
NXMidiPorts::~NXMidiPorts() {
    CloseOutput();
    while (!impl_->inputs.empty()) CloseInput(impl_->inputs.back()->name);
}

std::vector<std::string> NXMidiPorts::InputNames() { return ListAll<RtMidiIn>(); }
std::vector<std::string> NXMidiPorts::OutputNames() { return ListAll<RtMidiOut>(); }

// An open name returns true and leaves error untouched. The lowest free source is taken: with
// sources 0, 1 and 3 in use, 2. Its port is named midi_in_3.
bool NXMidiPorts::OpenInput(const std::string& name, std::string& error) {
    for (const auto& input : impl_->inputs)
        if (input->name == name) return true;
    int source = 0;
    while (source < NXMidiInFeed::MaxSources &&
           std::any_of(impl_->inputs.begin(), impl_->inputs.end(), [&](const auto& i) { return i->source == source; }))
        ++source;
    if (source == NXMidiInFeed::MaxSources) {
        error = "no more than " + std::to_string(NXMidiInFeed::MaxSources) + " MIDI input ports can be open";
        return false;
    }
    auto input = std::make_unique<Impl::Input>();
    input->name = name;
    input->feed = &impl_->feed;
    input->source = source;
    impl_->feed.ResetSource(source);  // before the port's thread can call
    // Moving the unique_ptr into the vector later does not move the Input, so this pointer stays
    // valid for the callback.
    Impl::Input* target = input.get();
    input->port = OpenNamed<RtMidiIn>(name, "midi_in_" + std::to_string(source + 1), error, [&](RtMidiIn& port) {
        // System exclusive and active sensing are of no use here; clocks are.
        port.ignoreTypes(true, false, true);
        port.setCallback(&Impl::OnMessage, target);
    });
    // On failure the Input is destroyed here, with error already set by OpenNamed.
    if (!input->port) return false;
    impl_->inputs.push_back(std::move(input));
    return true;
}

// An unknown name is ignored. The callback is cancelled and the port closed before the Input is
// erased, since the callback reads it.
void NXMidiPorts::CloseInput(const std::string& name) {
    auto& inputs = impl_->inputs;
    const auto it = std::find_if(inputs.begin(), inputs.end(), [&](const auto& i) { return i->name == name; });
    if (it == inputs.end()) return;
    // Closing ends the port's thread, so the callback is not running when the slot goes.
    (*it)->port->cancelCallback();
    (*it)->port->closePort();
    (*it)->port.reset();
    inputs.erase(it);
}

std::vector<std::string> NXMidiPorts::OpenInputs() const {
    std::vector<std::string> names;
    for (const auto& input : impl_->inputs) names.push_back(input->name);
    return names;
}

// The current output is closed first, so a failed open leaves none. A JACK name without JACK built
// in reaches OpenNamed, whose MakePort fails and reports no such port.
bool NXMidiPorts::OpenOutput(const std::string& name, std::string& error) {
    if (OpenOutputName() == name) return true;
    CloseOutput();
    const std::string jack = JackPrefix;
    if (name.rfind(jack, 0) == 0 && Compiled(RtMidi::UNIX_JACK)) {
        std::unique_ptr<NXJackMidiOut> port = NXJackMidiOut::Open(ClientName, "midi_out", name.substr(jack.size()), name, error);
        if (!port) return false;
        std::lock_guard lock(impl_->outputLock);
        impl_->jackOutput = std::move(port);
        impl_->outputName = name;
        return true;
    }
    std::unique_ptr<RtMidiOut> port = OpenNamed<RtMidiOut>(name, "midi_out", error, [](RtMidiOut&) {});
    if (!port) return false;
    std::lock_guard lock(impl_->outputLock);
    impl_->output = std::move(port);
    impl_->outputName = name;
    return true;
}

// Both ports are moved out under the lock and closed or destroyed after it, so a concurrent Send
// waits only for the swap, never for the closing.
void NXMidiPorts::CloseOutput() {
    std::unique_ptr<RtMidiOut> port;
    std::unique_ptr<NXJackMidiOut> jackPort;
    {
        std::lock_guard lock(impl_->outputLock);
        port = std::move(impl_->output);
        jackPort = std::move(impl_->jackOutput);
        impl_->outputName.clear();
    }
    if (port) port->closePort();
}

std::string NXMidiPorts::OpenOutputName() const {
    std::lock_guard lock(impl_->outputLock);
    return impl_->outputName;
}

void NXMidiPorts::Send(const std::uint8_t* bytes, std::size_t size) { SendAt(bytes, size, NXMidiNow()); }

// Only the JACK port uses time; the ALSA port sends at once.
void NXMidiPorts::SendAt(const std::uint8_t* bytes, std::size_t size, std::int64_t time) {
    std::lock_guard lock(impl_->outputLock);
    if (impl_->jackOutput) impl_->jackOutput->SendAt(bytes, size, time);
    if (impl_->output && bytes && size > 0) impl_->output->sendMessage(bytes, size);
}

// 0 without a JACK output, since the ALSA port sends immediately.
std::int64_t NXMidiPorts::SendAhead() const {
    std::lock_guard lock(impl_->outputLock);
    return impl_->jackOutput ? impl_->jackOutput->Ahead() : 0;
}

// Nothing is listed when no input is open. OpenInputs returns a copy, so CloseInput's erase does
// not disturb the loop.
std::vector<std::string> NXMidiPorts::CloseVanished() {
    std::vector<std::string> gone;
    if (!impl_->inputs.empty()) {
        const std::vector<std::string> listed = InputNames();
        for (const std::string& name : OpenInputs())
            if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
                CloseInput(name);
                gone.push_back(name);
            }
    }
    const std::string output = OpenOutputName();
    if (!output.empty()) {
        const std::vector<std::string> listed = OutputNames();
        if (std::find(listed.begin(), listed.end(), output) == listed.end()) {
            CloseOutput();
            gone.push_back(output);
        }
    }
    return gone;
}

// A string of digits is always an index: "2" among three names gives 2, "5" gives -1. Otherwise an
// exact case-blind match wins, then the first name containing wanted.
int NXFindNamed(const std::vector<std::string>& names, const std::string& wanted) {
    if (!wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const long index = std::strtol(wanted.c_str(), nullptr, 10);
        return index < static_cast<long>(names.size()) ? static_cast<int>(index) : -1;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (Lower(names[i]) == Lower(wanted)) return static_cast<int>(i);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (Lower(names[i]).find(Lower(wanted)) != std::string::npos) return static_cast<int>(i);
    return -1;
}

namespace {
constexpr int MaxRememberedInputs = 64;  // a damaged settings file asks for no more
}

// Missing, empty or repeated entries are skipped: InputCount 3 with Input2 absent gives two names.
// A count outside 0..64 is clamped.
NXMidiPortChoice LoadMidiPortChoice(const TSettingsStorage& settings) {
    NXMidiPortChoice choice;
    const int count = std::clamp(settings.ReadInt(SettingsKeyMidi, "InputCount").value_or(0), 0, MaxRememberedInputs);
    for (int i = 1; i <= count; ++i) {
        const std::optional<std::string> name = settings.ReadString(SettingsKeyMidi, "Input" + std::to_string(i));
        if (name && !name->empty() && std::find(choice.inputs.begin(), choice.inputs.end(), *name) == choice.inputs.end())
            choice.inputs.push_back(*name);
    }
    choice.output = settings.ReadString(SettingsKeyMidi, "Output").value_or(std::string());
    return choice;
}

// Keys left over from a longer list are deleted: 5 stored before and 2 now deletes Input3 to
// Input5. Inputs beyond the 64th are not saved.
void SaveMidiPortChoice(TSettingsStorage& settings, const NXMidiPortChoice& choice) {
    const int before = std::clamp(settings.ReadInt(SettingsKeyMidi, "InputCount").value_or(0), 0, MaxRememberedInputs);
    const int count = std::min(static_cast<int>(choice.inputs.size()), MaxRememberedInputs);
    for (int i = count + 1; i <= before; ++i) settings.DeleteValue(SettingsKeyMidi, "Input" + std::to_string(i));
    settings.WriteInt(SettingsKeyMidi, "InputCount", count);
    for (int i = 1; i <= count; ++i)
        settings.WriteString(SettingsKeyMidi, "Input" + std::to_string(i), choice.inputs[static_cast<std::size_t>(i - 1)]);
    settings.WriteString(SettingsKeyMidi, "Output", choice.output);
}

// Checking the list first gives a missing port the "not available" message rather than an open
// error. An input already open succeeds again and the output is skipped when it is the chosen one.
// Ports outside the choice are never closed here.
std::vector<std::string> OpenMidiPortChoice(NXMidiPortSet& ports, const NXMidiPortChoice& choice) {
    std::vector<std::string> problems;
    auto missing = [](const std::string& name) { return "The MIDI port \"" + name + "\" is not available"; };
    if (!choice.inputs.empty()) {
        const std::vector<std::string> listed = ports.InputNames();
        for (const std::string& name : choice.inputs) {
            std::string error;
            if (std::find(listed.begin(), listed.end(), name) == listed.end())
                problems.push_back(missing(name));
            else if (!ports.OpenInput(name, error))
                problems.push_back(error);
        }
    }
    if (!choice.output.empty() && ports.OpenOutputName() != choice.output) {
        const std::vector<std::string> listed = ports.OutputNames();
        std::string error;
        if (std::find(listed.begin(), listed.end(), choice.output) == listed.end())
            problems.push_back(missing(choice.output));
        else if (!ports.OpenOutput(choice.output, error))
            problems.push_back(error);
    }
    return problems;
}
