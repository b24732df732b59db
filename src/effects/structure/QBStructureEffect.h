#pragma once
// Clarity, structure and micro structure: local contrast at three scales.
//
//   Clarity          large box-blur high-pass blended in overlay mode where
//                    the detail is moderate (60/255..195/255 around the mean)
//   Structure        detail against a guided-filter base, flattened (k < 1)
//                    or amplified (k up to 5.6)
//   Micro Structure  the same at a tenth of the radius, plus "Boost": luma
//                    detail of a two-level bilateral pyramid sharpened, spared
//                    along strong edges
//
// Each stage has a "Protection" slider that holds back bright areas and is
// skipped when its sliders are at rest, so the defaults give the input back
// exactly. Every radius follows the width of the whole picture at the input's
// scale (input width x original width / crop width): previews of zoomed
// regions, the thumbnail and the full-size output agree. The thumbnail is not
// used. Alpha is kept, except that the boost stage writes 1.0.
//
// Scratch images come from the processing context's pool (one image at a
// time; half-image planes are the effect's own). Peak memory is the input and
// output plus at most three images of the input's size (during the structure
// stages: the pooled base plus the guided filter's two working buffers).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBStructureEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBStructureEffect";

    // Positions of the sliders in the parameter list (the processing reads
    // them by position).
    enum Position : std::size_t {
        kClarityPosition = 1,
        kClarityHPPosition = 2,
        kLStructureAmountPosition = 5,
        kLStructureHPPosition = 6,
        kMStructureAmountPosition = 9,
        kBoostPosition = 10,
        kMStructureHPPosition = 11,
        kParameterCount = 12,
    };

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    static std::string identifier(const char* suffix) { return std::string(kClassName) + "_" + suffix; }

    // Slider factors; each is 0 when its slider is 0, s is 0.5 at rest.
    struct Factors {
        float clarity = 0;             // c
        float clarityProtection = 0;   // pc
        float structure = 0.5f;        // sL
        float structureProtection = 0; // pl
        float micro = 0.5f;            // sM
        float microProtection = 0;     // pm
        float boost = 0;
    };
    static Factors factorsFor(float clarity, float clarityHP, float lStructure, float lStructureHP,
                              float mStructure, float boost, float mStructureHP);

    // Detail factor of a structure stage: 2s below 0.5, else 2(s - 0.5) x 4.6 + 1
    // (0 at -100, 1 at rest, 5.6 at +100).
    static float detailFactor(float s);

    // Every radius of the effect for an input `width` pixels wide showing
    // 1/ratio of the whole picture's width. Integer radii are truncated (and
    // held to 0..65535); the others stay fractional.
    struct Radii {
        int32_t clarityBlur = 0;      // trunc(ratio x 50 x W / 1024)
        int32_t clarityMaskBlur = 0;  // trunc(ratio x 20 x W / 1024)
        float structure = 0;          // W x 46.08 x ratio / 1024
        float microStructure = 0;     // W x 4.6080003 x ratio / 1024
        float pyramidSpatial = 0;     // ratio x W / 102.4
        float edgeSigma = 0;          // ratio x W x 0.5 / 1024 + 1
    };
    static Radii radiiFor(std::size_t width, float ratio);
};
