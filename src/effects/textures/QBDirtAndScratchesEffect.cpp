#include "effects/textures/QBDirtAndScratchesEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/model/QBEffectRegistration.h"
#include "effects/textures/QBTexture.h"
#include "effects/textures/QBTexturesManager.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/KernelParallel.h"
#include "platform/foundation/Localization.h"

namespace {

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

enum Mode { Normal = 0, SoftLight = 1, Overlay = 3, Multiply = 4, Screen = 5 };

template <int M>
inline float change(float c, float t, float a) {
    if constexpr (M == Normal) {
        return (t - c) * a * 0.5f;
    } else {
        float r;
        if constexpr (M == SoftLight) {
            r = t < 0.5f ? (1.0f - 2.0f * t) * c * c + 2.0f * c * t
                         : 2.0f * c * (1.0f - t) + (2.0f * t - 1.0f) * float(std::sqrt(double(c > 0.0f ? c : 0.0f)));
        } else if constexpr (M == Overlay) {
            r = c < 0.5f ? 2.0f * c * t : 1.0f - 2.0f * (1.0f - c) * (1.0f - t);
        } else if constexpr (M == Screen) {
            r = c + t - c * t;
        } else {
            r = c * t;
        }
        return (r - c) * a;
    }
}

struct Mapping {
    float ax, bx, ay, by;
    int tw, th;
};

template <int M>
void overlayRow(const float* in, float* out, std::size_t width, std::size_t rPrime, const float* tex,
                std::size_t texRow, const Mapping& m, float a) {
    const float v = float(m.th - 1) * (1.0f - (m.ay * float(rPrime) + m.by));
    const float vl = std::clamp(v, 0.0f, float(m.th - 2));
    const int iy = int(vl);
    const float fy = v - float(iy);
    const float* row0 = tex + std::size_t(iy) * texRow;
    const float* row1 = row0 + texRow;
    const float umax = float(m.tw - 2);
    for (std::size_t x = 0; x < width; ++x) {
        const float u = float(m.tw - 1) * (float(x) * m.ax + m.bx);
        const int ix = int(std::clamp(u, 0.0f, umax));
        const float fx = u - float(ix);
        const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
        const float* t00 = row0 + std::size_t(ix) * 4;
        const float* t01 = row1 + std::size_t(ix) * 4;
        const float* p = in + x * 4;
        float* o = out + x * 4;
        const float alpha = clamp01(p[0]);
        float res[3];
        for (int ch = 1; ch < 4; ++ch) {
            const float t = t00[ch] * w00 + t00[ch + 4] * w10 + t01[ch] * w01 + t01[ch + 4] * w11;
            const float c = p[ch];
            res[ch - 1] = clamp01(c + change<M>(c, t, a));
        }
        o[0] = alpha;
        o[1] = res[0];
        o[2] = res[1];
        o[3] = res[2];
    }
}

template <int M>
void overlayRows(const float* in, float* out, std::size_t width, std::size_t height, std::size_t rowFloats,
                 const float* tex, std::size_t texRow, const Mapping& m, float a) {
    umbrix::kernels::forEachRow(int32_t(height), [&](int32_t r) {
        const std::size_t rPrime = height - 1 - std::size_t(r);
        overlayRow<M>(in + std::size_t(r) * rowFloats, out + std::size_t(r) * rowFloats, width, rPrime, tex, texRow,
                      m, a);
    });
}

}  // namespace

QBParameterList QBDirtAndScratchesEffect::defaultParameters() {
    QBValueList values{umbrix::archive::Object(QBTexturesManager::defaultManager()->defaultTexture())};
    return {QBCustomCellParameter::parameterWithCellClass(kCellClass, values),
            QBParameter::parameterWithName(umbrix::Localization::string("Amount", "Amount"), -100, 100, 0,
                                           amountIdentifier())};
}

std::shared_ptr<QBCustomCellParameter> QBDirtAndScratchesEffect::textureParameter() {
    const auto& list = parameters();
    return list.empty() ? nullptr : std::dynamic_pointer_cast<QBCustomCellParameter>(list[0]);
}

std::shared_ptr<QBTexture> QBDirtAndScratchesEffect::texture() {
    if (auto p = textureParameter())
        if (auto values = p->values(); values && !values->empty())
            if (auto t = values->front().as<QBTexture>()) return t;
    return QBTexturesManager::defaultManager()->defaultTexture();
}

void QBDirtAndScratchesEffect::setTexture(const std::shared_ptr<QBTexture>& texture, bool prepareUndo) {
    if (auto p = textureParameter())
        p->updateValues(QBValueList{umbrix::archive::Object(texture ? texture : QBTexture::emptyTexture())},
                        prepareUndo);
}

void QBDirtAndScratchesEffect::parameterChanged(QBParameter& parameter, bool* notifyParent) {
    if (!notifyParent) return;
    *notifyParent = &parameter == textureParameter().get() || !texture()->isEmpty();
}

bool QBDirtAndScratchesEffect::hasChangedValues() {
    if (!texture()->isEmpty()) return true;
    auto amount = parameterWithIdentifier(amountIdentifier());
    return amount && amount->value() != amount->defaultValue();
}

float QBDirtAndScratchesEffect::strength(float amount) {
    return amount == 0.0f ? 0.0f : (amount + 100.0f) * 0.01f - 1.0f;
}

void QBDirtAndScratchesEffect::overlay(const float* in, float* out, std::size_t width, std::size_t height,
                                       std::size_t rowFloats, const float* texture, std::size_t tw, std::size_t th,
                                       std::size_t textureRowFloats, int32_t blendMode, float a,
                                       umbrix::Size originalSize, umbrix::Rect cropRect) {
    if (width == 0 || height == 0) return;
    double ow = originalSize.width, oh = originalSize.height;
    umbrix::Rect crop = cropRect;
    // Without a usable context the picture is the whole original.
    if (!(ow > 0 && oh > 0 && crop.size.width > 0 && crop.size.height > 0 && std::isfinite(ow) && std::isfinite(oh))) {
        ow = double(width);
        oh = double(height);
        crop = umbrix::Rect(0, 0, ow, oh);
    }
    const double sx = double(tw) / ow / double(tw - 1), sy = double(th) / oh / double(th - 1);
    Mapping m;
    m.bx = float(crop.origin.x * sx);
    m.ax = float((crop.size.width / double(width)) * sx);
    m.by = float(crop.origin.y * sy);
    m.ay = float((crop.size.height / double(height)) * sy);
    m.tw = int(tw);
    m.th = int(th);
    switch (blendMode) {
        case Normal: overlayRows<Normal>(in, out, width, height, rowFloats, texture, textureRowFloats, m, a); break;
        case SoftLight: overlayRows<SoftLight>(in, out, width, height, rowFloats, texture, textureRowFloats, m, a); break;
        case Overlay: overlayRows<Overlay>(in, out, width, height, rowFloats, texture, textureRowFloats, m, a); break;
        case Screen: overlayRows<Screen>(in, out, width, height, rowFloats, texture, textureRowFloats, m, a); break;
        default: overlayRows<Multiply>(in, out, width, height, rowFloats, texture, textureRowFloats, m, a); break;
    }
}

void QBDirtAndScratchesEffect::processImage(const std::shared_ptr<QBImage>& input,
                                            const std::shared_ptr<QBImage>& output,
                                            const std::shared_ptr<QBImage>& /*thumbnail*/,
                                            QBPreprocessor* preprocessor) {
    if (!input || !output || !input->hasData() || !output->hasData()) return;
    const std::size_t W = input->imageWidth(), H = input->imageHeight();
    auto parameter = parameterWithIdentifier(amountIdentifier());
    const float a = strength(parameter ? parameter->value() : 0.0f);
    auto tex = texture();
    std::shared_ptr<QBImage> image = tex->isEmpty() ? nullptr : tex->image();
    if (!image || image->imageWidth() < 2 || image->imageHeight() < 2) {
        QBEffect::processImage(input, output, nullptr, preprocessor);
        return;
    }
    umbrix::Size original{0, 0};
    umbrix::Rect crop(0, 0, 0, 0);
    if (preprocessor) {
        original = preprocessor->originalSize();
        crop = preprocessor->cropRect();
    }
    overlay(input->data(), output->data(), W, H, input->bytesPerRow() / sizeof(float), image->data(),
            image->imageWidth(), image->imageHeight(), image->bytesPerRow() / sizeof(float), tex->blendMode(), a,
            original, crop);
}

QB_REGISTER_EFFECT(QBDirtAndScratchesEffect)
