#include "document/QBHaarFaceDetector.h"

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cstdio>
#include <vector>

#include "imaging/QBImage.h"

#ifndef UMBRIX_OPENCV_DATA_DIR
#define UMBRIX_OPENCV_DATA_DIR "/usr/share/opencv4"
#endif

std::shared_ptr<QBFaceDetector> QBFaceDetector::defaultDetector() {
    static const std::shared_ptr<QBFaceDetector> shared =
        std::make_shared<QBHaarFaceDetector>(QBHaarFaceDetector::defaultCascadePath());
    return shared;
}

QBHaarFaceDetector::QBHaarFaceDetector(std::filesystem::path cascade) : _path(std::move(cascade)) {}

QBHaarFaceDetector::~QBHaarFaceDetector() = default;

std::filesystem::path QBHaarFaceDetector::defaultCascadePath() {
    return std::filesystem::path(UMBRIX_OPENCV_DATA_DIR) / "haarcascades" / "haarcascade_frontalface_default.xml";
}

std::optional<umbrix::Rect> QBHaarFaceDetector::firstFace(const QBImage& image) {
    // The search runs on the CPU (its input is a cv::Mat), but the cascade keeps
    // its tables in UMats, whose allocator asks whether OpenCL is usable: that
    // probe loads the OpenCL runtime and its compiler (tens of MB resident for
    // the rest of the process). The flag is per thread and no other code of ours
    // uses OpenCV's OpenCL path.
    cv::ocl::setUseOpenCL(false);
    std::call_once(_loadOnce, [this] {
        auto classifier = std::make_unique<cv::CascadeClassifier>();
        bool loaded = false;
        try {
            loaded = classifier->load(_path.string());
        } catch (const cv::Exception&) {
            loaded = false;
        }
        if (loaded) _classifier = std::move(classifier);
        else std::fprintf(stderr, "umbrix: no face cascade at %s; faces are not looked for\n", _path.c_str());
    });
    if (!_classifier || !image.hasData()) return std::nullopt;
    const int w = int(image.imageWidth()), h = int(image.imageHeight());
    if (w < 8 || h < 8) return std::nullopt;

    // Gray bytes of the picture (0.299 R + 0.587 G + 0.114 B), rows top first.
    cv::Mat gray(h, w, CV_8UC1);
    const float* p = image.data();
    for (int y = 0; y < h; ++y) {
        unsigned char* row = gray.ptr<unsigned char>(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const float v = 0.299f * p[1] + 0.587f * p[2] + 0.114f * p[3];
            row[x] = static_cast<unsigned char>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0f + 0.5f);
        }
    }
    cv::equalizeHist(gray, gray);
    std::vector<cv::Rect> faces;
    {
        std::lock_guard lock(_lock);
        try {
            _classifier->detectMultiScale(gray, faces);
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
    }
    if (faces.empty()) return std::nullopt;
    const cv::Rect& f = faces.front();
    return umbrix::Rect{double(f.x), double(f.y), double(f.width), double(f.height)};
}
