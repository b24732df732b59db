/*
 * Moves the filtered area between the host's one-plane buffers and interleaved pictures.
 * CreateImage walks the filter rectangle tile by tile and plane by plane and keeps the
 * transparency plane apart; UpdateImage renders the result for the document's profile and writes
 * it back one whole plane at a time under the selection mask. Both work on the shared filter
 * record from state(): rectangles, planes and rates are set first, then advanceState is called,
 * and only then are the data pointers read. Failures go to report() and end the transfer early.
 */
#include "plugin/ImageTransfer.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>

#include "platform/dispatch/ParallelFor.h"
#include "plugin/PluginHooks.h"
#include "plugin/PluginState.h"

namespace umbrix::plugin {

namespace {

constexpr QBFixed kRateOne = 0x10000;

bool hasTransparencyPlane(const QBFilterRecord& f) {
    return (f.imageMode == qbImageModeRGBColor || f.imageMode == qbImageModeRGB48) && f.planes == 4;
}

// The filter rectangle's size; reports filterBadParameters for an empty or
// inverted rectangle.
bool filterSize(const QBVRect& r, int* w, int* h) {
    // The differences are taken in 64 bits because two distant coordinates can lie further apart
    // than an int holds: from -2000000000 to 2000000000 is 4000000000, which the INT32_MAX test
    // then rejects.
    const std::int64_t ww = std::int64_t(r.right) - r.left, hh = std::int64_t(r.bottom) - r.top;
    if (ww <= 0 || hh <= 0 || ww > INT32_MAX || hh > INT32_MAX) {
        pluginLog("The filter rectangle (%d, %d, %d, %d) is empty.", int(r.top), int(r.left), int(r.bottom),
                  int(r.right));
        report(filterBadParameters);
        return false;
    }
    *w = int(ww);
    *h = int(hh);
    return true;
}

// Input and output name the same single plane, so each advance deals with one plane and the row
// loops can treat the host's data as packed samples.
void setPlanes(QBFilterRecord& f, int k) {
    f.inLoPlane = f.inHiPlane = f.outLoPlane = f.outHiPlane = std::int16_t(k);
}

// Asks the host for the next data; false (result set) when it refuses.
bool advance(QBFilterRecord& f) {
    // The host's buffer pointers and strides in f are used only after this call has succeeded.
    const QBErr err = f.advanceState();
    report(err);
    return err == noErr;
}

// The host's mask rows for the current call, or null when every pixel counts.
// False (result set) when the host's mask layout cannot hold `width` bytes.
bool hostMask(const QBFilterRecord& f, int width, const std::uint8_t** mask) {
    *mask = nullptr;
    if (!f.haveMask || !f.maskData) return true;
    // width is positive, so a negative stride fails this test as well.
    if (f.maskRowBytes < width) {
        pluginLog("The host's mask rows (%d bytes) are shorter than %d pixels.", int(f.maskRowBytes), width);
        report(filterBadParameters);
        return false;
    }
    *mask = static_cast<const std::uint8_t*>(f.maskData);
    return true;
}

// Checks one plane's rows before they are reached through typed pointers. At 2 bytes a sample both
// the base address and the stride must be even, or some row would start misaligned. The stride
// must cover the row, so 100 samples of 2 bytes need at least 200; a negative stride fails.
bool checkRows(const void* data, std::int32_t rowBytes, int width, int b, const char* what) {
    const bool aligned = b == 1 || (reinterpret_cast<std::uintptr_t>(data) % 2 == 0 && rowBytes % 2 == 0);
    if (data && aligned && std::int64_t(rowBytes) >= std::int64_t(width) * b) return true;
    pluginLog("The host's %s data cannot hold %d samples a row.", what, width);
    report(filterBadParameters);
    return false;
}

void progress(const QBFilterRecord& f, std::int64_t done, std::int64_t total) {
    // The counts are 64-bit here but the host takes 32-bit ones, so larger values are capped
    // instead of wrapping.
    if (f.progressProc) f.progressProc(std::int32_t(std::min<std::int64_t>(done, INT32_MAX)),
                                       std::int32_t(std::min<std::int64_t>(total, INT32_MAX)));
}

bool aborted(const QBFilterRecord& f) {
    if (f.abortProc && f.abortProc()) {
        report(userCanceledErr);
        return true;
    }
    return false;
}

// ---- read side ----------------------------------------------------------------

struct ReadTile {
    std::uint8_t* buffer;  // interleaved, stride R
    std::size_t stride;
    int planes, b, k;
    int fx, fy;  // tile origin relative to the filter rectangle
    int tw, th;
    const std::uint8_t* in;
    std::size_t inStride;
    const std::uint8_t* mask;
    std::size_t maskStride;
    std::uint8_t* alpha;   // the alpha plane when k is its plane, else null
    int width;             // of the filter rectangle
    std::uint8_t* staged;  // when staging: this plane's tile, tw * th samples
};

// A host sample as sent: 8-bit unchanged, 16-bit (0..32768) doubled and
// capped at full scale.
inline std::uint8_t sent(std::uint8_t v) { return v; }
// The doubling is done in unsigned int: 32768 becomes 65536 and is capped to 65535, where 16-bit
// arithmetic would wrap to 0. to16 reverses it: 20000 is sent as 40000 and returns as 40001 >> 1 =
// 20000, and 65535 returns as 32768.
inline std::uint16_t sent(std::uint16_t v) { return std::uint16_t(std::min(2u * v, 65535u)); }

// One plane of one tile's rows, either into the staging plane (pixels
// outside the selection as zeros) or straight into the interleaved buffer
// (pixels outside the selection skipped: the buffer is zero there).
template <class T>
void readRowsOf(const ReadTile& t, int y0, int y1) {
    const std::size_t step = std::size_t(t.planes);
    for (int y = y0; y < y1; ++y) {
        const T* src = reinterpret_cast<const T*>(t.in + t.inStride * std::size_t(y));
        const std::uint8_t* m = t.mask ? t.mask + t.maskStride * std::size_t(y) : nullptr;
        if (t.staged) {
            // Staged rows are packed, tw samples each, whatever the host's stride is.
            T* dst = reinterpret_cast<T*>(t.staged) + std::size_t(y) * std::size_t(t.tw);
            if (m) {
                for (int x = 0; x < t.tw; ++x) dst[x] = m[x] ? sent(src[x]) : T(0);
            } else {
                for (int x = 0; x < t.tw; ++x) dst[x] = sent(src[x]);
            }
        } else {
            // dst starts at component k of the tile's first pixel in this row and then moves by
            // whole pixels. With fx 10, four planes and k 2 it starts at sample 42 and continues
            // at 46.
            T* dst = reinterpret_cast<T*>(t.buffer + t.stride * std::size_t(t.fy + y)) + std::size_t(t.fx) * step +
                     std::size_t(t.k);
            if (m) {
                for (int x = 0; x < t.tw; ++x)
                    if (m[x]) dst[std::size_t(x) * step] = sent(src[x]);
            } else {
                for (int x = 0; x < t.tw; ++x) dst[std::size_t(x) * step] = sent(src[x]);
            }
        }
        // The transparency plane is kept whole, selected or not, so that
        // write-back can restore every pixel of it.
        if (t.alpha)
            std::memcpy(t.alpha + (std::size_t(t.fy + y) * std::size_t(t.width) + std::size_t(t.fx)) * sizeof(T), src,
                        std::size_t(t.tw) * sizeof(T));
    }
}

void readRows(const ReadTile& t, int y0, int y1) {
    // The else branch takes samples to be 2 bytes wide, which holds because documentIsSupported
    // admits only depths of 8 and 16.
    if (t.b == 1) readRowsOf<std::uint8_t>(t, y0, y1);
    else readRowsOf<std::uint16_t>(t, y0, y1);
}

// Interleaves the staged planes of a tile into the buffer: every byte of the
// tile's part of the buffer is written once, in order.
template <class T, int P>
void interleaveRows(const ReadTile& t, int y0, int y1) {
    // Plane k starts planeSize * k samples into the staging memory. This must match the offsets
    // CreateImage gives readRows, so both use the actual size of the tile.
    const std::size_t planeSize = std::size_t(t.tw) * std::size_t(t.th);
    const T* planes[P];
    for (int k = 0; k < P; ++k) planes[k] = reinterpret_cast<const T*>(t.staged) + planeSize * std::size_t(k);
    for (int y = y0; y < y1; ++y) {
        T* dst = reinterpret_cast<T*>(t.buffer + t.stride * std::size_t(t.fy + y)) + std::size_t(t.fx) * P;
        const std::size_t row = std::size_t(y) * std::size_t(t.tw);
        for (int x = 0; x < t.tw; ++x)
            for (int k = 0; k < P; ++k) dst[std::size_t(x) * P + k] = planes[k][row + std::size_t(x)];
    }
}

// Chooses the loop for the sample width and plane count, so that P is a compile-time constant in
// the inner loop. Anything but 4 planes is handled as 3, the only other count documentIsSupported
// admits.
void interleave(const ReadTile& t, int y0, int y1) {
    if (t.b == 1) {
        if (t.planes == 4) interleaveRows<std::uint8_t, 4>(t, y0, y1);
        else interleaveRows<std::uint8_t, 3>(t, y0, y1);
    } else {
        if (t.planes == 4) interleaveRows<std::uint16_t, 4>(t, y0, y1);
        else interleaveRows<std::uint16_t, 3>(t, y0, y1);
    }
}

// Tiles up to this size (all planes) are staged and interleaved in one pass.
constexpr std::size_t kMaxStagedTile = std::size_t(16) << 20;

// ---- write side ---------------------------------------------------------------

// Host sample of a rendered component: 8-bit documents round to 0..255,
// 16-bit ones to 0..32768, so that an untouched picture comes back exact.
inline std::uint8_t to8(std::uint8_t v) { return v; }
// Adding half the divisor rounds to nearest: 32768 gives (8355840 + 32767) / 65535 = 128, and
// 65535 gives 255. The largest sum still fits in 32 bits.
inline std::uint8_t to8(std::uint16_t u) { return std::uint8_t((std::uint32_t(u) * 255u + 32767u) / 65535u); }
// Takes f to lie in 0..1. Adding 0.5 before the cast cuts off the fraction rounds to nearest, so
// 0.5 gives 128.
inline std::uint8_t to8(float f) { return std::uint8_t(double(f) * 255.0 + 0.5); }
// Full scale stays full scale: 255 gives (8355840 + 127) / 255 = 32768.
inline std::uint16_t to16(std::uint8_t v) { return std::uint16_t((std::uint32_t(v) * 32768u + 127u) / 255u); }
// (u * 32768 + 32767) / 65535, which equals (u + 1) / 2 for every u.
inline std::uint16_t to16(std::uint16_t u) { return std::uint16_t((std::uint32_t(u) + 1u) >> 1); }
inline std::uint16_t to16(float f) {
    // 1.0 gives 32768.5 here, and values at or above 32768 are brought back to the host's maximum.
    // Only the top is capped; f is expected not to be negative.
    const double v = double(f) * 32768.0 + 0.5;
    return std::uint16_t(v >= 32768.0 ? 32768.0 : v);
}

// Rendered rows hold four components a pixel whatever the document's plane count, hence the step
// of 4 in the source, while the output is a single plane indexed by x. Pixels with a zero mask
// byte are not touched and keep what the host's buffer holds. Any non-zero mask byte counts as
// fully selected; nothing is blended.
template <class Out, class In>
void writeRow(Out* out, const In* src, int component, const std::uint8_t* mask, int width) {
    const In* s = src + component;
    if (mask) {
        for (int x = 0; x < width; ++x)
            if (mask[x]) {
                if constexpr (sizeof(Out) == 1) out[x] = to8(s[4 * x]);
                else out[x] = to16(s[4 * x]);
            }
    } else {
        for (int x = 0; x < width; ++x) {
            if constexpr (sizeof(Out) == 1) out[x] = to8(s[4 * x]);
            else out[x] = to16(s[4 * x]);
        }
    }
}

template <class Out>
void writeRowFrom(Out* out, const RenderedBitmap& bm, int y, int k, const std::uint8_t* mask, int width) {
    const std::uint8_t* row = bm.row(y);
    switch (bm.componentBytes()) {
        case 1:  // A, R, G, B
            // Alpha comes first in 8-bit pixels, so planes 0, 1 and 2 read components 1, 2 and 3,
            // and plane 3 reads component 0. The wider formats use k unchanged.
            writeRow(out, row, k == 3 ? 0 : k + 1, mask, width);
            break;
        case 2:
            writeRow(out, reinterpret_cast<const std::uint16_t*>(row), k, mask, width);
            break;
        default:
            writeRow(out, reinterpret_cast<const float*>(row), k, mask, width);
            break;
    }
}

// readRowsOf stored these samples just as the host gave them, without doubling, so they go back as
// plain bytes, not through to8 or to16.
void copyAlphaRow(std::uint8_t* out, const std::uint8_t* alpha, int b, const std::uint8_t* mask, int width) {
    if (!mask) {
        std::memcpy(out, alpha, std::size_t(width) * std::size_t(b));
        return;
    }
    for (int x = 0; x < width; ++x)
        if (mask[x]) std::memcpy(out + std::size_t(x) * b, alpha + std::size_t(x) * b, std::size_t(b));
}

}  // namespace

// The tests run in order and the first that fails is logged; all share one result code. The
// transfers rely on a true answer: it makes depth / 8 either 1 or 2, planes either 3 or 4, and
// advanceState callable.
bool documentIsSupported() {
    const QBFilterRecord& f = *state().filter;
    if (f.depth != 8 && f.depth != 16) {
        pluginLog("Documents of %d bits a sample are not supported.", int(f.depth));
    } else if (f.imageMode != qbImageModeRGBColor && f.imageMode != qbImageModeRGB48) {
        pluginLog("Image mode %d is not supported; only RGB documents are.", int(f.imageMode));
    } else if (f.planes != 3 && f.planes != 4) {
        pluginLog("Documents of %d planes are not supported.", int(f.planes));
    } else if (!f.advanceState) {
        pluginLog("The host offers no data access.");
    } else {
        return true;
    }
    report(filterBadParameters);
    return false;
}

// CreateImage labels the picture with this profile and UpdateImage renders to it, so both
// directions use the same rule. Each failure returns an empty vector, which stands for sRGB, and
// leaves the reported result alone.
std::vector<std::uint8_t> documentProfile() {
    const QBFilterRecord& f = *state().filter;
    QBHandleProcs* procs = hostHandleProcs();
    if (!f.canUseICCProfiles || !f.iCCprofileData || f.iCCprofileSize <= 0 || !procs) return {};
    if (procs->getSize(f.iCCprofileData) < f.iCCprofileSize) {
        pluginLog("The document's profile handle is shorter than its stated size.");
        return {};
    }
    std::vector<std::uint8_t> bytes;
    // The bytes are copied while the handle is locked, so nothing points into host memory after
    // the unlock. If lock gives null, bytes stays empty.
    if (const char* p = procs->lock(f.iCCprofileData, false)) {
        bytes.assign(p, p + f.iCCprofileSize);
        procs->unlock(f.iCCprofileData);
    }
    if (bytes.empty()) return {};
    // The profile is opened only to confirm that it parses and describes RGB; the raw bytes are
    // what is returned.
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    const bool rgb = profile && cmsGetColorSpace(profile) == cmsSigRgbData;
    if (profile) cmsCloseProfile(profile);
    if (!rgb) {
        pluginLog("The document's profile is not a usable RGB profile; sRGB is used.");
        return {};
    }
    return bytes;
}

// Reads the filter rectangle into a new picture, or returns null with the result reported. `alpha`
// is filled only for RGB documents of four planes, and before the tiles are read, so after a null
// return it may hold samples that were never written.
std::unique_ptr<HostImage> CreateImage(std::unique_ptr<AlphaPlane>* alpha) {
    QBFilterRecord& f = *state().filter;
    const QBVRect r = getFilterRect();
    int w = 0, h = 0;
    if (!filterSize(r, &w, &h)) return nullptr;
    const int b = f.depth / 8;
    const int p = f.planes;

    std::size_t total = 0;
    if (!HostImage::validLayout(w, h, 8 * b, p, 0, nullptr, &total)) {
        pluginLog("The filter rectangle of %d x %d pixels is too large.", w, h);
        report(memFullErr);
        return nullptr;
    }
    std::uint32_t info = b == 2 ? std::uint32_t(kHostImageByteOrder16Little) : 0u;
    // The fourth component is marked as ignored because transparency travels in the separate alpha
    // plane.
    if (hasTransparencyPlane(f)) info |= kHostImageAlphaNoneSkipLast;
    // Each tile is normally staged plane by plane and then interleaved, which
    // writes every sample, zeros outside the selection included. A host tile
    // too large to stage is read straight into the buffer, which must then
    // start out as zeros when there is a selection.
    const int th = f.outTileHeight, tw = f.outTileWidth;
    std::vector<std::uint8_t> staging;
    // Clamping turns a negative tile size into 0, which means no staging, and counts a tile larger
    // than the area as the area itself. Full tiles of 1024 x 1024 with 4 planes of 2 bytes need 8
    // MiB and are staged.
    const std::size_t stagedBytes =
        std::size_t(std::clamp(th, 0, h)) * std::size_t(std::clamp(tw, 0, w)) * std::size_t(p * b);
    if (stagedBytes > 0 && stagedBytes <= kMaxStagedTile) staging.resize(stagedBytes);
    std::unique_ptr<HostImage> image = f.haveMask && staging.empty()
                                           ? HostImage::create(w, h, 8 * b, p, info)
                                           : HostImage::createUninitialised(w, h, 8 * b, p, info);
    if (!image) {
        pluginLog("Not enough memory for the filter rectangle of %d x %d pixels.", w, h);
        report(memFullErr);
        return nullptr;
    }
    AlphaPlane* alphaPlane = nullptr;
    if (hasTransparencyPlane(f)) {
        auto a = std::make_unique<AlphaPlane>();
        // This product cannot overflow: it is a quarter of the four-plane total that validLayout
        // has already checked.
        a->samples = ImageBuffer::tryAllocate(std::size_t(w) * std::size_t(h) * std::size_t(b));
        if (!a->samples) {
            report(memFullErr);
            return nullptr;
        }
        // Every sample of it is written by the tiles below.
        a->width = w;
        a->height = h;
        a->bytesPerSample = b;
        alphaPlane = a.get();
        *alpha = std::move(a);
    }

    if (th <= 0 || tw <= 0) {
        pluginLog("The host offers no output tile size.");
        report(filterBadParameters);
        return nullptr;
    }
    // The row loops index input and mask one sample to a pixel, so both rates are set before the
    // first advance.
    f.inputRate = kRateOne;
    f.maskRate = kRateOne;

    // Rounded up so that a partial tile counts: 1000 rows in tiles of 256 give 1255 / 256 = 4, the
    // last tile having 232 rows.
    const std::int64_t rowsOfTiles = (std::int64_t(h) + th - 1) / th;
    const std::int64_t colsOfTiles = (std::int64_t(w) + tw - 1) / tw;
    const std::int64_t tiles = rowsOfTiles * colsOfTiles;
    std::int64_t done = 0;
    for (std::int64_t i = 0; i < rowsOfTiles; ++i) {
        for (std::int64_t j = 0; j < colsOfTiles; ++j) {
            QBVRect tile;
            tile.top = std::int32_t(r.top + i * th);
            tile.left = std::int32_t(r.left + j * tw);
            // The sum is 64-bit so that a tile near the top of the coordinate range cannot
            // overflow before it is cut to the rectangle.
            tile.bottom = std::int32_t(std::min<std::int64_t>(std::int64_t(tile.top) + th, r.bottom));
            tile.right = std::int32_t(std::min<std::int64_t>(std::int64_t(tile.left) + tw, r.right));
            setInRect(tile);
            if (f.haveMask) setMaskRect(tile);
            const int tileW = tile.right - tile.left, tileH = tile.bottom - tile.top;
            for (int k = 0; k < p; ++k) {
                setPlanes(f, k);
                if (!advance(f)) return nullptr;
                const std::uint8_t* mask = nullptr;
                // Pointers and strides are checked again after each advance, against this tile's
                // own width, so a narrow last column needs only short rows.
                if (!checkRows(f.inData, f.inRowBytes, tileW, b, "input") || !hostMask(f, tileW, &mask))
                    return nullptr;
                // The alpha pointer is passed only for plane 3. The staging offset comes from the
                // actual tile size, so edge tiles stay packed: for a 100 x 50 tile at 16 bits,
                // plane 2 starts at byte 100 * 50 * 4 = 20000.
                ReadTile t{image->bytes(), image->rowBytes(), p, b, k,
                           tile.left - r.left, tile.top - r.top, tileW, tileH,
                           static_cast<const std::uint8_t*>(f.inData), std::size_t(f.inRowBytes),
                           mask, std::size_t(mask ? f.maskRowBytes : 0),
                           alphaPlane && k == 3 ? alphaPlane->samples.bytes() : nullptr, w,
                           staging.empty() ? nullptr
                                           : staging.data() + std::size_t(tileW) * std::size_t(tileH) * std::size_t(k * b)};
                readRows(t, 0, tileH);
            }
            if (!staging.empty()) {
                // interleave reads only the staged planes and the tile's place in the buffer, so
                // the input, mask and alpha fields stay empty. It must wait until the last plane
                // has been staged.
                ReadTile t{image->bytes(), image->rowBytes(), p, b, 0,
                           tile.left - r.left, tile.top - r.top, tileW, tileH,
                           nullptr, 0, nullptr, 0, nullptr, w, staging.data()};
                interleave(t, 0, tileH);
            }
            progress(f, ++done, tiles);
            if (aborted(f)) return nullptr;
        }
    }
    image->setIccProfile(documentProfile());
    return image;
}

std::unique_ptr<RenderedBitmap> CreateBitmapDataForImageInColorSpace(const HostImage& image,
                                                                     const std::vector<std::uint8_t>& profile) {
    return RenderedBitmap::render(image, profile);
}

void UpdateImage(const HostImage& image, const AlphaPlane* alpha) {
    QBFilterRecord& f = *state().filter;
    const QBVRect r = getFilterRect();
    int w = 0, h = 0;
    if (!filterSize(r, &w, &h)) return;
    // Rows and pixels are matched one to one with no scaling or cropping, so the sizes must be
    // equal.
    if (image.width() != w || image.height() != h) {
        pluginLog("The returned picture is %d x %d pixels, the filtered area %d x %d; nothing is written.",
                  image.width(), image.height(), w, h);
        report(filterBadParameters);
        return;
    }
    // A plane saved at another size or depth does not fit these rows. Without it, plane 3 is
    // written from the rendered picture instead.
    if (alpha && (alpha->width != w || alpha->height != h || alpha->bytesPerSample != f.depth / 8)) alpha = nullptr;

    // Rendering comes before the first advance, so a failure here leaves the host's output
    // untouched.
    std::unique_ptr<RenderedBitmap> rendered = CreateBitmapDataForImageInColorSpace(image, documentProfile());
    if (!rendered) {
        pluginLog("Unable to create bitmap data.");
        report(memFullErr);
        return;
    }
    f.inputRate = kRateOne;
    f.maskRate = kRateOne;
    // Unlike reading, writing asks for the whole rectangle at once, so the rectangles are set a
    // single time and only the plane changes in the loop.
    setInRect(r);
    setOutRect(r);
    if (f.haveMask) setMaskRect(r);

    const int b = f.depth / 8;
    const int p = f.planes;
    // When set, mask stays null, so the host's mask is neither checked nor applied and the whole
    // rectangle is written.
    const bool everyPixel = ignoreSelection();
    for (int k = 0; k < p; ++k) {
        setPlanes(f, k);
        if (!advance(f)) return;
        const std::uint8_t* mask = nullptr;
        if (!checkRows(f.outData, f.outRowBytes, w, b, "output") || (!everyPixel && !hostMask(f, w, &mask)))
            return;
        std::uint8_t* out = static_cast<std::uint8_t*>(f.outData);
        const std::size_t outStride = std::size_t(f.outRowBytes);
        const std::size_t maskStride = std::size_t(mask ? f.maskRowBytes : 0);
        const std::uint8_t* alphaSamples = alpha && k == 3 ? alpha->samples.bytes() : nullptr;
        // Each band writes its own rows and only reads what it shares, so no locking is needed.
        // The progress and abort calls to the host stay outside the parallel part.
        parallelForRows(0, h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* o = out + outStride * std::size_t(y);
                const std::uint8_t* m = mask ? mask + maskStride * std::size_t(y) : nullptr;
                if (alphaSamples)
                    copyAlphaRow(o, alphaSamples + std::size_t(y) * std::size_t(w) * std::size_t(b), b, m, w);
                else if (b == 1)
                    writeRowFrom(o, *rendered, y, k, m, w);
                else
                    writeRowFrom(reinterpret_cast<std::uint16_t*>(o), *rendered, y, k, m, w);
            }
        }, 16);
        progress(f, k + 1, p);
        if (aborted(f)) return;
    }
}

}  // namespace umbrix::plugin
