// NXMidiPorts: the system's MIDI ports through RtMidi, on the ALSA sequencer
// and on JACK. Several input ports may be open at once, each feeding the
// engine's NXMidiInFeed from its own thread; one output port sends (a JACK
// port through a client of the program's own, NXJackMidiOut). Ports are
// named "ALSA: client:port" and "JACK: client:port", and remembered by name.
// Everything here runs on the user-interface (or the headless main) thread,
// except the input callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NXMidiInFeed;
class TSettingsStorage;

// The ports as the settings dialog and the main window use them; NXMidiPorts
// is the system's, tests offer ports of their own.
class NXMidiPortSet {
public:
    virtual ~NXMidiPortSet() = default;

    // The ports the system offers now (asked again at every call), the
    // program's own excluded.
    virtual std::vector<std::string> InputNames() = 0;
    virtual std::vector<std::string> OutputNames() = 0;

    // Opens a listed input port; false, with the reason in error, when it
    // cannot be opened or too many are open. Opening an open port does nothing.
    virtual bool OpenInput(const std::string& name, std::string& error) = 0;
    virtual void CloseInput(const std::string& name) = 0;
    virtual std::vector<std::string> OpenInputs() const = 0;
    // Opens the output port, closing the one open before.
    virtual bool OpenOutput(const std::string& name, std::string& error) = 0;
    virtual void CloseOutput() = 0;
    virtual std::string OpenOutputName() const = 0;  // empty when none is open

    // Sends one message on the output port, if one is open. Any thread.
    virtual void Send(const std::uint8_t* bytes, std::size_t size) = 0;
    // Sends a message due at time (steady-clock nanoseconds), handed over
    // SendAhead() nanoseconds before it or later: a port that places messages
    // at their time itself sends it then, the others at once.
    virtual void SendAt(const std::uint8_t* bytes, std::size_t size, std::int64_t) { Send(bytes, size); }
    virtual std::int64_t SendAhead() const { return 0; }

    // Closes the open ports the system no longer lists and returns their names,
    // so the caller can say so; everything else goes on.
    virtual std::vector<std::string> CloseVanished() = 0;
};

class NXMidiPorts final : public NXMidiPortSet {
public:
    explicit NXMidiPorts(NXMidiInFeed& feed);
    ~NXMidiPorts() override;  // closes every port
    NXMidiPorts(const NXMidiPorts&) = delete;
    NXMidiPorts& operator=(const NXMidiPorts&) = delete;

    std::vector<std::string> InputNames() override;
    std::vector<std::string> OutputNames() override;
    bool OpenInput(const std::string& name, std::string& error) override;
    void CloseInput(const std::string& name) override;
    std::vector<std::string> OpenInputs() const override;
    bool OpenOutput(const std::string& name, std::string& error) override;
    void CloseOutput() override;
    std::string OpenOutputName() const override;
    void Send(const std::uint8_t* bytes, std::size_t size) override;
    // On JACK the output is a client of the program's own that writes each
    // message at the frame of its time; RtMidi's would send it a cycle later.
    void SendAt(const std::uint8_t* bytes, std::size_t size, std::int64_t time) override;
    std::int64_t SendAhead() const override;
    std::vector<std::string> CloseVanished() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The device or port named by an index or by a part of its name (any letter
// case, a whole name first); -1 when none is.
int NXFindNamed(const std::vector<std::string>& names, const std::string& wanted);

// The ports the user chose, remembered by name in the settings ("MIDI":
// "InputCount", "Input1" .., "Output"); a port missing at a start stays
// remembered until the user chooses again.
struct NXMidiPortChoice {
    std::vector<std::string> inputs;
    std::string output;  // empty: none
    bool operator==(const NXMidiPortChoice&) const = default;
};
NXMidiPortChoice LoadMidiPortChoice(const TSettingsStorage& settings);
void SaveMidiPortChoice(TSettingsStorage& settings, const NXMidiPortChoice& choice);
// Opens the chosen ports that are listed and not open yet; returns a message
// for each that is not listed or does not open.
std::vector<std::string> OpenMidiPortChoice(NXMidiPortSet& ports, const NXMidiPortChoice& choice);
