#pragma once
// Frontal faces by OpenCV's Haar cascade (the data file of opencv-data),
// searched on the gray, histogram-equalised picture.
#include <filesystem>
#include <memory>
#include <mutex>

#include "document/QBFaceDetector.h"

namespace cv {
class CascadeClassifier;
}

class QBHaarFaceDetector : public QBFaceDetector {
public:
    // The cascade file; a missing or unreadable one is logged once and the
    // detector then finds no face.
    explicit QBHaarFaceDetector(std::filesystem::path cascade);
    ~QBHaarFaceDetector() override;

    // Where the frontal-face cascade is installed.
    static std::filesystem::path defaultCascadePath();

    std::optional<umbrix::Rect> firstFace(const QBImage& image) override;

private:
    std::filesystem::path _path;
    std::once_flag _loadOnce;
    std::mutex _lock;  // the classifier is not safe for concurrent use
    std::unique_ptr<cv::CascadeClassifier> _classifier;
};
