#pragma once
// Eight packed A,R,G,B float pixels, loaded as four 256-bit vectors of two
// pixels each, to four planes A, R, G, B, and back: the shuffle is its own
// inverse. The planes' lanes hold pixels 0, 2, 4, 6, 1, 3, 5, 7 (the same
// order in all four), which per-pixel arithmetic does not mind. The 16-pixel
// form does the same with four 512-bit vectors.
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

// Planes back to eight packed pixels, stored at `out`.
[[gnu::target("avx2"), gnu::always_inline]] inline void storeArgb8(float* out, __m256 a, __m256 r, __m256 g,
                                                                 __m256 b) {
    transposeArgb8(a, r, g, b);
    _mm256_storeu_ps(out, a);
    _mm256_storeu_ps(out + 8, r);
    _mm256_storeu_ps(out + 16, g);
    _mm256_storeu_ps(out + 24, b);
}

[[gnu::target("avx512f"), gnu::always_inline]] inline void transposeArgb16(__m512& a, __m512& b, __m512& c,
                                                                          __m512& d) {
    const __m512 t0 = _mm512_unpacklo_ps(a, b), t1 = _mm512_unpackhi_ps(a, b);
    const __m512 t2 = _mm512_unpacklo_ps(c, d), t3 = _mm512_unpackhi_ps(c, d);
    a = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t2)));
    b = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t2)));
    c = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t1), _mm512_castps_pd(t3)));
    d = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t1), _mm512_castps_pd(t3)));
}

}  // namespace umbrix::kernels
#endif
