#pragma once
// The layer-properties effect, last of every layer's chain: composites the
// layer's result onto the picture of the layers below (the context's blend
// image) with the layer's blend mode, then mixes it over that picture by the
// layer's opacity, weighted per pixel by the layer's mask (read through the
// crop, see imaging/blend/MaskSampler.h).
//
// Parameters: Opacity 0..100 (100), then the layer-properties panel cell
// ("FinalEffectCustomParameter", no values).
//
// The blend mode (0..20, see imaging/blend/PX_Blend.h) is set by the layer
// and not archived by the effect; a mode outside 0..20 composites as Normal.
// The effect runs on every render, also when its group is switched off: then
// the opacity is 1 and the blend mode and mask still apply.
//
// Mask bytes: a render with a thumbnail (the preview) reads the mask with a
// pending gradient, a render without one (full-size output) without it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"
#include "imaging/blend/MaskSampler.h"

class QBFinalEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBFinalEffect";
    static constexpr const char* kCustomParameterIdentifier = "FinalEffectCustomParameter";
    static constexpr const char* kCellClass = "QBLayerPropertiesCellView";

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    bool bypassOnDefaultParametersForCamData(const CamData&) override { return false; }
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    // processImage again for only the pixels whose mask samples may read a
    // mask byte inside `maskRect` (mask pixels, rows top first); `output`
    // already holds this effect's output of the same input, blend image,
    // settings and mask outside that rectangle, and keeps it elsewhere. Every
    // pixel written is the one processImage writes. False, with nothing
    // written, when processImage would not composite through the mask (no
    // picture below, sizes that differ, no mask): then run processImage.
    // `written`, when given, receives the pixels written (empty for none).
    bool processImageInMaskRect(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor,
                                std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                umbrix::blend::MaskSampler::PixelRect* written = nullptr);

    static std::string opacityIdentifier() { return std::string(kClassName) + "_amount"; }

    std::int32_t blendMode() const { return _blendMode.load(); }
    // Stores the mode and reports a change of state to the parent (always,
    // even when the mode is unchanged).
    void setBlendMode(std::int32_t mode);

    // Kept for the layer's archive; nothing reads it.
    std::int32_t alternateEffectMask() const { return _alternateEffectMask.load(); }
    void setAlternateEffectMask(std::int32_t v) { _alternateEffectMask.store(v); }

    // The opacity this render uses: the slider x 0.01, or 1 when the group is
    // switched off.
    float effectiveOpacity();

    // The mask weight table of the last render that had a mask.
    const std::array<float, 256>& maskWeights() const { return _maskWeights; }

private:
    std::atomic<std::int32_t> _blendMode{0};
    std::atomic<std::int32_t> _alternateEffectMask{0};
    std::array<float, 256> _maskWeights{};
};
