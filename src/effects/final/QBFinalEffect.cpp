/*
 * Blends a layer's float pixels with the picture beneath it by blend mode, opacity and mask.
 * processImage does this for a whole render, and processImageInMaskRect redoes just the pixels
 * that a changed part of the mask can reach. Both check sizes first, build a sampler through
 * maskSampler, turn the opacity into the table _maskWeights and hand raw pointers to the
 * compositing functions. That table belongs to the effect and is rewritten by a masked render, so
 * two renders through one effect object must not overlap.
 */
#include "effects/final/QBFinalEffect.h"

#include <cstring>
#include <optional>

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBGroup.h"
#include "imaging/QBImage.h"
#include "imaging/QBMaskSource.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/blend/LayerComposite.h"
#include "imaging/blend/MaskSampler.h"
#include "platform/foundation/Localization.h"

namespace {

// Demands tightly packed rows of four 32-bit floats, as the compositing calls receive no row
// stride: a width of 100 needs exactly 1600 bytes per row.
bool hasSize(const QBImage& image, std::size_t width, std::size_t height) {
    return image.hasData() && image.imageWidth() == width && image.imageHeight() == height &&
           image.bytesPerRow() == width * 16;
}

// The sampler of the layer's mask over a width x height render. A mask held
// as one value is sampled as that value: its bytes are never made for a
// render. A preview (a render with a thumbnail) reads the mask as shown,
// with a pending gradient; the full-size output reads it without.
umbrix::blend::MaskSampler maskSampler(const QBMaskSource& mask, const QBPreprocessor& preprocessor, bool thumbnail,
                                       std::size_t width, std::size_t height) {
    if (const std::optional<std::uint8_t> uniform = mask.uniformValue())
        return umbrix::blend::MaskSampler::forUniformContext(preprocessor, *uniform, mask.size(), std::int32_t(width),
                                                             std::int32_t(height));
    const std::uint8_t* bytes = thumbnail ? mask.data() : mask.nonGradientData();
    return umbrix::blend::MaskSampler::forContext(preprocessor, bytes, mask.size(), std::int32_t(width),
                                                  std::int32_t(height));
}

}  // namespace

QBParameterList QBFinalEffect::defaultParameters() {
    return {QBParameter::parameterWithName(umbrix::Localization::string("Opacity", "Opacity"), 0, 100, 100,
                                           opacityIdentifier()),
            QBCustomCellParameter::parameterWithCellClass(kCellClass, std::nullopt,
                                                          std::string(kCustomParameterIdentifier))};
}

// The mode is stored before the parent is told, so a parent that reads blendMode() during the call
// gets the new value.
void QBFinalEffect::setBlendMode(std::int32_t mode) {
    _blendMode.store(mode);
    if (QBChildDelegate* p = parent()) p->childDidChangeState(*this, nullptr);
}

// A slider value of 75 gives 0.75. A missing opacity parameter counts as fully opaque, like a
// group that is switched off.
float QBFinalEffect::effectiveOpacity() {
    const QBGroup* g = group();
    if (g && !g->enabled()) return 1.0f;
    const QBParameterRef p = parameterWithIdentifier(opacityIdentifier());
    return p ? p->value() * 0.01f : 1.0f;
}

void QBFinalEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                 const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) {
    if (!input || !output) return;
    const QBImage* base = preprocessor ? preprocessor->blendImage().get() : nullptr;
    const std::size_t width = base ? base->imageWidth() : 0, height = base ? base->imageHeight() : 0;
    // Without a picture below of the layer's size there is nothing to
    // composite onto: the layer passes through unchanged.
    if (!base || width == 0 || height == 0 || !hasSize(*base, width, height) || !hasSize(*input, width, height) ||
        !hasSize(*output, width, height) || base->data() == output->data()) {
        // This path is also taken when the picture below and the output share one buffer, as
        // compositing would then overwrite its own source.
        QBEffect::processImage(input, output, thumbnail, preprocessor);
        return;
    }

    const float opacity = effectiveOpacity();
    umbrix::blend::MaskSampler sampler;
    if (const std::shared_ptr<QBMaskSource>& mask = preprocessor->mask()) {
        sampler = maskSampler(*mask, *preprocessor, thumbnail != nullptr, width, height);
        if (sampler.valid()) umbrix::blend::fillMaskWeights(_maskWeights.data(), opacity);
    }
    // A missing mask or an invalid sampler is passed on as null; the weight table then still holds
    // what an earlier masked render left in it.
    umbrix::blend::compositeLayer(blendMode(), base->data(), input->data(), output->data(), width, height, opacity,
                                  sampler.valid() ? &sampler : nullptr, _maskWeights.data());
}

bool QBFinalEffect::processImageInMaskRect(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                           const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor,
                                           std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                           umbrix::blend::MaskSampler::PixelRect* written) {
    // Cleared before any check, so that each early return reports an empty rectangle.
    if (written) *written = {};
    if (!input || !output || !preprocessor) return false;
    const QBImage* base = preprocessor->blendImage().get();
    const std::shared_ptr<QBMaskSource>& mask = preprocessor->mask();
    const std::size_t width = base ? base->imageWidth() : 0, height = base ? base->imageHeight() : 0;
    // Input and output sharing memory is refused here, though processImage accepts it: the output
    // already holds composited pixels, so they would be composited a second time.
    if (!mask || !base || width == 0 || height == 0 || !hasSize(*base, width, height) ||
        !hasSize(*input, width, height) || !hasSize(*output, width, height) || base->data() == output->data() ||
        input->data() == output->data())
        return false;
    const float opacity = effectiveOpacity();
    umbrix::blend::MaskSampler sampler = maskSampler(*mask, *preprocessor, thumbnail != nullptr, width, height);
    if (!sampler.valid()) return false;
    umbrix::blend::fillMaskWeights(_maskWeights.data(), opacity);
    const umbrix::blend::MaskSampler::PixelRect r = sampler.pixelsReading({x0, y0, x1, y1});
    // No render pixel reads the changed mask bytes, so the old output still stands; this counts as
    // success, with `written` left empty.
    if (r.isEmpty()) return true;
    if (written) *written = r;
    umbrix::blend::compositeLayerRect(blendMode(), base->data(), input->data(), output->data(), width, height, opacity,
                                      &sampler, _maskWeights.data(), std::size_t(r.x0), std::size_t(r.y0),
                                      std::size_t(r.x1), std::size_t(r.y1));
    return true;
}

QB_REGISTER_EFFECT(QBFinalEffect)
