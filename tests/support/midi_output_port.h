// An output port for the MIDI clock sender's tests and benchmark: it lists no
// ports, opens as asked and hands every message sent to the test, on the
// sender's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audio/midiports.h"

namespace miditest {

class OutputPort final : public NXMidiPortSet {
public:
    using SendEvent = std::function<void(const std::uint8_t* bytes, std::size_t size)>;
    explicit OutputPort(SendEvent onSend) : onSend_(std::move(onSend)) {}

    std::vector<std::string> InputNames() override { return {}; }
    std::vector<std::string> OutputNames() override { return {}; }
    bool OpenInput(const std::string&, std::string&) override { return false; }
    void CloseInput(const std::string&) override {}
    std::vector<std::string> OpenInputs() const override { return {}; }
    bool OpenOutput(const std::string&, std::string&) override { return true; }
    void CloseOutput() override {}
    std::string OpenOutputName() const override { return "test"; }
    void Send(const std::uint8_t* bytes, std::size_t size) override { onSend_(bytes, size); }
    std::vector<std::string> CloseVanished() override { return {}; }

private:
    SendEvent onSend_;
};

}  // namespace miditest
