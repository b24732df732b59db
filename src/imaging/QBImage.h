#pragma once
// QBImage: the one picture type of the engine. Four 32-bit floats a pixel in
// the order A, R, G, B (16 bytes), rows packed without padding, first row in
// memory = top row of the picture. Colour lanes hold gamma-encoded working-
// space values for ordinary images and camera values for raw images (linear in
// export mode 0, raised to 1/2.4 in preview mode 1). The A lane is carried
// along but means nothing.
//
// Images are held by std::shared_ptr and are not copyable; use copy() /
// copyNoData(). An image has no lock: whoever holds it serialises access.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/CamData.h"
#include "imaging/IccProfile.h"
#include "imaging/ImageBuffer.h"
#include "imaging/ImageProperties.h"
#include "imaging/PlatformBitmap.h"
#include "platform/archive/Archivable.h"
#include "platform/foundation/Geometry.h"

class LibRaw;
namespace umbrix::archive {
class Decoder;
}

class QBImage : public umbrix::archive::Archivable {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    // Gamma modes of raw pixels.
    enum : std::int32_t { kModeExport = 0, kModePreview = 1 };

    // An empty image: every field zero, no buffer, no colour spaces.
    static std::shared_ptr<QBImage> create();
    // A non-raw image of w x h pixels in the working space: default CamData,
    // 128 bits a pixel, 32 a component, original depth 8, export depth 8,
    // an uninitialised buffer. Throws std::bad_alloc when it cannot allocate.
    static std::shared_ptr<QBImage> createWithSize(std::size_t width, std::size_t height);

    explicit QBImage(PrivateTag);
    ~QBImage() override;
    QBImage(const QBImage&) = delete;
    QBImage& operator=(const QBImage&) = delete;

    // ---- Pixel buffer --------------------------------------------------
    float* data() { return _data.floats(); }
    const float* data() const { return _data.floats(); }
    bool hasData() const { return !_data.empty(); }
    // Replaces the buffer (takes ownership). The caller keeps the sizes right.
    void setData(umbrix::ImageBuffer data);
    // Hands the buffer over to the caller; the image keeps none.
    umbrix::ImageBuffer takeData();
    // Allocates an uninitialised width x height x 16-byte buffer when the
    // image has none (dropping its swap file reference); nothing otherwise.
    void makeEmptyData();
    // Bytes of a full buffer: width x height x 16 (0 on overflow).
    std::size_t dataSize() const;

    // ---- Sizes and depths ----------------------------------------------
    std::size_t imageWidth() const { return _imageWidth; }
    std::size_t imageHeight() const { return _imageHeight; }
    std::size_t bytesPerRow() const { return _bytesPerRow; }
    std::size_t bitsPerPixel() const { return _bitsPerPixel; }
    std::size_t bitsPerComponent() const { return _bitsPerComponent; }
    // Sets width and height and the float layout (bytes per row 16 x width,
    // 128 bits a pixel, 32 a component). The buffer is not touched.
    void setSize(std::size_t width, std::size_t height);
    void setImageWidth(std::size_t v) { _imageWidth = v; }
    void setImageHeight(std::size_t v) { _imageHeight = v; }
    void setBytesPerRow(std::size_t v) { _bytesPerRow = v; }
    void setBitsPerPixel(std::size_t v) { _bitsPerPixel = v; }
    void setBitsPerComponent(std::size_t v) { _bitsPerComponent = v; }

    std::int64_t originalBitsPerComponent() const { return _originalBitsPerComponent; }
    void setOriginalBitsPerComponent(std::int64_t v) { _originalBitsPerComponent = v; }
    std::int64_t exportDepth() const { return _exportDepth; }
    // Stores the depth clamped to 8..16.
    void setExportDepth(std::int64_t depth);
    std::uint32_t originalAlphaInfo() const { return _originalAlphaInfo; }
    void setOriginalAlphaInfo(std::uint32_t v) { _originalAlphaInfo = v; }
    bool restoreAlpha() const { return _restoreAlpha; }
    void setRestoreAlpha(bool v) { _restoreAlpha = v; }
    std::int32_t mode() const { return _mode; }
    void setMode(std::int32_t v) { _mode = v; }

    // ---- Metadata --------------------------------------------------------
    // The decoder's property dictionary of the source (null when none).
    const std::shared_ptr<const umbrix::ImageProperties>& imageProperties() const {
        return _imageProperties;
    }
    void setImageProperties(std::shared_ptr<const umbrix::ImageProperties> p) {
        _imageProperties = std::move(p);
    }
    // The decoder's type identifier of the source ("" when none).
    const std::string& type() const { return _type; }
    void setType(std::string t) { _type = std::move(t); }
    // The top-level orientation entry of the properties (0 when absent).
    std::int64_t orientation() const;
    // Stores an EXIF orientation (1..8) in a new copy of the properties.
    void setOrientation(std::int64_t orientation);

    CamData camData() const { return _camData; }
    // Copies the record into *out when out is not null.
    void getCamData(CamData* out) const;
    void setCamData(const CamData& c) { _camData = c; }
    ExifData exifData() const { return _exifData; }
    void setExifData(const ExifData& e) { _exifData = e; }
    // The raw test: CamData differs from the default record.
    bool isRaw() const { return CamDataIsRaw(_camData); }

    // Colour-space handles: the working space, and the source's (may be null).
    const std::shared_ptr<umbrix::IccProfile>& colorSpace() const { return _colorSpace; }
    void setColorSpace(std::shared_ptr<umbrix::IccProfile> cs) { _colorSpace = std::move(cs); }
    const std::shared_ptr<umbrix::IccProfile>& originalColorSpace() const {
        return _originalColorSpace;
    }
    void setOriginalColorSpace(std::shared_ptr<umbrix::IccProfile> cs) {
        _originalColorSpace = std::move(cs);
    }
    // A colour-space handle of the working profile.
    static std::shared_ptr<umbrix::IccProfile> imageColorSpace();

    // "%li x %li, %li bytes per row, %li bits per pixel, %li bits per component"
    std::string description() const;

    // ---- Copies ------------------------------------------------------------
    // Every field but the buffer (null); new colour-space handles from the ICC
    // bytes (the original one only when it has bytes); the swap path registered again.
    std::shared_ptr<QBImage> copyNoData() const;
    // copyNoData plus a copy of the buffer when there is one.
    std::shared_ptr<QBImage> copy() const;

    // ---- Gamma modes -------------------------------------------------------
    // Raw and mode 0: every lane (A included) to lane^0.41666666, mode 1.
    void convertToPreviewMode();
    // Raw and mode 1: every lane to lane^2.4, mode 0.
    void convertToExportMode();
    // Raises all four lanes of every pixel of a w x h buffer to `power`,
    // rows in parallel; returns when done.
    static void raiseToPower(float* data, std::size_t width, std::size_t height, float power);

    // ---- Platform images ---------------------------------------------------
    // 8-bit R,G,B (3 x width bytes a row) tagged with the working space; null
    // without a buffer.
    std::shared_ptr<umbrix::PlatformBitmap> CGImage() const;
    // Same as CGImage, for a debugger.
    std::shared_ptr<umbrix::PlatformBitmap> debugQuickLookObject() const { return CGImage(); }
    // The platform image for saving: the export depth, or with restore-alpha
    // the source's depth and alpha layout. Null without a buffer.
    std::shared_ptr<umbrix::PlatformBitmap> newCGImageForExport() const;

    // ---- Keyed archive -----------------------------------------------------
    // Archived as class "QBImage". Call registerArchiveClass() before decoding.
    std::string archiveClassName() const override { return "QBImage"; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    // Null (and the decode failed) unless: "_bytesPerRow" = 16 x width and
    // 16 x width x height fits; 128 bits a pixel and 32 a component (0 and 0
    // are accepted for an image without "_data"); "_data", when present, of
    // exactly 16 x width x height bytes; "_camData" of exactly 320 bytes and
    // "_exifData" of exactly 16; "_originalAlphaInfo" within 32 bits.
    static std::shared_ptr<QBImage> initWithCoder(umbrix::archive::Decoder& coder);
    static void registerArchiveClass();

    // ---- Swap to disk (dormant: nothing calls it) --------------------------
    // Swap files live in a per-user cache folder, are created exclusively
    // with mode 0600 and are deleted at their last release and at exit.
    static void registerSwapPath(const std::string& path);
    static void unregisterSwapPath(const std::string& path);
    bool swapAndClearData(bool clear);
    bool swap() { return swapAndClearData(true); }
    std::shared_ptr<QBImage> swapAndReturnCopy();
    bool load();
    const std::string& swapPath() const { return _swapPath; }

    // ====================================================================
    // Loading (implemented in the loader's own source files).
    // ====================================================================
    static std::shared_ptr<QBImage> imageWithURL(const std::filesystem::path& url);
    static std::shared_ptr<QBImage> imageWithPath(const std::string& path);
    static std::shared_ptr<QBImage> imageWithData(const std::vector<std::uint8_t>& data);
    static std::shared_ptr<QBImage> thumbImageWithURL(const std::filesystem::path& url,
                                                      umbrix::Size thumbnailSize);
    static bool canReadImageAtURL(const std::filesystem::path& url);
    // Why the last load on this thread failed ("not a regular file", "the
    // file is damaged or truncated: ..."); empty after a load that worked or
    // failed without a known reason.
    static std::string lastLoadError();
    // Extensions that always take the raw road ("x3f", compared exactly).
    static const std::vector<std::string>& exceptionalImageTypes();
    // True when the decoder's type identifier contains "raw" (case-sensitive).
    static bool checkForUnsupportedLibrawFormat(const std::string& typeIdentifier);
    // Initialisers of the roads; each answers false on failure.
    bool initWithURL(const std::filesystem::path& url);
    bool initWithData(const std::vector<std::uint8_t>& data);
    bool initWithURL(const std::filesystem::path& url, umbrix::Size thumbnailSize);
    bool initWithLibrawData(LibRaw* raw, umbrix::Size overridenSize);
    bool extractBitmap(const umbrix::PlatformBitmap& image, std::int64_t orientation);

    // ====================================================================
    // Resampling, cut-out and crop-and-rotate (implemented in the resampler's
    // own source files). Rectangles are in pixels, origin bottom-left.
    // ====================================================================
    umbrix::ImageBuffer newDataFromRect(umbrix::Rect rect, umbrix::Size size,
                                        umbrix::Size* newSize, bool highQuality);
    std::shared_ptr<QBImage> QBImageFromRect(umbrix::Rect rect, umbrix::Size size,
                                             bool highQuality);
    std::shared_ptr<QBImage> QBImageConstrainedToSize(umbrix::Size size);
    std::shared_ptr<umbrix::PlatformBitmap> CGImageFromRect(umbrix::Rect rect, umbrix::Size size,
                                                            bool highQuality);
    std::shared_ptr<umbrix::PlatformBitmap> CGImageConstrainedToSize(umbrix::Size size);
    // Angle in radians. The receiver is not changed.
    std::shared_ptr<QBImage> cropByRect(umbrix::Rect rect, double rotation) const;

private:
    // True when the buffer holds width x height packed pixels; the whole-image
    // loops do nothing on an image whose buffer and sizes disagree.
    bool bufferCoversPixels() const;

    // Fields in declared order.
    umbrix::ImageBuffer _data;
    std::size_t _imageWidth = 0;
    std::size_t _imageHeight = 0;
    std::size_t _bytesPerRow = 0;
    std::size_t _bitsPerPixel = 0;
    std::size_t _bitsPerComponent = 0;
    std::shared_ptr<const umbrix::ImageProperties> _imageProperties;
    std::string _type;
    std::string _swapPath;
    std::shared_ptr<umbrix::IccProfile> _colorSpace;
    std::shared_ptr<umbrix::IccProfile> _originalColorSpace;
    std::int64_t _originalBitsPerComponent = 0;
    std::int64_t _exportDepth = 0;
    std::uint32_t _originalAlphaInfo = 0;
    CamData _camData{};
    ExifData _exifData{};
    bool _restoreAlpha = false;
    std::int32_t _mode = 0;
};

// The conversion behind CGImage and newCGImageForExport: R, G, B of a
// w x h ARGB float buffer at depth 8 (trunc(lane x 255)), 16 (trunc(lane x
// 65535), little-endian) or 32 (floats copied). Lanes are clamped to 0..1
// (NaN -> 0) before the integer conversions. Depths 9..15 give 16, below 8
// give 8. Tagged with `colorSpace` when given. Null without data.
std::shared_ptr<umbrix::PlatformBitmap> CreateCGImageFromDataF(
    const float* data, std::size_t width, std::size_t height, std::int64_t depth,
    const std::shared_ptr<umbrix::IccProfile>& colorSpace);

// One lane to an export sample, clamped to 0..1 first (NaN -> 0).
std::uint8_t QBLaneTo8(float lane);
std::uint16_t QBLaneTo16(float lane);
