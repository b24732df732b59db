/*
 * Renders the vignette from the effect's parameters in a fixed sequence: slider values and the
 * centre become settings, settings and the original image's frame become an outline, the outline
 * becomes a mask of the picture's size, and the mask weights each pixel on its way from input to
 * output. The same class builds the default parameters that processImage later reads back, and
 * decides which stored values may replace them.
 */
#include "effects/vignette/QBVignetteEffect.h"

#include <cstring>

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/vignette/VignetteCentre.h"
#include "effects/vignette/VignetteKernel.h"
#include "effects/vignette/WorkingFrame.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Localization.h"

using namespace umbrix::vignette;

namespace {

QBParameterRef slider(const char* title, const char* suffix, float lo, float hi, float def) {
    // The last argument is built from the suffix, not the title, so "Vignette Size" gives
    // QBVignetteEffect_Midpoint in every language.
    return QBParameter::parameterWithName(umbrix::Localization::string(title, title), lo, hi, def,
                                          std::string(QBVignetteEffect::kClassName) + "_" + suffix);
}

}  // namespace

QBParameterList QBVignetteEffect::defaultParameters() {
    // The order must match ParameterIndex, which processImage uses as positions, and the centre
    // must stay last because centreParameter looks only there.
    return {slider("Amount", "Amount", -100, 100, 0),
            slider("Vignette Size", "Midpoint", 0, 100, 50),
            slider("Roundness", "Roundness", -100, 100, 0),
            slider("Feather", "Feather", -100, 100, 0),
            slider("Luminosity", "CenterBrightness", 0, 100, 0),
            QBSepparatorParameter::parameterWithName(std::nullopt, false),
            makeCentreParameter()};
}

bool QBVignetteEffect::acceptsStoredValues(const QBCustomCellParameter& fresh,
                                           const QBCustomCellParameter::Values& values) const {
    // The centre cell has its own rule, a little wider than 0..1: 1.03 is accepted here and read
    // as 1 when rendering.
    if (fresh.cellClass() && *fresh.cellClass() == kControlCellClass) return acceptableCentreValues(values);
    return QBEffect::acceptsStoredValues(fresh, values);
}

void QBVignetteEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                    const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) {
    if (!input || !output || !input->hasData() || !output->hasData()) return;
    const auto W = static_cast<int32_t>(input->imageWidth());
    const auto H = static_cast<int32_t>(input->imageHeight());
    // Both buffers must hold four floats a pixel, 16 bytes, so a 100 x 50 picture needs 80,000
    // bytes. The kernel addresses rows by W and H alone.
    if (W <= 0 || H <= 0 || output->imageWidth() != input->imageWidth() ||
        output->imageHeight() != input->imageHeight() ||
        input->dataSize() < std::size_t(W) * std::size_t(H) * 16 ||
        output->dataSize() < std::size_t(W) * std::size_t(H) * 16) {
        QBEffect::processImage(input, output, thumbnail, preprocessor);
        return;
    }

    const auto& ps = parameters();
    const auto cell = centreParameter(*this);
    const umbrix::Point centre = centreFromValues(cell ? cell->values() : QBCustomCellParameter::Values());
    // Amount is cubed, and negative results are scaled by 0.45: -50 becomes -0.5, then -0.125,
    // then -0.05625.
    const VignetteSettings settings =
        vignetteSettings(sliderValue(*ps[kAmount], -100, 100, 0), sliderValue(*ps[kMidpoint], 0, 100, 50),
                         sliderValue(*ps[kRoundness], -100, 100, 0), sliderValue(*ps[kFeather], -100, 100, 0),
                         sliderValue(*ps[kCenterBrightness], 0, 100, 0), centre.x, centre.y);

    const WorkingFrame wf = workingFrame(preprocessor, W, H);
    // No crop height is passed, since W / cropWidth scales both axes. A 1000-wide crop of a
    // 4000-wide original rendered 500 wide gives 0.5, hence an outline frame 2000 wide.
    VignetteFrame frame;
    frame.width = W;
    frame.height = H;
    frame.originalWidth = wf.originalSize.width;
    frame.originalHeight = wf.originalSize.height;
    frame.cropX = wf.cropRect.minX();
    frame.cropY = wf.cropRect.minY();
    frame.cropWidth = wf.cropRect.width();

    const VignetteOutline outline = vignetteOutline(settings, frame);
    // A picture too small for the outline (or a frame that cannot be laid
    // out) has no inside: every pixel gets the outside step.
    const VignetteMask mask = vignetteMask(outline, W, H);

    using umbrix::kernels::ConstImageARGBF;
    using umbrix::kernels::ImageARGBF;
    applyVignette(ImageARGBF(output->data(), W, H), ConstImageARGBF(input->data(), W, H), mask, settings);
}

QB_REGISTER_EFFECT(QBVignetteEffect)
