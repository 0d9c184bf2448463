// NXMidiPorts: the system's MIDI ports through RtMidi, on the ALSA sequencer
// and on JACK. Several input ports may be open at once, each feeding the
// engine's NXMidiInFeed from its own thread; one output port sends. Ports are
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

class NXMidiPorts {
public:
    explicit NXMidiPorts(NXMidiInFeed& feed);
    ~NXMidiPorts();  // closes every port
    NXMidiPorts(const NXMidiPorts&) = delete;
    NXMidiPorts& operator=(const NXMidiPorts&) = delete;

    // The ports the system offers now (asked again at every call), the
    // program's own excluded.
    std::vector<std::string> InputNames();
    std::vector<std::string> OutputNames();

    // Opens a listed input port; false, with the reason in error, when it
    // cannot be opened or too many are open. Opening an open port does nothing.
    bool OpenInput(const std::string& name, std::string& error);
    void CloseInput(const std::string& name);
    std::vector<std::string> OpenInputs() const;
    // Opens the output port, closing the one open before.
    bool OpenOutput(const std::string& name, std::string& error);
    void CloseOutput();
    std::string OpenOutputName() const;  // empty when none is open

    // Sends one message on the output port, if one is open.
    void Send(const std::uint8_t* bytes, std::size_t size);

    // Closes the open ports the system no longer lists and returns their names,
    // so the caller can say so; everything else goes on.
    std::vector<std::string> CloseVanished();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The device or port named by an index or by a part of its name (any letter
// case, a whole name first); -1 when none is.
int NXFindNamed(const std::vector<std::string>& names, const std::string& wanted);
