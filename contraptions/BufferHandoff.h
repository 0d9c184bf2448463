// Hands a buffer prepared on the user-interface thread (a sample read from a
// file) to the audio thread without a lock, and gets the buffer it replaces
// back to the user-interface thread to be freed: the audio thread never
// allocates, frees or waits.
#pragma once

#include <atomic>
#include <memory>

template <class T>
class QWBufferHandoff {
public:
    QWBufferHandoff() = default;
    QWBufferHandoff(const QWBufferHandoff&) = delete;
    QWBufferHandoff& operator=(const QWBufferHandoff&) = delete;
    // The owner is destroyed off the audio thread, or while no block runs.
    ~QWBufferHandoff() {
        delete current_;
        if (T* p = pending_.load(std::memory_order_acquire); p != None()) delete p;
        for (auto& r : retired_) delete r.load(std::memory_order_acquire);
    }

    // User-interface thread: frees what the audio thread has let go of, then
    // offers the next buffer (none: the audio thread is to drop its buffer).
    // An offer the audio thread has not taken yet is replaced and freed.
    void Offer(std::unique_ptr<T> next) {
        Reclaim();
        T* replaced = pending_.exchange(next ? next.release() : None(), std::memory_order_acq_rel);
        if (replaced != None()) delete replaced;
    }
    // User-interface thread: frees the buffers the audio thread has replaced.
    void Reclaim() {
        for (auto& r : retired_) delete r.exchange(nullptr, std::memory_order_acq_rel);
    }

    // Audio thread, at a block start: makes an offered buffer current and
    // parks the one it replaces for Reclaim. True when the buffer changed.
    bool TakeOffer() {
        T* offered = pending_.load(std::memory_order_acquire);
        if (offered == nullptr) return false;
        // Every offer reclaims first, so between two offers at most two
        // buffers are replaced: two parking places always leave one free.
        std::atomic<T*>* park = nullptr;
        for (auto& r : retired_)
            if (r.load(std::memory_order_acquire) == nullptr) park = &r;
        if (park == nullptr) return false;
        offered = pending_.exchange(nullptr, std::memory_order_acq_rel);
        if (offered == nullptr) return false;
        park->store(current_, std::memory_order_release);
        current_ = offered == None() ? nullptr : offered;
        return true;
    }
    // Audio thread: the buffer in use, or none.
    T* Current() const { return current_; }

private:
    T* current_ = nullptr;
    std::atomic<T*> pending_{nullptr};
    std::atomic<T*> retired_[2] = {nullptr, nullptr};
    // Stands for "no buffer" in the pending place, where null means "no offer";
    // only compared, never used as a T.
    static T* None() {
        alignas(T) static unsigned char tag[sizeof(T)];
        return reinterpret_cast<T*>(tag);
    }
};
