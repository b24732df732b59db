#pragma once
// The image decoder behind the loaders: an OpenImageIO ImageInput over a file
// or over encoded bytes, with the property dictionary, the colour model and
// the first image's pixels in the form the loaders stage from.
//
// Bytes are decoded in memory where the format allows it; formats whose
// reader needs a file (camera raws) go through a private temporary file that
// is removed when the decoder closes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "imaging/ImageProperties.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/TiffProfileCheck.h"

namespace umbrix {

class ImageDecoder {
public:
    // Null when the path is not a regular file or no reader opens it; `why`
    // (when given) then says which.
    static std::unique_ptr<ImageDecoder> openFile(const std::filesystem::path& path, std::string* why = nullptr);
    // Null when no reader opens the bytes. The decoder keeps a pointer to
    // `bytes`: they must outlive it.
    static std::unique_ptr<ImageDecoder> openData(const std::vector<std::uint8_t>& bytes, std::string* why = nullptr);
    ~ImageDecoder();
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    const OIIO::ImageSpec& spec() const;
    // OpenImageIO's format name ("jpeg", "tiff", "raw", ...).
    const std::string& formatName() const { return format_; }
    // The type identifier of the source ("public.jpeg", "com.adobe.raw-image", ...).
    const std::string& typeIdentifier() const { return type_; }

    // The first image's properties: OpenImageIO metadata mapped to the
    // dictionary's names (ISO from "PhotographicSensitivity" when the
    // ratings are absent). Nothing is removed.
    ImageProperties properties() const;

    // Colour model of the stored pixels (OpenImageIO turns CMYK, Lab and
    // palette pictures into RGB on read; the file's own tags tell).
    ColorModel colorModel() const;

    // Checks the declared picture before anything is allocated: the size
    // caps, the memory the working buffers would take against the machine's,
    // and whether the file can hold the data its header declares (for formats
    // whose compression has a bounded ratio). False with the reason.
    bool checkDeclaredSize(std::string* error) const;

    // Reads the first image's pixels as `channels` channels of `format` into
    // `out` (width x height x channels samples), after checkDeclaredSize. A
    // short read or a decoder report of missing or damaged data is an error.
    bool readImage(int channels, OIIO::TypeDesc format, void* out, std::string* error);
    // Bits a component as stored in the file.
    int storedBitsPerComponent() const;
    // Embedded ICC bytes (empty when none).
    std::vector<std::uint8_t> iccProfile() const;

    // Decodes the first image into 8-bit, 16-bit or float samples (gray,
    // gray + alpha, RGB or RGBA; unassociated alpha kept as stored). Declared
    // sizes are checked before allocating (checkDeclaredSize); damaged data
    // is refused as in readImage. False with a message on failure.
    bool decode(PlatformBitmap* out, std::string* error = nullptr);
    // What decode would produce, without the pixels: every field but `bytes`
    // (empty). The same checks and failures as decode.
    bool describe(PlatformBitmap* out, std::string* error = nullptr) const;

    // True when the first image is a TIFF of simple strips (see
    // tiffPlainStrips) whose rows, as stored, are exactly what decode would
    // produce for `layout` (from
    // describe): those rows can then be read straight from the source with
    // readRows, on many threads at once, without decoding the whole picture
    // into memory first.
    bool readsRowsDirectly(const PlatformBitmap& layout) const;
    // The byte order of the 16-bit samples readRows answers (the file's own,
    // where decode gives host order).
    bool rowsLittleEndian() const { return !plain_ || plain_->littleEndian; }
    // Rows y0 .. y1 - 1 as stored (see readsRowsDirectly), compressed strips
    // inflated: a pointer to the first, `stride` bytes between rows.
    // Uncompressed rows of bytes given to openData are answered in place when
    // they lie in one strip; other rows are read into `scratch`. Null when
    // they cannot be read. Safe from several threads.
    const std::uint8_t* readRows(std::size_t y0, std::size_t y1, std::vector<std::uint8_t>& scratch,
                                 std::size_t* stride) const;

private:
    ImageDecoder() = default;
    bool finishOpen(const std::string& extension);
    bool isIndexedColour() const;
    bool readStored(std::uint64_t at, std::size_t n, std::uint8_t* into) const;
    const std::uint8_t* inflateRows(std::size_t y0, std::size_t y1, std::vector<std::uint8_t>& scratch) const;

    std::uint64_t sourceBytes_ = 0;        // size of the file or the bytes
    std::vector<std::uint8_t> head_;       // their first bytes

    std::unique_ptr<OIIO::ImageInput> input_;
    std::unique_ptr<OIIO::Filesystem::IOProxy> proxy_;
    std::filesystem::path tempFile_;
    std::string format_;
    std::string type_;
    std::optional<std::uint64_t> tiffISOSpeed_;  // read past the decoder (TIFF only)
    std::optional<TiffPlainStrips> plain_;      // an uncompressed TIFF's strips
    int plainFile_ = -1;                         // the file, for reading them
    const std::vector<std::uint8_t>* plainBytes_ = nullptr;  // or the bytes
    struct InflatedStrips;                       // each thread's last inflated strip
    std::unique_ptr<InflatedStrips> inflated_;
};

// Sniffs encoded bytes: the file extension of their format ("jpg", "png",
// "tif", "dng", "cr2", ...), empty when unknown.
std::string sniffImageExtension(const std::uint8_t* bytes, std::size_t size);

}  // namespace umbrix
