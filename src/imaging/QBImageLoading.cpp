// Image loading: the decoder road (OpenImageIO + Little CMS), the raw road
// (LibRaw through RawLoader) and the thumbnail road.
#include "imaging/QBImageLoading.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>

#include <lcms2.h>
#include <libraw/libraw.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "imaging/ColorTemperature.h"
#include "imaging/ImageDecoder.h"
#include "imaging/ImageLoadLimits.h"
#include "imaging/MatrixShaperTransform.h"
#include "imaging/QBImage.h"
#include "imaging/RawLoader.h"

using umbrix::ImageBuffer;
using umbrix::ImageDecoder;
using umbrix::ImageProperties;
using umbrix::PlatformBitmap;

namespace fs = std::filesystem;

namespace {

// Fills a QBImage from a file or from bytes in memory. The static functions run one road each
// inside loadGuarded; a road opens an ImageDecoder, takes properties from it and then goes either
// to LibRaw through initWithLibrawData or to extractPixels, which converts rows to working-space
// floats and turns them upright. The conversion runs in parallel blocks, with colour transforms
// kept in a process-wide cache. This string holds the reason of the last failure; it is per
// thread, so lastLoadError has to be called on the thread that did the load.
thread_local std::string tLastLoadError;

void logLoad(const std::string& message) {
    tLastLoadError = message;
    std::cerr << "QBImage: " << message << "\n";
}

// A reason for the caller without a line on the console.
void noteLoadFailure(const std::string& message) { tLastLoadError = message; }

// Prints only and leaves tLastLoadError alone, as the code here can recover from Little CMS
// trouble with another profile or without a conversion.
void lcmsLog(cmsContext, cmsUInt32Number code, const char* text) {
    std::cerr << "Little CMS (" << code << "): " << (text ? text : "") << "\n";
}

// The handler is set for the whole process, so one call is enough; call_once keeps that true when
// several threads load their first picture together.
void installLcmsLog() {
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(lcmsLog); });
}

// A gray profile with the sRGB tone curve and a D65 white, for gray sources
// without a profile of their own.
cmsHPROFILE createGraySRGBProfile() {
    // Little CMS curve type 4: (a x + b)^g from d upward and c x below it, with g = 2.4 and d =
    // 0.04045. An encoded 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    if (!curve) return nullptr;
    // The profile keeps its own copy of the curve, so the curve is freed on success and failure
    // alike. The white passed is D50, that of the ICC connection space. The caller closes the
    // profile.
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return p;
}

// "photo.x3f" gives "x3f" and a name without a dot gives an empty string. Case is kept, so "X3F"
// does not match the exceptional types.
std::string extensionOf(const fs::path& url) {
    std::string e = url.extension().string();
    if (!e.empty() && e[0] == '.') e.erase(0, 1);
    return e;
}

// The orientation steps of the EXIF orientation table, pixel buffer to pixel
// buffer. Answers false when the second buffer cannot be had.
bool applyOrientation(ImageBuffer& buffer, size_t* width, size_t* height, std::int64_t orientation) {
    // For 5 the left-right mirror moves (x, y) to (w-1-x, y) and the counterclockwise turn then
    // gives (y, x), a transpose; 7 starts from the top-bottom mirror and flips over the other
    // diagonal. Changing the order of the two steps would exchange these results.
    enum Step { MirrorLR, MirrorTB, Rotate180, RotateCW, RotateCCW };
    std::vector<Step> steps;
    switch (orientation) {
        case 2: steps = {MirrorLR}; break;
        case 3: steps = {Rotate180}; break;
        case 4: steps = {MirrorTB}; break;
        case 5: steps = {MirrorLR, RotateCCW}; break;
        case 6: steps = {RotateCW}; break;
        case 7: steps = {MirrorTB, RotateCCW}; break;
        case 8: steps = {RotateCCW}; break;
        // 1, 0 for an absent entry and unknown values need no turn and so no second buffer.
        default: return true;
    }
    // A turn keeps the pixel count, so one more buffer of the same byte size serves each step. Two
    // whole pictures are in memory until the return.
    ImageBuffer other = ImageBuffer::tryAllocate(buffer.size());
    if (!other) return false;
    size_t w = *width, h = *height;
    for (Step step : steps) {
        const bool turn = step == RotateCW || step == RotateCCW;
        // A quarter turn exchanges the sides, 4000 x 3000 becoming 3000 x 4000, and the row length
        // of dst follows the new width.
        const size_t nw = turn ? h : w, nh = turn ? w : h;
        cv::Mat src(static_cast<int>(h), static_cast<int>(w), CV_32FC4, buffer.data(), w * 16);
        cv::Mat dst(static_cast<int>(nh), static_cast<int>(nw), CV_32FC4, other.data(), nw * 16);
        switch (step) {
            case MirrorLR: cv::flip(src, dst, 1); break;
            case MirrorTB: cv::flip(src, dst, 0); break;
            case Rotate180: cv::rotate(src, dst, cv::ROTATE_180); break;
            case RotateCW: cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE); break;
            case RotateCCW: cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        }
        // The result is in `buffer` again after the swap, as the source of the next step or, after
        // the last one, as what the caller receives.
        std::swap(buffer, other);
        w = nw;
        h = nh;
    }
    *width = w;
    *height = h;
    return true;
}

// Takes the orientation out of the properties, because the loaded pixels are turned upright and a
// tag left behind would ask for a second turn. The TIFF group's value wins over the top-level one;
// with neither, *orientation is 0.
void removeOrientation(ImageProperties& p, std::int64_t* orientation) {
    if (orientation) *orientation = p.integer(umbrix::kImagePropertyOrientation).value_or(0);
    p.remove(umbrix::kImagePropertyOrientation);
    if (p.hasGroup(umbrix::kImagePropertyTIFFDictionary)) {
        const auto tiffOrientation =
            p.integer(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyOrientation);
        if (tiffOrientation && orientation) *orientation = *tiffOrientation;
        p.remove(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyOrientation);
    } else {
        p.group(umbrix::kImagePropertyTIFFDictionary);
    }
}


// True when `icc` is the working profile itself (compared past the creation
// date and the profile ID of the header): no conversion is needed.
bool isWorkingProfile(const std::vector<uint8_t>& icc) {
    const auto& working = umbrix::workingProfileBytes();
    // Equal sizes of at least 128 bytes keep the comparisons inside both arrays. The bytes skipped
    // are 24 to 35 and 84 to 99.
    if (icc.size() != working.size() || icc.size() < 128) return false;
    auto same = [&](size_t from, size_t to) {
        return std::equal(icc.begin() + std::ptrdiff_t(from), icc.begin() + std::ptrdiff_t(to),
                          working.begin() + std::ptrdiff_t(from));
    };
    return same(0, 24) && same(36, 84) && same(100, icc.size());
}

// The conversion into the working space: our own kernel for
// matrix-and-curves profiles, Little CMS for every other profile.
struct WorkingTransform {
    // workingSpaceTransform sets at most one of the two and tries this one first. Both are shared,
    // so a transform dropped from the cache stays alive while a conversion still uses it.
    std::shared_ptr<const umbrix::MatrixShaperTransform> matrixShaper;
    std::shared_ptr<void> lcms;
    explicit operator bool() const { return matrixShaper || lcms; }
};

// Making a transform costs far more than running it on a small picture, so
// transforms are kept per (profile bytes, input layout); with
// cmsFLAGS_NOCACHE one transform serves many threads at once.
WorkingTransform workingSpaceTransform(const std::vector<uint8_t>& icc, cmsUInt32Number inFormat, bool gray,
                                       int bits) {
    installLcmsLog();
    struct Entry {
        std::string key;
        WorkingTransform transform;
    };
    static std::mutex mutex;
    static std::deque<Entry> cache;
    const bool deep = bits > 8;
    // The key is the whole profile plus a tail of fixed length, so two keys are equal only when
    // each part is equal.
    std::string key(icc.begin(), icc.end());
    key.append(reinterpret_cast<const char*>(&inFormat), sizeof inFormat);
    key.push_back(gray ? 'g' : 'c');
    key.push_back(static_cast<char>(bits));
    {
        // The lock covers the search, not the making of a transform. Two threads that miss
        // together each make and store one, which costs a place in the cache but gives the same
        // colours.
        std::lock_guard<std::mutex> lock(mutex);
        for (const Entry& e : cache)
            if (e.key == key) return e.transform;
    }
    cmsHPROFILE source = nullptr;
    if (!icc.empty()) {
        source = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
        if (!source) logLoad("the embedded colour profile cannot be read; using the default one");
    }
    // sRGB takes the place of a profile that cannot be opened. A transform made that way is cached
    // under the unreadable bytes, so a later hit on them does not report the trouble again.
    if (!source) source = cmsCreate_sRGBProfile();
    const auto& workingBytes = umbrix::workingProfileBytes();
    cmsHPROFILE target = gray ? createGraySRGBProfile()
                              : cmsOpenProfileFromMem(workingBytes.data(),
                                                      static_cast<cmsUInt32Number>(workingBytes.size()));
    WorkingTransform made;
    made.matrixShaper = umbrix::MatrixShaperTransform::create(source, target, gray, bits);
    if (!made.matrixShaper) {
        // Little CMS's precalculated 16-bit tables stray by up to a few percent
        // on deep sources; those get the exact pipeline.
        const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (deep ? cmsFLAGS_NOOPTIMIZE : 0);
        // For colour pictures Little CMS writes 16-bit A, R, G, B and leaves the A slot untouched,
        // which is why the caller fills that slot itself.
        cmsHTRANSFORM t = nullptr;
        if (source && target)
            t = cmsCreateTransform(source, inFormat, target, gray ? TYPE_GRAY_16 : TYPE_ARGB_16, INTENT_PERCEPTUAL,
                                   flags);
        if (t) made.lcms = std::shared_ptr<void>(t, [](void* p) { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(p)); });
    }
    // A finished transform no longer needs its profiles, so both are closed whether or not one was
    // made.
    if (source) cmsCloseProfile(source);
    if (target) cmsCloseProfile(target);
    // A failure is not cached, so the next picture tries again. The caller gets an empty transform
    // and uses the samples as they are.
    if (!made) {
        logLoad("no colour transform from the image's profile to the working space; colours are left unconverted");
        return made;
    }
    std::lock_guard<std::mutex> lock(mutex);
    cache.push_back(Entry{std::move(key), made});
    // The oldest entry leaves first, however often it was used, and 16 stay.
    if (cache.size() > 16) cache.pop_front();
    return made;
}

}  // namespace

// ---- Free functions -----------------------------------------------------------

std::string QBSoftwareName() {
#if defined(UMBRIX_BUNDLE_NAME) && defined(UMBRIX_VERSION)
    return std::string(UMBRIX_BUNDLE_NAME) + " " + UMBRIX_VERSION;
#else
    return "Umbrix";
#endif
}

std::shared_ptr<ImageProperties> ExtractProperties(const ImageDecoder* source) {
    if (!source) return nullptr;
    // Works on a copy, so the decoder's own properties keep their orientation for imageFromSource,
    // which reads it later to turn the pixels.
    auto p = std::make_shared<ImageProperties>(source->properties());
    p->remove(umbrix::kImagePropertyOrientation);
    if (p->hasGroup(umbrix::kImagePropertyTIFFDictionary))
        p->remove(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyOrientation);
    else
        p->group(umbrix::kImagePropertyTIFFDictionary);
    return p;
}

void ExtractTechnnicalInfo(const ImageProperties* properties, ExifData* exif) {
    if (!exif) return;
    *exif = ExifDataEmpty();
    if (!properties) return;
    const char* g = umbrix::kImagePropertyExifDictionary;
    // A missing entry reads as 0, which initWithLibrawData in turn takes as unknown and fills from
    // LibRaw.
    auto value = [&](const char* key) { return properties->number(g, key).value_or(0.0); };
    exif->shutter = static_cast<float>(value(umbrix::kImagePropertyExifExposureTime));
    exif->iso_speed = static_cast<float>(value(umbrix::kImagePropertyExifISOSpeedRatings));
    exif->FNumber = static_cast<float>(value(umbrix::kImagePropertyExifFNumber));
    // The aperture value is on the APEX scale, where the f-number is sqrt(2)^Av: 4 gives f/4 and 5
    // about f/5.7. A value of 0 is taken as absent.
    if (exif->FNumber == 0.0f) {
        const double av = value(umbrix::kImagePropertyExifApertureValue);
        if (av != 0.0) exif->FNumber = static_cast<float>(std::pow(1.4142135623730951, av));
    }
    exif->focal_len = static_cast<float>(value(umbrix::kImagePropertyExifFocalLength));
}

namespace {

// CreateCGImageFromSource; with `direct`, a source whose rows can be read
// straight from it (ImageDecoder::readsRowsDirectly) is not decoded: `image`
// gets its layout without bytes and *direct is set.
bool imageFromSource(ImageDecoder* source, PlatformBitmap* image, bool* direct, std::int64_t* orientation,
                     std::int64_t* depth, std::shared_ptr<ImageProperties>* properties, std::string* type,
                     ExifData* exif) {
    if (type) *type = source ? source->typeIdentifier() : std::string();
    if (direct) *direct = false;
    PlatformBitmap decoded;
    std::string error;
    bool ok = false;
    if (source && direct && source->describe(&decoded, &error) && source->readsRowsDirectly(decoded)) {
        ok = *direct = true;
        // The rows will arrive in the byte order of the source, so the converter has to be told
        // that order.
        decoded.littleEndian = source->rowsLittleEndian();
    } else {
        // describe() may have left a message although a full decode still works.
        error.clear();
        ok = source && source->decode(&decoded, &error);
    }
    // On failure the outputs get fixed values: orientation -1, depth 8 and null properties.
    // `image` and `exif` are left as they were.
    if (!ok) {
        if (source && !error.empty()) logLoad(error);
        if (orientation) *orientation = -1;
        if (depth) *depth = 8;
        if (properties) properties->reset();
        return false;
    }
    auto p = std::make_shared<ImageProperties>(source->properties());
    std::int64_t o = 0;
    removeOrientation(*p, &o);
    if (exif) ExtractTechnnicalInfo(p.get(), exif);
    if (depth) *depth = p->integer(umbrix::kImagePropertyDepth).value_or(0);
    p->set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFSoftware, QBSoftwareName());
    if (orientation) *orientation = o;
    if (properties) *properties = std::move(p);
    if (image) *image = std::move(decoded);
    return true;
}

}  // namespace

bool CreateCGImageFromSource(ImageDecoder* source, PlatformBitmap* image, std::int64_t* orientation,
                             std::int64_t* depth, std::shared_ptr<ImageProperties>* properties, std::string* type,
                             ExifData* exif) {
    return imageFromSource(source, image, nullptr, orientation, depth, properties, type, exif);
}

// For a matrix A of `size` rows and 3 columns this gives A (A^T A)^-1, the transpose of the
// pseudoinverse. `in` and `out` must be different arrays, since the last loop still reads `in`
// while it writes `out`.
void pseudoinverse(const double (*in)[3], double (*out)[3], int size) {
    // The left half holds A^T A and the right half the identity; the elimination turns the left
    // into the identity and thereby the right into the inverse.
    double work[3][6];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 6; ++j) work[i][j] = j == i + 3 ? 1.0 : 0.0;
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < size; ++k) work[i][j] += in[k][i] * in[k][j];
    }
    bool singular = false;
    for (int i = 0; i < 3 && !singular; ++i) {
        int pivot = i;
        for (int r = i + 1; r < 3; ++r)
            if (std::fabs(work[r][i]) > std::fabs(work[pivot][i])) pivot = r;
        // Written as a negated >= so that a NaN pivot counts as singular too; a plain < 1e-12
        // would let it through.
        if (!(std::fabs(work[pivot][i]) >= 1e-12)) {
            singular = true;
            break;
        }
        if (pivot != i) std::swap(work[i], work[pivot]);
        const double num = work[i][i];
        for (int j = 0; j < 6; ++j) work[i][j] /= num;
        for (int k = 0; k < 3; ++k) {
            if (k == i) continue;
            const double f = work[k][i];
            for (int j = 0; j < 6; ++j) work[k][j] -= work[i][j] * f;
        }
    }
    if (singular) {
        // The identity stands in for the inverse, with zeros in rows past the third.
        for (int i = 0; i < size; ++i)
            for (int j = 0; j < 3; ++j) out[i][j] = i == j ? 1.0 : 0.0;
        return;
    }
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < 3; ++j) {
            out[i][j] = 0;
            for (int k = 0; k < 3; ++k) out[i][j] += work[j][k + 3] * in[i][k];
        }
}

bool QBConvertBitmapToWorkingFloat(const PlatformBitmap& image, float* out) {
    // Dividing avoids the overflow that bytesPerRow x height could have: 1000 bytes in rows of 300
    // hold 3 whole rows, so a height of 4 is refused.
    if (image.bytes.empty() || image.bytesPerRow == 0 || image.bytes.size() / image.bytesPerRow < image.height)
        return false;
    return QBConvertRowsToWorkingFloat(
        image,
        [&image](size_t y0, size_t, std::vector<uint8_t>&, size_t* stride) {
            *stride = image.bytesPerRow;
            // The rows already lie in memory, so a pointer to the first one and the stride are
            // enough; the end row and the scratch vector go unused.
            return image.row(y0);
        },
        out);
}

// `out` must have room for width x height x 4 floats. Samples of 8 or 16 bits that need no
// conversion go through a lookup table; the rest pass through 16-bit staging, filled by the matrix
// kernel, by Little CMS or by prefillRow. readRows may be called from several threads at once,
// each with its own scratch vector, and must stand that. On false `out` may be partly written.
bool QBConvertRowsToWorkingFloat(const PlatformBitmap& image, const RowBlockReader& readRows, float* out) {
    const size_t width = image.width, height = image.height;
    const int comps = image.components;
    const int bits = image.bitsPerComponent;
    const int bytes = bits / 8;
    const bool gray = image.colorModel == umbrix::ColorModel::Monochrome;
    const int colour = gray ? 1 : 3;
    // Accepts one gray or three colour components plus at most one extra. The last test ties depth
    // and kind together, so 16-bit floats and 32-bit integers are refused.
    if (!out || width == 0 || height == 0 || comps < colour || comps > colour + 1 ||
        (bits != 8 && bits != 16 && bits != 32) || (bits == 32) != image.isFloat)
        return false;
    const size_t step = size_t(bytes) * comps;
    // A row may be longer than its pixels but not shorter: 100 pixels of three 16-bit components
    // need 600 bytes.
    size_t minRow = 0;
    if (!umbrix::checkedMultiply(step, width, &minRow) || image.bytesPerRow < minRow) return false;
    const bool first = comps > colour && umbrix::alphaInfoIsFirst(image.alphaInfo);
    // A leading alpha moves the first colour sample to index 1. The source's alpha is not carried
    // over; the A lane is filled with full scale.
    const int k = gray ? 0 : (first ? 1 : 0);
    const int grayAt = gray && first ? 1 : 0;

    // The colour transform into the working space. Gray sources convert to
    // the working space's gray (its tone curve) so that R = G = B stays exact;
    // a gray source without a profile of its own already is that.
    cmsUInt32Number inFormat = COLORSPACE_SH(gray ? PT_GRAY : PT_RGB) | CHANNELS_SH(colour) |
                               EXTRA_SH(comps - colour) | BYTES_SH(bits == 32 ? 4 : bytes);
    // The format word must describe the same layout as step, k and swap16: Little CMS reads the
    // block by the one, the other paths by the others.
    if (bits == 32) inFormat |= FLOAT_SH(1);
    if (first) inFormat |= SWAPFIRST_SH(1);
    if (bits == 16 && !image.littleEndian) inFormat |= ENDIAN16_SH(1);
    // A source in the working profile, or an RGB one without a profile
    // (taken as sRGB, which the working profile is), needs no conversion.
    WorkingTransform converter;
    const bool convert = gray ? !image.icc.empty() : !image.icc.empty() && !isWorkingProfile(image.icc);
    // Runs once on the calling thread, and the parallel blocks share the result. If no transform
    // can be made, both pointers below are null and the samples go in unconverted.
    if (convert) converter = workingSpaceTransform(image.icc, inFormat, gray, bits);
    cmsHTRANSFORM transform = static_cast<cmsHTRANSFORM>(converter.lcms.get());
    const umbrix::MatrixShaperTransform* matrixShaper = converter.matrixShaper.get();

    // Staging in blocks of rows: pre-fill X, R, G, B, convert, scale to floats.
    tbb::enumerable_thread_specific<std::vector<uint16_t>> stagingPool, grayPool;
    // Each block of rows comes from the reader (straight from the bitmap, or
    // read into this thread's scratch); a block it cannot read fails the whole.
    tbb::enumerable_thread_specific<std::vector<uint8_t>> scratchPool;
    // Set by a block that cannot be read. Other blocks may still run, and the value is looked at
    // after the loop has joined.
    std::atomic<bool> unreadable{false};
    // Ranges are split down to about 16384 pixels, so that scheduling does not outweigh the work:
    // 4 rows at a width of 4096, a single row above 8192.
    const size_t grain = std::max<size_t>(1, 16384 / std::max<size_t>(1, width));
    const bool swap16 = bits == 16 && !image.littleEndian;
    // X = 65535; gray: R = G = B = the sample; otherwise components k..k+2;
    // 8-bit c -> trunc(c / 255 x 65535), 16-bit as is, float clamped to 0..1.
    auto prefillRow = [&](const uint8_t* src, uint16_t* st) {
        // Used without a transform: for float sources that need no conversion, and at any depth
        // when making the transform failed.
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* px = src + x * step;
            uint16_t v[3];
            for (int c = 0; c < 3; ++c) {
                const int at = gray ? grayAt : k + c;
                if (bits == 8) {
                    v[c] = static_cast<uint16_t>(static_cast<float>(px[at]) / 255.0f * 65535.0f);
                } else if (bits == 16) {
                    uint16_t s;
                    // A sample may sit at an odd address, so it is copied out rather than read
                    // through a uint16_t pointer.
                    std::memcpy(&s, px + 2 * at, 2);
                    v[c] = swap16 ? static_cast<uint16_t>(s << 8 | s >> 8) : s;
                } else {
                    float f;
                    std::memcpy(&f, px + 4 * at, 4);
                    // NaN is tested first because clamp would pass it on, and casting NaN or an
                    // out-of-range float to an integer is undefined. Values above 1 are lost here.
                    f = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
                    v[c] = static_cast<uint16_t>(f * 65535.0f);
                }
            }
            st[4 * x + 0] = 65535;
            st[4 * x + 1] = v[0];
            st[4 * x + 2] = v[1];
            st[4 * x + 3] = v[2];
        }
    };
    if (!convert && bits != 32) {
        // Nothing to convert: every lane is the decoder's value itself,
        // c / 255 or c / 65535 in single precision, so an unchanged picture
        // exports to the bytes it was read from. (Through the 16-bit staging
        // and its 1/65535 scale some values would land one step low.)
        const size_t codes = size_t(1) << bits;
        // One float for each possible sample: 256 entries for 8 bits and 65536 for 16, the last
        // one exactly 1.
        std::vector<float> value(codes);
        const float full = static_cast<float>(codes - 1);
        for (size_t c = 0; c < codes; ++c) value[c] = static_cast<float>(c) / full;
        tbb::parallel_for(tbb::blocked_range<size_t>(0, height, grain), [&](const tbb::blocked_range<size_t>& rows) {
            size_t stride = 0;
            const uint8_t* block = readRows(rows.begin(), rows.end(), scratchPool.local(), &stride);
            if (!block) {
                unreadable = true;
                return;
            }
            for (size_t y = rows.begin(); y < rows.end(); ++y) {
                // `block` begins at row rows.begin(), hence the offset, while `out` is addressed
                // by the absolute row. Blocks therefore write separate parts and need no lock.
                const uint8_t* src = block + (y - rows.begin()) * stride;
                float* dst = out + y * width * 4;
                for (size_t x = 0; x < width; ++x) {
                    const uint8_t* px = src + x * step;
                    dst[4 * x] = 1.0f;
                    for (int c = 0; c < 3; ++c) {
                        const int at = gray ? grayAt : k + c;
                        uint16_t v;
                        if (bits == 8) {
                            v = px[at];
                        } else {
                            std::memcpy(&v, px + 2 * at, 2);
                            if (swap16) v = static_cast<uint16_t>(v << 8 | v >> 8);
                        }
                        dst[4 * x + 1 + c] = value[v];
                    }
                }
            }
        });
        return !unreadable;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, height, grain), [&](const tbb::blocked_range<size_t>& rows) {
        // The vector stays with its thread from block to block and resize keeps old contents, so
        // each slot has to be written anew, the X slots included.
        std::vector<uint16_t>& staging = stagingPool.local();
        const size_t count = rows.size();
        size_t stride = 0;
        const uint8_t* block = readRows(rows.begin(), rows.end(), scratchPool.local(), &stride);
        if (!block) {
            unreadable = true;
            return;
        }
        staging.resize(count * width * 4);
        if (transform || matrixShaper) {
            // The transform writes R, G and B over the whole block; only the
            // X slot of the staging needs its value.
            for (size_t i = 0; i < count * width; ++i) staging[4 * i] = 65535;
        } else {
            for (size_t r = 0; r < count; ++r) prefillRow(block + r * stride, staging.data() + r * width * 4);
        }
        if (matrixShaper) {
            for (size_t r = 0; r < count; ++r)
                matrixShaper->convertRow(block + r * stride, width, static_cast<int>(comps), gray ? grayAt : k,
                                         swap16, staging.data() + r * width * 4);
        } else if (transform && !gray) {
            // Input rows are `stride` bytes apart, staging rows width x 8: four 16-bit slots a
            // pixel.
            cmsDoTransformLineStride(transform, block, staging.data(),
                                     static_cast<cmsUInt32Number>(width), static_cast<cmsUInt32Number>(count),
                                     static_cast<cmsUInt32Number>(stride),
                                     static_cast<cmsUInt32Number>(width * 8), 0, 0);
        } else if (transform) {
            // One gray sample a pixel comes out into a buffer of its own and is then copied to R,
            // G and B, which keeps the three lanes identical.
            std::vector<uint16_t>& grayRows = grayPool.local();
            grayRows.resize(count * width);
            cmsDoTransformLineStride(transform, block, grayRows.data(),
                                     static_cast<cmsUInt32Number>(width), static_cast<cmsUInt32Number>(count),
                                     static_cast<cmsUInt32Number>(stride),
                                     static_cast<cmsUInt32Number>(width * 2), 0, 0);
            for (size_t i = 0; i < count * width; ++i)
                staging[4 * i + 1] = staging[4 * i + 2] = staging[4 * i + 3] = grayRows[i];
        }
        // About 1 / 65535, so the X slots of 65535 give an A lane of about 1.
        constexpr float kScale = 1.5259022e-05f;
        const uint16_t* st = staging.data();
        float* dst = out + rows.begin() * width * 4;
        const size_t n = count * width * 4;
        for (size_t i = 0; i < n; ++i) dst[i] = static_cast<float>(st[i]) * kScale;
    });
    return !unreadable;
}

// ---- Class operations -----------------------------------------------------------

namespace {
// Runs one road; decoders and OpenCV report some failures by throwing, which
// end the load like any other failure.
template <class Road>
std::shared_ptr<QBImage> loadGuarded(Road&& road) {
    // Cleared first, so that the reason of an earlier load on this thread does not remain after
    // this one.
    tLastLoadError.clear();
    try {
        auto image = QBImage::create();
        // When the road answers false the half-filled image is released here, so the callers get a
        // loaded image or null.
        return road(*image) ? image : nullptr;
    } catch (const std::exception& e) {
        logLoad(std::string("load failed: ") + e.what());
    }
    return nullptr;
}
}  // namespace

std::shared_ptr<QBImage> QBImage::imageWithURL(const fs::path& url) {
    return loadGuarded([&](QBImage& image) { return image.initWithURL(url); });
}

std::shared_ptr<QBImage> QBImage::imageWithPath(const std::string& path) { return imageWithURL(fs::path(path)); }

std::string QBImage::lastLoadError() { return tLastLoadError; }

std::shared_ptr<QBImage> QBImage::imageWithData(const std::vector<std::uint8_t>& data) {
    return loadGuarded([&](QBImage& image) { return image.initWithData(data); });
}

std::shared_ptr<QBImage> QBImage::thumbImageWithURL(const fs::path& url, umbrix::Size thumbnailSize) {
    return loadGuarded([&](QBImage& image) { return image.initWithURL(url, thumbnailSize); });
}

bool QBImage::canReadImageAtURL(const fs::path& url) {
    try {
        // Opens the source without decoding pixels, so true does not promise that a load will
        // work. If the open fails the extension alone decides, without a look at the content.
        if (auto source = ImageDecoder::openFile(url)) return ExtractProperties(source.get()) != nullptr;
    } catch (const std::exception& e) {
        logLoad(std::string("cannot read the file: ") + e.what());
    }
    const auto& exceptional = exceptionalImageTypes();
    return std::find(exceptional.begin(), exceptional.end(), extensionOf(url)) != exceptional.end();
}

const std::vector<std::string>& QBImage::exceptionalImageTypes() {
    static const std::vector<std::string> types = {"x3f"};
    return types;
}

bool QBImage::checkForUnsupportedLibrawFormat(const std::string& typeIdentifier) {
    return typeIdentifier.find("raw") != std::string::npos;
}

// ---- Roads -------------------------------------------------------------------------

namespace {

// The bitmap (or, with `rows`, the rows it describes) into the working
// space, as the image's pixels, turned upright.
bool extractPixels(QBImage& self, const PlatformBitmap& image, const RowBlockReader* rows, std::int64_t orientation) {
    size_t width = image.width, height = image.height;
    // The default record marks the image as not raw, so the gamma mode conversions leave its
    // pixels alone. This and the fields below are set before the checks, and stay set when the
    // function answers false.
    self.setCamData(CamDataDefault());
    self.setColorSpace(QBImage::imageColorSpace());
    self.setSize(width, height);
    self.setOriginalAlphaInfo(image.alphaInfo);
    self.setOriginalColorSpace(image.icc.empty() ? nullptr : umbrix::IccProfile::fromBytes(image.icc));
    self.setOriginalBitsPerComponent(image.bitsPerComponent);
    // The setter clamps to 8..16, so a 32-bit float source exports at 16 bits while its original
    // depth stays 32.
    self.setExportDepth(image.bitsPerComponent);
    if (image.colorModel != umbrix::ColorModel::Monochrome && image.colorModel != umbrix::ColorModel::RGB)
        return false;
    // With a row reader the bitmap has a layout but no bytes, so they are demanded only without
    // one.
    if ((!rows && image.bytes.empty()) || width == 0 || height == 0) return false;
    if (!umbrix::imageSizeAllowed(width, height)) return false;
    size_t bytes = 0;
    if (!umbrix::checkedMultiply(width * height, 16, &bytes)) return false;
    ImageBuffer buffer = ImageBuffer::tryAllocate(bytes);
    if (!buffer) {
        logLoad("cannot allocate " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
        return false;
    }
    if (!(rows ? QBConvertRowsToWorkingFloat(image, *rows, buffer.floats())
               : QBConvertBitmapToWorkingFloat(image, buffer.floats())))
        return false;
    // Turning after the conversion leaves a single layout to handle, four floats a pixel. The size
    // is set again because a quarter turn exchanges the sides.
    if (!applyOrientation(buffer, &width, &height, orientation)) return false;
    self.setSize(width, height);
    self.setData(std::move(buffer));
    return true;
}

// The picture, its properties and EXIF data, turned into the working
// space. An uncompressed TIFF goes from the source to the floats on all
// cores (its rows read straight from the file or the bytes); every other
// picture is decoded whole first.
bool extractFromSource(QBImage& image, std::unique_ptr<ImageDecoder> source, ExifData exif) {
    PlatformBitmap bitmap;
    std::int64_t orientation = 0, depth = 0;
    std::shared_ptr<ImageProperties> props;
    std::string type;
    bool direct = false;
    const bool decoded =
        imageFromSource(source.get(), &bitmap, &direct, &orientation, &depth, &props, &type, &exif);
    // Stored even when decoding failed; the properties are then null and replace those the road
    // had set before.
    image.setImageProperties(props);
    image.setType(type);
    if (decoded) image.setExifData(exif);
    if (!decoded) return false;
    if (!direct) {
        // The bitmap has its own bytes, so the decoder can go before the float buffer is
        // allocated, which lowers the peak memory.
        source.reset();
        return extractPixels(image, bitmap, nullptr, orientation);
    }
    // Here the decoder has to stay open: the reader refers to it, and extractPixels uses the
    // reader until it returns.
    const ImageDecoder& rows = *source;
    const RowBlockReader reader = [&rows](size_t y0, size_t y1, std::vector<uint8_t>& scratch, size_t* stride) {
        return rows.readRows(y0, y1, scratch, stride);
    };
    const bool ok = extractPixels(image, bitmap, &reader, orientation);
    // A more precise reason, such as a failed allocation, is kept.
    if (!ok && tLastLoadError.empty()) logLoad("the file is damaged or truncated: its pixel data cannot be read");
    return ok;
}

}  // namespace

bool QBImage::initWithURL(const fs::path& url) {
    std::string why;
    auto source = ImageDecoder::openFile(url, &why);
    // Not yet a failure: an "x3f" file the decoder cannot open may still load through LibRaw, so
    // the reason is noted but not printed.
    if (!source) noteLoadFailure(why);
    auto properties = ExtractProperties(source.get());
    setImageProperties(properties);
    ExifData exif;
    ExtractTechnnicalInfo(properties.get(), &exif);
    // Has to come before initWithLibrawData, which reads these values back and fills those still
    // 0.
    setExifData(exif);

    const auto& exceptional = exceptionalImageTypes();
    const bool isExceptional = std::find(exceptional.begin(), exceptional.end(), extensionOf(url)) != exceptional.end();
    if (!isExceptional && !properties) return false;

    if (isExceptional || (source && checkForUnsupportedLibrawFormat(source->typeIdentifier()))) {
        // When LibRaw cannot take the file, control falls through to the decoder road below. Once
        // a record exists the raw road's answer is final, and a failure there is not retried with
        // the decoder.
        if (auto record = RawLoader::loadDataFromPath(url.string())) {
            source.reset();
            umbrix::Size overrideSize{0, 0};
            if (properties) {
                const auto w = properties->integer(umbrix::kImagePropertyPixelWidth);
                const auto h = properties->integer(umbrix::kImagePropertyPixelHeight);
                // Only a complete pair counts; 0 x 0 tells initWithLibrawData to leave LibRaw's
                // crop alone.
                if (w && h) overrideSize = umbrix::Size{static_cast<double>(*w), static_cast<double>(*h)};
            }
            return initWithLibrawData(record->data(), overrideSize);
        }
    }
    if (!source) return false;
    return extractFromSource(*this, std::move(source), exif);
}

bool QBImage::initWithData(const std::vector<std::uint8_t>& data) {
    std::string why;
    auto source = ImageDecoder::openData(data, &why);
    // Bytes have no file name, so the exceptional extensions cannot help here and what the decoder
    // does not open is refused.
    if (!source) {
        noteLoadFailure(why);
        return false;
    }
    auto properties = ExtractProperties(source.get());
    setImageProperties(properties);
    ExifData exif;
    ExtractTechnnicalInfo(properties.get(), &exif);
    setExifData(exif);
    // The same choice as for files, made by the type alone. `properties` needs no null test, since
    // ExtractProperties answers null only without a source.
    if (checkForUnsupportedLibrawFormat(source->typeIdentifier())) {
        if (auto record = RawLoader::loadDataFromData(data.data(), data.size())) {
            source.reset();
            umbrix::Size overrideSize{0, 0};
            const auto w = properties->integer(umbrix::kImagePropertyPixelWidth);
            const auto h = properties->integer(umbrix::kImagePropertyPixelHeight);
            if (w && h) overrideSize = umbrix::Size{static_cast<double>(*w), static_cast<double>(*h)};
            return initWithLibrawData(record->data(), overrideSize);
        }
    }
    return extractFromSource(*this, std::move(source), exif);
}

bool QBImage::initWithURL(const fs::path& url, umbrix::Size thumbnailSize) {
    std::string why;
    auto source = ImageDecoder::openFile(url, &why);
    if (!source) {
        noteLoadFailure(why);
        return false;
    }
    // Raw files go through the decoder here too, so a thumbnail is an ordinary image with the
    // default CamData. Its EXIF record is not filled.
    auto properties = std::make_shared<ImageProperties>(source->properties());
    std::int64_t orientation = 0;
    removeOrientation(*properties, &orientation);
    if (properties->hasGroup(umbrix::kImagePropertyExifDictionary))
        properties->remove(umbrix::kImagePropertyExifDictionary, umbrix::kImagePropertyExifColorSpace);
    properties->set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFSoftware, QBSoftwareName());
    double W = static_cast<double>(properties->integer(umbrix::kImagePropertyPixelWidth).value_or(0));
    double H = static_cast<double>(properties->integer(umbrix::kImagePropertyPixelHeight).value_or(0));
    // Orientations 5 to 8 include a quarter turn, so the stored sides are exchanged to compare the
    // upright size with the one asked for.
    if (orientation > 4) std::swap(W, H);
    setImageProperties(properties);
    setType(source->typeIdentifier());

    PlatformBitmap full;
    std::string error;
    if (W <= 0 || H <= 0 || !source->decode(&full, &error)) {
        if (!error.empty()) logLoad("cannot decode the thumbnail: " + error);
        return false;
    }
    source.reset();
    // The larger ratio makes the thumbnail cover the asked box instead of fitting into it, and 1.0
    // rules out enlarging. For 4000 x 3000 and a box of 200 x 200 the ratios are 0.05 and 0.0667,
    // and the result is 267 x 200.
    const double s = std::min(1.0, std::max(thumbnailSize.width / W, thumbnailSize.height / H));
    const double maxPixelSize = std::max(s * W, s * H);
    const double longSide = static_cast<double>(std::max(full.width, full.height));
    // A turn does not change the long side, so it can be compared with the bitmap, which is not
    // yet upright. A picture already small enough, or a target below one pixel, keeps its decoded
    // size.
    if (maxPixelSize < longSide && maxPixelSize >= 1.0) {
        const double scale = maxPixelSize / longSide;
        const int tw = std::max(1, static_cast<int>(std::lround(full.width * scale)));
        const int th = std::max(1, static_cast<int>(std::lround(full.height * scale)));
        const int depthCode = full.bitsPerComponent == 8 ? CV_8U : full.bitsPerComponent == 16 ? CV_16U : CV_32F;
        const int type = CV_MAKETYPE(depthCode, full.components);
        // Scaling comes before the colour conversion, so far fewer pixels are converted. The
        // layout fields must be carried over, because extractPixels reads the thumbnail by them.
        PlatformBitmap thumb;
        thumb.width = static_cast<size_t>(tw);
        thumb.height = static_cast<size_t>(th);
        thumb.components = full.components;
        thumb.bitsPerComponent = full.bitsPerComponent;
        thumb.isFloat = full.isFloat;
        thumb.alpha = full.alpha;
        thumb.alphaInfo = full.alphaInfo;
        thumb.littleEndian = full.littleEndian;
        thumb.colorModel = full.colorModel;
        thumb.bytesPerRow = thumb.width * static_cast<size_t>(full.components) * (full.bitsPerComponent / 8);
        thumb.bytes = ImageBuffer::tryAllocate(thumb.bytesPerRow * thumb.height);
        thumb.icc = full.icc;
        if (!thumb.bytes) return false;
        cv::Mat src(static_cast<int>(full.height), static_cast<int>(full.width), type, full.bytes.data(),
                    full.bytesPerRow);
        cv::Mat dst(th, tw, type, thumb.bytes.data(), thumb.bytesPerRow);
        // Area averaging takes in the source pixels under each target pixel, which keeps moire
        // down when shrinking.
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_AREA);
        full = std::move(thumb);
    }
    return extractBitmap(full, orientation);
}

bool QBImage::extractBitmap(const PlatformBitmap& image, std::int64_t orientation) {
    return extractPixels(*this, image, nullptr, orientation);
}

bool QBImage::initWithLibrawData(LibRaw* raw, umbrix::Size overridenSize) {
    if (!raw) return false;
    setOriginalBitsPerComponent(16);
    setExportDepth(16);
    auto& params = raw->imgdata.params;
    // Asks LibRaw for 16-bit linear samples in the camera's own colours, with highlights
    // unclipped. The gamma is applied by convertToPreviewMode at the end, and the colour matrices
    // travel in CamData. The settings must be made before the pixels are extracted.
    params.output_bps = 16;
    params.highlight = 1;
    params.output_color = 0;
    params.gamm[0] = 1.0;
    params.gamm[1] = 1.0;

    const auto& other = raw->imgdata.other;
    ExifData exif = exifData();
    if (exif.shutter == 0) exif.shutter = other.shutter;
    if (exif.FNumber == 0) exif.FNumber = other.aperture;
    if (exif.iso_speed == 0) exif.iso_speed = other.iso_speed;
    if (exif.focal_len == 0) exif.focal_len = other.focal_len;
    setExifData(exif);

    auto& color = raw->imgdata.color;
    CamData cam = CamDataDefault();
    double in[3][3], out[3][3];
    // rgb_cam goes in transposed because pseudoinverse gives back a transposed inverse. cam_rgb is
    // thus the inverse of the first three columns of rgb_cam, or the identity when these count as
    // singular.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) in[i][j] = color.rgb_cam[j][i];
    pseudoinverse(in, out, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) cam.cam_rgb[i][j] = out[i][j];

    // White level scaled by powers of two into the 16-bit range, in 64 bits;
    // a maximum of 0 takes the full range.
    std::int64_t v = color.maximum;
    // A maximum of 4095 doubles to 8190, 16380, 32760 and 65520, where one more doubling would
    // leave the 16-bit range. Values from 32768 up stay as they are.
    if (v <= 0) {
        v = 65535;
    } else {
        while (2 * v < 65536) v *= 2;
    }
    cam.rgbMax = static_cast<std::int32_t>(std::min<std::int64_t>(v, INT32_MAX));
    cam.colors = raw->imgdata.idata.colors;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            cam.rgb_cam[i][j] = color.rgb_cam[i][j];
            cam.cam_xyz[i][j] = color.cam_xyz[i][j];
        }
    for (int c = 0; c < 4; ++c) cam.pre_mul[c] = color.pre_mul[c];
    // Zeros are replaced in LibRaw's own data, because the sum below divides by these multipliers.
    for (float& m : color.cam_mul)
        if (m == 0) m = 1;
    // The ratio pre_mul / cam_mul of each channel, taken through rgb_cam, gives the white from
    // which the default temperature and green are found.
    double white[3];
    for (int c = 0; c < 3; ++c) {
        white[c] = 0;
        for (int k = 0; k < 3; ++k) white[c] += static_cast<double>(color.rgb_cam[c][k] * color.pre_mul[k] / color.cam_mul[k]);
    }
    double temperature = 6500, green = 1;
    RGB_to_Temperature(white, &temperature, &green);
    if (!std::isfinite(temperature)) temperature = 6500;
    if (!std::isfinite(green)) green = 1;
    cam.default_temperature = static_cast<float>(temperature);
    cam.default_green = static_cast<float>(green);
    // Needed before convertToPreviewMode, which acts on raw images only, and raw means a CamData
    // that differs from the default.
    setCamData(cam);

    // The decoder's size is upright; LibRaw's is the sensor's.
    const auto& sizes = raw->imgdata.sizes;
    double W = overridenSize.width, H = overridenSize.height;
    // This bit of LibRaw's flip marks a quarter turn, so the upright sides are exchanged to match
    // the sensor's.
    if (sizes.flip & 4) std::swap(W, H);
    if (W > sizes.width || H > sizes.height) return false;
    // The crop is centred: 5980 columns out of 6000 start at column 10.
    if (W != 0 || H != 0) {
        params.cropbox[0] = static_cast<unsigned>((sizes.width - W) * 0.5);
        params.cropbox[1] = static_cast<unsigned>((sizes.height - H) * 0.5);
        params.cropbox[2] = static_cast<unsigned>(W);
        params.cropbox[3] = static_cast<unsigned>(H);
    }

    ImageBuffer buffer;
    size_t width = 0, height = 0;
    float* pixels = nullptr;
    // The callback gets a count of floats and allocates `buffer`, which the image then takes over.
    // What is needed from `raw` has been read above, before this call recycles it.
    const bool ok = RawLoader::extractDataAndRecycle(raw, &width, &height, &pixels, [&](size_t count) -> float* {
        size_t bytes = 0;
        if (!umbrix::checkedMultiply(count, sizeof(float), &bytes)) return nullptr;
        buffer = ImageBuffer::tryAllocate(bytes);
        return buffer.floats();
    });
    if (!ok || !pixels) return false;
    setColorSpace(imageColorSpace());
    // Size and buffer must be in place before the last call, which raises the lanes to the power
    // 0.41666666 and sets the preview mode: a linear 0.5 becomes about 0.749.
    setSize(width, height);
    setData(std::move(buffer));
    convertToPreviewMode();
    return true;
}
