// The non-visual centre of the running program: the signal graph with its tempo
// clock, the device streams, the SoundOut and SoundIn processors and the meters.
#pragma once

#include <atomic>
#include <memory>

#include "engine/sgdynsig.h"

class TAudioEngineModule {
public:
    TAudioEngineModule();
    ~TAudioEngineModule();
    TAudioEngineModule(const TAudioEngineModule&) = delete;
    TAudioEngineModule& operator=(const TAudioEngineModule&) = delete;

    SGDynSigContext& Context() { return *context_; }

    // Raised by any contraption the user edits; the document folds it into its
    // modified state and clears it.
    void SetContraptionChanged() { contraptionChanged_.store(true, std::memory_order_relaxed); }
    bool ContraptionChanged() const { return contraptionChanged_.load(std::memory_order_relaxed); }
    void ClearContraptionChanged() { contraptionChanged_.store(false, std::memory_order_relaxed); }

private:
    std::unique_ptr<SGDynSigContext> context_;
    std::atomic<bool> contraptionChanged_{false};
};
