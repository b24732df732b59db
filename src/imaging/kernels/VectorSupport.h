#pragma once
// Which wide vector instruction sets this processor runs, for kernels that
// pick a compiled form of their row loop once at run time. Probed once; all
// false on processors other than x86-64.
namespace umbrix::kernels {

struct VectorSupport {
    bool avx2 = false;
    bool avx512f = false;
    // AVX-512 with the DQ, VL and BW extensions as well.
    bool avx512Full = false;
};

inline const VectorSupport& vectorSupport() {
    static const VectorSupport support = [] {
        VectorSupport s;
#if defined(__x86_64__)
        __builtin_cpu_init();
        s.avx2 = __builtin_cpu_supports("avx2");
        s.avx512f = __builtin_cpu_supports("avx512f");
        s.avx512Full = s.avx512f && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                       __builtin_cpu_supports("avx512bw");
#endif
        return s;
    }();
    return support;
}

}  // namespace umbrix::kernels
