// MIDI ports a test offers instead of the system's: named inputs and outputs
// the test adds and removes, some of them refusing to open.
#pragma once

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/midiports.h"

namespace miditest {

// Shared through a shared_ptr by the test and every TestPorts made from it, so the test can change
// what is listed or refused between calls and then read which ports the code under test opened.
struct PortState {
    std::vector<std::string> inputs, outputs;  // what the system lists
    std::set<std::string> refusing;            // listed, but do not open
    std::vector<std::string> openInputs;
    // At most one output is open at a time; an empty string means none.
    std::string openOutput;
    // Each call of InputNames or OutputNames adds one, so a test can count how often the port
    // lists were read.
    int listings = 0;  // calls of InputNames and OutputNames
};

class TestPorts final : public NXMidiPortSet {
public:
    explicit TestPorts(std::shared_ptr<PortState> state) : s_(std::move(state)) {}

    std::vector<std::string> InputNames() override {
        ++s_->listings;
        return s_->inputs;
    }
    std::vector<std::string> OutputNames() override {
        ++s_->listings;
        return s_->outputs;
    }
    // Opening an input that is already open succeeds without adding it again, so openInputs never
    // holds a name twice; a name that is not listed, or is listed but refusing, fails with the
    // error text and leaves the open inputs as they were.
    bool OpenInput(const std::string& name, std::string& error) override {
        if (Has(s_->openInputs, name)) return true;
        if (!Has(s_->inputs, name) || s_->refusing.count(name)) {
            error = "the MIDI port \"" + name + "\" cannot be opened";
            return false;
        }
        s_->openInputs.push_back(name);
        return true;
    }
    void CloseInput(const std::string& name) override { std::erase(s_->openInputs, name); }
    std::vector<std::string> OpenInputs() const override { return s_->openInputs; }
    bool OpenOutput(const std::string& name, std::string& error) override {
        if (s_->openOutput == name) return true;
        // The previous output is closed before the checks, so a failed open leaves no output open
        // rather than the old one.
        s_->openOutput.clear();
        if (!Has(s_->outputs, name) || s_->refusing.count(name)) {
            error = "the MIDI port \"" + name + "\" cannot be opened";
            return false;
        }
        s_->openOutput = name;
        return true;
    }
    void CloseOutput() override { s_->openOutput.clear(); }
    std::string OpenOutputName() const override { return s_->openOutput; }
    void Send(const std::uint8_t*, std::size_t) override {}
    // Closes every open input and the open output whose name the system no longer lists, and
    // returns their names, inputs first; it loops over a copy of openInputs because CloseInput
    // erases from it.
    std::vector<std::string> CloseVanished() override {
        std::vector<std::string> gone;
        for (const std::string& name : std::vector<std::string>(s_->openInputs))
            if (!Has(s_->inputs, name)) {
                CloseInput(name);
                gone.push_back(name);
            }
        if (!s_->openOutput.empty() && !Has(s_->outputs, s_->openOutput)) {
            gone.push_back(s_->openOutput);
            CloseOutput();
        }
        return gone;
    }

private:
    static bool Has(const std::vector<std::string>& v, const std::string& name) {
        return std::find(v.begin(), v.end(), name) != v.end();
    }
    std::shared_ptr<PortState> s_;
};

}  // namespace miditest
