/*
 * Finds the NaN values among an image's rational EXIF attributes and later zeroes the matching
 * values in an encoded TIFF structure. The scan of the spec yields tag and index pairs; the
 * restore step takes them after encoding and walks the directories with them. It touches the data
 * only through the caller's read and write callbacks, with offsets counted from the TIFF header.
 */
#include "imaging/ExifRationals.h"

#include <OpenImageIO/tiffutils.h>

#include <cmath>
#include <set>

namespace umbrix {

std::vector<UndefinedRational> undefinedRationals(const OIIO::ImageSpec& spec) {
    constexpr int kRational = 5, kSRational = 10;
    std::vector<UndefinedRational> out;
    for (const OIIO::ParamValue& p : spec.extra_attribs) {
        if (p.type().basetype != OIIO::TypeDesc::FLOAT && p.type().basetype != OIIO::TypeDesc::DOUBLE) continue;
        int tag = 0, type = 0, count = 0;
        if (!OIIO::exif_tag_lookup(p.name().string(), tag, type, count)) continue;
        if (type != kRational && type != kSRational) continue;
        // Counts single numbers, not attributes. A non-array type has arraylen 0, hence the floor
        // of 1; one float[4] value gives 1 * 1 * 4 = 4.
        const int n = p.nvalues() * static_cast<int>(p.type().aggregate) * std::max(1, p.type().arraylen);
        for (int i = 0; i < n; ++i)
            if (std::isnan(p.get_float_indexed(i))) out.push_back({tag, i});
    }
    return out;
}

namespace {

// Decodes integers in the block's byte order, so `little` must be set from the header before the
// first read. A failed read leaves *v unchanged.
struct TiffBlock {
    const ExifByteRead& read;
    const ExifByteWrite& write;
    bool little = true;

    bool u16(std::uint64_t at, std::uint32_t* v) const {
        std::uint8_t b[2];
        if (!read(at, 2, b)) return false;
        *v = little ? (b[0] | b[1] << 8) : (b[0] << 8 | b[1]);
        return true;
    }
    bool u32(std::uint64_t at, std::uint32_t* v) const {
        std::uint8_t b[4];
        if (!read(at, 4, b)) return false;
        *v = little ? (std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24)
                    : (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]));
        return true;
    }
};

}  // namespace

int restoreUndefinedRationals(const ExifByteRead& read, const ExifByteWrite& write,
                              const std::vector<UndefinedRational>& rationals) {
    if (rationals.empty()) return 0;
    std::uint8_t header[8];
    if (!read(0, 8, header)) return 0;
    TiffBlock t{read, write};
    if (header[0] == 'I' && header[1] == 'I') t.little = true;
    else if (header[0] == 'M' && header[1] == 'M') t.little = false;
    else return 0;
    std::uint32_t first = 0;
    if (!t.u32(4, &first)) return 0;

    int written = 0;
    std::set<std::uint32_t> seen;  // directories visited (a loop ends here)
    std::vector<std::uint32_t> directories = {first};
    while (!directories.empty()) {
        const std::uint32_t dir = directories.back();
        directories.pop_back();
        // Offsets below 8 would fall inside the header. At most eight distinct directories are
        // walked, which bounds the work on damaged input.
        if (dir < 8 || !seen.insert(dir).second || seen.size() > 8) continue;
        std::uint32_t count = 0;
        if (!t.u16(dir, &count) || count > 1000) continue;
        for (std::uint32_t e = 0; e < count; ++e) {
            // Twelve-byte entries follow the two-byte count: for dir 8, entry 1 starts at 8 + 2 +
            // 12 = 22. The 64-bit sum cannot wrap.
            const std::uint64_t entry = std::uint64_t(dir) + 2 + std::uint64_t(e) * 12;
            std::uint32_t tag = 0, type = 0, n = 0, value = 0;
            if (!t.u16(entry, &tag) || !t.u16(entry + 2, &type) || !t.u32(entry + 4, &n) || !t.u32(entry + 8, &value))
                break;
            if ((tag == 34665 || tag == 34853) && (type == 4 || type == 13)) {  // Exif and GPS directories
                directories.push_back(value);
                continue;
            }
            if (type != 5 && type != 10) continue;
            for (const UndefinedRational& r : rationals) {
                if (int(tag) != r.tag || r.index < 0 || std::uint32_t(r.index) >= n) continue;
                const std::uint8_t zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                // A rational takes 8 bytes, too many for the entry's 4-byte value field, so
                // `value` is an offset: with value 200, index 2 is written at 216. Zeros read the
                // same in either byte order.
                if (write(std::uint64_t(value) + std::uint64_t(r.index) * 8, 8, zero)) ++written;
            }
        }
    }
    return written;
}

}  // namespace umbrix
