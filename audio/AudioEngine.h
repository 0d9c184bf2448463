// The non-visual centre of the running program: the signal graph with its tempo
// clock, the device streams, the SoundOut and SoundIn processors and the meters.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/sgdynsig.h"

class TWeavingContraption;

class TAudioEngineModule {
public:
    TAudioEngineModule();
    ~TAudioEngineModule();
    TAudioEngineModule(const TAudioEngineModule&) = delete;
    TAudioEngineModule& operator=(const TAudioEngineModule&) = delete;

    SGDynSigContext& Context() { return *context_; }

    // The audio lock: held by the audio thread around every fill; the
    // user-interface thread takes it around structural changes of the graph.
    void Lock() { audioLock_.lock(); }
    void Unlock() { audioLock_.unlock(); }
    // For std::lock_guard and std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    // Connect (replacing what the inlet had) and disconnect two contraptions'
    // processors under the audio lock. ConnectPipes is false when the graph
    // refuses (an index out of range).
    bool ConnectPipes(TWeavingContraption* source, int outlet, TWeavingContraption* destination, int inlet);
    void DisconnectPipes(TWeavingContraption* source, int outlet, TWeavingContraption* destination, int inlet);

    // Raised by any contraption the user edits; the document folds it into its
    // modified state and clears it.
    void SetContraptionChanged() { contraptionChanged_.store(true, std::memory_order_relaxed); }
    bool ContraptionChanged() const { return contraptionChanged_.load(std::memory_order_relaxed); }
    void ClearContraptionChanged() { contraptionChanged_.store(false, std::memory_order_relaxed); }

private:
    // Until the output stream owns it, the engine keeps the audio lock itself.
    std::recursive_mutex audioLock_;
    std::unique_ptr<SGDynSigContext> context_;
    std::atomic<bool> contraptionChanged_{false};
};
