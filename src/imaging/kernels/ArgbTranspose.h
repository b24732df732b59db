#pragma once
// Eight packed A,R,G,B float pixels, loaded as four 256-bit vectors of two
// pixels each, to four planes A, R, G, B, and back: the shuffle is its own
// inverse. The planes' lanes hold pixels 0, 2, 4, 6, 1, 3, 5, 7 (the same
// order in all four), which per-pixel arithmetic does not mind.
#if defined(__x86_64__)
#include <immintrin.h>

namespace umbrix::kernels {

[[gnu::target("avx2"), gnu::always_inline]] inline void transposeArgb8(__m256& a, __m256& b, __m256& c, __m256& d) {
    const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpackhi_ps(a, b);
    const __m256 t2 = _mm256_unpacklo_ps(c, d), t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    b = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    c = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
    d = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
}

}  // namespace umbrix::kernels
#endif
