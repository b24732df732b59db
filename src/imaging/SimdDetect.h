#pragma once
// Processor feature probe, run once at start-up. The flags are recorded for
// diagnostics; nothing selects code paths by them.
#include <cstdint>

struct SimdFeatures {
    std::int32_t MMX = 0;
    std::int32_t SSE = 0;
    std::int32_t SSE2 = 0;
    std::int32_t SSE3 = 0;
    std::int32_t SSSE3 = 0;
    std::int32_t SSE41 = 0;
    std::int32_t SSE42 = 0;
    std::int32_t AVX = 0;
    std::int32_t FMA3 = 0;
    std::int32_t x64 = 0;
    std::int32_t SSE4a = 0;
    std::int32_t FMA4 = 0;
    std::int32_t XOP = 0;
    std::int32_t SSE41_or_42 = 0;
};

// Runs the processor identification instruction for `leaf` / `subleaf` and
// stores EAX, EBX, ECX, EDX in out[0..3]; all zero on other processors.
void cpuid(std::int32_t out[4], std::int32_t leaf, std::int32_t subleaf);

// Probes the processor and records the process-wide flags.
void simd_detect();

// The recorded flags (all zero before simd_detect).
SimdFeatures simd_features();
