#pragma once
// Procedural frame (stored documents only): a rough white border with four
// diagonal corner cuts and, inside it when Offset > 0, a black border, both
// with soft edges and with outlines shifted by up to 10 original pixels by a
// tiled noise map. Everything is placed in original-image pixels, so a
// cropped render shows the border only where the crop reaches the edges.
// White is laid over black; alpha is kept.
//
// Parameters, by position: 0 unnamed divider, 1 Size 0..100 (0),
// 2 Offset 0..100 (50), 3 Corners 0..100 (0), 4 SoftW 0..100 (8),
// 5 SoftB 0..100 (8), 6 ScaleW 0..100 (50), 7 ScaleB 0..100 (50).
//
// The displacement maps are two reads of "framesDisplMap1.png" in the
// resources folder (red channel only); when it cannot be read the picture is
// copied unchanged.
#include <memory>
#include <vector>

#include "effects/model/QBEffect.h"

class QBPhotoFramesNewEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBPhotoFramesNewEffect";
    static constexpr const char* kMapFileName = "framesDisplMap1.png";
    enum Position : std::size_t {
        kSize = 1, kOffset = 2, kCorners = 3, kSoftW = 4, kSoftB = 5, kScaleW = 6, kScaleB = 7, kParameterCount = 8
    };

    // The red channel of a displacement map, rows top first.
    struct Map {
        int width = 0;
        int height = 0;
        std::vector<float> red;
        bool empty() const { return width <= 0 || height <= 0; }
        float at(long long x, long long y) const;  // tiled
    };

    // The geometry of one render, in original-image pixels.
    struct Geometry {
        int ow = 0, oh = 0;                  // original size
        int cropX = 0, cropY = 0;            // crop origin, y from the bottom
        int cropW = 0, cropH = 0;            // crop size
    };

    // Factors from the slider values (single precision, t = value x 0.01).
    struct Factors {
        float bw = 0;        // border width, 0 .. 0.03 of the original width
        float of = 0.2f;     // black offset 0..0.5
        float cr = 0;        // corner cut 0..0.5
        float fw = 0.128f;   // white softness 0..1
        float fb = 0.128f;   // black softness 0..1
        float sw = 1, sb = 1;  // map scales 0..2
    };
    static Factors factorsFor(float size, float offset, float corners, float softW, float softB, float scaleW,
                              float scaleB, int originalWidth);

    QBPhotoFramesNewEffect();

    // Renders a width x height packed A,R,G,B picture (may alias).
    static void frameBuffer(const float* input, float* output, int width, int height, const Geometry& g,
                            const Factors& f, const Map& white, const Map& black);

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    const Map& whiteMap() const { return *_displMapWh; }
    const Map& blackMap() const { return *_displMapBl; }

private:
    std::shared_ptr<const Map> _displMapWh;
    std::shared_ptr<const Map> _displMapBl;
};
