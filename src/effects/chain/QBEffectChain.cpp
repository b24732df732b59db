#include "effects/chain/QBEffectChain.h"

#include "effects/final/QBFinalGroup.h"
#include "effects/model/QBEffectRegistry.h"
#include "imaging/ImageBuffer.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"

const std::vector<std::string>& QBEffectChain::defaultGroupClassNames() {
    static const std::vector<std::string> names{
        "QBWhiteBalanceGroup", "QBBasicTuneGroup",    "QBStructureAndDetailsGroup", "QBColorFilterGroup",
        "QBCurveGroup",        "QBSplitToningGroup",  "QBGlowGroup",                "QBZoomBlurGroup",
        "QBDirtAndScratchesGroup", "QBVignetteGroup", "QBGrainGroup",               "QBPhotoFramesGroup",
        "QBFinalGroup"};
    return names;
}

std::unique_ptr<QBEffectChain> QBEffectChain::defaultChain(bool useOriginalSource) {
    std::vector<QBGroupRef> groups;
    for (const std::string& name : defaultGroupClassNames())
        if (QBGroupRef g = QBEffectRegistry::shared().makeGroup(name)) groups.push_back(std::move(g));
    return std::make_unique<QBEffectChain>(std::move(groups), useOriginalSource);
}

QBEffectChain::QBEffectChain(std::vector<QBGroupRef> groups, bool useOriginalSource)
    : _groups(std::move(groups)), _useOriginalSource(useOriginalSource) {
    // Parent first, then create the effects (they read the parent's switch).
    for (const QBGroupRef& g : _groups) g->setParent(this);
    for (const QBGroupRef& g : _groups)
        for (const QBEffectRef& e : g->effects()) e->updateParameterState();
}

QBEffectChain::~QBEffectChain() {
    for (const QBGroupRef& g : _groups)
        if (g->parent() == this) g->setParent(nullptr);
}

QBGroupRef QBEffectChain::groupWithIdentifier(std::string_view identifier) const {
    for (const QBGroupRef& g : _groups)
        if (g->identifier() == identifier) return g;
    return nullptr;
}

QBParameterRef QBEffectChain::parameterWithIdentifier(std::string_view identifier) const {
    if (identifier.empty()) return nullptr;
    for (const QBGroupRef& g : _groups)
        for (const QBEffectRef& e : g->effects())
            if (QBParameterRef p = e->parameterWithIdentifier(identifier)) return p;
    return nullptr;
}

std::shared_ptr<QBImage> QBEffectChain::processImageNoCache(const std::shared_ptr<QBImage>& input,
                                                            const QBChainRenderOptions& options) {
    // The groups' large working buffers were kept for one another; a finished
    // (or failed) render gives them back.
    struct ReleaseSpares {
        ~ReleaseSpares() { umbrix::releaseSpareImageBuffers(); }
    } release;
    return renderGroups(input, options);
}

std::shared_ptr<QBImage> QBEffectChain::renderGroups(const std::shared_ptr<QBImage>& input,
                                                     const QBChainRenderOptions& options) {
    if (!input) return nullptr;
    QBPreprocessor context;
    context.setUsesOriginalSource(_useOriginalSource);
    // Only the layer-properties group reads the grayscale base, so it is made
    // just before that group runs rather than held through the whole chain
    // (one picture less at the memory peak of the neighbourhood filters).
    QBLoadFullSizeContext(context, input, false);
    if (options.mask) context.setMask(options.mask);
    const QBChainStageObserver beforeGroup = [&](QBGroup& group, const QBImage& image) {
        if (options.beforeGroup) options.beforeGroup(group, image);  // the base counts as the group's work
        if (dynamic_cast<QBFinalGroup*>(&group) && !context.blendImage()) {
            // A scratch picture the earlier groups gave back is already in
            // memory; writing the base into it spares a fresh allocation.
            std::shared_ptr<QBImage> base = context.makeDummyImage();
            QBWriteGrayscaleBase(input, *base);
            context.setBlendImage(std::move(base));
        }
    };
    return QBProcessGroupsNoCache(_groups, context, input->camData(), options.afterGroup, beforeGroup);
}

std::shared_ptr<QBImage> QBEffectChain::processImageNoCache(const std::shared_ptr<QBImage>& input,
                                                            const QBChainStageObserver& afterGroup) {
    return processImageNoCache(input, QBChainRenderOptions{nullptr, {}, afterGroup});
}
