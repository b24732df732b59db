/*
 * Creates zeroed 8-bit surfaces and turns them by an angle. Both creation functions end in
 * CreateARGBBitmapContextAlphaSkip, and imageRotated takes its target from there too, so a refused
 * size comes back as null in each case. Quarter and half turns use exact pixel moves, and other
 * angles go through an interpolated affine warp.
 */
#include "imaging/Bitmap8.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using umbrix::Bitmap8;

std::shared_ptr<Bitmap8> CreateARGBBitmapContext(std::size_t width, std::size_t height) {
    return CreateARGBBitmapContextAlphaSkip(width, height, true);
}

std::shared_ptr<Bitmap8> CreateARGBBitmapContextAlphaSkip(std::size_t width, std::size_t height,
                                                          bool skip) {
    // bpr has to be computed before total, which the left-to-right && below ensures; a refused
    // size leaves buf empty and shares the failure exit with a failed allocation.
    std::size_t bpr = 0, total = 0;
    // OpenCV addresses rows and columns with int.
    const bool sizeOk = width > 0 && height > 0 && width <= (1u << 28) && height <= (1u << 28) &&
                        umbrix::checkedMultiply(width, 4, &bpr) &&
                        umbrix::checkedMultiply(bpr, height, &total);
    umbrix::ImageBuffer buf;
    if (sizeOk) buf = umbrix::ImageBuffer::tryAllocate(total);
    if (!buf) {
        std::fputs("Context not created!", stderr);
        return nullptr;
    }
    // Cleared in parallel: a full-size canvas is tens of megabytes of fresh
    // pages, which one thread alone would take long to touch.
    std::uint8_t* bytes = buf.bytes();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, 64), [&](const tbb::blocked_range<std::size_t>& rows) {
        std::fill_n(bytes + rows.begin() * bpr, rows.size() * bpr, std::uint8_t(0));
    });
    auto bm = std::make_shared<Bitmap8>();
    bm->width = width;
    bm->height = height;
    bm->bytesPerRow = bpr;
    bm->layout = skip ? Bitmap8::Layout::XRGB : Bitmap8::Layout::ARGBPremultiplied;
    bm->pixels = std::move(buf);
    return bm;
}

std::shared_ptr<Bitmap8> imageRotated(const std::shared_ptr<Bitmap8>& image, float angle) {
    if (!image) return nullptr;
    // fmod keeps the sign of the angle, so each turn below is tested in both forms: 450 becomes
    // 90, and -450 becomes -90.
    const float a = std::fmod(angle, 360.0f);
    if (a == 0.0f) return image;
    const std::size_t w = image->width, h = image->height;
    // Tested after the whole-turn exit, so an empty image turned by 0 or 360 comes back as it is.
    if (!image->pixels || w == 0 || h == 0) return nullptr;

    const bool quarterCCW = a == 90.0f || a == -270.0f;
    const bool quarterCW = a == -90.0f || a == 270.0f;
    const bool half = a == 180.0f || a == -180.0f;
    std::size_t W, H;
    if (quarterCCW || quarterCW) {
        W = h;
        H = w;
    } else if (half) {
        W = w;
        H = h;
    } else {
        W = H = std::max(w, h) + 20;
    }
    auto out = CreateARGBBitmapContextAlphaSkip(W, H, image->layout == Bitmap8::Layout::XRGB);
    if (!out) return nullptr;

    // Both Mats are headers over existing memory. dst already has the size and type OpenCV asks
    // for, so the result is written straight into out's pixels.
    cv::Mat src(static_cast<int>(h), static_cast<int>(w), CV_8UC4, image->pixels.data(),
                image->bytesPerRow);
    cv::Mat dst(static_cast<int>(H), static_cast<int>(W), CV_8UC4, out->pixels.data(),
                out->bytesPerRow);
    if (quarterCCW) {
        cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE);
    } else if (quarterCW) {
        cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE);
    } else if (half) {
        cv::rotate(src, dst, cv::ROTATE_180);
    } else {
        // In the y-up frame a point p of the receiver (lower-left corner at
        // (-w/2, -h/2)) goes to R(a) p + (W/2, H/2). In top-down pixel
        // indices (centres at i + 0.5) this is the forward map below.
        const double r = static_cast<double>(a) * M_PI / 180.0;
        // The translation puts the source centre on the target centre: (w/2, h/2) maps to (W/2,
        // H/2) for any c and s.
        const double c = std::cos(r), s = std::sin(r);
        const double tx = -c * w / 2.0 - s * h / 2.0 + W / 2.0;
        const double ty = s * w / 2.0 - c * h / 2.0 + H / 2.0;
        cv::Matx23d M(c, s, tx + 0.5 * (c + s) - 0.5,  //
                      -s, c, ty + 0.5 * (c - s) - 0.5);
        // M maps source to target; without WARP_INVERSE_MAP, warpAffine inverts it itself.
        cv::warpAffine(src, dst, M, dst.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
    }
    return out;
}
