/*
 * Parses TIFF directories through a caller-supplied byte reader, to check embedded profiles and
 * strip positions and to extract the ISO speed and a plain strip layout. Each of these four jobs
 * starts with readTiffHeader, whose byte order and classic or BigTIFF answer decide how wide the
 * later fields are and where they sit. When the source is not a TIFF, the two checks answer true
 * and the two extractors answer nothing. No state is kept between calls, so each one reads the
 * header and directory again.
 */
#include "imaging/TiffProfileCheck.h"

#include <algorithm>
#include <vector>

namespace umbrix {
namespace {

constexpr uint16_t kIccProfileTag = 34675;
constexpr int kMaxDirectories = 1024;
// Counts from the file are tested against this before a buffer is sized from them. With 20-byte
// BigTIFF entries a directory buffer stays within 81,920 bytes, and count times entry size cannot
// overflow.
constexpr uint64_t kMaxEntries = 4096;
constexpr uint64_t kMaxProfileBytes = uint64_t(64) << 20;

uint32_t readBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Assembles an unsigned number byte by byte, independent of the host's byte order and of
// alignment. The bytes 01 02 give 513 when little is set and 258 when it is not. n must not exceed
// 8, the width of the result.
struct Endian {
    bool little = true;
    uint64_t get(const uint8_t* p, int n) const {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const int shift = little ? 8 * i : 8 * (n - 1 - i);
            v |= uint64_t(p[i]) << shift;
        }
        return v;
    }
};

// Byte order, classic or BigTIFF, and the first directory's offset; false
// when the source is not a TIFF.
bool readTiffHeader(const TiffByteReader& read, Endian& e, bool& big, uint64_t& first) {
    uint8_t header[16];
    // A classic header is just 8 bytes, so no more is asked for here; a longer first read would
    // turn away a very short source.
    if (!read(0, 8, header)) return false;
    if (header[0] == 'I' && header[1] == 'I')
        e.little = true;
    else if (header[0] == 'M' && header[1] == 'M')
        e.little = false;
    else
        return false;
    const uint64_t magic = e.get(header + 2, 2);
    if (magic == 42) {
        big = false;
        first = e.get(header + 4, 4);
        return true;
    }
    // BigTIFF needs the longer header, so it is read again in full. The field at byte 4 is the
    // offset size and must be 8, because BigTIFF offsets are read as 8 bytes from here on.
    if (magic == 43 && read(0, 16, header) && e.get(header + 4, 2) == 8) {
        big = true;
        first = e.get(header + 8, 8);
        return true;
    }
    return false;
}

// A directory entry's values (BYTE, SHORT, LONG or LONG8), inline when they
// fit in the value field; false for other types or unreadable values.
bool entryValues(const TiffByteReader& read, const Endian& e, bool big, const uint8_t* entry,
                 std::vector<uint64_t>& out) {
    const int valueSize = big ? 8 : 4;
    const uint64_t type = e.get(entry + 2, 2);
    const uint64_t n = e.get(entry + 4, big ? 8 : 4);
    // A size of 0 marks a type that is not handled and is refused on the next line.
    const int size = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
    // The cap of 4,194,304 values holds the raw buffer to 32 MiB at 8 bytes a value and keeps n *
    // size from overflowing. Refusing n == 0 also means that success leaves at least one value in
    // out.
    if (size == 0 || n == 0 || n > (uint64_t(1) << 22)) return false;
    std::vector<uint8_t> bytes(n * size);
    const uint8_t* field = entry + (big ? 12 : 8);
    // In a classic file two SHORTs take 4 bytes and sit in the field itself; three take 6, so the
    // field holds their offset instead.
    if (n * size <= uint64_t(valueSize)) {
        std::copy(field, field + n * size, bytes.begin());
    } else if (!read(e.get(field, valueSize), bytes.size(), bytes.data())) {
        return false;
    }
    out.resize(n);
    for (uint64_t i = 0; i < n; ++i) out[i] = e.get(bytes.data() + i * size, size);
    return true;
}

// The entries of the first directory (with the byte order and the kind of
// TIFF); false when there is none that can be read.
bool readFirstDirectory(const TiffByteReader& read, Endian& e, bool& big, std::vector<uint8_t>& entries) {
    uint64_t dir = 0;
    if (!readTiffHeader(read, e, big, dir)) return false;
    const int countSize = big ? 8 : 2;
    uint8_t countBytes[8];
    if (!read(dir, countSize, countBytes)) return false;
    const uint64_t count = e.get(countBytes, countSize);
    if (count == 0 || count > kMaxEntries) return false;
    // The buffer holds whole entries and nothing else, so a caller gets the count back by dividing
    // its size by the entry size.
    entries.resize(count * (big ? 20 : 12));
    return read(dir + countSize, entries.size(), entries.data());
}

}  // namespace

bool iccProfileIsSound(const uint8_t* profile, size_t size) {
    // 132 bytes are the 128-byte ICC header and the 4-byte tag count, so the count can be read
    // once this holds.
    if (size < 132) return false;
    const uint64_t tagCount = readBE32(profile + 128);
    // Dividing the room left avoids a product of file values: a 156-byte profile has room for (156
    // - 132) / 12 = 2 tags.
    if (tagCount > (size - 132) / 12) return false;
    for (uint64_t i = 0; i < tagCount; ++i) {
        const uint8_t* entry = profile + 132 + 12 * i;
        const uint64_t offset = readBE32(entry + 4);
        const uint64_t length = readBE32(entry + 8);
        // The offset is tested first so that size - offset cannot wrap. With size 200 and offset
        // 190, a length of 20 exceeds the 10 bytes left and is refused.
        if (offset > size || length > size - offset) return false;
    }
    return true;
}

// Follows the chain of directories and looks at each profile entry on the way. A chain that cannot
// be followed ends the walk with true, while a profile entry of the wrong type, over the size
// limit, unreadable or failing iccProfileIsSound gives false at once.
bool tiffEmbeddedProfilesAreSound(const TiffByteReader& read) {
    Endian e;
    bool big = false;
    uint64_t next = 0;
    if (!readTiffHeader(read, e, big, next)) return true;
    const int countSize = big ? 8 : 2;
    const int entrySize = big ? 20 : 12;
    const int valueSize = big ? 8 : 4;
    std::vector<uint64_t> seen;
    // An offset of 0 marks the end of the chain; the directory limit bounds a chain that never
    // repeats itself.
    for (int dir = 0; dir < kMaxDirectories && next != 0; ++dir) {
        for (uint64_t s : seen)
            if (s == next) return true;  // a loop: the decoder stops there too
        seen.push_back(next);
        uint8_t countBytes[8];
        if (!read(next, countSize, countBytes)) return true;
        const uint64_t count = e.get(countBytes, countSize);
        if (count > kMaxEntries) return true;
        std::vector<uint8_t> entries(count * entrySize);
        if (count && !read(next + countSize, entries.size(), entries.data())) return true;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* entry = entries.data() + i * entrySize;
            if (e.get(entry, 2) != kIccProfileTag) continue;
            const uint64_t type = e.get(entry + 2, 2);
            const uint64_t length = e.get(entry + 4, big ? 8 : 4);
            // Both accepted types are one byte wide, so the entry's count is also the profile's
            // length in bytes.
            if (type != 1 && type != 7) return false;  // BYTE or UNDEFINED only
            if (length > kMaxProfileBytes) return false;
            std::vector<uint8_t> profile(length);
            if (length <= uint64_t(valueSize)) {
                // The count field is as wide as the value field, so the value starts at byte 8 of
                // a classic entry and byte 12 of a BigTIFF one.
                std::copy(entry + 4 + valueSize, entry + 4 + valueSize + length, profile.begin());
            } else {
                const uint64_t offset = e.get(entry + 4 + valueSize, valueSize);
                if (!read(offset, length, profile.data())) return false;
            }
            if (!iccProfileIsSound(profile.data(), profile.size())) return false;
        }
        uint8_t nextBytes[8];
        // The next directory's offset follows straight after the last entry.
        if (!read(next + countSize + count * entrySize, valueSize, nextBytes)) return true;
        next = e.get(nextBytes, valueSize);
    }
    return true;
}

bool tiffStripsLieInside(const TiffByteReader& read, uint64_t fileSize, std::string* why) {
    Endian e;
    bool big = false;
    uint64_t dir = 0;
    if (!readTiffHeader(read, e, big, dir)) return true;
    const int countSize = big ? 8 : 2;
    const int entrySize = big ? 20 : 12;
    // A directory past the end: the file was cut short (writers put the
    // directory behind the pixels).
    auto cut = [&] {
        if (why)
            *why = "the file is damaged or truncated: its directory lies past the end of the file (" +
                   std::to_string(fileSize) + " bytes)";
        return false;
    };
    uint8_t countBytes[8];
    // Testing dir first keeps the subtraction from wrapping. Passing both tests also means that
    // fileSize - dir - countSize below cannot go under zero.
    if (dir > fileSize || uint64_t(countSize) > fileSize - dir) return cut();
    if (!read(dir, countSize, countBytes)) return true;
    const uint64_t count = e.get(countBytes, countSize);
    if (count > kMaxEntries) return true;
    if (count * entrySize > fileSize - dir - countSize) return cut();
    std::vector<uint8_t> entries(count * entrySize);
    if (count && !read(dir + countSize, entries.size(), entries.data())) return true;

    auto values = [&](const uint8_t* entry, std::vector<uint64_t>& out) { return entryValues(read, e, big, entry, out); };
    std::vector<uint64_t> offsets, counts;
    bool haveOffsets = false, haveCounts = false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries.data() + i * entrySize;
        const uint64_t tag = e.get(entry, 2);
        if (tag == 273 || tag == 324) haveOffsets = values(entry, offsets);       // strip or tile offsets
        else if (tag == 279 || tag == 325) haveCounts = values(entry, counts);    // their byte counts
    }
    // Without two readable lists of equal length, offsets and sizes cannot be paired, so no
    // verdict is given against the file.
    if (!haveOffsets || !haveCounts || offsets.size() != counts.size()) return true;
    for (size_t i = 0; i < offsets.size(); ++i) {
        // A range may end exactly at the end of the file: with 1000 bytes and offset 900, a count
        // of 100 passes and 101 fails.
        if (offsets[i] > fileSize || counts[i] > fileSize - offsets[i]) {
            if (why)
                *why = "the file is damaged or truncated: its pixel data runs past the end of the file (" +
                       std::to_string(fileSize) + " bytes)";
            return false;
        }
    }
    return true;
}

std::optional<uint64_t> tiffExifISOSpeed(const TiffByteReader& read) {
    constexpr uint64_t kExifDirectoryTag = 34665, kISOSpeedTag = 34855;
    Endian e;
    bool big = false;
    uint64_t dir = 0;
    if (!readTiffHeader(read, e, big, dir)) return std::nullopt;
    const int countSize = big ? 8 : 2;
    const int entrySize = big ? 20 : 12;
    // The value field of `tag` in the directory at `at` (type and first
    // value, when it is a SHORT, LONG or IFD and sits inline).
    auto inlineValue = [&](uint64_t at, uint64_t tag) -> std::optional<uint64_t> {
        uint8_t countBytes[8];
        if (!read(at, countSize, countBytes)) return std::nullopt;
        const uint64_t count = e.get(countBytes, countSize);
        if (count == 0 || count > kMaxEntries) return std::nullopt;
        std::vector<uint8_t> entries(count * entrySize);
        if (!read(at + countSize, entries.size(), entries.data())) return std::nullopt;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* entry = entries.data() + i * entrySize;
            if (e.get(entry, 2) != tag) continue;
            const uint64_t type = e.get(entry + 2, 2);
            const uint64_t n = e.get(entry + 4, big ? 8 : 4);
            const uint8_t* field = entry + (big ? 12 : 8);
            if (n == 0) return std::nullopt;
            // Exactly two bytes are read because a SHORT sits at the start of the wider field.
            // Big-endian 400 is stored as 01 90 00 00, which would read as 26,214,400 if taken as
            // four bytes.
            if (type == 3) return e.get(field, 2);  // SHORT: the first value is inline
            if (type == 4 || type == 13 || (big && (type == 16 || type == 18)))
                return e.get(field, type == 4 || type == 13 ? 4 : 8);  // LONG, IFD (first one inline)
            return std::nullopt;
        }
        return std::nullopt;
    };
    // The first lookup yields the offset of the EXIF directory, and the second runs the same
    // search there. An offset of 0 counts as absent.
    const std::optional<uint64_t> exif = inlineValue(dir, kExifDirectoryTag);
    if (!exif || *exif == 0) return std::nullopt;
    return inlineValue(*exif, kISOSpeedTag);
}

std::optional<TiffPlainStrips> tiffPlainStrips(const TiffByteReader& read, uint64_t sourceSize) {
    Endian e;
    bool big = false;
    std::vector<uint8_t> entries;
    if (!readFirstDirectory(read, e, big, entries)) return std::nullopt;
    const int entrySize = big ? 20 : 12;
    const uint64_t count = entries.size() / entrySize;

    auto values = [&](const uint8_t* entry, std::vector<uint64_t>& out) { return entryValues(read, e, big, entry, out); };
    // Tags with their TIFF defaults; anything unknown that changes how the
    // samples read (tiles, a colour map, other sample formats) refuses.
    uint64_t width = 0, height = 0, samples = 1, compression = 1, photometric = ~uint64_t(0), planar = 1;
    uint64_t rowsPerStrip = ~uint64_t(0), fillOrder = 1, predictor = 1;
    std::vector<uint64_t> bits{1}, offsets, counts, sampleFormat{1};
    std::vector<uint64_t> v;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries.data() + i * entrySize;
        const uint64_t tag = e.get(entry, 2);
        switch (tag) {
            case 256: case 257: case 259: case 262: case 266: case 277: case 278: case 284: case 317:
                // entryValues refuses an empty entry, so v[0] exists whenever this succeeds.
                if (!values(entry, v)) return std::nullopt;
                (tag == 256 ? width : tag == 257 ? height : tag == 259 ? compression : tag == 262 ? photometric
                 : tag == 266 ? fillOrder : tag == 277 ? samples : tag == 278 ? rowsPerStrip : tag == 284 ? planar
                 : predictor) = v[0];
                break;
            case 258: if (!values(entry, bits)) return std::nullopt; break;
            case 339: if (!values(entry, sampleFormat)) return std::nullopt; break;
            case 273: if (!values(entry, offsets)) return std::nullopt; break;
            case 279: if (!values(entry, counts)) return std::nullopt; break;
            case 320: case 322: case 323: case 324: case 325: case 330: return std::nullopt;  // colour map, tiles, sub-images
            default: break;
        }
    }
    const bool deflate = compression == 8 || compression == 32946;
    // Compressed data is accepted only from little-endian files, and predictor 2 only together
    // with deflate; every other combination is refused.
    if ((compression != 1 && !(deflate && e.little)) || planar != 1 || fillOrder != 1 ||
        (photometric != 1 && photometric != 2) || (predictor != 1 && !(deflate && predictor == 2)))
        return std::nullopt;
    // With these limits and 16-bit samples a row is at most 2^28 bytes and the whole picture 2^52,
    // well within 64 bits.
    if (width == 0 || height == 0 || samples == 0 || samples > 8 || width > (uint64_t(1) << 24) ||
        height > (uint64_t(1) << 24))  // products below stay far from overflow
        return std::nullopt;
    const uint64_t depth = bits[0];
    if (depth != 8 && depth != 16) return std::nullopt;
    // All listed depths must agree, but their number is not compared with samples. A file without
    // tag 258 keeps the default of 1 bit and was already refused above.
    for (uint64_t b : bits)
        if (b != depth) return std::nullopt;
    for (uint64_t f : sampleFormat)
        if (f != 1) return std::nullopt;
    // A missing tag left this at all ones, which becomes one strip holding the whole picture.
    // Lowering it to height also keeps the rounding sum below from overflowing.
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    // Rounds up so that a short last strip counts: 1000 rows at 300 a strip give 4 strips, the
    // last with 100 rows.
    const uint64_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    if (offsets.size() != strips || counts.size() != strips) return std::nullopt;
    const uint64_t rowBytes = width * samples * (depth / 8);
    for (uint64_t s = 0; s < strips; ++s) {
        const uint64_t rows = std::min(rowsPerStrip, height - s * rowsPerStrip);
        const uint64_t need = rows * rowBytes;
        // A plain strip must hold all its rows, and only those bytes have to lie inside the
        // source, even if its declared count is larger. A compressed size says nothing about the
        // row count, so there the declared count itself is checked, and it must not be 0.
        const uint64_t stored = deflate ? counts[s] : need;
        if ((!deflate && counts[s] < need) || (deflate && stored == 0) || offsets[s] > sourceSize ||
            stored > sourceSize - offsets[s])
            return std::nullopt;
    }
    TiffPlainStrips plain;
    plain.width = width;
    plain.height = height;
    plain.bitsPerSample = int(depth);
    plain.samplesPerPixel = int(samples);
    plain.littleEndian = e.little;
    plain.rowsPerStrip = rowsPerStrip;
    plain.rowBytes = rowBytes;
    // Both lists are moved out, so they must not be read after this point.
    plain.stripOffsets = std::move(offsets);
    plain.stripBytes = std::move(counts);
    plain.deflate = deflate;
    plain.predictor = predictor == 2;
    return plain;
}

}  // namespace umbrix
