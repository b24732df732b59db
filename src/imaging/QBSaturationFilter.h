#pragma once
// Plain grayscale conversion of a float ARGB image.
#include <cstddef>

class QBImage;

class QBSaturationFilter {
public:
    // For every pixel s = (0 x A + 0.299 x R) + (0.587 x G + 0.114 x B) in
    // single precision, written to all four lanes of the output. The output
    // has the input's size and may be the input itself. Nothing happens when
    // either has no buffer or the sizes differ.
    static void grayscaleImage(const QBImage& input, QBImage& output);
    // The same over raw buffers of width x height pixels (may alias).
    static void grayscaleBuffer(const float* input, float* output, std::size_t width,
                                std::size_t height);
};
