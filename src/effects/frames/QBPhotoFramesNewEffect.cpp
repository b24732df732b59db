/*
 * Works in original-image pixels: processImage finds where the render sits in the original
 * picture, factorsFor turns slider values into widths and softness, and frameBuffer maps each
 * output pixel back, shifts it by the noise map and blends by the larger of a corner and an edge
 * weight. The maps are loaded in the constructor and only read afterwards. A failed load leaves an
 * empty map, which has to be tested before sampling.
 */
#include "effects/frames/QBPhotoFramesNewEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/storedonly/StoredOnlySupport.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/KernelParallel.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/ResourcesDirectory.h"

QB_REGISTER_EFFECT(QBPhotoFramesNewEffect)

namespace {

using Map = QBPhotoFramesNewEffect::Map;

// One read of the map: its red channel, or an empty map.
std::shared_ptr<const Map> readMap() {
    auto map = std::make_shared<Map>();
    const auto path = umbrix::foundation::resourcesDirectory() / QBPhotoFramesNewEffect::kMapFileName;
    std::shared_ptr<QBImage> image = QBImage::imageWithPath(path.string());
    // Rows must be exactly four floats a pixel, because the copy below walks the picture as one
    // unbroken run and row padding would skew it.
    if (!image || !image->hasData() || image->imageWidth() == 0 || image->imageHeight() == 0 ||
        image->bytesPerRow() != 16 * image->imageWidth())
        return map;
    map->width = int(image->imageWidth());
    map->height = int(image->imageHeight());
    map->red.resize(std::size_t(map->width) * std::size_t(map->height));
    const float* p = image->data();
    for (std::size_t i = 0; i < map->red.size(); ++i) map->red[i] = p[4 * i + 1];
    return map;
}

// trunc(v) as an integer, clamped to +-2^40 first (NaN gives 0).
long long truncated(double v) {
    if (!(v == v)) return 0;
    const double limit = 1099511627776.0;
    return (long long)(v > limit ? limit : (v < -limit ? -limit : v));
}

// Ramp of the corner cuts: the four sums of coordinates measure the distance
// along each diagonal; a later corner replaces an earlier value.
float cornerWeight(float X, float Y, float ow, float oh, float e, float q) {
    // With e = 100 and q = 20, a sum of 80 gives 1, 90 gives 0.5 and 100 gives 0. With q = 0,
    // inner equals e and the division is never reached.
    const float inner = e - q;
    const float sums[4] = {X + Y, Y + (ow - X), (ow - X) + (oh - Y), X + (oh - Y)};
    float a = 0.0f;
    for (float s : sums)
        if (s < e) a = s <= inner ? 1.0f : 1.0f - (s - inner) / q;
    return a;
}

// Ramp of the straight edges: 1 within the hard width, fading over `soft`.
float edgeWeight(float X, float Y, float ow, float oh, float bw, float soft) {
    if (bw < X && X < ow - bw && bw < Y && Y < oh - bw) return 0.0f;
    // Points shifted outside the picture get a negative distance and so full weight. With bw = 30
    // and soft = 6 the hard part is 24 wide, and a distance of 27 gives 1 - 3 / 6 = 0.5. With soft
    // = 0 the hard branch takes every point left here, so nothing is divided by zero.
    const float dist = std::min(std::min(X, Y), std::min(ow - 1.0f - X, oh - 1.0f - Y));
    const float hard = bw - soft;
    return dist <= hard ? 1.0f : 1.0f - (dist - hard) / soft;
}

// Comparisons with NaN are false, so when one argument is NaN the other is returned.
float maxOf(float a, float b) { return a > b ? a : (b == b ? b : a); }

int truncatedDimension(double v) {
    if (!(v > 0.0)) return 0;
    return v >= 2147483647.0 ? 2147483647 : int(v);
}

}  // namespace

float QBPhotoFramesNewEffect::Map::at(long long x, long long y) const {
    // The remainder keeps the sign of x: -1 on a map 256 wide stays -1 and is then moved to column
    // 255. An empty map would divide by zero here.
    long long xm = x % width, ym = y % height;
    if (xm < 0) xm += width;
    if (ym < 0) ym += height;
    return red[std::size_t(ym) * std::size_t(width) + std::size_t(xm)];
}

QBPhotoFramesNewEffect::QBPhotoFramesNewEffect() : _displMapWh(readMap()), _displMapBl(readMap()) {}

QBParameterList QBPhotoFramesNewEffect::defaultParameters() {
    auto value = [](const char* suffix, float def) {
        return QBParameter::parameterWithName(umbrix::Localization::string(suffix, suffix), 0, 100, def,
                                              std::string(kClassName) + "_" + suffix);
    };
    // The order has to match the Position enum, because processImage fetches the sliders by index.
    return {QBSepparatorParameter::parameterWithName(std::nullopt, false),
            value("Size", 0),
            value("Offset", 50),
            value("Corners", 0),
            value("SoftW", 8),
            value("SoftB", 8),
            value("ScaleW", 50),
            value("ScaleB", 50)};
}

QBPhotoFramesNewEffect::Factors QBPhotoFramesNewEffect::factorsFor(float size, float offset, float corners,
                                                                   float softW, float softB, float scaleW,
                                                                   float scaleB, int originalWidth) {
    // Two straight pieces meeting at 0.2: 50 gives 0.2, 75 gives 0.35 and 100 gives 0.5.
    auto knee04 = [](float v) {
        const float t = v * 0.01f;
        return t <= 0.5f ? 0.4f * t : 0.2f + 0.6f * (t - 0.5f);
    };
    auto knee16 = [](float v) {
        const float t = v * 0.01f;
        return t <= 0.5f ? 1.6f * t : 0.8f + 0.39999998f * (t - 0.5f);
    };
    Factors f;
    f.bw = float(double(size * 0.00029999999f) * double(originalWidth));
    f.of = knee04(offset);
    f.cr = knee04(corners);
    f.fw = knee16(softW);
    f.fb = knee16(softB);
    // A slider at 50 gives 1, one map sample per original pixel; at 0 every pixel reads sample (0,
    // 0), so the whole outline shifts by one amount.
    f.sw = 2.0f * (scaleW * 0.01f);
    f.sb = 2.0f * (scaleB * 0.01f);
    return f;
}

void QBPhotoFramesNewEffect::frameBuffer(const float* input, float* output, int width, int height, const Geometry& g,
                                         const Factors& f, const Map& white, const Map& black) {
    if (!input || !output || width <= 0 || height <= 0) return;
    const float ow = float(g.ow), oh = float(g.oh);
    const int halfW = g.ow / 2, halfH = g.oh / 2;
    // White border.
    const float eW = 2.0f * f.bw * (1.0f + f.cr);
    const float qW = 1.44f * f.fw * f.bw;
    const float softW = f.fw * f.bw;
    // Black border.
    const bool withBlack = f.of > 0.0f && !black.empty();
    // Black reaches further in than white: bw = 100 and of = 0.2 give 120, leaving a 20 pixel
    // strip beyond the white.
    const float bwB = f.bw * (1.0f + f.of);
    const float eB = 2.0f * f.bw * (1.0f + f.cr) + 1.44f * f.of * f.bw;
    const float qB = 1.44f * f.fb * bwB;
    const float softB = f.fb * bwB;

    umbrix::kernels::forEachRow(height, [&](int32_t r) {
        // Buffer rows run from the top but oy counts from the bottom, hence height - 1 - r. With
        // height 500, cropH 1000 and cropY 200, the last row gives 200 and the first 1198. The
        // product is 64-bit so that large sizes don't overflow before the division.
        const long long oy = (static_cast<long long>(height - 1 - r) * g.cropH) / height + g.cropY;
        const float* in = input + std::size_t(r) * std::size_t(width) * 4;
        float* out = output + std::size_t(r) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const long long ox = (static_cast<long long>(x) * g.cropW) / width + g.cropX;
            const float dW = white.at(truncated(double(float(ox) * f.sw)), truncated(double(float(oy) * f.sw))) - 0.5f;
            const long long shift = truncated(double(20.0f * dW));
            // In the top-left and bottom-right quarters the corner sum subtracts one coordinate
            // from the other, so equal shifts would cancel and leave a straight cut. Negating the
            // Y shift there moves the sum by twice the shift, as in the other two quarters.
            const bool flip = (ox < halfW && oy > halfH) || (ox > halfW && oy < halfH);
            const float X = float(ox + shift);
            const float Y = float(oy + (flip ? -shift : shift));
            const float whiteWeight =
                maxOf(cornerWeight(X, Y, ow, oh, eW, qW), edgeWeight(X, Y, ow, oh, f.bw, softW));
            float blackWeight = 0.0f;
            if (withBlack) {
                const float dB =
                    black.at(truncated(double(float(ox) * f.sb)), truncated(double(float(oy) * f.sb))) - 0.5f;
                const long long s = truncated(double(20.0f * dB));
                const float XB = float(ox + s), YB = float(oy + s);
                blackWeight = maxOf(cornerWeight(XB, YB, ow, oh, eB, qB), edgeWeight(XB, YB, ow, oh, bwB, softB));
            }
            const float* p = in + 4 * std::size_t(x);
            float* o = out + 4 * std::size_t(x);
            const float A = p[0];
            for (int l = 1; l < 4; ++l) {
                // A value of 0.8 under black 0.5 becomes 0.4, and white 0.25 then lifts it to
                // 0.55. Each lane is read before it is written, which lets input and output be the
                // same buffer.
                const float c1 = p[l] * (1.0f - blackWeight);
                o[l] = c1 + (1.0f - c1) * whiteWeight;
            }
            o[0] = A;
        }
    });
}

void QBPhotoFramesNewEffect::processImage(const std::shared_ptr<QBImage>& input,
                                          const std::shared_ptr<QBImage>& output,
                                          const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) {
    if (!input || !output) return;
    // Only the white map is tested, since frameBuffer leaves out the black border by itself when
    // its map is empty.
    if (whiteMap().empty() || !umbrix::storedonly::packedSameSize(*input, *output)) {
        QBEffect::processImage(input, output, thumbnail, preprocessor);
        return;
    }
    const int W = int(input->imageWidth()), H = int(input->imageHeight());
    Geometry g{W, H, 0, 0, W, H};
    if (preprocessor) {
        const umbrix::Size size = preprocessor->originalSize();
        const umbrix::Rect crop = preprocessor->cropRect();
        // Original size and crop are taken together or not at all; if one dimension truncates to
        // 0, the render is treated as the whole picture.
        if (truncatedDimension(size.width) > 0 && truncatedDimension(size.height) > 0 &&
            truncatedDimension(crop.width()) > 0 && truncatedDimension(crop.size.height) > 0) {
            g.ow = truncatedDimension(size.width);
            g.oh = truncatedDimension(size.height);
            g.cropX = int(truncated(crop.minX()));
            g.cropY = int(truncated(crop.minY()));
            g.cropW = truncatedDimension(crop.width());
            g.cropH = truncatedDimension(crop.size.height);
        }
    }
    const QBParameterList& p = parameters();
    // The border width depends on g.ow, so this has to follow the choice of geometry.
    const Factors f = factorsFor(p[kSize]->value(), p[kOffset]->value(), p[kCorners]->value(), p[kSoftW]->value(),
                                 p[kSoftB]->value(), p[kScaleW]->value(), p[kScaleB]->value(), g.ow);
    frameBuffer(input->data(), output->data(), W, H, g, f, whiteMap(), blackMap());
}
