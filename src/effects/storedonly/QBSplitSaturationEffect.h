#pragma once
// Split saturation (stored documents only): the colour of warm hues and of
// the other hues scaled apart (W.Saturation, C.Saturation), then the shadows'
// and highlights' colour scaled apart (S.Saturation, H.Saturation) and
// blended by the luma around Balance. Outputs are not clamped; alpha is kept.
// A pixel whose hue, saturation or lightness is not a number is copied.
//
// Parameters, by position:
//   0 "Tonal Saturation" title     1 HSaturation 0..100 (50)   2 Balance -100..100 (0)
//   3 SSaturation 0..100 (50)      4 "Color Tone Saturation" title
//   5 WSaturation -100..100 (0)    6 CSaturation -100..100 (0)
#include "effects/model/QBEffect.h"

class QBSplitSaturationEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBSplitSaturationEffect";
    enum Position : std::size_t { kHSaturation = 1, kBalance = 2, kSSaturation = 3, kWSaturation = 5, kCSaturation = 6 };

    struct Factors {
        float hs = 1, ss = 1;  // highlight and shadow chroma scales, 0..2
        float bal = 0;         // -1..1
        float ws = 1, cs = 1;  // warm and cool chroma scales, 0..2
    };
    static Factors factorsFor(float hSaturation, float balance, float sSaturation, float wSaturation,
                              float cSaturation);
    // `count` A,R,G,B pixels (may alias).
    static void processPixels(const float* input, float* output, std::size_t count, const Factors& f);

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
};
