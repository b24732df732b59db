#pragma once
// Texture overlay: lays a texture (QBTexture) over the picture with the
// texture's blend mode and a signed strength. The texture is stretched over
// the whole original image, so a cropped picture shows the matching part of
// the texture.
//
// Parameters: the texture cell (cell class "QBDirtAndScratchesCell", empty
// identifier, one QBTexture, default the catalogue's empty texture) and
// Amount -100..100 (0).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"
#include "platform/foundation/Geometry.h"

class QBTexture;

class QBDirtAndScratchesEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBDirtAndScratchesEffect";
    static constexpr const char* kCellClass = "QBDirtAndScratchesCell";

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void parameterChanged(QBParameter& parameter, bool* notifyParent) override;
    bool hasChangedValues() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    static std::string amountIdentifier() { return std::string(kClassName) + "_Amount"; }

    std::shared_ptr<QBCustomCellParameter> textureParameter();
    // The current texture (the catalogue's empty texture when none is held).
    std::shared_ptr<QBTexture> texture();
    void setTexture(const std::shared_ptr<QBTexture>& texture, bool prepareUndo);

    // a = 0 for Amount 0, else (Amount + 100) x 0.01 - 1.
    static float strength(float amount);

    // The pixel path: `in` and `out` are A,R,G,B rows of width x height
    // (`out` may be `in`); `texture` an A,R,G,B image of at least 2 x 2;
    // originalSize and cropRect place the picture in the original image.
    // Rows run eight pixels a step where the processor allows; `vector`
    // false keeps to one pixel at a time (the same bits, for checks).
    static void overlay(const float* in, float* out, std::size_t width, std::size_t height, std::size_t rowFloats,
                        const float* texture, std::size_t tw, std::size_t th, std::size_t textureRowFloats,
                        int32_t blendMode, float a, umbrix::Size originalSize, umbrix::Rect cropRect,
                        bool vector = true);
};
