/*
 * Turns ARGB float pixels into gray by a weighted sum of the colour lanes, with the rows split
 * among TBB tasks. The image form compares buffers and sizes, then passes raw pointers to the
 * buffer form, which cannot check the dimensions it is given.
 */
#include "imaging/QBSaturationFilter.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "imaging/QBImage.h"

void QBSaturationFilter::grayscaleBuffer(const float* input, float* output, std::size_t width,
                                         std::size_t height) {
    if (!input || !output || width == 0) return;
    // Each row writes its own stretch of the output, so the tasks need no lock. A height of zero
    // is an empty range.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t y = r.begin(); y != r.end(); ++y) {
                              const float* s = input + y * 4 * width;
                              float* d = output + y * 4 * width;
                              for (std::size_t x = 0; x < width; ++x) {
                                  // All four lanes are read before the first is written, which is
                                  // what allows input and output to be the same buffer.
                                  const float a = s[4 * x], rr = s[4 * x + 1];
                                  const float g = s[4 * x + 2], b = s[4 * x + 3];
                                  // The weights add up to 1, so gray keeps its level; pure red at
                                  // 1 gives 0.299.
                                  const float v = (0.0f * a + 0.299f * rr) + (0.587f * g + 0.114f * b);
                                  d[4 * x] = v;
                                  d[4 * x + 1] = v;
                                  d[4 * x + 2] = v;
                                  d[4 * x + 3] = v;
                              }
                          }
                      });
}

void QBSaturationFilter::grayscaleImage(const QBImage& input, QBImage& output) {
    if (!input.hasData() || !output.hasData()) return;
    if (input.imageWidth() != output.imageWidth() || input.imageHeight() != output.imageHeight())
        return;
    grayscaleBuffer(input.data(), output.data(), input.imageWidth(), input.imageHeight());
}
