/*
 * Builds a decorative border from small piece images and lays it over a float picture. frameDraws
 * loads the pieces, works out thickness and scale, and turns each tile, faded patch and corner
 * into a Draw by way of prepareDraw; drawRows then blends any span of rows into premultiplied
 * 8-bit ARGB. frameOverlay does so for a whole canvas, processImage band by band with compositing
 * straight after. List order is stacking order, so threads split the work by rows and not by
 * Draws. Loaded pieces sit in a cache guarded by _cacheLock.
 */
#include "effects/frames/QBPhotoFrame.h"

#include <OpenImageIO/imageio.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <system_error>
#include <tuple>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/frames/QBFrameResources.h"
#include "imaging/QBImage.h"
#include "imaging/kernels/VectorSupport.h"

using umbrix::Bitmap8;

namespace {

// Pieces are small pictures; anything bigger is not one.
constexpr int kMaxPieceSide = 8192;
// Drawn rectangles beyond this side are refused rather than allocated.
constexpr double kMaxDrawSide = 65536.0;

// Gives null for a file that is missing, unreadable or out of bounds, which loadImage takes as a
// cue to try the next extension.
std::shared_ptr<Bitmap8> readPiece(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    // Colours as stored; they are premultiplied below, once.
    OIIO::ImageSpec config;
    // OIIO by default premultiplies formats that store plain colours, such as PNG; the loop below
    // would then apply alpha twice.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path.string(), &config);
    if (!in) {
        (void)OIIO::geterror();
        return nullptr;
    }
    const OIIO::ImageSpec& spec = in->spec();
    const int w = spec.width, h = spec.height, nc = spec.nchannels;
    // Checked before the buffer is sized, so a damaged header cannot ask for a huge allocation
    // through its width or height.
    if (w <= 0 || h <= 0 || w > kMaxPieceSide || h > kMaxPieceSide || nc < 1) return nullptr;
    std::vector<uint8_t> src(std::size_t(w) * std::size_t(h) * std::size_t(nc));
    if (!in->read_image(0, 0, 0, nc, OIIO::TypeDesc::UINT8, src.data())) {
        (void)in->geterror();
        return nullptr;
    }
    auto piece = CreateARGBBitmapContextAlphaSkip(std::size_t(w), std::size_t(h), false);
    if (!piece) return nullptr;
    // When the file names no alpha channel, two channels are taken as grey plus alpha (index 1)
    // and four or more as having alpha last; one or three channels make an opaque piece.
    const int alphaChannel = spec.alpha_channel >= 0 ? spec.alpha_channel : (nc == 2 || nc >= 4 ? nc - 1 : -1);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.data() + std::size_t(y) * std::size_t(w) * std::size_t(nc);
        uint8_t* d = piece->row(std::size_t(y));
        for (int x = 0; x < w; ++x, s += nc, d += 4) {
            const unsigned a = alphaChannel >= 0 ? s[alphaChannel] : 255u;
            const unsigned r = s[0], g = nc >= 3 ? s[1] : s[0], b = nc >= 3 ? s[2] : s[0];
            d[0] = uint8_t(a);
            // Adding 127 rounds to nearest: 201 at alpha 128 gives 25855 / 255 = 101, where plain
            // truncation would give 100.
            d[1] = uint8_t((r * a + 127) / 255);
            d[2] = uint8_t((g * a + 127) / 255);
            d[3] = uint8_t((b * a + 127) / 255);
        }
    }
    return piece;
}

// The overlap of [p, p + 1] with [a, b].
inline float coverage(float p, float a, float b) {
    const float lo = std::max(p, a), hi = std::min(p + 1.0f, b);
    return hi > lo ? hi - lo : 0.0f;
}

#if defined(__x86_64__)
// compositeRow's arithmetic four pixels a step (same operations, same order).
[[gnu::target("avx2")]] std::size_t compositeRowAvx2(const uint8_t* o, const float* s, float* d, std::size_t W) {
    const __m256 one = _mm256_set1_ps(1.0f), inv = _mm256_set1_ps(1.0f / 255.0f);
    std::size_t x = 0;
    // Adding zero is not idle: it turns -0.0 into +0.0, as the plain loop does, so both forms give
    // the same bits.
    if (!o) {
        const __m256 zero = _mm256_setzero_ps();
        for (; x + 2 <= W; x += 2)
            _mm256_storeu_ps(d + 4 * x, _mm256_blend_ps(_mm256_add_ps(_mm256_loadu_ps(s + 4 * x), zero), one, 0x11));
        // The number of pixels done, which is even; compositeRow finishes an odd last one.
        return x;
    }
    for (; x + 2 <= W; x += 2) {
        // Loads exactly eight bytes, the two pixels of this step, so nothing beyond the end of the
        // row is read.
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(o + 4 * x));
        const __m256 ov = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), inv);
        // The permute spreads each pixel's alpha over its four lanes, so that one multiplication
        // scales the whole pixel.
        const __m256 keep = _mm256_sub_ps(one, _mm256_permute_ps(ov, 0x00));
        const __m256 r = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(s + 4 * x), keep), ov);
        _mm256_storeu_ps(d + 4 * x, _mm256_blend_ps(r, one, 0x11));
    }
    return x;
}
#endif

// out = in x (1 - a) + colour, alpha 1, for one row; a null overlay row is
// a transparent one (out = in x 1 + 0).
void compositeRow(const uint8_t* o, const float* s, float* d, std::size_t W) {
    std::size_t x = 0;
#if defined(__x86_64__)
    if (umbrix::kernels::vectorSupport().avx2) x = compositeRowAvx2(o, s, d, W);
#endif
    for (; x < W; ++x) {
        // Overlay colours are already premultiplied and are added as they are. With overlay alpha
        // 51 and colour 51, an input of 0.5 gives 0.5 * 0.8 + 0.2 = 0.6. The input's own alpha is
        // ignored.
        const float keep = o ? 1.0f - float(o[4 * x]) * (1.0f / 255.0f) : 1.0f;
        d[4 * x] = 1.0f;
        for (int c = 1; c < 4; ++c)
            d[4 * x + c] = s[4 * x + c] * keep + (o ? float(o[4 * x + c]) * (1.0f / 255.0f) : 0.0f);
    }
}

}  // namespace

QBPhotoFrame::QBPhotoFrame() : QBPhotoFrame(QBFrameResources::framesDirectory()) {}

QBPhotoFrame::QBPhotoFrame(std::filesystem::path piecesDirectory) : _directory(std::move(piecesDirectory)) {}

// Frame 3 of gallery 1 with postfix "ul" gives "f3_g1_ul"; loadImage adds the extension.
std::string QBPhotoFrame::imageName(uint32_t frameIdx, uint32_t galleryIdx, const std::string& postfix) {
    return "f" + std::to_string(frameIdx) + "_g" + std::to_string(galleryIdx) + "_" + postfix;
}

// The lock is held while the file is read, so two threads asking for one piece do not both decode
// it. A failure is not remembered: a missing piece is looked for on disk again at the next call.
QBPhotoFrame::Piece QBPhotoFrame::loadImage(const std::string& name) {
    std::lock_guard lock(_cacheLock);
    if (auto it = _cacheImages.find(name); it != _cacheImages.end()) return it->second;
    std::shared_ptr<Bitmap8> piece = readPiece(_directory / (name + ".jpg"));
    if (!piece) piece = readPiece(_directory / (name + ".png"));
    if (!piece) return nullptr;
    _cacheImages.emplace(name, piece);
    return piece;
}

// A null piece drops the entry, and the next loadImage goes back to the files. Pieces handed out
// earlier live on through their shared pointers.
void QBPhotoFrame::setCachedImage(const std::string& name, Piece piece) {
    std::lock_guard lock(_cacheLock);
    if (piece) _cacheImages[name] = std::move(piece);
    else _cacheImages.erase(name);
}

// Cuts a strip `ss` pixels deep from one side of the piece and fades `gw` pixels of it at the end
// facing the middle of the piece. Left and right strips keep the full height, top and bottom ones
// the full width. The range check on `side` relies on SideL and SideD being the first and last
// values.
std::shared_ptr<Bitmap8> QBPhotoFrame::makeGradientedImage(const Bitmap8& image, const std::string& /*fname*/,
                                                           int side, int gw, int ss) {
    const long pw = long(image.width), ph = long(image.height);
    if (ss <= 0 || pw <= 0 || ph <= 0 || side < SideL || side > SideD) return nullptr;
    const bool horizontal = side == SideL || side == SideR;
    const long w = horizontal ? ss : pw, h = horizontal ? ph : ss;
    auto region = CreateARGBBitmapContextAlphaSkip(std::size_t(w), std::size_t(h), false);
    if (!region) return nullptr;
    // Piece column/row shown at region column/row 0 (rows counted from the top).
    const long dx = side == SideR ? pw - ss - 1 : 0;
    const long dy = side == SideD ? ph - ss : 0;
    for (long y = 0; y < h; ++y) {
        const long sy = y + dy;
        // A strip deeper than the piece has rows with no source; they stay as the new bitmap came.
        if (sy < 0 || sy >= ph) continue;
        for (long x = 0; x < w; ++x) {
            const long sx = x + dx;
            if (sx < 0 || sx >= pw) continue;
            std::copy_n(image.pixel(std::size_t(sx), std::size_t(sy)), 4, region->pixel(std::size_t(x), std::size_t(y)));
        }
    }
    if (gw <= 0) return region;

    // Divides the old alpha out of the colours and multiplies the new one in. Alpha 200 with
    // colour 100 and a new alpha of 100 gives 127 for the plain colour, then stores alpha 99 and
    // colour 49. Zero alpha skips the division, and as the new alpha is then zero too, the pixel
    // becomes all zero.
    auto fadePixel = [](uint8_t* p, unsigned aPrime) {
        const unsigned A = p[0];
        unsigned c[3] = {p[1], p[2], p[3]};
        if (A > 0)
            for (unsigned& v : c) v = v * 255u / A;
        p[0] = uint8_t(aPrime * 255u / 256u);
        for (int i = 0; i < 3; ++i) p[i + 1] = uint8_t(c[i] * aPrime / 256u);
    };
    const unsigned G = unsigned(gw);
    if (horizontal) {
        tbb::parallel_for(tbb::blocked_range<long>(0, h), [&](const tbb::blocked_range<long>& rows) {
            for (long y = rows.begin(); y < rows.end(); ++y)
                for (unsigned j = 0; j < G; ++j) {
                    // Runs from 0 to just below 256: with G = 4 it is 0, 64, 128, 192. At the
                    // second step an alpha of 200 becomes 150 on a left strip, which fades out,
                    // and 50 on a right strip, which fades in.
                    const unsigned g = 256u * j / G;
                    // With w = 30 and G = 10 a left strip fades over columns 20 to 29, a right
                    // strip over columns 0 to 9.
                    const long x = side == SideL ? w - long(G) + long(j) : long(j);
                    if (x < 0 || x >= w) continue;
                    uint8_t* p = region->pixel(std::size_t(x), std::size_t(y));
                    const unsigned A = p[0];
                    fadePixel(p, side == SideL ? A * (256u - g) / 256u : A * g / 256u);
                }
        });
    } else {
        // Each step of the fade is one whole row here, so splitting by step keeps threads off each
        // other's pixels.
        tbb::parallel_for(tbb::blocked_range<unsigned>(0, G), [&](const tbb::blocked_range<unsigned>& js) {
            for (unsigned j = js.begin(); j < js.end(); ++j) {
                const unsigned g = 256u * j / G;
                const long y = side == SideU ? h - long(G) + long(j) : long(j);
                if (y < 0 || y >= h) continue;
                for (long x = 0; x < w; ++x) {
                    uint8_t* p = region->pixel(std::size_t(x), std::size_t(y));
                    const unsigned A = p[0];
                    fadePixel(p, side == SideU ? A * (256u - g) / 256u : A * g / 256u);
                }
            }
        });
    }
    return region;
}

// One piece placed on the canvas: the piece resampled to about the drawn
// size, its rectangle in canvas pixels and the per-column sampling, so that
// the rows it covers can be drawn in any order and on any thread.
struct QBPhotoFrame::Draw {
    std::shared_ptr<const Bitmap8> owner;  // keeps the piece `scaled` may point into
    // Its size is tw x th. It either owns resampled pixels or points straight into the piece, in
    // which case `owner` must outlive it.
    cv::Mat scaled;
    int tw = 0, th = 0;
    // Rows of `scaled` per canvas row, then the exact top and bottom edges in canvas rows,
    // fractions included.
    float sy = 0, ft = 0, fb = 0;
    // Half-open pixel ranges, already clipped to the canvas; drawRows relies on this and does not
    // check columns again.
    long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // For each canvas column from x0 on: the two neighbouring columns of `scaled`, and below them
    // the weight of the second one and the share of the pixel that is covered.
    std::vector<int> u0, u1;
    std::vector<float> fu, cx;
};

namespace {

// Resampled pieces of one frame, by piece and size: the tiles of an edge
// share one.
class ScaledPieces {
public:
    // The key holds the piece's address, which is unique only while the piece lives. In frameDraws
    // every piece that gets this far ends up owned by a Draw in the list, so a later faded strip
    // cannot take over the address of an earlier one.
    cv::Mat get(const Bitmap8& piece, int tw, int th) {
        const auto key = std::make_tuple(static_cast<const void*>(&piece), tw, th);
        if (auto it = _cache.find(key); it != _cache.end()) return it->second;
        // Wraps the piece without copying. The const_cast is there because cv::Mat takes a
        // writable pointer; resizing and drawing only read from it.
        cv::Mat src(int(piece.height), int(piece.width), CV_8UC4, const_cast<uint8_t*>(piece.row(0)),
                    piece.bytesPerRow);
        cv::Mat scaled;
        if (tw == src.cols && th == src.rows) {
            scaled = src;
        } else {
            // Averaging is used when neither side grows: 100 x 20 drawn at 50 x 10 is averaged,
            // but at 50 x 30 it is interpolated.
            const bool shrink = tw <= src.cols && th <= src.rows;
            cv::resize(src, scaled, cv::Size(tw, th), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
        }
        _cache.emplace(key, scaled);
        return scaled;
    }

private:
    std::map<std::tuple<const void*, int, int>, cv::Mat> _cache;
};

}  // namespace

// Turns a rectangle with y pointing up into a clipped Draw, or nothing if no pixel would be
// touched. `scaledPieces` must be null or point to a ScaledPieces, a type local to this source and
// therefore passed untyped.
std::optional<QBPhotoFrame::Draw> QBPhotoFrame::prepareDraw(std::size_t canvasWidth, std::size_t canvasHeight,
                                                            std::shared_ptr<const Bitmap8> piece, umbrix::Rect rect,
                                                            void* scaledPieces) {
    const double W = double(canvasWidth), H = double(canvasHeight);
    if (!piece || !rect.isFinite() || !(rect.width() > 0) || !(rect.height() > 0) || piece->width == 0 ||
        piece->height == 0)
        return std::nullopt;
    if (rect.width() > kMaxDrawSide || rect.height() > kMaxDrawSide) return std::nullopt;
    // y up -> rows from the top.
    const double left = rect.minX(), top = H - rect.maxY(), right = rect.maxX(), bottom = H - rect.minY();
    // Floor and ceil take in edge pixels that are partly covered. On a canvas 100 high, a
    // rectangle from y 10 to 30.5 has top 69.5 and bottom 90, so rows 69 to 89 are drawn, row 69
    // at half coverage.
    const long x0 = std::max(0L, long(std::floor(left))), x1 = std::min(long(W), long(std::ceil(right)));
    const long y0 = std::max(0L, long(std::floor(top))), y1 = std::min(long(H), long(std::ceil(bottom)));
    if (x0 >= x1 || y0 >= y1) return std::nullopt;

    // Resample the piece once to about the drawn size (area averaging when
    // shrinking), then place it with bilinear sampling at the exact offset.
    Draw d;
    // At least one pixel each way, so a very thin rectangle still has something to sample. sx and
    // sy below make up for the rounding: a width of 10.4 gives tw = 10 and sx of about 0.96.
    d.tw = std::max(1, int(std::lround(rect.width())));
    d.th = std::max(1, int(std::lround(rect.height())));
    ScaledPieces local;
    ScaledPieces& pieces = scaledPieces ? *static_cast<ScaledPieces*>(scaledPieces) : local;
    d.scaled = pieces.get(*piece, d.tw, d.th);
    // Moved only now, because the lookup above still needs the piece.
    d.owner = std::move(piece);
    const float sx = float(d.tw / rect.width());
    d.sy = float(d.th / rect.height());
    const float fl = float(left), fr = float(right);
    d.ft = float(top);
    d.fb = float(bottom);
    d.x0 = x0;
    d.x1 = x1;
    d.y0 = y0;
    d.y1 = y1;

    const long n = x1 - x0;
    const auto count = static_cast<std::size_t>(n);
    d.u0.resize(count);
    d.u1.resize(count);
    d.fu.resize(count);
    d.cx.resize(count);
    for (long i = 0; i < n; ++i) {
        const float px = float(x0 + i);
        // Maps the centre of the canvas pixel to a position between column centres of the scaled
        // piece. With fl = 10.25, sx = 1 and px = 12 it gives 1.75: columns 1 and 2, with weight
        // 0.75 on the second. The clamp repeats the border column at the edges.
        const float u = std::clamp((px + 0.5f - fl) * sx - 0.5f, 0.0f, float(d.tw - 1));
        const int ui = int(u);
        d.u0[std::size_t(i)] = ui;
        d.u1[std::size_t(i)] = std::min(ui + 1, d.tw - 1);
        d.fu[std::size_t(i)] = u - float(ui);
        d.cx[std::size_t(i)] = coverage(px, fl, fr);
    }
    return d;
}

// Blends the rows of one Draw that fall in ya to yb (yb excluded) over what the buffer holds.
// `firstRow` is the address of canvas row `firstY`, which lets a small band stand in for the full
// canvas; the buffer must be as wide as the canvas and hold all the rows asked for.
void QBPhotoFrame::drawRows(const Draw& draw, uint8_t* firstRow, std::size_t bytesPerRow, long firstY, long ya,
                            long yb) {
    const long from = std::max(ya, draw.y0), to = std::min(yb, draw.y1);
    const int th = draw.th;
    const long n = draw.x1 - draw.x0;
    for (long y = from; y < to; ++y) {
        const float py = float(y);
        const float cy = coverage(py, draw.ft, draw.fb);
        if (cy <= 0.0f) continue;
        const float v = std::clamp((py + 0.5f - draw.ft) * draw.sy - 0.5f, 0.0f, float(th - 1));
        const int vi = int(v);
        const float fv = v - float(vi);
        const uint8_t* r0 = draw.scaled.ptr<uint8_t>(vi);
        const uint8_t* r1 = draw.scaled.ptr<uint8_t>(std::min(vi + 1, th - 1));
        uint8_t* d = firstRow + std::size_t(y - firstY) * bytesPerRow + 4 * std::size_t(draw.x0);
        for (long i = 0; i < n; ++i, d += 4) {
            // Row and column shares multiply, so a corner pixel half covered each way gets 0.25.
            const float cov = draw.cx[std::size_t(i)] * cy;
            const float f = draw.fu[std::size_t(i)];
            const uint8_t* a = r0 + 4 * draw.u0[std::size_t(i)];
            const uint8_t* b = r0 + 4 * draw.u1[std::size_t(i)];
            const uint8_t* c = r1 + 4 * draw.u0[std::size_t(i)];
            const uint8_t* e = r1 + 4 * draw.u1[std::size_t(i)];
            float s[4];
            for (int ch = 0; ch < 4; ++ch) {
                const float top2 = float(a[ch]) + (float(b[ch]) - float(a[ch])) * f;
                const float bot2 = float(c[ch]) + (float(e[ch]) - float(c[ch])) * f;
                // Coverage scales alpha and colours alike, which keeps the sample premultiplied
                // for the blend below.
                s[ch] = (top2 + (bot2 - top2) * fv) * cov;
            }
            const float keep = 1.0f - s[0] / 255.0f;
            for (int ch = 0; ch < 4; ++ch) {
                // The added 0.5 rounds to nearest: a colour of 40 with alpha 51 over 100 gives 40
                // + 80 + 0.5, stored as 120. The cap is needed since converting a float beyond the
                // byte's range is undefined.
                const float out = s[ch] + float(d[ch]) * keep + 0.5f;
                d[ch] = uint8_t(out >= 255.0f ? 255.0f : out);
            }
        }
    }
}

void QBPhotoFrame::drawImage(Bitmap8& canvas, const Bitmap8& piece, umbrix::Rect rect) {
    // The caller keeps the piece alive for the call: borrowed, not owned.
    const std::shared_ptr<const Bitmap8> borrowed(&piece, [](const Bitmap8*) {});
    const std::optional<Draw> draw = prepareDraw(canvas.width, canvas.height, borrowed, rect, nullptr);
    if (!draw) return;
    uint8_t* first = canvas.row(0);
    const std::size_t bpr = canvas.bytesPerRow;
    tbb::parallel_for(tbb::blocked_range<long>(draw->y0, draw->y1, 16), [&](const tbb::blocked_range<long>& rows) {
        drawRows(*draw, first, bpr, 0, rows.begin(), rows.end());
    });
}

// The overlay sets the size, so both pictures must be at least as large. Strides are taken
// separately, which allows padded rows, and input and output may be the same picture, since pixels
// are read before they are written.
void QBPhotoFrame::compositeOverlay(const Bitmap8& overlay, const QBImage& input, QBImage& output) {
    const std::size_t W = overlay.width;
    const std::size_t inStride = input.bytesPerRow() / sizeof(float), outStride = output.bytesPerRow() / sizeof(float);
    const float* in = input.data();
    float* out = output.data();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, overlay.height, 8),
                      [&](const tbb::blocked_range<std::size_t>& rows) {
                          for (std::size_t y = rows.begin(); y < rows.end(); ++y)
                              compositeRow(overlay.row(y), in + y * inStride, out + y * outStride, W);
                      });
}

// Lists all pieces in stacking order: strips, faded patches, then corners. Positions are worked
// out for the frame around the whole original picture and shifted by the crop's origin, so a crop
// shows just the part of the frame inside it. An empty list means no frame.
std::vector<QBPhotoFrame::Draw> QBPhotoFrame::frameDraws(std::size_t width, std::size_t height, umbrix::Rect cropRect,
                                                         umbrix::Size originalSize, float f, uint32_t gal,
                                                         uint32_t frm, bool simpleFrame) {
    std::vector<Draw> draws;
    const float W = float(width);
    const float cw = float(cropRect.width());
    if (!(cw > 0.0f) || !cropRect.isFinite() || !std::isfinite(f) || !(f > 0.0f)) return draws;

    // Set-up, single precision as the pieces were designed for.
    const float s = W / cw;
    const float ow = float(originalSize.width), oh = float(originalSize.height);
    // Original 4000 x 3000, crop 2000 wide from x = 1000, canvas 1000 wide: s = 0.5, OWs = 2000,
    // OHs = 1500, X0 = 500. The left strip then starts at -500 and falls off the canvas.
    const float OWs = ow * s, OHs = oh * s, X0 = float(cropRect.minX()) * s, Y0 = float(cropRect.minY()) * s;
    if (!std::isfinite(OWs) || !std::isfinite(OHs) || !std::isfinite(X0) || !std::isfinite(Y0)) return draws;

    // The upper left corner piece sets the thickness; without it F stays 0 and no frame is drawn.
    const Piece ul = loadImage(imageName(frm, gal, "ul"));
    const float widthUL = ul ? float(ul->width) : 0.0f;
    // With 4000 x 3000 and a corner 200 wide this is 7000 * 100 / 5000 = 140; s = 0.5 makes it 70
    // and f = 0.5 gives F = 35 canvas pixels.
    float F0 = (ow + oh) * (widthUL * 0.5f) / 5000.0f;
    F0 = F0 * s;
    const float F = std::ceil(F0 * f);
    if (!(F > 0.0f) || !std::isfinite(F)) return draws;

    const Piece u = loadImage(imageName(frm, gal, "u")), d = loadImage(imageName(frm, gal, "d"));
    const Piece l = loadImage(imageName(frm, gal, "l")), r = loadImage(imageName(frm, gal, "r"));
    // Piece pixels to canvas pixels; the top strip sets it (its height is the thickness).
    float k = 0.0f;
    // A top strip 100 high drawn 35 thick gives k = 0.35. With no strip at all k stays 0, and just
    // the corners are drawn.
    if (u) k = F / float(u->height);
    else if (l) k = F / float(l->width);
    else if (r) k = F / float(r->width);
    // More tiles than this along one edge means a degenerate piece.
    constexpr float kMaxTiles = 1.0e6f;
    ScaledPieces scaled;
    const auto draw = [&](std::shared_ptr<const Bitmap8> piece, double x, double y, double w, double h) {
        if (!piece) return;
        if (auto d = prepareDraw(width, height, std::move(piece), umbrix::Rect(x, y, w, h), &scaled))
            draws.push_back(std::move(*d));
    };

    // Top and bottom strips.
    if (u && k > 0.0f) {
        // Tiles get a whole-pixel width so that neighbours meet without a seam: 400 * 0.35 = 140,
        // and an edge of 2000 takes ceil(14.29) = 15 tiles.
        const float step = std::round(float(u->width) * k);
        const float n = step > 0.0f ? std::ceil(OWs / step) : 0.0f;
        if (n > 0.0f && n < kMaxTiles) {
            // y points up here, so the top strip sits at OHs - F and the bottom one at 0, both
            // less the crop's origin.
            const float yU = std::ceil(OHs - F - Y0), yD = std::floor(-Y0);
            for (long t = 0; t < long(n); ++t) {
                const float x = std::floor(float(t) * step - X0);
                if (x > W || x + step < 0.0f) continue;
                draw(u, x, yU, step, F);
                draw(d, x, yD, step, F);
            }
        }
        // Tiling starts at the picture's left edge, so the pattern meets the corners at an
        // arbitrary point. Ordinary frames therefore get the piece's own ends laid beside each
        // corner, fading into the tiles beneath.
        if (!simpleFrame) {
            // The patch is a third of the piece, or of the gap between the corners if that is
            // shorter, and half of it fades: 400 gives ss = 133 and gw = 66. A gap of zero or less
            // makes ss non-positive, and the patches are left out.
            const float m = std::min(float(u->width), OWs - 2.0f * F);
            const float third = m / 3.0f;
            const int ss = int(third), gw = int(third / 2.0f);
            if (ss > 0 && gw > 0) {
                // The left patch begins where the left corner ends; the right one is placed so
                // that it ends where the right corner begins.
                const float xL = std::floor(F - X0), xR = std::ceil(OWs - F - k * third - X0);
                if (auto L = makeGradientedImage(*u, "", SideL, gw, ss))
                    draw(L, xL, OHs - F - Y0, float(L->width) * k, F);
                if (auto R = makeGradientedImage(*u, "", SideR, gw, ss))
                    draw(R, xR, OHs - F - Y0, std::ceil(float(R->width) * k), F);
                if (d) {
                    if (auto L = makeGradientedImage(*d, "", SideL, gw, ss))
                        draw(L, xL, std::floor(-Y0), std::ceil(float(L->width) * k), F);
                    if (auto R = makeGradientedImage(*d, "", SideR, gw, ss))
                        draw(R, xR, std::floor(-Y0), std::ceil(float(R->width) * k), F);
                }
            }
        }
    }

    // Left and right strips.
    const Bitmap8* vref = l ? l.get() : r.get();
    // Both sides take their tile height from one piece, the left if there is one, so the two
    // strips repeat in step and a right piece of another height is stretched to match.
    if (vref && k > 0.0f) {
        const float stepV = std::round(float(vref->height) * k);
        const float n = stepV > 0.0f ? std::ceil(OHs / stepV) : 0.0f;
        const float xl = -X0, xr = OWs - F - X0;
        if (n > 0.0f && n < kMaxTiles) {
            for (long t = 0; t < long(n); ++t) {
                const float y = float(t) * stepV - Y0;
                if (y > float(height) || y + stepV < 0.0f) continue;
                draw(l, xl, y, F, stepV);
                draw(r, xr, y, F, stepV);
            }
        }
        if (!simpleFrame) {
            const float m = std::min(float(vref->height), OHs - 2.0f * F);
            const float third = m / 3.0f;
            const int ss = int(third), gw = int(third / 2.0f);
            if (ss > 0 && gw > 0) {
                for (const auto& [piece, x] : {std::pair{l, xl}, std::pair{r, xr}}) {
                    if (!piece) continue;
                    // The piece's lower end goes just above the bottom corner and fades upwards.
                    if (auto D = makeGradientedImage(*piece, "", SideD, gw, ss))
                        draw(D, x, std::floor(F - Y0), F, float(D->height) * k);
                    if (auto U = makeGradientedImage(*piece, "", SideU, gw, ss)) {
                        // A rectangle is given by its lower edge, so the patch's height is
                        // subtracted to make its top touch the upper corner.
                        const float hU = float(U->height) * k;
                        draw(U, x, std::ceil((OHs - F) - hU - Y0), F, hU);
                    }
                }
            }
        }
    }

    // Corners.
    const float yTop = std::ceil(OHs - F - Y0), xRight = std::floor(OWs - F - X0);
    // Corners go last to cover the strip ends that run beneath them. A missing corner is skipped
    // by `draw`.
    draw(ul, -X0, yTop, F, F);
    draw(loadImage(imageName(frm, gal, "ur")), xRight, yTop, F, F);
    draw(loadImage(imageName(frm, gal, "dl")), -X0, -Y0, F, F);
    draw(loadImage(imageName(frm, gal, "dr")), xRight, -Y0, F, F);
    return draws;
}

// Null means the bitmap could not be made; a frame without usable pieces still gives a canvas,
// with nothing drawn on it.
std::shared_ptr<Bitmap8> QBPhotoFrame::frameOverlay(std::size_t width, std::size_t height, umbrix::Rect cropRect,
                                                    umbrix::Size originalSize, float frameSize, uint32_t galleryIndex,
                                                    uint32_t frameIndex, bool simpleFrame) {
    auto canvas = CreateARGBBitmapContextAlphaSkip(width, height, false);
    if (!canvas) return nullptr;
    const std::vector<Draw> draws =
        frameDraws(width, height, cropRect, originalSize, frameSize, galleryIndex, frameIndex, simpleFrame);
    uint8_t* first = canvas->row(0);
    const std::size_t bpr = canvas->bytesPerRow;
    // Each row gets the draws in their order: the rows are independent.
    tbb::parallel_for(tbb::blocked_range<long>(0, long(height), 16), [&](const tbb::blocked_range<long>& rows) {
        for (const Draw& d : draws) drawRows(d, first, bpr, 0, rows.begin(), rows.end());
    });
    return canvas;
}

// Draws and composites in one pass, without a full-size overlay in memory. False means that data
// is missing or sizes differ, and the output is untouched.
bool QBPhotoFrame::processImage(const QBImage& picture, QBImage& output, umbrix::Rect cropRect,
                                umbrix::Size originalSize, float frameSize, uint32_t galleryIndex,
                                uint32_t frameIndex, bool simpleFrame) {
    const std::size_t W = picture.imageWidth(), H = picture.imageHeight();
    if (!picture.hasData() || !output.hasData() || W == 0 || H == 0 || output.imageWidth() != W ||
        output.imageHeight() != H)
        return false;
    // Built in full before the threads start, which then only read it.
    const std::vector<Draw> draws =
        frameDraws(W, H, cropRect, originalSize, frameSize, galleryIndex, frameIndex, simpleFrame);
    const std::size_t inStride = picture.bytesPerRow() / sizeof(float), outStride = output.bytesPerRow() / sizeof(float);
    const float* in = picture.data();
    float* out = output.data();
    // The overlay is drawn a band of rows at a time into a small buffer of
    // the worker's and composited at once; bands no piece reaches (the
    // middle of the picture) only pass through.
    constexpr long kBandRows = 16;
    const std::size_t bandBytes = W * 4;
    tbb::enumerable_thread_specific<std::vector<uint8_t>> bands;
    tbb::parallel_for(tbb::blocked_range<long>(0, long(H), kBandRows), [&](const tbb::blocked_range<long>& rows) {
        const long ya = rows.begin(), yb = rows.end();
        // Both ranges exclude their end: a strip on rows 0 to 34 reaches the band 32 to 48 but not
        // 48 to 64.
        const bool reached = std::any_of(draws.begin(), draws.end(),
                                         [&](const Draw& d) { return d.y0 < yb && d.y1 > ya; });
        // Still goes through compositeRow, so alpha becomes 1 here as it does under the frame.
        if (!reached) {
            for (long y = ya; y < yb; ++y)
                compositeRow(nullptr, in + std::size_t(y) * inStride, out + std::size_t(y) * outStride, W);
            return;
        }
        std::vector<uint8_t>& band = bands.local();
        // Sized from the range TBB handed out, which need not be kBandRows. Refilling with zeros
        // wipes the worker's previous band while reusing its memory.
        band.assign(std::size_t(yb - ya) * bandBytes, 0);
        // The band's first row stands for canvas row ya, hence ya is passed as `firstY` too.
        for (const Draw& d : draws) drawRows(d, band.data(), bandBytes, ya, ya, yb);
        for (long y = ya; y < yb; ++y)
            compositeRow(band.data() + std::size_t(y - ya) * bandBytes, in + std::size_t(y) * inStride,
                         out + std::size_t(y) * outStride, W);
    });
    return true;
}
