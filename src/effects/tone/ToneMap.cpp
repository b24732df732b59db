/*
 * Allocates and runs the weight map shared by the tone effects: two equal float planes laid back
 * to back in one block, either borrowed from the context's pool or owned. The caller fills
 * values(), calls blur() to produce map(), and calls prepareLookup() before using columns() or
 * mapRowFor(). A borrowed block returns to the pool in the destructor, so the preprocessor must
 * outlive the map.
 */
#include "effects/tone/ToneMap.h"

#include "effects/model/QBKernelImage.h"

#include <limits>

#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/Blurs.h"

bool ToneMap::isPackedImage(const QBImage* image) { return image && QBIsKernelImage(*image); }

ToneMap::ToneMap(QBPreprocessor* preprocessor, const std::shared_ptr<QBImage>& input,
                 const std::shared_ptr<QBImage>& thumbnail)
    : _preprocessor(preprocessor) {
    // Held as a raw pointer, so the caller's image must stay alive as long as source() is used.
    _source = isPackedImage(thumbnail.get()) ? thumbnail.get() : input.get();
    _width = static_cast<int32_t>(_source->imageWidth());
    _height = static_cast<int32_t>(_source->imageHeight());
    const std::size_t planeFloats = std::size_t(_width) * std::size_t(_height);

    // One pooled image (4 floats a pixel of the input) holds both planes
    // whenever they fit. Take it when the pool has one ready, or when the
    // planes are large anyway (a map built from the input itself).
    const QBImage* contextImage = preprocessor ? preprocessor->image().get() : nullptr;
    if (contextImage && contextImage->imageWidth() == input->imageWidth() &&
        contextImage->imageHeight() == input->imageHeight()) {
        const std::size_t pooledFloats = input->imageWidth() * input->imageHeight() * 4;
        const bool fits = 2 * planeFloats <= pooledFloats;
        // For a 4000 x 3000 input the pool image has 48M floats. A full-size map (8 x 12M) passes
        // the size test, while a 400 x 300 thumbnail (8 x 120K) borrows only if a recycled image
        // is waiting.
        const bool worthIt = preprocessor->recycledImageCount() > 0 || 8 * planeFloats >= pooledFloats;
        if (fits && worthIt) {
            _pooled = preprocessor->makeDummyImage();
            if (_pooled && _pooled->hasData() && _pooled->imageWidth() == input->imageWidth() &&
                _pooled->imageHeight() == input->imageHeight() && _pooled->dataSize() / sizeof(float) >= pooledFloats)
                _values = _pooled->data();
            else if (_pooled) {
                preprocessor->freeDummyImage(std::move(_pooled));
                // Leaves the member null so the destructor cannot return the image twice; _values
                // is still null, which selects the own buffer below.
                _pooled.reset();
            }
        }
    }
    if (!_values) {
        _own = umbrix::kernels::ScratchBuffer<float>(2 * planeFloats);
        _values = _own.data();
    }
    _map = _values + planeFloats;
}

ToneMap::~ToneMap() {
    if (_pooled && _preprocessor) _preprocessor->freeDummyImage(std::move(_pooled));
}

void ToneMap::blur(int32_t radius) {
    using umbrix::kernels::ConstPlaneF;
    using umbrix::kernels::PlaneF;
    PXFX_FastGaussianBlurPlanarF(PlaneF(_map, _width, _height), ConstPlaneF(_values, _width, _height),
                                 radius < 0 ? 0 : radius);
}

void ToneMap::prepareLookup(const QBPreprocessor* preprocessor, int32_t inputWidth, int32_t inputHeight) {
    _lookup = ToneMapLookup::fromContext(preprocessor, inputWidth, inputHeight, _width, _height);
    _columns.resize(std::size_t(inputWidth > 0 ? inputWidth : 0));
    // A wider input can't be identity, because columns are clamped to _width - 1.
    _columnsAreIdentity = inputWidth <= _width;
    for (int32_t x = 0; x < inputWidth; ++x) {
        _columns[std::size_t(x)] = _lookup.column(x);
        if (_columns[std::size_t(x)] != x) _columnsAreIdentity = false;
    }
}
