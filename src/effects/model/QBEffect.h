#pragma once
// One image operation of a layer, with its ordered parameters.
//
// Subclasses override the hooks they need (defaultParameters, processImage,
// parameterChanged, hasChangedValues, bypassOnDefaultParametersForCamData,
// prepareForCamData, alternateEffect, keepAlternateImageForParameter), give
// their archived class name, and register themselves with
// QB_REGISTER_EFFECT(ClassName) in their .cpp file.
//
// An effect observes "value" and "modifying" of its parameters: a value
// change that alters the rendering is reported to the parent group, a
// modifying change likewise. processImage runs on the image-processing queue
// only, one effect at a time per layer; every effect works with
// output == input.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "effects/model/QBChild.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBParameter.h"
#include "imaging/CamData.h"
#include "platform/archive/Archivable.h"
#include "platform/foundation/ObserverToken.h"

class QBImage;
class QBPreprocessor;
class QBGroup;

class QBEffect : public QBChild,
                 public umbrix::archive::Archivable,
                 public std::enable_shared_from_this<QBEffect> {
public:
    static constexpr const char* kClassName = "QBEffect";
    // Above these counts a stored effect is refused.
    static constexpr size_t kMaxStoredParameters = 512;

    enum AlternateEffect { AlternateNone = 0, AlternateShadows = 1, AlternateHighlights = 2 };

    QBEffect();
    ~QBEffect() override;
    QBEffect(const QBEffect&) = delete;
    QBEffect& operator=(const QBEffect&) = delete;

    // The parameters, created on first access from defaultParameters.
    const QBParameterList& parameters();
    // The first parameter whose identifier equals `identifier`; null when none.
    QBParameterRef parameterWithIdentifier(std::string_view identifier);

    virtual QBParameterList defaultParameters() { return {}; }

    // Renders `input` into `output` (same size; may be the same object).
    // `thumbnail` is the preview pipeline's thumbnail, null on full-size output.
    // The base copies the input's pixels when output is another image.
    virtual void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                              const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor);

    // Sets *notifyParent (when given) to whether a change of `parameter`
    // alters the rendering with the current values. Base: YES.
    virtual void parameterChanged(QBParameter& parameter, bool* notifyParent);
    virtual bool hasChangedValues();
    virtual bool bypassOnDefaultParametersForCamData(const CamData& camData) { return true; }
    virtual void prepareForCamData(const CamData& camData) {}
    virtual int alternateEffect() const { return AlternateNone; }
    virtual void keepAlternateImageForParameter(QBParameter* parameter) {}

    // Refreshes every parameter's enabled flag from parameterChanged and the
    // parent group's switch (no parent: all disabled).
    void updateParameterState();

    bool isModifying() const { return _isModifying; }
    const std::shared_ptr<QBImage>& cachedImage() const { return _cachedImage; }
    void setCachedImage(std::shared_ptr<QBImage> image) { _cachedImage = std::move(image); }

    // The group this effect belongs to, when its parent is a group.
    QBGroup* group() const;

    // A fresh effect of the same class holding copies of the parameters; no
    // parent, no cached image, no effect-specific state, states not refreshed.
    std::shared_ptr<QBEffect> copy() const;

    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;

    // Reads "_parameters" into a fresh effect: each fresh parameter takes the
    // last stored parameter with an equal identifier (value, then range and
    // default, clamped to storedRangeLimits; custom cells also take values
    // acceptable to acceptsStoredValues). False when the decoder failed.
    static bool decodeInto(QBEffect& effect, umbrix::archive::Decoder& coder);

    // Outer limits for a stored range of `fresh` (default: today's range).
    virtual std::pair<float, float> storedRangeLimits(const QBParameter& fresh) const;
    // Whether stored custom-cell values suit `fresh` (default: no list only
    // when the defaults are empty; otherwise as many items as the defaults,
    // each of the same kind and class).
    virtual bool acceptsStoredValues(const QBCustomCellParameter& fresh,
                                     const QBCustomCellParameter::Values& values) const;

protected:
    // Installs `parameters` as this effect's list and observes them.
    void adoptParameters(QBParameterList parameters);

private:
    void observe(const QBParameterRef& parameter);
    void parameterValueDidChange(QBParameter& parameter);
    void parameterModifyingDidChange(QBParameter& parameter);

    std::recursive_mutex _parametersLock;
    std::atomic<bool> _parametersCreated{false};
    QBParameterList _parameters;
    std::vector<umbrix::ObserverToken> _observations;
    std::shared_ptr<QBImage> _cachedImage;
    bool _isModifying = false;
};

using QBEffectRef = std::shared_ptr<QBEffect>;
