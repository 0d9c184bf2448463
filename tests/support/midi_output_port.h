// An output port for the MIDI clock sender's tests and benchmark: it lists no
// ports, opens as asked and hands every message sent to the test, on the
// sender's thread; or, as a JACK port does, takes messages ahead of their time
// with their time.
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
    using SendAtEvent = std::function<void(const std::uint8_t* bytes, std::size_t size, std::int64_t time)>;
    explicit OutputPort(SendEvent onSend) : onSend_(std::move(onSend)) {}
    // ahead: nanoseconds before its time the port asks for a message.
    OutputPort(std::int64_t ahead, SendAtEvent onSendAt) : ahead_(ahead), onSendAt_(std::move(onSendAt)) {}

    std::vector<std::string> InputNames() override { return {}; }
    std::vector<std::string> OutputNames() override { return {}; }
    bool OpenInput(const std::string&, std::string&) override { return false; }
    void CloseInput(const std::string&) override {}
    std::vector<std::string> OpenInputs() const override { return {}; }
    bool OpenOutput(const std::string&, std::string&) override { return true; }
    void CloseOutput() override {}
    std::string OpenOutputName() const override { return "test"; }
    void Send(const std::uint8_t* bytes, std::size_t size) override { onSend_(bytes, size); }
    void SendAt(const std::uint8_t* bytes, std::size_t size, std::int64_t time) override {
        if (onSendAt_)
            onSendAt_(bytes, size, time);
        else
            onSend_(bytes, size);
    }
    std::int64_t SendAhead() const override { return ahead_; }
    std::vector<std::string> CloseVanished() override { return {}; }

private:
    SendEvent onSend_;
    std::int64_t ahead_ = 0;
    SendAtEvent onSendAt_;
};

}  // namespace miditest
