// What a contraption needs of the running program that holds it: the signal
// graph its processor joins, the audio lock around structural changes, and a
// place to report that the user edited it. The audio engine module implements
// it; the contraption model and the kinds see only this.
#pragma once

class SGDynSigContext;

class TContraptionHost {
public:
    virtual ~TContraptionHost() = default;

    // The graph the audio thread runs.
    virtual SGDynSigContext& Context() = 0;

    // The audio lock: held by the audio thread around every block; the
    // user-interface thread takes it briefly around structural changes.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // For std::lock_guard and std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    // The user edited a contraption: the document folds this into its modified state.
    virtual void SetContraptionChanged() = 0;
};
