/*
 * Holds an image as tightly packed rows of four 32-bit floats a pixel, and turns those floats into
 * bitmaps for display and export. The size fields and the pixel buffer are set separately, so code
 * that walks pixels first asks bufferCoversPixels whether they agree. Colour sits in lanes 1 to 3
 * of each pixel; the bitmap writers skip lane 0. Raw images also carry a mode that says which
 * power curve their pixels are in, and the two convert methods change pixels and mode together. A
 * swap path is registered once for each image holding it and unregistered when that image drops
 * it.
 */
#include "imaging/QBImage.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using umbrix::ImageBuffer;
using umbrix::IccProfile;
using umbrix::PlatformBitmap;

namespace {

// Returns only after every row is done, so callers may capture locals by reference. Rows run
// concurrently and in no fixed order, so f may write only to its own row.
template <typename F>
void forEachRow(std::size_t height, F&& f) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t y = r.begin(); y != r.end(); ++y) f(y);
                      });
}

inline float clampLane(float v) {
    // NaN fails both comparisons and becomes 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Export layouts exist for 8, 16 and 32 bits a sample; other source depths
// take the nearest layout that loses nothing (1..8 -> 8, 9..16 -> 16).
int normalisedDepth(std::int64_t depth) {
    // Zero and negative depths also land here. Anything above 16, such as 24, takes the 32-bit
    // layout, which the writers fill with floats.
    if (depth <= 8) return 8;
    if (depth <= 16) return 16;
    return 32;
}

// A profile without data becomes null in the copy, so users of a copied image have to handle a
// missing colour space.
std::shared_ptr<IccProfile> cloneProfile(const std::shared_ptr<IccProfile>& cs) {
    if (!cs || !cs->hasData()) return nullptr;
    return cs->clone();
}

}  // namespace

// The cast truncates instead of rounding: 0.5 gives 127.5 and is stored as 127, and 0.999 gives
// 254. Clamping first keeps the product within 0..255, since converting an out-of-range float to
// an integer is undefined.
std::uint8_t QBLaneTo8(float lane) {
    return static_cast<std::uint8_t>(clampLane(lane) * 255.0f);
}

std::uint16_t QBLaneTo16(float lane) {
    return static_cast<std::uint16_t>(clampLane(lane) * 65535.0f);
}

// ---------------------------------------------------------------------------

std::shared_ptr<QBImage> QBImage::create() { return std::make_shared<QBImage>(PrivateTag{}); }

// A zero width or height is accepted and asks for a buffer of 0 bytes. With both sides nonzero, a
// byte count of 0 can only mean that the multiplication overflowed, hence the bad_alloc.
std::shared_ptr<QBImage> QBImage::createWithSize(std::size_t width, std::size_t height) {
    auto img = create();
    img->setSize(width, height);
    img->_camData = CamDataDefault();
    img->_colorSpace = IccProfile::workingSpace();
    img->_originalBitsPerComponent = 8;
    img->_exportDepth = 8;
    const std::size_t bytes = img->dataSize();
    if (width && height && bytes == 0) throw std::bad_alloc();
    img->_data = ImageBuffer::allocate(bytes);
    return img;
}

QBImage::QBImage(PrivateTag) {}

QBImage::~QBImage() {
    if (!_swapPath.empty()) unregisterSwapPath(_swapPath);
}

// The size fields stay as they are and nothing is compared here; a buffer too small for them is
// caught later by bufferCoversPixels.
void QBImage::setData(ImageBuffer data) { _data = std::move(data); }

ImageBuffer QBImage::takeData() { return std::move(_data); }

// Four floats make 16 bytes a pixel, so 100 x 50 gives 80000. Overflow also returns 0, which
// callers tell apart from an empty image by looking at width and height.
std::size_t QBImage::dataSize() const {
    std::size_t px = 0, bytes = 0;
    if (!umbrix::checkedMultiply(_imageWidth, _imageHeight, &px)) return 0;
    if (!umbrix::checkedMultiply(px, 16, &bytes)) return 0;
    return bytes;
}

// An existing buffer is kept with its contents. Otherwise the image gives up its swap path before
// allocating, and clearing the path stops the destructor from unregistering it a second time.
void QBImage::makeEmptyData() {
    if (!_data.empty()) return;
    if (!_swapPath.empty()) {
        unregisterSwapPath(_swapPath);
        _swapPath.clear();
    }
    const std::size_t bytes = dataSize();
    if (bytes == 0 && _imageWidth && _imageHeight) throw std::bad_alloc();
    _data = ImageBuffer::allocate(bytes);
}

// Updates only the description of the layout; the buffer is neither resized nor reallocated. For a
// width of 100 a row is 1600 bytes.
void QBImage::setSize(std::size_t width, std::size_t height) {
    _imageWidth = width;
    _imageHeight = height;
    _bytesPerRow = 16 * width;
    _bitsPerPixel = 128;
    _bitsPerComponent = 32;
}

// Clamps to 8..16 but keeps values in between: 12 stays 12 and is widened to 16 bits at export,
// while 32 becomes 16.
void QBImage::setExportDepth(std::int64_t depth) {
    _exportDepth = depth > 16 ? 16 : (depth < 8 ? 8 : depth);
}

std::int64_t QBImage::orientation() const {
    if (!_imageProperties) return 0;
    return _imageProperties->integer(umbrix::kImagePropertyOrientation).value_or(0);
}

// Changes a fresh copy and then swaps the pointer, so anyone still holding the old properties
// object sees no change.
void QBImage::setOrientation(std::int64_t orientation) {
    auto props = _imageProperties ? std::make_shared<umbrix::ImageProperties>(*_imageProperties)
                                  : std::make_shared<umbrix::ImageProperties>();
    props->set(umbrix::kImagePropertyOrientation, orientation);
    _imageProperties = std::move(props);
}

void QBImage::getCamData(CamData* out) const {
    if (out) *out = _camData;
}

std::shared_ptr<IccProfile> QBImage::imageColorSpace() { return IccProfile::workingSpace(); }

std::string QBImage::description() const {
    char buf[256];
    // Five longs of at most 20 characters each plus the fixed text stay well below 256, so the
    // output is not cut off.
    std::snprintf(buf, sizeof buf,
                  "%li x %li, %li bytes per row, %li bits per pixel, %li bits per component",
                  static_cast<long>(_imageWidth), static_cast<long>(_imageHeight),
                  static_cast<long>(_bytesPerRow), static_cast<long>(_bitsPerPixel),
                  static_cast<long>(_bitsPerComponent));
    return buf;
}

// ---------------------------------------------------------------------------

std::shared_ptr<QBImage> QBImage::copyNoData() const {
    auto c = create();
    c->_imageWidth = _imageWidth;
    c->_imageHeight = _imageHeight;
    c->_bytesPerRow = _bytesPerRow;
    c->_bitsPerPixel = _bitsPerPixel;
    c->_bitsPerComponent = _bitsPerComponent;
    c->_camData = _camData;
    c->_exifData = _exifData;
    c->_type = _type;
    if (_imageProperties) c->_imageProperties = std::make_shared<umbrix::ImageProperties>(*_imageProperties);
    c->_originalBitsPerComponent = _originalBitsPerComponent;
    c->_exportDepth = _exportDepth;
    c->_originalAlphaInfo = _originalAlphaInfo;
    c->_restoreAlpha = _restoreAlpha;
    c->_mode = _mode;
    // Both images now name the same path, so the copy needs its own registration to balance the
    // unregister call it will make itself.
    if (!_swapPath.empty()) {
        c->_swapPath = _swapPath;
        registerSwapPath(_swapPath);
    }
    c->_colorSpace = cloneProfile(_colorSpace);
    c->_originalColorSpace = cloneProfile(_originalColorSpace);
    return c;
}

std::shared_ptr<QBImage> QBImage::copy() const {
    auto c = copyNoData();
    if (!_data.empty()) {
        std::size_t bytes = 0;
        if (!umbrix::checkedMultiply(_bytesPerRow, _imageHeight, &bytes)) throw std::bad_alloc();
        // Bounds the copy by what the buffer really holds, so a buffer shorter than the size
        // fields imply is not read past its end.
        if (bytes > _data.size()) bytes = _data.size();
        c->_data = ImageBuffer::copyOf(_data.data(), bytes);
    }
    return c;
}

// ---------------------------------------------------------------------------

void QBImage::raiseToPower(float* data, std::size_t width, std::size_t height, float power) {
    if (!data || width == 0) return;
    const std::size_t lanes = 4 * width;
    forEachRow(height, [&](std::size_t y) {
        float* row = data + y * lanes;
        for (std::size_t i = 0; i < lanes; ++i) row[i] = std::pow(row[i], power);
    });
}

// The row check matters because the pixel loops step 4 * width floats from row to row and leave no
// room for padding. A larger buffer passes; an empty image does not.
bool QBImage::bufferCoversPixels() const {
    const std::size_t bytes = dataSize();
    return !_data.empty() && bytes > 0 && _data.size() >= bytes && _bytesPerRow == 16 * _imageWidth;
}

void QBImage::convertToPreviewMode() {
    if (!isRaw() || _mode != kModeExport) return;
    if (!bufferCoversPixels()) return;
    raiseToPower(data(), _imageWidth, _imageHeight, 0.41666666f);
    _mode = kModePreview;
}

void QBImage::convertToExportMode() {
    if (!isRaw() || _mode != kModePreview) return;
    if (!bufferCoversPixels()) return;
    raiseToPower(data(), _imageWidth, _imageHeight, 2.4f);
    _mode = kModeExport;
}

// ---------------------------------------------------------------------------

std::shared_ptr<PlatformBitmap> CreateCGImageFromDataF(const float* data, std::size_t width,
                                                       std::size_t height, std::int64_t depth,
                                                       const std::shared_ptr<IccProfile>& colorSpace) {
    if (!data || width == 0 || height == 0) return nullptr;
    const int bits = normalisedDepth(depth);
    auto bm = std::make_shared<PlatformBitmap>();
    bm->width = width;
    bm->height = height;
    bm->components = 3;
    bm->bitsPerComponent = bits;
    bm->isFloat = bits == 32;
    bm->alpha = PlatformBitmap::AlphaPosition::None;
    bm->alphaInfo = umbrix::kAlphaInfoNone;
    bm->colorModel = umbrix::ColorModel::RGB;
    std::size_t bpr = 0, total = 0;
    // Three samples of bits / 8 bytes: a width of 100 at 16 bits gives 600 bytes a row. Overflow
    // yields null here, as does a failed allocation below, instead of an exception.
    if (!umbrix::checkedMultiply(width, 3 * (bits / 8), &bpr) ||
        !umbrix::checkedMultiply(bpr, height, &total))
        return nullptr;
    bm->bytesPerRow = bpr;
    bm->bytes = ImageBuffer::tryAllocate(total);
    if (!bm->bytes) return nullptr;
    if (colorSpace && colorSpace->hasData()) bm->icc = colorSpace->bytes();

    std::uint8_t* out = bm->bytes.bytes();
    forEachRow(height, [&](std::size_t y) {
        const float* s = data + y * 4 * width;
        std::uint8_t* d = out + y * bpr;
        if (bits == 8) {
            for (std::size_t x = 0; x < width; ++x) {
                d[3 * x + 0] = QBLaneTo8(s[4 * x + 1]);
                d[3 * x + 1] = QBLaneTo8(s[4 * x + 2]);
                d[3 * x + 2] = QBLaneTo8(s[4 * x + 3]);
            }
        } else if (bits == 16) {
            auto* d16 = reinterpret_cast<std::uint16_t*>(d);
            for (std::size_t x = 0; x < width; ++x) {
                d16[3 * x + 0] = QBLaneTo16(s[4 * x + 1]);
                d16[3 * x + 1] = QBLaneTo16(s[4 * x + 2]);
                d16[3 * x + 2] = QBLaneTo16(s[4 * x + 3]);
            }
        } else {
            auto* d32 = reinterpret_cast<float*>(d);
            for (std::size_t x = 0; x < width; ++x) {
                // Float output is copied without clamping, so values outside 0..1 survive, unlike
                // in the integer layouts.
                d32[3 * x + 0] = s[4 * x + 1];
                d32[3 * x + 1] = s[4 * x + 2];
                d32[3 * x + 2] = s[4 * x + 3];
            }
        }
    });
    return bm;
}

std::shared_ptr<PlatformBitmap> QBImage::CGImage() const {
    if (!bufferCoversPixels()) return nullptr;
    auto cs = _colorSpace ? _colorSpace : IccProfile::workingSpace();
    return CreateCGImageFromDataF(data(), _imageWidth, _imageHeight, 8, cs);
}

std::shared_ptr<PlatformBitmap> QBImage::newCGImageForExport() const {
    if (!bufferCoversPixels()) return nullptr;
    // A profile without data is replaced too, because the four-sample path below takes its bytes
    // without checking again.
    auto working = _colorSpace && _colorSpace->hasData() ? _colorSpace : IccProfile::workingSpace();
    if (!_restoreAlpha) return CreateCGImageFromDataF(data(), _imageWidth, _imageHeight, _exportDepth, working);
    // A source without alpha gets three samples at its original depth; _exportDepth counts only
    // when alpha is not being restored.
    if (_originalAlphaInfo == umbrix::kAlphaInfoNone)
        return CreateCGImageFromDataF(data(), _imageWidth, _imageHeight, _originalBitsPerComponent,
                                      working);

    // Four samples a pixel in the source's alpha layout, alpha opaque.
    const int bits = normalisedDepth(_originalBitsPerComponent);
    const bool first = umbrix::alphaInfoIsFirst(_originalAlphaInfo);
    const std::size_t width = _imageWidth, height = _imageHeight;
    auto bm = std::make_shared<PlatformBitmap>();
    bm->width = width;
    bm->height = height;
    bm->components = 4;
    bm->bitsPerComponent = bits;
    bm->isFloat = bits == 32;
    bm->alpha = first ? PlatformBitmap::AlphaPosition::First : PlatformBitmap::AlphaPosition::Last;
    bm->alphaInfo = _originalAlphaInfo;
    bm->colorModel = umbrix::ColorModel::RGB;
    std::size_t bpr = 0, total = 0;
    // Four samples of bits / 8 bytes come to bits / 2 bytes a pixel: 4, 8 or 16 for depths 8, 16
    // and 32.
    if (!umbrix::checkedMultiply(width, static_cast<std::size_t>(bits / 2), &bpr) ||
        !umbrix::checkedMultiply(bpr, height, &total))
        return nullptr;
    bm->bytesPerRow = bpr;
    bm->bytes = ImageBuffer::tryAllocate(total);
    if (!bm->bytes) return nullptr;
    bm->icc = working->bytes();

    const float* src = data();
    std::uint8_t* out = bm->bytes.bytes();
    // Alpha first puts alpha in slot 0 and colour in 1..3; alpha last puts colour in 0..2 and
    // alpha in 3.
    const std::size_t a = first ? 0 : 3;  // alpha slot
    const std::size_t c0 = first ? 1 : 0; // first colour slot
    forEachRow(height, [&](std::size_t y) {
        const float* s = src + y * 4 * width;
        std::uint8_t* d = out + y * bpr;
        if (bits == 8) {
            for (std::size_t x = 0; x < width; ++x) {
                std::uint8_t* p = d + 4 * x;
                p[a] = 255;
                p[c0 + 0] = QBLaneTo8(s[4 * x + 1]);
                p[c0 + 1] = QBLaneTo8(s[4 * x + 2]);
                p[c0 + 2] = QBLaneTo8(s[4 * x + 3]);
            }
        } else if (bits == 16) {
            auto* d16 = reinterpret_cast<std::uint16_t*>(d);
            for (std::size_t x = 0; x < width; ++x) {
                std::uint16_t* p = d16 + 4 * x;
                p[a] = 65535;
                p[c0 + 0] = QBLaneTo16(s[4 * x + 1]);
                p[c0 + 1] = QBLaneTo16(s[4 * x + 2]);
                p[c0 + 2] = QBLaneTo16(s[4 * x + 3]);
            }
        } else {
            auto* d32 = reinterpret_cast<float*>(d);
            for (std::size_t x = 0; x < width; ++x) {
                float* p = d32 + 4 * x;
                p[a] = 1.0f;
                p[c0 + 0] = s[4 * x + 1];
                p[c0 + 1] = s[4 * x + 2];
                p[c0 + 2] = s[4 * x + 3];
            }
        }
    });
    return bm;
}
