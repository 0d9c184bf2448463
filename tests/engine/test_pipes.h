// Small processors for graph tests.
#pragma once

#include <string>
#include <vector>

#include "engine/sgprocessor.h"

// Appends its name to a shared log each time it runs.
class LoggingPipe : public SGSignalProcessor {
public:
    LoggingPipe(SGDynSigContext* context, int inlets, int outlets, std::string name, std::vector<std::string>* log)
        : SGSignalProcessor(context, inlets, outlets), name_(std::move(name)), log_(log) {
        for (int o = 0; o < outlets; ++o) {
            signals_.push_back(std::make_unique<SGSignal>(0.0f));
            SetOutletSignal(o, *signals_.back());
        }
    }
    void Process() override {
        if (log_) log_->push_back(name_);
    }
    SGSignal& Out(int o) { return *signals_[static_cast<std::size_t>(o)]; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::vector<std::string>* log_;
    std::vector<std::unique_ptr<SGSignal>> signals_;
};

// Outputs a constant on its one outlet.
class ConstantPipe : public SGSignalProcessor {
public:
    ConstantPipe(SGDynSigContext* context, float value) : SGSignalProcessor(context, 0, 1), value_(value) {
        SetOutletSignal(0, out_);
    }
    void Process() override { out_ = value_; }
    SGSignal& Out() { return out_; }

private:
    float value_;
    SGSignal out_;
};

// Sums its inlets into its outlet (copies when it has one inlet).
class SumPipe : public SGSignalProcessor {
public:
    SumPipe(SGDynSigContext* context, int inlets) : SGSignalProcessor(context, inlets, 1) { SetOutletSignal(0, out_); }
    void Process() override {
        out_ = 0.0f;
        for (int i = 0; i < InletCount(); ++i) out_ += InletSignal(i);
    }
    SGSignal& Out() { return out_; }

private:
    SGSignal out_;
};

// A terminal pipe that keeps a copy of what reached its inlets in the last block.
class SinkPipe : public SGSignalProcessor {
public:
    SinkPipe(SGDynSigContext* context, int inlets = 1) : SGSignalProcessor(context, inlets, 0) {
        for (int i = 0; i < inlets; ++i) last_.push_back(std::make_unique<SGSignal>(0.0f));
    }
    void Process() override {
        for (int i = 0; i < InletCount(); ++i) *last_[static_cast<std::size_t>(i)] = InletSignal(i);
    }
    const SGSignal& Last(int i = 0) const { return *last_[static_cast<std::size_t>(i)]; }

private:
    std::vector<std::unique_ptr<SGSignal>> last_;
};
