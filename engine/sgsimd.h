// Wider instruction sets chosen at run time. A function marked
// SG_VECTOR_CLONES is compiled twice, for the x86-64 baseline and for AVX2,
// and the loader picks the one the processor runs. Both compute the same
// results: AVX2 brings wider registers but no fused multiply-add, so every
// operation rounds as in the baseline version.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    (defined(__GNUC__) || defined(__clang__))
#define SG_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SG_VECTOR_CLONES
#endif
