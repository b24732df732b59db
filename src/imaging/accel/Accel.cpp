/*
 * Runs image filters, 8-bit/float conversions and orientation steps, mostly through OpenCV. A
 * typical function checks sizes, returns early for an empty image, rejects overlapping buffers and
 * wraps the views as cv::Mat headers over the caller's memory. Filters then go through
 * runInRowBlocks, which hands row ranges to forEachRowBlock and turns exceptions into error codes.
 * Conversions and the vertical mirror split their rows directly, while rotation works on the whole
 * image at once. After a backend error the destination may be partly written.
 */
#include "imaging/accel/Accel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/kernels/KernelParallel.h"

namespace umbrix::accel {
namespace {

using namespace umbrix::kernels;

// Builds a header without copying: the Mat does not own the pixels, so the view's buffer has to
// outlive it. `depth` must match T, as nothing here checks it; CV_32F with L = 4 gives CV_32FC4.
template <typename T, int L>
cv::Mat wrap(const PackedView<T, L>& v, int depth) {
    // OpenCV takes non-const data; sources are only read.
    return cv::Mat(v.height(), v.width(), CV_MAKETYPE(depth, L),
                   const_cast<std::remove_const_t<T>*>(v.data()), v.rowBytes());
}

template <typename T>
cv::Mat wrap8(const ARGB8View<T>& v) {
    return cv::Mat(v.height(), v.width(), CV_8UC4, const_cast<std::uint8_t*>(v.data()), size_t(v.rowBytes()));
}

// Rows per block of the neighbourhood filters: large enough that the rows a
// block reads beyond its own stay a small part of its work, fixed by the
// image height only.
int32_t filterBlockRows(int32_t height) { return std::max<int32_t>(64, (height + 31) / 32); }

// Runs `op(dstRows, srcRows)` over row blocks of whole-image Mats. The source
// block is a ROI of the whole source, so OpenCV extends edges only at the real
// image borders and reads true neighbours across block borders.
template <typename Op>
Error runInRowBlocks(const cv::Mat& dst, const cv::Mat& src, Op&& op) {
    // Atomic because blocks may fail on several threads at once; whichever stores last is
    // reported.
    std::atomic<Error> error{kNoError};
    // A height of 4000 gives blocks of 4031 / 32 = 125 rows, while a height of 1000 gives 31 and
    // is raised to 64.
    forEachRowBlock(src.rows, filterBlockRows(src.rows), [&](int32_t y0, int32_t y1) {
        try {
            // The block header already has the size and type the operation produces, so OpenCV
            // writes into the caller's memory instead of allocating a new buffer.
            cv::Mat d = dst.rowRange(y0, y1);
            op(d, src.rowRange(y0, y1));
        } catch (const cv::Exception& e) {
            // Callers expect failures to be negative, so a code of zero or above is replaced; zero
            // would read as success.
            error = e.code < 0 ? Error(e.code) : kInternalError;
        } catch (...) {
            error = kInternalError;
        }
    });
    return error.load();
}

// An odd length has a middle element to serve as the anchor. An empty kernel is refused as well.
bool oddPositive(std::size_t n) { return n > 0 && (n % 2) == 1; }

template <int L>
Error separableFilter(PackedView<float, L> dst, PackedView<const float, L> src, std::span<const float> kx,
                      std::span<const float> ky) {
    if (!dst.sameSize(src) || !oddPositive(kx.size()) || !oddPositive(ky.size())) return kInvalidParameter;
    if (src.empty()) return kNoError;
    // A block reads source rows beyond its own range. With shared memory another block could
    // already have overwritten them with results.
    if (overlaps(dst, src)) return kInvalidParameter;
    // The kernels are headers over the caller's spans too, one laid out as a row and one as a
    // column. The blocks share them for reading.
    const cv::Mat kxm(1, int(kx.size()), CV_32F, const_cast<float*>(kx.data()));
    const cv::Mat kym(int(ky.size()), 1, CV_32F, const_cast<float*>(ky.data()));
    return runInRowBlocks(wrap(dst, CV_32F), wrap(src, CV_32F), [&](cv::Mat& d, const cv::Mat& s) {
        // The anchor (-1, -1) stands for the kernel centre, and 0.0 is the value added to each
        // result.
        cv::sepFilter2D(s, d, CV_32F, kxm, kym, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
    });
}

template <int L>
Error filter(PackedView<float, L> dst, PackedView<const float, L> src, std::span<const float> kernel, int kw,
             int kh, float bias) {
    // The span must hold exactly kw * kh values, since the Mat built on it below would otherwise
    // read past its end.
    if (!dst.sameSize(src) || kw <= 0 || kh <= 0 || (kw % 2) == 0 || (kh % 2) == 0 ||
        kernel.size() != std::size_t(kw) * std::size_t(kh))
        return kInvalidParameter;
    if (src.empty()) return kNoError;
    if (overlaps(dst, src)) return kInvalidParameter;
    const cv::Mat k(kh, kw, CV_32F, const_cast<float*>(kernel.data()));
    return runInRowBlocks(wrap(dst, CV_32F), wrap(src, CV_32F), [&](cv::Mat& d, const cv::Mat& s) {
        cv::filter2D(s, d, CV_32F, k, cv::Point(-1, -1), double(bias), cv::BORDER_REPLICATE);
    });
}

}  // namespace

Error separableFilterPlanarF(PlaneF dst, ConstPlaneF src, std::span<const float> kx, std::span<const float> ky) {
    return separableFilter<1>(dst, src, kx, ky);
}

Error separableFilterARGBFFFF(ImageARGBF dst, ConstImageARGBF src, std::span<const float> kx,
                              std::span<const float> ky) {
    return separableFilter<4>(dst, src, kx, ky);
}

Error filterPlanarF(PlaneF dst, ConstPlaneF src, std::span<const float> kernel, int kw, int kh, float bias) {
    return filter<1>(dst, src, kernel, kw, kh, bias);
}

Error filterARGBFFFF(ImageARGBF dst, ConstImageARGBF src, std::span<const float> kernel, int kw, int kh,
                     float bias) {
    return filter<4>(dst, src, kernel, kw, kh, bias);
}

Error boxConvolveARGBFFFF(ImageARGBF dst, ConstImageARGBF src, int kw, int kh) {
    if (!dst.sameSize(src) || kw <= 0 || kh <= 0 || (kw % 2) == 0 || (kh % 2) == 0) return kInvalidParameter;
    if (src.empty()) return kNoError;
    if (overlaps(dst, src)) return kInvalidParameter;
    return runInRowBlocks(wrap(dst, CV_32F), wrap(src, CV_32F), [&](cv::Mat& d, const cv::Mat& s) {
        // `true` divides the sum by the window area, so a 3 x 3 window yields the mean of 9 pixels
        // in each lane.
        cv::boxFilter(s, d, CV_32F, cv::Size(kw, kh), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    });
}

Error boxConvolveARGB8888(ImageARGB8 dst, ConstImageARGB8 src, int kw, int kh) {
    if (dst.width() != src.width() || dst.height() != src.height() || kw <= 0 || kh <= 0 || (kw % 2) == 0 ||
        (kh % 2) == 0)
        return kInvalidParameter;
    if (src.empty()) return kNoError;
    if (dst.data() == src.data()) return kInvalidParameter;
    return runInRowBlocks(wrap8(dst), wrap8(src), [&](cv::Mat& d, const cv::Mat& s) {
        cv::boxFilter(s, d, CV_8U, cv::Size(kw, kh), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    });
}

Error convertPlanarFtoPlanar8(Plane8 dst, ConstPlaneF src, float maxFloat, float minFloat) {
    // Written as a negated comparison so that NaN limits fail along with equal or reversed ones.
    // That also keeps the division below from dividing by zero.
    if (dst.width() != src.width() || dst.height() != src.height() || !(maxFloat > minFloat))
        return kInvalidParameter;
    if (src.empty()) return kNoError;
    // Rewrites the mapping as f * scale + shift, the form convertTo takes. For -1 to 1 both are
    // 127.5, so 0.5 becomes 191.25 and is stored as 191.
    const double scale = 255.0 / (double(maxFloat) - double(minFloat));
    const double shift = -double(minFloat) * scale;
    const cv::Mat s = wrap(src, CV_32F);
    const cv::Mat d = wrap(dst, CV_8U);
    std::atomic<Error> error{kNoError};
    // Pixels are converted independently of their neighbours, so where the blocks are cut has no
    // effect on the result.
    forEachRowBlock(src.height(), 256, [&](int32_t y0, int32_t y1) {
        try {
            cv::Mat out = d.rowRange(y0, y1);
            s.rowRange(y0, y1).convertTo(out, CV_8U, scale, shift);
        } catch (...) {
            error = kInternalError;
        }
    });
    return error.load();
}

Error convertPlanar8toPlanarF(PlaneF dst, ConstPlane8 src, float maxFloat, float minFloat) {
    // Unlike the opposite conversion, this accepts equal or reversed limits, since nothing is
    // divided by their difference.
    if (dst.width() != src.width() || dst.height() != src.height()) return kInvalidParameter;
    if (src.empty()) return kNoError;
    std::array<float, 256> table;
    const double range = double(maxFloat) - double(minFloat);
    // Computed in double and rounded to float once. For -1 to 1, byte 51 gives -1 + 102 / 255 =
    // -0.6.
    for (int b = 0; b < 256; ++b) table[b] = float(double(minFloat) + double(b) * range / 255.0);
    forEachRowBlock(src.height(), 256, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const std::uint8_t* in = src.row(y);
            float* out = dst.row(y);
            const std::size_t n = src.rowLength();
            // A byte index cannot leave the 256 entries, so the lookup needs no range check.
            for (std::size_t i = 0; i < n; ++i) out[i] = table[in[i]];
        }
    });
    return kNoError;
}

Error reflectHorizontalARGBFFFF(ImageARGBF dst, ConstImageARGBF src) {
    if (!dst.sameSize(src)) return kInvalidParameter;
    if (src.empty()) return kNoError;
    if (overlaps(dst, src)) return kInvalidParameter;
    // Flip code 1 mirrors within a row. Output rows depend on the same source rows, which is why
    // matching row blocks work; a vertical flip could not be split this way.
    return runInRowBlocks(wrap(dst, CV_32F), wrap(src, CV_32F),
                          [&](cv::Mat& d, const cv::Mat& s) { cv::flip(s, d, 1); });
}

Error reflectVerticalARGBFFFF(ImageARGBF dst, ConstImageARGBF src) {
    if (!dst.sameSize(src)) return kInvalidParameter;
    if (src.empty()) return kNoError;
    if (overlaps(dst, src)) return kInvalidParameter;
    // Row y goes to height - 1 - y, so in 100 rows row 0 lands in row 99. Different source rows
    // have different targets, so no two blocks write the same row.
    forEachRowBlock(src.height(), 64, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            std::memcpy(dst.row(src.height() - 1 - y), src.row(y), src.rowBytes());
    });
    return kNoError;
}

Error rotate90ARGBFFFF(ImageARGBF dst, ConstImageARGBF src, int quarterTurns) {
    // C++ keeps the sign in %, hence the second step: -1 becomes 3 and 5 becomes 1.
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (quarterTurns == 2) {
        if (!dst.sameSize(src)) return kInvalidParameter;
    } else if (quarterTurns % 2 == 1) {
        // Odd turns swap width and height, so a 300 x 200 source needs a 200 x 300 destination.
        if (dst.width() != src.height() || dst.height() != src.width()) return kInvalidParameter;
    } else {
        if (!dst.sameSize(src)) return kInvalidParameter;
    }
    if (src.empty()) return kNoError;
    if (overlaps(dst, src)) return kInvalidParameter;
    try {
        // Not split into row blocks: a quarter turn sends a source row to a destination column, so
        // equal row ranges would not correspond.
        const cv::Mat s = wrap(src, CV_32F);
        cv::Mat d = wrap(dst, CV_32F);
        switch (quarterTurns) {
            case 0: s.copyTo(d); break;
            case 1: cv::rotate(s, d, cv::ROTATE_90_COUNTERCLOCKWISE); break;
            case 2: cv::rotate(s, d, cv::ROTATE_180); break;
            // Three counter-clockwise turns equal one clockwise turn.
            default: cv::rotate(s, d, cv::ROTATE_90_CLOCKWISE); break;
        }
        // OpenCV allocates a new buffer when an output Mat does not fit. The result would then be
        // lost with `d` and leave dst unfilled, so a changed pointer is reported as an error.
        if (d.data != reinterpret_cast<uchar*>(dst.data())) return kInternalError;
    } catch (...) {
        return kInternalError;
    }
    return kNoError;
}

}  // namespace umbrix::accel
