/*
 * Ties the frame choice and the width setting to the frame renderer. Both settings live in the
 * inherited parameter list and are looked up there on each call, the frame by position and the
 * width by identifier. Rendering combines width and frame scale into one size factor, then hands
 * the picture to the renderer with its crop and original size. An empty frame, an input without
 * data or a renderer that reports failure falls back to the base class's processing.
 */
#include "effects/frames/QBPhotoFramesEffect.h"

#include <cstring>

#include "effects/model/QBEffectRegistration.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "platform/foundation/Localization.h"

QBPhotoFramesEffect::QBPhotoFramesEffect() : _processor(std::make_unique<QBPhotoFrame>()) {}

// The frame cell has to stay first, because frameParameter() takes entry 0 and gives null if that
// entry has another type.
QBParameterList QBPhotoFramesEffect::defaultParameters() {
    QBValueList values{umbrix::archive::Object(QBFrame::emptyFrame())};
    return {QBCustomCellParameter::parameterWithCellClass(kCellClass, values),
            QBParameter::parameterWithName(umbrix::Localization::string("Width", "Width"), 0, 100, 0,
                                           std::string(kClassName) + "_FrameSize")};
}

std::shared_ptr<QBCustomCellParameter> QBPhotoFramesEffect::frameParameter() {
    const auto& list = parameters();
    return list.empty() ? nullptr : std::dynamic_pointer_cast<QBCustomCellParameter>(list[0]);
}

QBParameterRef QBPhotoFramesEffect::widthParameter() { return parameterWithIdentifier(std::string(kClassName) + "_FrameSize"); }

std::shared_ptr<const QBFrame> QBPhotoFramesEffect::frame() {
    if (auto p = frameParameter())
        if (auto values = p->values(); values && !values->empty())
            if (auto f = values->front().as<QBFrame>()) return f;
    return QBFrame::emptyFrame();
}

void QBPhotoFramesEffect::setFrame(const QBFrame& frame, bool prepareUndo) {
    if (auto p = frameParameter())
        p->updateValues(QBValueList{umbrix::archive::Object(std::static_pointer_cast<QBFrame>(frame.copyValue()))},
                        prepareUndo);
}

float QBPhotoFramesEffect::frameSize(float width, float scale) {
    // Width 50 gives 50 x 0.01 x 0.65 + 0.55 = 0.875; with a frame scale of 0.6 the factor becomes
    // 0.525.
    const float size = width == 0.0f ? 0.55f : width * 0.01f * 0.65000004f + 0.55f;
    return size * scale;
}

void QBPhotoFramesEffect::parameterChanged(QBParameter& parameter, bool* notifyParent) {
    // A Width change is reported only while a frame is chosen, since without one the picture is
    // the same at any width.
    if (!notifyParent) return;
    *notifyParent = &parameter == frameParameter().get() || !frame()->isEmpty();
}

bool QBPhotoFramesEffect::hasChangedValues() {
    if (!frame()->isEmpty()) return true;
    auto w = widthParameter();
    return w && w->value() != w->defaultValue();
}

std::shared_ptr<QBFrame> QBPhotoFramesEffect::builtInFrame(int number) {
    // Keeps the table index below in range: number 5 reads scales[4] = 0.3 and, being at least 4,
    // is marked simple.
    if (number < 1 || number > 11) return nullptr;
    static const float scales[11] = {0.6f, 0.6f, 0.6f, 0.6f, 0.3f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    auto f = std::make_shared<QBFrame>();
    f->setCat_name(std::string("Grunge"));
    f->setName("V&N Frame " + std::to_string(number));
    f->setGal_idx(4);
    f->setFrm_idx(number);
    f->setUnder(1);
    f->setSimple_frame(number >= 4 ? 1 : 0);
    f->setScale(scales[number - 1]);
    return f;
}

void QBPhotoFramesEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                       const std::shared_ptr<QBImage>& /*thumbnail*/, QBPreprocessor* preprocessor) {
    if (!input || !output) return;
    const auto current = frame();
    auto copyInput = [&] { QBEffect::processImage(input, output, nullptr, nullptr); };
    if (current->isEmpty() || !input->hasData()) return copyInput();

    auto w = widthParameter();
    const float size = frameSize(w ? w->value() : 0.0f, current->scale());

    // Without a crop from the context the picture is the whole original.
    const double W = double(input->imageWidth()), H = double(input->imageHeight());
    umbrix::Rect crop(0, 0, W, H);
    umbrix::Size original{W, H};
    // Crop and original size are taken together or not at all, so a context crop is never paired
    // with the picture's own size.
    if (preprocessor && !preprocessor->cropRect().isEmpty() && preprocessor->originalSize().width > 0 &&
        preprocessor->originalSize().height > 0) {
        crop = preprocessor->cropRect();
        original = preprocessor->originalSize();
    }
    // Only the low byte of simple_frame counts: 1 selects a simple frame, 256 does not.
    const bool drawn = _processor->processImage(*input, *output, crop, original, size,
                                                uint32_t(current->gal_idx()), uint32_t(current->frm_idx()),
                                                (current->simple_frame() & 0xff) != 0);
    if (!drawn) copyInput();
}

QB_REGISTER_EFFECT(QBPhotoFramesEffect)
