/*
 * Probes the processor with CPUID and keeps the resulting flags in one process-wide record behind
 * a mutex. The probe fills a local record and publishes it whole, so a reader gets either the
 * earlier state or a complete set of flags.
 */
#include "imaging/SimdDetect.h"

#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define UMBRIX_HAS_CPUID 1
#endif

namespace {
SimdFeatures g_features;
std::mutex g_mutex;

inline std::int32_t bit(std::int32_t reg, int n) {
    return (static_cast<std::uint32_t>(reg) >> n) & 1u;
}
}  // namespace

void cpuid(std::int32_t out[4], std::int32_t leaf, std::int32_t subleaf) {
    out[0] = out[1] = out[2] = out[3] = 0;
#ifdef UMBRIX_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(static_cast<unsigned>(leaf), static_cast<unsigned>(subleaf), a, b, c, d);
    out[0] = static_cast<std::int32_t>(a);
    out[1] = static_cast<std::int32_t>(b);
    out[2] = static_cast<std::int32_t>(c);
    out[3] = static_cast<std::int32_t>(d);
#else
    (void)leaf;
    (void)subleaf;
#endif
}

void simd_detect() {
    SimdFeatures f;
    std::int32_t info[4];
    // The highest supported leaves come first: leaf 0 and leaf 0x80000000 report them in EAX, and
    // the flag bits are read only from leaves within those limits. Without CPUID both limits are
    // 0, so all flags stay 0.
    cpuid(info, 0, 0);
    const std::uint32_t nIds = static_cast<std::uint32_t>(info[0]);
    cpuid(info, static_cast<std::int32_t>(0x80000000u), 0);
    const std::uint32_t nExIds = static_cast<std::uint32_t>(info[0]);

    if (nIds >= 1) {
        cpuid(info, 1, 0);
        f.MMX = bit(info[3], 23);
        f.SSE = bit(info[3], 25);
        f.SSE2 = bit(info[3], 26);
        f.SSE3 = bit(info[2], 0);
        f.SSSE3 = bit(info[2], 9);
        f.SSE41 = bit(info[2], 19);
        f.SSE42 = bit(info[2], 20);
        f.AVX = bit(info[2], 28);
        f.FMA3 = bit(info[2], 12);
    }
    if (nExIds >= 0x80000001u) {
        cpuid(info, static_cast<std::int32_t>(0x80000001u), 0);
        f.x64 = bit(info[3], 29);
        f.SSE4a = bit(info[2], 6);
        f.FMA4 = bit(info[2], 16);
        f.XOP = bit(info[2], 11);
    }
    f.SSE41_or_42 = (f.SSE41 || f.SSE42) ? 1 : 0;
    // Taken after the probing, so the lock is held just for the copy.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_features = f;
}

SimdFeatures simd_features() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_features;
}
