#pragma once
// Small pieces the tone effects share: reading a slider and checking the
// images of a processing call.
#include <memory>
#include <string>

class QBEffect;
class QBImage;

namespace umbrix::tone {

// The value of the effect's parameter with that identifier; 0 when absent.
float sliderValue(QBEffect& effect, const std::string& identifier);

// True when input and output are packed A,R,G,B images of the same size
// (they may be the same image) that the row loops can address.
bool canProcess(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output);

}  // namespace umbrix::tone

class QBPreprocessor;

namespace umbrix::tone {

enum class TonalRange { Midtones, Highlights };

// The common frame of the midtones and highlights effects with strength t0:
// the map of the range from the thumbnail (else the input), blurred with
// radius trunc(60 w / 500), looked up through the context's crop rectangle
// and original size, and each pixel's R, G, B changed and clamped.
void processTonalRange(TonalRange range, float t0, const std::shared_ptr<QBImage>& input,
                       const std::shared_ptr<QBImage>& output, const std::shared_ptr<QBImage>& thumbnail,
                       QBPreprocessor* preprocessor);

}  // namespace umbrix::tone
