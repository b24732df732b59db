/*
 * Converts input pixel positions to tone map positions with integer arithmetic. fromContext()
 * truncates the context's crop and original size, the constructor replaces missing sizes and
 * bounds the rest, and column() and row() then scale and clamp without further checks.
 */
#include "effects/tone/ToneMapLookup.h"

#include <cmath>

#include "imaging/QBPreprocessor.h"

namespace {

// Picture coordinates beyond a billion pixels are not pictures; keeping the
// values within 2^30 keeps every product of the lookup inside 64 bits.
constexpr double kLimit = 1073741824.0;

int64_t truncated(double v) {
    // The negated comparison also catches NaN, which becomes 0. Both range tests must precede the
    // cast, since casting an out-of-range double is undefined.
    if (!(v > -kLimit)) return v != v ? 0 : -int64_t(kLimit);
    if (!(v < kLimit)) return int64_t(kLimit);
    return static_cast<int64_t>(v);
}

int32_t clampIndex(int64_t v, int32_t count) {
    if (v < 0) return 0;
    if (v >= count) return count - 1;
    return static_cast<int32_t>(v);
}

}  // namespace

ToneMapLookup::ToneMapLookup(int64_t cropX, int64_t cropY, int64_t cropWidth, int64_t cropHeight,
                             int64_t originalWidth, int64_t originalHeight, int32_t inputWidth,
                             int32_t inputHeight, int32_t mapWidth, int32_t mapHeight)
    : _cropX(cropX),
      _cropY(cropY),
      _cropWidth(cropWidth),
      _cropHeight(cropHeight),
      _originalWidth(originalWidth),
      _originalHeight(originalHeight),
      _inputWidth(inputWidth > 0 ? inputWidth : 1),
      _inputHeight(inputHeight > 0 ? inputHeight : 1),
      _mapWidth(mapWidth > 0 ? mapWidth : 1),
      _mapHeight(mapHeight > 0 ? mapHeight : 1) {
    // Relies on the input sizes already being at least 1, so the divisors in column() and row()
    // are never zero.
    if (_originalWidth <= 0 || _originalHeight <= 0) {
        _cropX = _cropY = 0;
        _cropWidth = _originalWidth = _inputWidth;
        _cropHeight = _originalHeight = _inputHeight;
    }
    const auto limit = int64_t(kLimit);
    auto bound = [limit](int64_t& v) { v = v < -limit ? -limit : (v > limit ? limit : v); };
    bound(_cropX);
    bound(_cropY);
    bound(_cropWidth);
    bound(_cropHeight);
    bound(_originalWidth);
    bound(_originalHeight);
}

ToneMapLookup ToneMapLookup::fromContext(const QBPreprocessor* preprocessor, int32_t inputWidth,
                                         int32_t inputHeight, int32_t mapWidth, int32_t mapHeight) {
    // The zero original size selects the constructor's whole-picture case.
    if (!preprocessor) return ToneMapLookup(0, 0, 0, 0, 0, 0, inputWidth, inputHeight, mapWidth, mapHeight);
    const umbrix::Rect crop = preprocessor->cropRect();
    const umbrix::Size original = preprocessor->originalSize();
    if (!crop.isFinite() || !std::isfinite(original.width) || !std::isfinite(original.height))
        return ToneMapLookup(0, 0, 0, 0, 0, 0, inputWidth, inputHeight, mapWidth, mapHeight);
    return ToneMapLookup(truncated(crop.minX()), truncated(crop.minY()), truncated(crop.width()),
                         truncated(crop.height()), truncated(original.width), truncated(original.height),
                         inputWidth, inputHeight, mapWidth, mapHeight);
}

int32_t ToneMapLookup::column(int32_t x) const {
    // With a crop 1000 wide at 500, an original of 2000, an input of 500 and a map of 200, x = 100
    // gives 200 + 500 = 700, then column 70.
    const int64_t v = ((_cropWidth * x) / _inputWidth + _cropX) * _mapWidth / _originalWidth;
    return clampIndex(v, _mapWidth);
}

int32_t ToneMapLookup::row(int32_t y) const {
    // Crop coordinates count from the bottom, so y is flipped here and flipped back below. With
    // input height 400, crop height 800 at 200, original 1600 and map 160, y = 0 gives 998, then
    // 159 - 99 = row 60.
    const int64_t fromBottom = ((int64_t(_inputHeight) - 1 - y) * _cropHeight) / _inputHeight + _cropY;
    const int64_t v = int64_t(_mapHeight) - 1 - fromBottom * _mapHeight / _originalHeight;
    return clampIndex(v, _mapHeight);
}

bool ToneMapLookup::isIdentity() const {
    // Compares the parameters, not the positions: a crop and original both twice the input size
    // also map x to x, yet give false.
    return _mapWidth == _inputWidth && _mapHeight == _inputHeight && _cropX == 0 && _cropY == 0 &&
           _cropWidth == _inputWidth && _cropHeight == _inputHeight && _originalWidth == _inputWidth &&
           _originalHeight == _inputHeight;
}
