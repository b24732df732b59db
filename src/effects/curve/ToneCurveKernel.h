#pragma once
// The per-row kernel of the tone curve, in one plain form and in vector forms
// for the instruction sets the processor may have (chosen once at run time).
// Every form computes, per R, G and B lane x of a packed A,R,G,B row,
//     c = clamp(x, 0, 1) (NaN -> 0), v = nMinus1 * c, i = trunc(v), f = v - i,
//     T[i + 1] * (1 - f) + T[i] * f + (x - c)
// in single precision with the same operations in the same order, so all
// forms give bit-identical results. Alpha is copied. `in` and `out` may be
// the same row.
#include <cstddef>

namespace umbrix::tonecurve {

enum class Isa { Plain, Avx2, Avx512 };

// Whether this build and this processor can run `isa` (Plain always).
bool isaAvailable(Isa isa);
// The fastest available form (decided once).
Isa bestIsa();
const char* isaName(Isa isa);

// One lane, the plain form.
float lookupLane(const float* T, float nMinus1, float x);

// `width` pixels through the table T (nMinus1 + 2 entries, nMinus1 >= 1) with
// the given form; an unavailable form runs the plain one.
void applyRow(Isa isa, const float* T, float nMinus1, const float* in, float* out, std::size_t width);

}  // namespace umbrix::tonecurve
