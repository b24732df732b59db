#pragma once
// Where an input pixel reads the tone map of the shadows, midtones and
// highlights effects.
//
// The map covers the whole picture (built from the thumbnail, or from the
// input when the input is the whole picture). The input shows the crop
// rectangle (x, y, width, height; picture pixels, origin bottom left) of a
// picture of the original size. With every value truncated to an integer and
// every division truncating, for an input of W x H and a map of w x h:
//
//   column(x) = ((cropWidth x x) / W + cropX) x w / originalWidth
//   row(y)    = h - 1 - (((H - 1 - y) x cropHeight) / H + cropY) x h / originalHeight
//
// (y counted from the top row), so a preview region, the thumbnail and the
// full picture read the same map positions. Results are clamped to the map,
// so a rectangle reaching past the picture or a map that does not show all
// of it reads the nearest edge of the map instead of memory outside it.
#include <cstdint>

class QBPreprocessor;

class ToneMapLookup {
public:
    // Rectangle and sizes already truncated. An original size that is not
    // positive stands for "the input is the whole picture".
    ToneMapLookup(int64_t cropX, int64_t cropY, int64_t cropWidth, int64_t cropHeight, int64_t originalWidth,
                  int64_t originalHeight, int32_t inputWidth, int32_t inputHeight, int32_t mapWidth,
                  int32_t mapHeight);

    // From the processing context's crop rectangle and original size. No
    // context, or an original size below one pixel, or values that are not
    // finite: the input is taken as the whole picture.
    static ToneMapLookup fromContext(const QBPreprocessor* preprocessor, int32_t inputWidth, int32_t inputHeight,
                                     int32_t mapWidth, int32_t mapHeight);

    int32_t column(int32_t x) const;
    int32_t row(int32_t y) const;
    // True when column(x) == x and row(y) == y for the whole input.
    bool isIdentity() const;

private:
    int64_t _cropX, _cropY, _cropWidth, _cropHeight, _originalWidth, _originalHeight;
    int32_t _inputWidth, _inputHeight, _mapWidth, _mapHeight;
};
