#pragma once
// The per-row kernel of split toning in a portable chunked form and in vector
// forms for the instruction sets the processor may have (chosen once at run
// time). Every form takes each pixel through the nine steps with the same
// single-precision operations in the same order as the pixel-at-a-time form
// (QBSplitToningEffect::tonePixelsReference), so all give bit-identical
// results. What depends only on the parameters (tint factors, which branch of
// the hue-to-channel step each tint channel takes, protection colour) is
// worked out once per row instead of once per pixel.
#include <cstddef>

#include "effects/splittoning/QBSplitToningEffect.h"

namespace umbrix::splittoning {

enum class Isa { Chunked, Sse2, Avx2, Avx512 };

// Whether this build and this processor can run `isa` (Chunked always).
bool isaAvailable(Isa isa);
// The fastest available form.
Isa bestIsa();
const char* isaName(Isa isa);

// `count` packed A,R,G,B pixels (input and output may be the same buffer)
// with the given form; an unavailable form runs the chunked one.
void toneRow(Isa isa, const float* input, float* output, std::size_t count, const QBSplitToningEffect::Factors& f);

}  // namespace umbrix::splittoning
