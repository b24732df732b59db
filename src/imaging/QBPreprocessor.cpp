/*
 * Holds the images and geometry of one run and recycles scratch images between effects. Loading a
 * run empties the pool first, so scratch images sized for an earlier input are not handed out. A
 * scratch image leaves the pool while in use and comes back only if an input is still set and the
 * sizes agree.
 */
#include "imaging/QBPreprocessor.h"

#include <algorithm>
#include <cstring>

QBPreprocessor::QBPreprocessor() { std::memset(&_camData, 0, sizeof _camData); }

void QBPreprocessor::setImage(std::shared_ptr<QBImage> image, std::shared_ptr<QBImage> blendImage,
                              umbrix::Size originalSize, umbrix::Rect cropRect,
                              const CamData& camData) {
    // Must come before the assignments, which it would otherwise wipe. The images are passed by
    // value, so handing the current input back in survives the reset.
    resetCache();
    _camData = camData;
    _image = std::move(image);
    _blendImage = std::move(blendImage);
    _originalSize = originalSize;
    _cropRect = cropRect;
}

void QBPreprocessor::resetCache() {
    _image.reset();
    _blendImage.reset();
    _cropRect = umbrix::Rect();
    _originalSize = umbrix::Size();
    _recycledImages.clear();
}

std::shared_ptr<QBImage> QBPreprocessor::makeDummyImage() {
    if (!_recycledImages.empty()) {
        std::shared_ptr<QBImage> image = std::move(_recycledImages.back());
        _recycledImages.pop_back();
        // A scratch image always comes with pixels to write into.
        image->makeEmptyData();
        return image;
    }
    if (!_image) return nullptr;
    std::shared_ptr<QBImage> image = _image->copy();
    image->makeEmptyData();
    return image;
}

void QBPreprocessor::freeDummyImage(std::shared_ptr<QBImage> image) {
    if (!image || !_image) return;
    // Pooling the live input or blend image would hand it out later as
    // scratch and have it overwritten.
    if (image == _image || image == _blendImage) return;
    if (image->imageWidth() != _image->imageWidth() ||
        image->imageHeight() != _image->imageHeight())
        return;
    // A second entry for the same image would let two callers write into one buffer.
    if (std::find(_recycledImages.begin(), _recycledImages.end(), image) != _recycledImages.end())
        return;
    _recycledImages.push_back(std::move(image));
}
