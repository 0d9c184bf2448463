// Replaces the global allocation functions of the test program. Counting only
// happens on a thread that has an AllocationCounter open; everything else goes
// straight to the C library's allocator.
//
// The C library's malloc family is replaced as well, so that the libraries
// written in C (libsndfile, libFLAC, libvorbis, libsamplerate) are counted too.
// Under AddressSanitizer and ThreadSanitizer the sanitizer owns malloc, and
// only the C++ operators are counted.
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Set only on glibc builds without a sanitizer. It routes raw allocation through glibc's internal
// entry points, so the malloc replacements below never call themselves.
#define TW_COUNT_C_ALLOCATIONS 1
extern "C" {
// glibc's own allocator entry points, which the replaced malloc family forwards to.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}
#endif

namespace {
// Per-thread counts, zeroed by each AllocationCounter constructor.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t frees = 0;
// Threads counted for their whole life into process-wide counts.
thread_local bool countingShared = false;
// Relaxed order is enough: these are plain tallies that no other data waits on.
std::atomic<std::size_t> sharedAllocations{0};
std::atomic<std::size_t> sharedFrees{0};

inline void CountAllocation() {
    if (counting) ++allocations;
    if (countingShared) sharedAllocations.fetch_add(1, std::memory_order_relaxed);
}
inline void CountFree() {
    if (counting) ++frees;
    if (countingShared) sharedFrees.fetch_add(1, std::memory_order_relaxed);
}

// Plain new passes 0, which counts as ordinary alignment and goes to malloc. aligned_alloc needs a
// size that is a multiple of the alignment, so 100 bytes at 64 are rounded up to 128.
void* RawAllocate(std::size_t size, std::size_t alignment) {
#ifdef TW_COUNT_C_ALLOCATIONS
    return alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size) : __libc_malloc(size);
#else
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
#endif
}

void RawFree(void* p) {
#ifdef TW_COUNT_C_ALLOCATIONS
    __libc_free(p);
#else
    std::free(p);
#endif
}

// The count is taken before allocating, so a failed attempt is counted too. A size of 0 becomes 1,
// so new still returns a distinct non-null pointer.
void* Allocate(std::size_t size, std::size_t alignment) {
    CountAllocation();
    void* p = RawAllocate(size == 0 ? 1 : size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

// Deleting null is neither counted nor forwarded.
void Free(void* p) {
    if (!p) return;
    CountFree();
    RawFree(p);
}
}  // namespace

#ifdef TW_COUNT_C_ALLOCATIONS
extern "C" {
// Each replacement counts one allocation and then forwards. realloc is counted as an allocation
// only, never as a free.
void* malloc(std::size_t size) {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    CountAllocation();
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
// A bad alignment, one smaller than a pointer or not a power of two, returns EINVAL without
// allocating, though it has already been counted. A null result for a nonzero size gives ENOMEM.
int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
    CountAllocation();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    *p = __libc_memalign(alignment, size);
    return *p || size == 0 ? 0 : 12;  // ENOMEM
}
// free(nullptr) is forwarded but not counted.
void free(void* p) {
    if (p) CountFree();
    __libc_free(p);
}
}
#endif

// Zeroing here means each scope counts from its own start.
AllocationCounter::AllocationCounter() {
    allocations = 0;
    frees = 0;
    counting = true;
}
AllocationCounter::~AllocationCounter() { counting = false; }
std::size_t AllocationCounter::Allocations() const { return allocations; }
std::size_t AllocationCounter::Frees() const { return frees; }
// Once set, this stays on for the rest of the thread's life.
void AllocationCounter::CountThisThreadShared() { countingShared = true; }
std::size_t AllocationCounter::SharedAllocations() { return sharedAllocations.load(); }
std::size_t AllocationCounter::SharedFrees() { return sharedFrees.load(); }

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
// Turns bad_alloc into a null result, as the nothrow form requires.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
// Every delete form ignores size and alignment, because aligned and plain blocks both go back
// through the same RawFree.
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
