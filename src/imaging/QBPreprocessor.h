#pragma once
// QBPreprocessor: the context handed to every effect's processing call. A
// layer loads it before each run with the chain's input image, the composite
// of the layers below (blend image), the original image's size, the crop
// rectangle and the camera data; the layer also gives it its mask and crop
// description. Effects draw scratch output images from its pool
// (makeDummyImage) and give them back (freeDummyImage).
//
// No lock: a context is used only on the image-processing queue.
#include <cstddef>
#include <memory>
#include <vector>

#include "imaging/CamData.h"
#include "imaging/QBImage.h"
#include "imaging/QBMaskSource.h"
#include "platform/foundation/Geometry.h"

class QBCropDescription;

class QBPreprocessor {
public:
    // Empty pool, no images, zero rectangle and size, all-zero CamData.
    QBPreprocessor();

    // resetCache, then stores the CamData, the input image, the blend image,
    // the original size and the crop rectangle. Mask and crop description stay.
    void setImage(std::shared_ptr<QBImage> image, std::shared_ptr<QBImage> blendImage,
                  umbrix::Size originalSize, umbrix::Rect cropRect, const CamData& camData);

    // Drops the input and blend images, zeroes the crop rectangle and the
    // original size and empties the pool. Mask and crop description stay.
    void resetCache();

    // A scratch image of the input's size: taken from the pool when it holds
    // one, otherwise a full copy of the input (pixels included; an input
    // without pixels gives a copy with an uninitialised buffer). Null when the
    // pool is empty and there is no input. Throws std::bad_alloc when memory
    // runs out.
    std::shared_ptr<QBImage> makeDummyImage();

    // Gives a scratch image back. It is pooled when its size equals the
    // input's, it is not the input or blend image itself and it is not pooled
    // already; anything else (and null) is simply dropped.
    void freeDummyImage(std::shared_ptr<QBImage> image);

    const std::shared_ptr<QBImage>& image() const { return _image; }
    const std::shared_ptr<QBImage>& blendImage() const { return _blendImage; }
    // Replaces the blend image alone; the pool and everything else stay (for
    // a render that makes its blend picture only when it is first needed).
    void setBlendImage(std::shared_ptr<QBImage> blendImage) { _blendImage = std::move(blendImage); }
    umbrix::Size originalSize() const { return _originalSize; }
    umbrix::Rect cropRect() const { return _cropRect; }
    CamData camData() const { return _camData; }
    const std::shared_ptr<QBCropDescription>& cropDescription() const { return _cropDescription; }
    void setCropDescription(std::shared_ptr<QBCropDescription> d) { _cropDescription = std::move(d); }
    // The layer's mask (the document's QBMask, which is a QBMaskSource).
    const std::shared_ptr<QBMaskSource>& mask() const { return _mask; }
    void setMask(std::shared_ptr<QBMaskSource> mask) { _mask = std::move(mask); }

    // Number of images waiting in the pool.
    std::size_t recycledImageCount() const { return _recycledImages.size(); }

    // Whether the chain this context serves starts from the original colour
    // source (YES) or from the output of the layer below (NO). The layer sets
    // it on both of its contexts, so effects of the thumbnail chain (whose
    // groups have no parent) answer like the layer. Default YES; kept by
    // setImage and resetCache.
    bool usesOriginalSource() const { return _usesOriginalSource; }
    void setUsesOriginalSource(bool v) { _usesOriginalSource = v; }

private:
    std::shared_ptr<QBImage> _image;
    umbrix::Rect _cropRect;
    umbrix::Size _originalSize;
    // Distinct images (membership by identity), each of the input's size.
    std::vector<std::shared_ptr<QBImage>> _recycledImages;
    CamData _camData;
    std::shared_ptr<QBImage> _blendImage;
    std::shared_ptr<QBCropDescription> _cropDescription;
    std::shared_ptr<QBMaskSource> _mask;
    bool _usesOriginalSource = true;
};
