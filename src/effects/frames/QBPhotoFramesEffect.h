#pragma once
// Photo frames: draws the chosen decorative frame around the picture.
//
// Parameters: the frame cell ("QBFramesCellView", one QBFrame value, the empty
// frame by default), then "Width" (QBPhotoFramesEffect_FrameSize, 0 ... 100,
// default 0). Frame size factor: 0.55 at Width 0, else
// Width x 0.01 x 0.65000004 + 0.55, times the frame's scale. The empty frame
// (or a frame the renderer cannot draw) copies the picture unchanged.
//
// The renderer and its piece cache live as long as the effect.
#include <memory>
#include <string>

#include "effects/frames/QBFrame.h"
#include "effects/frames/QBPhotoFrame.h"
#include "effects/model/QBEffect.h"

class QBPhotoFramesEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBPhotoFramesEffect";
    static constexpr const char* kCellClass = "QBFramesCellView";

    QBPhotoFramesEffect();

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void parameterChanged(QBParameter& parameter, bool* notifyParent) override;
    bool hasChangedValues() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    std::shared_ptr<QBCustomCellParameter> frameParameter();
    QBParameterRef widthParameter();
    // The first value of the frame cell; the empty frame when it holds none.
    std::shared_ptr<const QBFrame> frame();
    // Replaces the frame cell's value list with a copy of `frame`.
    void setFrame(const QBFrame& frame, bool prepareUndo);

    // The frame size factor for a Width value and a frame scale.
    static float frameSize(float width, float scale);

    QBPhotoFrame& processor() { return *_processor; }

    // The built-in frames the picker offers (gallery 4, frames 1 ... 11),
    // in display order; the picker adds the empty frame last.
    static std::shared_ptr<QBFrame> builtInFrame(int number);

private:
    std::unique_ptr<QBPhotoFrame> _processor;
};
