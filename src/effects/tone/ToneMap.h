#pragma once
// The weight map of the shadows, midtones and highlights effects: two float
// planes the size of the map source (the thumbnail when the render has one,
// else the input), the first filled by the effect, blurred into the second,
// and a column table that tells each input column where it reads the map.
//
// The planes live in one scratch image of the processing context's pool when
// the context serves images of the input's size (a full-size map takes one
// pooled image for both planes); a small thumbnail map uses a buffer of its
// own rather than have the pool copy a whole input. The image goes back to
// the pool when the map is destroyed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/tone/ToneMapLookup.h"
#include "imaging/kernels/ScratchBuffer.h"

class QBImage;
class QBPreprocessor;

class ToneMap {
public:
    // True when `image` holds width x height packed A,R,G,B pixels the row
    // loops can address with 32-bit sizes.
    static bool isPackedImage(const QBImage* image);

    // Picks the map source (a usable thumbnail, else the input) and gets the
    // two planes. Throws std::bad_alloc when memory runs out.
    ToneMap(QBPreprocessor* preprocessor, const std::shared_ptr<QBImage>& input,
            const std::shared_ptr<QBImage>& thumbnail);
    ~ToneMap();
    ToneMap(const ToneMap&) = delete;
    ToneMap& operator=(const ToneMap&) = delete;

    const QBImage& source() const { return *_source; }
    int32_t width() const { return _width; }
    int32_t height() const { return _height; }

    // The plane the effect fills (width x height floats, rows top first).
    float* values() const { return _values; }
    // Blurs the filled plane into the map with PXFX_FastGaussianBlurPlanarF.
    void blur(int32_t radius);
    const float* map() const { return _map; }

    // Prepares the lookup for an input of inputWidth x inputHeight placed by
    // the context's crop rectangle and original size.
    void prepareLookup(const QBPreprocessor* preprocessor, int32_t inputWidth, int32_t inputHeight);
    // Map column of every input column, and the map row of input row y.
    const int32_t* columns() const { return _columns.data(); }
    // True when every input column reads the map column of the same number.
    bool columnsAreIdentity() const { return _columnsAreIdentity; }
    const float* mapRowFor(int32_t y) const { return _map + std::size_t(_lookup.row(y)) * std::size_t(_width); }

private:
    QBPreprocessor* _preprocessor = nullptr;
    const QBImage* _source = nullptr;
    int32_t _width = 0;
    int32_t _height = 0;
    std::shared_ptr<QBImage> _pooled;
    umbrix::kernels::ScratchBuffer<float> _own;
    float* _values = nullptr;
    float* _map = nullptr;
    ToneMapLookup _lookup{0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    std::vector<int32_t> _columns;
    bool _columnsAreIdentity = false;
};
