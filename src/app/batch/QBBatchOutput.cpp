/*
 * Settles the naming, depth and encoding of batch results; apart from `write`, nothing here opens
 * a file. The output paths are fixed for the whole list of sources at once, then each picture's
 * depth is chosen with `depthToWrite` before it is rendered to a bitmap, and `write` encodes that
 * bitmap. The functions share no state, so the order between them is the caller's to keep.
 */
#include "app/batch/QBBatchOutput.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "imaging/ImageExport.h"
#include "imaging/ImageProperties.h"
#include "imaging/ImageTypes.h"
#include "imaging/PlatformBitmap.h"

namespace QBBatchOutput {

// Lowercases a copy and compares whole words, so "JPG" matches but ".jpg" or "jpg " gives nullopt.
std::optional<QBBatchFormat> formatNamed(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "jpeg" || lower == "jpg") return QBBatchFormat::JPEG;
    if (lower == "tiff" || lower == "tif") return QBBatchFormat::TIFF;
    if (lower == "png") return QBBatchFormat::PNG;
    return std::nullopt;
}

const char* formatName(QBBatchFormat format) {
    switch (format) {
        case QBBatchFormat::JPEG: return "jpeg";
        case QBBatchFormat::TIFF: return "tiff";
        case QBBatchFormat::PNG: return "png";
    }
    // Reached only by a value outside the enum.
    return "jpeg";
}

const char* extension(QBBatchFormat format) {
    switch (format) {
        case QBBatchFormat::JPEG: return ".jpg";
        case QBBatchFormat::TIFF: return ".tif";
        case QBBatchFormat::PNG: return ".png";
    }
    return ".jpg";
}

// Judges by name alone. `extension()` keeps the dot, so "IMG.CR2" is looked up as "cr2"; a name
// without an extension, or one ending in a bare dot, is refused by the length test.
bool isPictureFile(const std::filesystem::path& path) {
    static const std::set<std::string> kExtensions{
        "jpg", "jpeg", "jpe", "png", "tif", "tiff", "webp", "heic", "heif", "bmp", "exr", "dng", "cr2", "cr3",
        "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2", "pef", "srw", "x3f", "3fr", "iiq",
        "mrw", "erf", "kdc", "dcr", "mos", "rwl"};
    std::string ext = path.extension().string();
    if (ext.size() < 2) return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return kExtensions.count(ext) != 0;
}

int maximumDepth(QBBatchFormat format) { return format == QBBatchFormat::JPEG ? 8 : 16; }

// The result runs parallel to `sources`. Finished names are tested, not just base names: IMG, IMG
// and "IMG 2" as JPEG become "IMG.jpg", "IMG 2.jpg" and "IMG 2 2.jpg". The folder on disk is not
// consulted.
std::vector<std::filesystem::path> outputPaths(const std::vector<std::filesystem::path>& sources,
                                               const std::filesystem::path& folder, QBBatchFormat format) {
    std::vector<std::filesystem::path> out;
    out.reserve(sources.size());
    std::set<std::string> taken;
    const std::string ext = extension(format);
    for (const std::filesystem::path& source : sources) {
        const std::string base = source.stem().string();
        std::string name = base + ext;
        for (int n = 2; taken.count(name); ++n) name = base + " " + std::to_string(n) + ext;
        taken.insert(name);
        out.push_back(folder / name);
    }
    return out;
}

// With depth 0, a 12-bit picture asks for 16 and an 8-bit one for 8; the format then caps it, so
// JPEG gets 8 either way.
int depthToWrite(const QBBatchOutputOptions& options, int pictureDepth) {
    const int wanted = options.depth > 0 ? options.depth : (pictureDepth > 8 ? 16 : 8);
    return std::min(wanted, maximumDepth(options.format));
}

namespace {

const char* typeIdentifier(QBBatchFormat format) {
    switch (format) {
        case QBBatchFormat::JPEG: return umbrix::kTypeJPEG;
        case QBBatchFormat::TIFF: return umbrix::kTypeTIFF;
        case QBBatchFormat::PNG: return umbrix::kTypePNG;
    }
    return umbrix::kTypeJPEG;
}

}  // namespace

// `options.depth`, `folder` and `replace` are not read here: the caller must have made the bitmap
// at the right depth and decided whether an existing file may go. Quality is clamped, then scaled
// to a fraction, so 92 becomes 0.92 and 0 becomes 0.01.
bool write(const umbrix::PlatformBitmap& bitmap, const std::filesystem::path& path,
           const umbrix::ImageProperties* properties, const QBBatchOutputOptions& options, std::string* error) {
    // The export's writer, at the result's own depth; TIFF and PNG keep the
    // writer's default compression.
    const umbrix::ImageProperties encoder = umbrix::encoderProperties(
        properties, bitmap.bitsPerComponent, std::clamp(options.quality, 1, 100) / 100.0);
    return umbrix::writeImageOfType(bitmap, path.string(), typeIdentifier(options.format), encoder, error);
}

}  // namespace QBBatchOutput
