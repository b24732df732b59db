#pragma once
// Scratch memory of one image's worth of floats (width x height x 4) for the
// length of one processing step: a pooled image of the processing context
// when the context's input has this size, otherwise memory of our own. The
// pooled image goes back to the pool on release (or destruction).
#include <cstddef>
#include <memory>

#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/ScratchBuffer.h"

class QBPooledScratch {
public:
    QBPooledScratch(QBPreprocessor* pre, std::size_t width, std::size_t height) : _pre(pre) {
        const QBImage* ctxImage = pre ? pre->image().get() : nullptr;
        if (ctxImage && ctxImage->imageWidth() == width && ctxImage->imageHeight() == height) {
            _image = pre->makeDummyImage();
            if (_image && _image->hasData() && _image->imageWidth() == width && _image->imageHeight() == height)
                _data = _image->data();
            else
                release();
        }
        if (!_data) {
            _own = umbrix::kernels::ScratchBuffer<float>(width * height * 4);
            _data = _own.data();
        }
    }
    ~QBPooledScratch() { release(); }
    QBPooledScratch(const QBPooledScratch&) = delete;
    QBPooledScratch& operator=(const QBPooledScratch&) = delete;

    // width x height x 4 floats.
    float* data() const { return _data; }

    // Gives the memory back now; data() is null afterwards.
    void release() {
        if (_image && _pre) _pre->freeDummyImage(std::move(_image));
        _image.reset();
        _own = {};
        _data = nullptr;
    }

private:
    QBPreprocessor* _pre = nullptr;
    std::shared_ptr<QBImage> _image;
    umbrix::kernels::ScratchBuffer<float> _own;
    float* _data = nullptr;
};
