#pragma once
// The grain's noise plane, one row at a time: per pixel three uniform draws
// of the generator, in pixel order, summed and weighted by the pixel's
// brightness.
#include <cstddef>

#include "effects/grain/GrainRandom.h"

namespace umbrix::grain {

// Which compiled form runs the row: the best this processor has, at most
// AVX2, or one pixel at a time. All give the same values.
enum class NoiseForm { Best, Avx2, Plain };

// out[x] = clamp01(amplitude (r / 3) L + 0.5) for the w A,R,G,B pixels of
// `in`, L their luma and r the sum of the pixel's three draws of `random`
// (each a 31-bit draw over 2^31, less a half); `random` moves on 3 w draws.
void noiseRow(const float* in, float* out, std::size_t w, float amplitude, GrainRandom& random,
              NoiseForm form = NoiseForm::Best);

}  // namespace umbrix::grain
