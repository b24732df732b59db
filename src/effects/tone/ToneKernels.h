#pragma once
// Row loops of the tone effects, in three forms picked once at run time:
// plain C++ (the steps of ToneMath.h pixel by pixel), AVX2 with FMA and
// AVX-512. The vector forms take every step of the plain form in the same
// order and precision, with expf and powf from ToneSimd.h, which give the C
// library's results, so every form gives the same bits.
// A pixel's result never depends on where it sits in the row (the row ends
// run through the same vector code).
//
// Rows are packed A, R, G, B pixels; `in` and `out` may be the same row.
#include <cstddef>
#include <cstdint>

#include "effects/tone/ToneMath.h"

namespace umbrix::tone {

enum class RowIsa { Plain, Avx2, Avx512 };

bool rowIsaAvailable(RowIsa isa);
// The widest form this processor runs.
RowIsa bestRowIsa();

// Exposure: R, G, B through the curve with multiplier a, scale 0.9 about
// 0.5; A not written.
void exposureRow(RowIsa isa, const ExposureCurve& curve, const float* in, float* out, std::size_t count, float a);

// Whites then blacks on each pixel (whitesBlacksPixel); A not written.
void whitesBlacksRow(RowIsa isa, const ExposureCurve& curve, const float* in, float* out, std::size_t count,
                     float wf, float bf);

// Midtones map values (midtonesMapValue of each pixel's luma).
void midtonesMapRow(RowIsa isa, const float* in, float* values, std::size_t count);

// Midtones and highlights (rangePixel) with strength t0; pixel x reads the
// map value mapRow[columns[x]], or mapRow[x] when columns is null. A not
// written.
void rangeRow(RowIsa isa, const float* in, float* out, std::size_t count, const float* mapRow,
              const int32_t* columns, float t0);

// Shadows (shadowsPixel) with strength s and gain k; pixel x reads the map
// as rangeRow does. Writes all four lanes (A = 1).
void shadowsRow(RowIsa isa, const float* in, float* out, std::size_t count, const float* mapRow,
                const int32_t* columns, float s, float k);

}  // namespace umbrix::tone
