/*
 * Turns the slider values and the centre cell into one run of the lens blur. processImage checks
 * the buffers, maps the parameters to settings, places the working image within the original
 * through the vignette code's working frame, and passes it all to the kernel with two scratch
 * images. parameterChanged decides whether an edit is reported to the parent, and
 * acceptsStoredValues vets stored centre values. Values are fetched by ParameterIndex, so that
 * enum and the list from defaultParameters must keep the same order.
 */
#include "effects/lensblur/QBZoomBlurEffect.h"

#include "effects/lensblur/LensBlurKernel.h"
#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/vignette/VignetteCentre.h"
#include "effects/vignette/WorkingFrame.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "platform/foundation/Localization.h"

using namespace umbrix::lensblur;
using umbrix::vignette::centreFromValues;
using umbrix::vignette::centreParameter;
using umbrix::vignette::kControlCellClass;
using umbrix::vignette::sliderValue;

namespace {

// The identifier joins the class name and the suffix, so the slider titled Transition gets
// "QBZoomBlurEffect_Softness".
QBParameterRef slider(const char* title, const char* suffix, float lo, float hi, float def) {
    return QBParameter::parameterWithName(umbrix::Localization::string(title, title), lo, hi, def,
                                          std::string(QBZoomBlurEffect::kClassName) + "_" + suffix);
}

// A scratch image of the input's size from the context's pool, or a new one.
std::shared_ptr<QBImage> scratchImage(QBPreprocessor* pre, const QBImage& like) {
    // A pixel takes 16 bytes (four floats), so a 100 x 50 picture needs at least 80000. A pooled
    // image of another size, or with too little data, goes back to the pool before a new one is
    // made.
    std::shared_ptr<QBImage> image = pre ? pre->makeDummyImage() : nullptr;
    if (image && image->imageWidth() == like.imageWidth() && image->imageHeight() == like.imageHeight() &&
        image->hasData() && image->dataSize() >= like.imageWidth() * like.imageHeight() * 16)
        return image;
    if (image) pre->freeDummyImage(std::move(image));
    return QBImage::createWithSize(like.imageWidth(), like.imageHeight());
}

}  // namespace

QBParameterList QBZoomBlurEffect::defaultParameters() {
    return {slider("Amount", "Amount", 0, 100, 0),
            slider("Radius", "Radius", 0, 100, 50),
            slider("Transition", "Softness", -100, 100, 0),
            slider("Opacity", "Opacity", 0, 100, 100),
            QBSepparatorParameter::parameterWithName(std::nullopt, false),
            umbrix::vignette::makeCentreParameter()};
}

// An edit of Amount itself always notifies, so moving it back to its default is reported too. For
// the other sliders Amount decides: at 0, setting Radius to 70 gives false; at 30, the same edit
// gives true.
void QBZoomBlurEffect::parameterChanged(QBParameter& parameter, bool* notifyParent) {
    if (!notifyParent) return;
    const auto& amount = parameters()[kAmount];
    if (&parameter == amount.get() || amount->value() != amount->defaultValue()) {
        *notifyParent = true;
        return;
    }
    // At the default Amount only the centre cell still notifies. The cast gives null for a plain
    // slider, and a cell without a class gives false.
    auto* cell = dynamic_cast<QBCustomCellParameter*>(&parameter);
    *notifyParent = cell && cell->cellClass() && *cell->cellClass() == kControlCellClass;
}

bool QBZoomBlurEffect::acceptsStoredValues(const QBCustomCellParameter& fresh,
                                           const QBCustomCellParameter::Values& values) const {
    if (fresh.cellClass() && *fresh.cellClass() == kControlCellClass)
        return umbrix::vignette::acceptableCentreValues(values);
    return QBEffect::acceptsStoredValues(fresh, values);
}

// Without a centre cell, a null list goes to centreFromValues. processImage takes its centre from
// here as well, so overlay and blur agree on the same rounded point.
umbrix::Point QBZoomBlurEffect::blurCenter() {
    const auto cell = centreParameter(*this);
    const umbrix::Point c = centreFromValues(cell ? cell->values() : QBCustomCellParameter::Values());
    return {umbrix::vignette::throughSinglePrecision(c.x), umbrix::vignette::throughSinglePrecision(c.y)};
}

void QBZoomBlurEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                    const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) {
    if (!input || !output || !input->hasData() || !output->hasData()) return;
    const auto W = static_cast<int32_t>(input->imageWidth());
    const auto H = static_cast<int32_t>(input->imageHeight());
    const std::size_t bytes = std::size_t(W) * std::size_t(H) * 16;
    // The sign tests come first because bytes would wrap for a negative size; the short circuit
    // then keeps it from being compared. A picture that fails here is left to the base class.
    if (W <= 0 || H <= 0 || output->imageWidth() != input->imageWidth() ||
        output->imageHeight() != input->imageHeight() || input->dataSize() < bytes || output->dataSize() < bytes) {
        QBEffect::processImage(input, output, thumbnail, preprocessor);
        return;
    }

    const auto& ps = parameters();
    const umbrix::Point centre = blurCenter();
    const LensBlurSettings settings =
        lensBlurSettings(sliderValue(*ps[kAmount], 0, 100, 0), sliderValue(*ps[kRadius], 0, 100, 50),
                         sliderValue(*ps[kSoftness], -100, 100, 0), sliderValue(*ps[kOpacity], 0, 100, 100),
                         centre.x, centre.y);
    if (settings.op == 0.0f) {
        // The mix would give the input back exactly.
        QBEffect::processImage(input, output, thumbnail, preprocessor);
        return;
    }

    const umbrix::vignette::WorkingFrame wf = umbrix::vignette::workingFrame(preprocessor, W, H);
    const LensBlurGeometry geometry(settings, W, H, wf.originalSize, wf.cropRect);

    // The input may be the output itself: the passes run through two scratch
    // pictures, and the last one mixes each pixel with the input value it
    // replaces.
    std::shared_ptr<QBImage> scratch = scratchImage(preprocessor, *input);
    std::shared_ptr<QBImage> second = scratchImage(preprocessor, *input);

    using umbrix::kernels::ConstImageARGBF;
    using umbrix::kernels::ImageARGBF;
    // All four views are W x H like the geometry; this overload does nothing when any size
    // differs.
    lensBlur(ImageARGBF(output->data(), W, H), ConstImageARGBF(input->data(), W, H), ImageARGBF(scratch->data(), W, H),
             ImageARGBF(second->data(), W, H), geometry, settings.op, LensBlurForm::Fast);

    if (preprocessor) {
        // Images that scratchImage created itself also go to the pool here. Without a preprocessor
        // the shared pointers release them on return.
        preprocessor->freeDummyImage(std::move(scratch));
        preprocessor->freeDummyImage(std::move(second));
    }
}

QB_REGISTER_EFFECT(QBZoomBlurEffect)
