/*
 * Keeps, compares, archives and checks the crop settings of an image. A description starts either
 * as the identity from descriptionForImageSize() or from an archive through initWithCoder(), which
 * takes the stored numbers as they are. validatedForImageSize() is therefore the step that fits a
 * loaded description to a real image, and it works on a copy.
 */
#include "imaging/QBCropDescription.h"

#include <cfloat>
#include <cmath>

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"

using umbrix::Rect;
using umbrix::Size;

const Size QBAspectRatioFreeform{0.0, 0.0};
const Size QBAspectRatioOriginal{static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)};

namespace {
// Registers the class during static initialisation; nothing reads the object, its constructor does
// the work.
[[maybe_unused]] const umbrix::archive::ClassRegistrar registrar(
    "QBCropDescription", {"QBCropDescription", "NSObject"},
    [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
        return QBCropDescription::initWithCoder(coder);
    });

// Exact comparison is right here, as both special ratios are fixed marks. They must be sorted out
// before any division: 0 / 0 would give NaN.
bool isSpecialRatio(Size r) {
    return (r.width == 0.0 && r.height == 0.0) ||
           (r.width == QBAspectRatioOriginal.width && r.height == QBAspectRatioOriginal.height);
}
}  // namespace

std::shared_ptr<QBCropDescription> QBCropDescription::descriptionForImageSize(Size size) {
    auto d = std::make_shared<QBCropDescription>();
    d->imageSize_ = size;
    d->cropRect_ = Rect(0, 0, size.width, size.height);
    return d;
}

bool QBCropDescription::cropRatio(Size ratio1, Size ratio2) {
    if (isSpecialRatio(ratio1) || isSpecialRatio(ratio2))
        return ratio1.width == ratio2.width && ratio1.height == ratio2.height;
    // Scaling the longer side to 1 removes the size: 3:2 and 6:4 both become (1, 0.667), 2:3
    // becomes (0.667, 1).
    const double m1 = std::max(ratio1.width, ratio1.height);
    const double m2 = std::max(ratio2.width, ratio2.height);
    const double x1 = ratio1.width / m1, y1 = ratio1.height / m1;
    const double x2 = ratio2.width / m2, y2 = ratio2.height / m2;
    // Equal crosswise sides mean one ratio may be the other turned by 90 degrees, so width is
    // compared with height: 3:2 against 2:3 has x1 = y2 = 1.
    if (x1 == y2) return std::fabs(y1 - x2) < 1e-5 && std::fabs(x1 - y2) < 1e-5;
    return std::fabs(x1 - x2) < 1e-5 && std::fabs(y1 - y2) < 1e-5;
}

bool QBCropDescription::isIdentity() const {
    return cropRect_.size.width == imageSize_.width && cropRect_.size.height == imageSize_.height && rotation_ == 0.0;
}

std::shared_ptr<QBCropDescription> QBCropDescription::copy() const {
    return std::make_shared<QBCropDescription>(*this);
}

void QBCropDescription::encodeWithCoder(umbrix::archive::Encoder& coder) const {
    coder.encodeSize(imageSize_, "imageSize");
    coder.encodeSize(aspectRatio_, "aspectRatio");
    coder.encodeRect(cropRect_, "cropRect");
    coder.encodeDouble(rotation_, "rotation");
    coder.encodeInt32(guidesType_, "guidesType");
}

std::shared_ptr<QBCropDescription> QBCropDescription::initWithCoder(umbrix::archive::Decoder& coder) {
    auto d = std::make_shared<QBCropDescription>();
    d->imageSize_ = coder.decodeSize("imageSize").value_or(Size{});
    d->aspectRatio_ = coder.decodeSize("aspectRatio").value_or(Size{});
    d->cropRect_ = coder.decodeRect("cropRect").value_or(Rect{});
    d->rotation_ = coder.decodeDouble("rotation").value_or(0.0);
    d->guidesType_ = coder.decodeInt32("guidesType").value_or(0);
    // Checked once after all the reads: an absent key only yields its default, while a decoder
    // failure discards the whole object.
    if (coder.failed()) return nullptr;
    return d;
}

void QBCropDescription::registerArchiveClass() {
    // Name and base list must stay the same as in the static registrar above.
    umbrix::archive::registerClass("QBCropDescription", {"QBCropDescription", "NSObject"},
                                   [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
                                       return initWithCoder(coder);
                                   });
}

std::shared_ptr<QBCropDescription> QBCropDescription::validatedForImageSize(Size size) const {
    auto identity = descriptionForImageSize(size);
    const bool finite = cropRect_.isFinite() && std::isfinite(rotation_) && std::isfinite(imageSize_.width) &&
                        std::isfinite(imageSize_.height) && std::isfinite(aspectRatio_.width) &&
                        std::isfinite(aspectRatio_.height);
    // A crop made for another image size is dropped, not rescaled.
    if (!finite || imageSize_.width != size.width || imageSize_.height != size.height) return identity;
    // A crop at x = -10, 100 wide, on an image 80 wide is cut to 0..80.
    const Rect clamped = cropRect_.intersection(Rect(0, 0, size.width, size.height));
    if (clamped.isEmpty()) return identity;
    auto d = copy();
    d->cropRect_ = clamped;
    // A negative ratio only unlocks the proportions; rectangle, rotation and guides are kept.
    if (!(aspectRatio_.width >= 0) || !(aspectRatio_.height >= 0)) d->aspectRatio_ = QBAspectRatioFreeform;
    return d;
}
