/*
 * Renders groups at full size by running their effects one after another on a single working copy,
 * and makes the grayscale picture that serves as blend image. A caller first loads the context,
 * then passes it to QBProcessGroupsNoCache, which answers null if the context holds no image.
 */
#include "effects/chain/QBChainRunner.h"

#include "imaging/QBEVWBFilter.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/QBSaturationFilter.h"

std::shared_ptr<QBImage> QBMakeGrayscaleBase(const QBImage& image) {
    std::shared_ptr<QBImage> base = image.copy();
    if (image.isRaw()) {
        // Development reads one picture while writing another, so a raw image needs a second copy
        // as its source; the gray conversion below works in place.
        std::shared_ptr<QBImage> source = base->copy();
        QBWriteGrayscaleBase(source, *base);
    } else {
        QBSaturationFilter::grayscaleImage(*base, *base);
    }
    return base;
}

void QBWriteGrayscaleBase(const std::shared_ptr<QBImage>& source, QBImage& base) {
    if (!source) return;
    if (!source->isRaw()) {
        QBSaturationFilter::grayscaleImage(*source, base);
        return;
    }
    // The development needs the output as a shared picture; `base` is owned
    // by the caller, so it is wrapped without taking it over.
    const std::shared_ptr<QBImage> out(std::shared_ptr<QBImage>{}, &base);
    // The camera's default temperature and green ratio drive the development into `base`, which is
    // then turned gray in place.
    const CamData cam = source->camData();
    QBEVWBFilter filter;
    filter.setHistogramImage(source);
    filter.filterRawImage(source, out, cam.default_temperature, cam.default_green, 1.0f);
    QBSaturationFilter::grayscaleImage(base, base);
}

void QBLoadFullSizeContext(QBPreprocessor& context, const std::shared_ptr<QBImage>& input, bool withBase) {
    if (!input) {
        context.resetCache();
        return;
    }
    const double w = static_cast<double>(input->imageWidth());
    const double h = static_cast<double>(input->imageHeight());
    context.setImage(input, withBase ? QBMakeGrayscaleBase(*input) : nullptr, umbrix::Size{w, h}, umbrix::Rect{0, 0, w, h},
                     input->camData());
}

std::shared_ptr<QBImage> QBProcessGroupsNoCache(const std::vector<QBGroupRef>& groups, QBPreprocessor& context,
                                                const CamData& camData, const QBChainStageObserver& afterGroup,
                                                const QBChainStageObserver& beforeGroup) {
    if (!context.image()) return nullptr;
    std::shared_ptr<QBImage> work = context.image()->copy();
    const std::shared_ptr<QBImage> noThumbnail;
    for (const QBGroupRef& group : groups) {
        // A skipped group triggers neither observer.
        if (!group || !group->needsProcessingForData(camData)) continue;
        // Must precede the effects: QBEffectChain uses this call to put the grayscale base into
        // the context just before the layer-properties group runs.
        if (beforeGroup) beforeGroup(*group, *work);
        // Input and output are the same picture, so each effect builds on the previous one's
        // result and order matters.
        for (const QBEffectRef& effect : group->effects()) effect->processImage(work, work, noThumbnail, &context);
        if (afterGroup) afterGroup(*group, *work);
    }
    return work;
}
