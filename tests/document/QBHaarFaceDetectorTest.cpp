// The face detector with the installed frontal-face cascade, on drawn faces.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "document/QBHaarFaceDetector.h"
#include "imaging/QBImage.h"

namespace {

// A gray 240 x 200 picture with a plain drawn face centred at `centre` (skin
// oval, hair, eyes, brows, nose and mouth, softened), or none: the cascade
// finds this face, and nothing on the empty background.
std::shared_ptr<QBImage> drawnFace(cv::Point centre, bool withFace) {
    cv::Mat g(200, 240, CV_8UC1, cv::Scalar(90));
    if (withFace) {
        cv::ellipse(g, centre, cv::Size(46, 60), 0, 0, 360, cv::Scalar(200), -1, cv::LINE_AA);
        cv::ellipse(g, centre + cv::Point(0, -52), cv::Size(50, 22), 0, 180, 360, cv::Scalar(40), -1, cv::LINE_AA);
        for (int side : {-18, 18}) {
            cv::ellipse(g, centre + cv::Point(side, -12), cv::Size(10, 5), 0, 0, 360, cv::Scalar(30), -1, cv::LINE_AA);
            cv::ellipse(g, centre + cv::Point(side, -24), cv::Size(12, 3), 0, 0, 360, cv::Scalar(60), -1, cv::LINE_AA);
        }
        cv::ellipse(g, centre + cv::Point(0, 8), cv::Size(5, 10), 0, 0, 360, cv::Scalar(170), -1, cv::LINE_AA);
        cv::ellipse(g, centre + cv::Point(0, 30), cv::Size(16, 5), 0, 0, 360, cv::Scalar(70), -1, cv::LINE_AA);
    }
    cv::GaussianBlur(g, g, cv::Size(0, 0), 2.0);
    auto img = QBImage::createWithSize(std::size_t(g.cols), std::size_t(g.rows));
    float* p = img->data();
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x, p += 4) {
            const float v = float(g.at<unsigned char>(y, x)) / 255.0f;
            p[0] = 1;
            p[1] = p[2] = p[3] = v;
        }
    return img;
}

// Whether the OpenCL runtime (its ICD driver and compiler) is mapped into
// this process.
bool openClRuntimeLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libpocl") != std::string::npos || line.find("libLLVM") != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(QBHaarFaceDetector, FindsADrawnFaceWhereItIsAndNothingOnAnEmptyPicture) {
    const auto cascade = QBHaarFaceDetector::defaultCascadePath();
    if (!std::filesystem::exists(cascade)) GTEST_SKIP() << "no face cascade at " << cascade;
    const bool runtimeBefore = openClRuntimeLoaded();

    QBHaarFaceDetector detector(cascade);
    struct Case {
        cv::Point centre;
        bool withFace;
    };
    for (const Case& c : {Case{{130, 100}, true}, Case{{100, 96}, true}, Case{{130, 100}, false}}) {
        SCOPED_TRACE(testing::Message() << "centre " << c.centre.x << "," << c.centre.y << " face " << c.withFace);
        const auto face = detector.firstFace(*drawnFace(c.centre, c.withFace));
        if (!c.withFace) {
            EXPECT_FALSE(face.has_value());
            continue;
        }
        ASSERT_TRUE(face.has_value());
        // The square found holds the oval's middle and is about its size.
        EXPECT_NEAR((face->minX() + face->maxX()) / 2, c.centre.x, 6);
        EXPECT_NEAR((face->minY() + face->maxY()) / 2, c.centre.y, 10);
        EXPECT_GT(face->width(), 80);
        EXPECT_LT(face->width(), 180);
    }
    // The search runs on the CPU; probing for OpenCL would map its runtime
    // (tens of MB) for the rest of the process.
    if (!runtimeBefore) {
        EXPECT_FALSE(openClRuntimeLoaded());
    }
}
