#pragma once
// How the document's image is cropped and straightened: the kept rectangle of
// the uncropped image (y-up pixels), the straightening angle, the aspect ratio
// locked in the crop tool and the kind of guides the crop overlay draws.
// A plain value object with copying and archiving.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/archive/Archivable.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/foundation/Geometry.h"

// Free ratio (nothing locked).
extern const umbrix::Size QBAspectRatioFreeform;
// The image's own ratio: (FLT_MAX, FLT_MAX).
extern const umbrix::Size QBAspectRatioOriginal;

class QBCropDescription : public umbrix::archive::Archivable {
public:
    QBCropDescription() = default;

    // Identity crop of an image of this size.
    static std::shared_ptr<QBCropDescription> descriptionForImageSize(umbrix::Size size);
    // YES when both ratios describe the same proportions (3:2 == 2:3 == 6:4);
    // the free and the original ratio equal only themselves.
    static bool cropRatio(umbrix::Size ratio1, umbrix::Size ratio2);

    // The whole image, unrotated; the origin of cropRect is not compared.
    bool isIdentity() const;

    umbrix::Size imageSize() const { return imageSize_; }
    void setImageSize(umbrix::Size s) { imageSize_ = s; }
    umbrix::Rect cropRect() const { return cropRect_; }
    void setCropRect(const umbrix::Rect& r) { cropRect_ = r; }
    double rotation() const { return rotation_; }
    void setRotation(double r) { rotation_ = r; }
    umbrix::Size aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(umbrix::Size s) { aspectRatio_ = s; }
    int32_t guidesType() const { return guidesType_; }
    void setGuidesType(int32_t g) { guidesType_ = g; }

    std::shared_ptr<QBCropDescription> copy() const;

    // Archive: "imageSize", "aspectRatio" (sizes), "cropRect" (rect),
    // "rotation" (double), "guidesType" (int); absent keys give zeros.
    std::string archiveClassName() const override { return "QBCropDescription"; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    static std::shared_ptr<QBCropDescription> initWithCoder(umbrix::archive::Decoder& coder);
    // Adds the class to the archive registry (idempotent).
    static void registerArchiveClass();

    // A description that is safe to apply to an image of this size: all values
    // finite, imageSize equal to the image, cropRect clamped to the image and
    // not empty. Anything else gives the identity crop of the image.
    std::shared_ptr<QBCropDescription> validatedForImageSize(umbrix::Size size) const;

private:
    int32_t guidesType_ = 0;
    double rotation_ = 0;
    umbrix::Size aspectRatio_;
    umbrix::Size imageSize_;
    umbrix::Rect cropRect_;
};
