// Wider instruction sets chosen at run time. A function marked
// SG_VECTOR_CLONES is compiled for the x86-64 baseline, for AVX2 and (with
// GCC) for AVX-512, and the loader picks the best one the processor runs. All
// compute the same results: the wider sets bring wider registers but no fused
// multiply-add, so every operation rounds as in the baseline version. Sanitizer builds keep the
// baseline only: the loader picks a clone before their run-time is ready. SG_HAS_VECTOR_CLONES
// is 1 where the clones are made.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SG_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SG_SANITIZED_BUILD 1
#endif

#if defined(__x86_64__) && defined(__ELF__) && !defined(SG_SANITIZED_BUILD) && defined(__GNUC__) && !defined(__clang__)
// AVX-512 implies fused multiply-add, which GCC would otherwise contract
// a * b + c into; keeping it off keeps the clones' roundings identical.
#define SG_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default"), optimize("fp-contract=off")))
#define SG_HAS_VECTOR_CLONES 1
#elif defined(__x86_64__) && defined(__ELF__) && !defined(SG_SANITIZED_BUILD) && defined(__clang__)
#define SG_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#define SG_HAS_VECTOR_CLONES 1
#else
#define SG_VECTOR_CLONES
#define SG_HAS_VECTOR_CLONES 0
#endif
