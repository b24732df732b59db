#include "imaging/ImageFileOutput.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/tiffutils.h>
#include <webp/mux.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "imaging/AtomicFileIOProxy.h"
#include "imaging/ExifRationals.h"
#include "imaging/JpegBandEncoder.h"
#include "imaging/TiffStripWriter.h"
#include "platform/files/AtomicFile.h"

namespace umbrix {
namespace {

std::uint32_t crc32(const std::string& bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool hasExifMetadata(const OIIO::ImageSpec& spec) {
    for (const OIIO::ParamValue& p : spec.extra_attribs) {
        int tag = 0, type = 0, count = 0;
        if (OIIO::exif_tag_lookup(p.name().string(), tag, type, count)) return true;
    }
    return false;
}

// The EXIF block of `spec` (a TIFF structure, without the "Exif\0\0" mark of
// JPEG's APP1), with undefined rationals as stored.
std::string exifBlock(const OIIO::ImageSpec& spec, const std::vector<UndefinedRational>& undefined) {
    if (!hasExifMetadata(spec)) return {};
    std::vector<char> blob;
    OIIO::encode_exif(spec, blob, OIIO::endian::little);
    std::string block(blob.begin(), blob.end());
    if (block.compare(0, 6, std::string("Exif\0\0", 6)) == 0) block.erase(0, 6);
    if (block.size() < 8) return {};
    restoreUndefinedRationals(
        [&](std::uint64_t at, std::size_t n, std::uint8_t* out) {
            if (at > block.size() || n > block.size() - at) return false;
            std::memcpy(out, block.data() + at, n);
            return true;
        },
        [&](std::uint64_t at, std::size_t n, const std::uint8_t* in) {
            if (at > block.size() || n > block.size() - at) return false;
            std::memcpy(block.data() + at, in, n);
            return true;
        },
        undefined);
    return block;
}

std::string pngChunk(const char* type, const std::string& data) {
    std::string chunk;
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    chunk += char(n >> 24);
    chunk += char(n >> 16);
    chunk += char(n >> 8);
    chunk += char(n);
    const std::string body = std::string(type, 4) + data;
    chunk += body;
    const std::uint32_t c = crc32(body);
    chunk += char(c >> 24);
    chunk += char(c >> 16);
    chunk += char(c >> 8);
    chunk += char(c);
    return chunk;
}

bool readAt(int fd, std::uint64_t at, std::size_t n, std::uint8_t* out) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(at + done));
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

bool writeAt(int fd, std::uint64_t at, std::size_t n, const std::uint8_t* in) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, in + done, n - done, static_cast<off_t>(at + done));
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Undefined rationals back to 0/0 in the EXIF the encoder wrote: a TIFF's
// own directories, or a JPEG's APP1 Exif segment.
bool patchWrittenExif(int fd, const std::string& format, const std::vector<UndefinedRational>& undefined) {
    if (undefined.empty()) return true;
    std::uint64_t base = 0;
    if (format == "jpeg") {
        std::uint64_t at = 2;  // after SOI
        bool found = false;
        for (int segments = 0; segments < 32 && !found; ++segments) {
            std::uint8_t m[10];
            if (!readAt(fd, at, 4, m) || m[0] != 0xFF || m[1] == 0xDA) break;
            const std::uint32_t length = std::uint32_t(m[2]) << 8 | m[3];
            if (m[1] == 0xE1 && readAt(fd, at + 4, 6, m) && std::memcmp(m, "Exif\0\0", 6) == 0) {
                base = at + 10;
                found = true;
            }
            at += 2 + length;
        }
        if (!found) return true;
    } else if (format != "tiff") {
        return true;
    }
    restoreUndefinedRationals(
        [&](std::uint64_t at, std::size_t n, std::uint8_t* out) { return readAt(fd, base + at, n, out); },
        [&](std::uint64_t at, std::size_t n, const std::uint8_t* in) { return writeAt(fd, base + at, n, in); },
        undefined);
    return true;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// A directory entry of an EXIF block, with its value bytes.
struct TiffEntry {
    std::uint32_t tag, type, count;
    std::vector<std::uint8_t> value;  // the value bytes (inline or not)
};

// Appends a directory of `entries` (sorted by tag), their values behind it,
// at the end of the file; its offset, or 0 when it could not be written.
std::uint32_t appendTiffDirectory(int fd, const std::vector<TiffEntry>& entries, std::uint32_t next = 0) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end <= 0 || end > 0x7FFF0000 || entries.empty() || entries.size() > 0xFFFF) return 0;
    const std::uint32_t base = std::uint32_t(end + (end & 1));
    std::vector<std::uint8_t> out(2 + entries.size() * 12 + 4, 0);
    out[0] = std::uint8_t(entries.size());
    out[1] = std::uint8_t(entries.size() >> 8);
    putLe32(&out[2 + entries.size() * 12], next);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TiffEntry& e = entries[i];
        std::uint8_t* at = &out[2 + i * 12];
        at[0] = std::uint8_t(e.tag), at[1] = std::uint8_t(e.tag >> 8);
        at[2] = std::uint8_t(e.type), at[3] = std::uint8_t(e.type >> 8);
        putLe32(at + 4, e.count);
        if (e.value.size() <= 4) {
            std::memcpy(at + 8, e.value.data(), e.value.size());
        } else {
            if (out.size() & 1) out.push_back(0);
            putLe32(&out[2 + i * 12 + 8], base + std::uint32_t(out.size()));
            out.insert(out.end(), e.value.begin(), e.value.end());
        }
    }
    return writeAt(fd, base, out.size(), out.data()) ? base : 0;
}

// The TIFF encoder writes only the EXIF tags its library knows (no LensInfo,
// no EXIF 2.3 sensitivity) and no GPS directory: complete EXIF and GPS
// directories are made from the EXIF block of the metadata, appended to the
// file, and the picture's directory pointed at them (a copy of it with a GPS
// entry is appended when the encoder wrote none). The encoder's own, smaller
// EXIF directory stays behind unused. (The block's first directory may hold
// EXIF tags too: they move over.)
void replaceTiffExif(int fd, const std::string& block) {
    constexpr std::uint32_t kExifTag = 34665, kGpsTag = 34853, kInteropTag = 40965;
    if (block.size() < 16) return;
    const auto* blob = reinterpret_cast<const std::uint8_t*>(block.data());
    std::uint8_t header[8];
    if (!readAt(fd, 0, 8, header) || std::memcmp(header, "II*\0", 4) != 0 || std::memcmp(blob, "II*\0", 4) != 0)
        return;  // both little-endian classic TIFF, as the encoders here write them
    // The picture's directory and its Exif pointer.
    const std::uint32_t ifd = le32(header + 4);
    std::uint8_t countBytes[2];
    if (!readAt(fd, ifd, 2, countBytes)) return;
    const std::uint32_t count = le16(countBytes);
    std::vector<std::uint8_t> entries(std::size_t(count) * 12 + 4);
    if (count == 0 || count > 1000 || !readAt(fd, ifd + 2, entries.size(), entries.data())) return;
    std::uint64_t exifPointerAt = 0, gpsPointerAt = 0;
    for (std::uint32_t e = 0; e < count; ++e) {
        if (le16(&entries[e * 12]) == kExifTag) exifPointerAt = ifd + 2 + std::uint64_t(e) * 12 + 8;
        if (le16(&entries[e * 12]) == kGpsTag) gpsPointerAt = ifd + 2 + std::uint64_t(e) * 12 + 8;
    }
    if (exifPointerAt == 0) return;

    // The entries of a directory of the block (only EXIF tags when asked),
    // and where its Exif and GPS pointers lead.
    static const int kTypeSize[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    auto isExifTag = [](std::uint32_t t) {
        return (t >= 33434 && t <= 33437) || (t >= 34850 && t <= 34867 && t != kGpsTag) ||
               (t >= 36864 && t <= 42240 && t != kInteropTag);
    };
    std::uint32_t exifDir = 0, gpsDir = 0;
    auto collect = [&](std::uint32_t dir, bool onlyExifTags, std::vector<TiffEntry>& into) {
        if (dir + 2 > block.size()) return;
        const std::uint32_t n = le16(blob + dir);
        if (dir + 2 + std::size_t(n) * 12 > block.size()) return;
        for (std::uint32_t e = 0; e < n; ++e) {
            const std::uint8_t* at = blob + dir + 2 + std::size_t(e) * 12;
            const std::uint32_t tag = le16(at), type = le16(at + 2), cnt = le32(at + 4);
            if (tag == kExifTag) exifDir = le32(at + 8);
            if (tag == kGpsTag) gpsDir = le32(at + 8);
            if (tag == kExifTag || tag == kGpsTag || tag == kInteropTag) continue;  // pointers into the block
            if (type >= 14 || kTypeSize[type] == 0 || (onlyExifTags && !isExifTag(tag))) continue;
            const std::uint64_t size = std::uint64_t(kTypeSize[type]) * cnt;
            const std::uint64_t from = size <= 4 ? std::uint64_t(at + 8 - blob) : le32(at + 8);
            if (size > 65536 || from + size > block.size()) continue;
            into.push_back({tag, type, cnt, std::vector<std::uint8_t>(blob + from, blob + from + size)});
        }
    };
    auto sorted = [](std::vector<TiffEntry>& list) {
        std::stable_sort(list.begin(), list.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
        list.erase(std::unique(list.begin(), list.end(),
                               [](const TiffEntry& a, const TiffEntry& b) { return a.tag == b.tag; }),
                   list.end());
    };
    std::vector<TiffEntry> exif, gps;
    collect(le32(blob + 4), true, exif);
    if (exifDir) collect(exifDir, false, exif);
    if (gpsDir) collect(gpsDir, false, gps);
    sorted(exif);
    sorted(gps);

    std::uint8_t pointer[4];
    if (!exif.empty()) {
        const std::uint32_t at = appendTiffDirectory(fd, exif);
        putLe32(pointer, at);
        if (at && writeAt(fd, exifPointerAt, 4, pointer))
            std::memcpy(&entries[exifPointerAt - ifd - 2], pointer, 4);  // a copy below takes it too
    }
    if (gps.empty()) return;
    const std::uint32_t gpsAt = appendTiffDirectory(fd, gps);
    if (!gpsAt) return;
    putLe32(pointer, gpsAt);
    if (gpsPointerAt) {
        writeAt(fd, gpsPointerAt, 4, pointer);
        return;
    }
    // A copy of the picture's directory with the GPS entry, in tag order,
    // made the first directory.
    std::vector<std::uint8_t> copy(2 + (std::size_t(count) + 1) * 12 + 4);
    const std::uint32_t n = count + 1;
    copy[0] = std::uint8_t(n), copy[1] = std::uint8_t(n >> 8);
    std::size_t put = 2;
    bool placed = false;
    for (std::uint32_t e = 0; e <= count; ++e) {
        const bool last = e == count;
        if (!placed && (last || le16(&entries[e * 12]) > kGpsTag)) {
            const std::uint8_t entry[12] = {std::uint8_t(kGpsTag), std::uint8_t(kGpsTag >> 8), 4, 0, 1, 0, 0, 0,
                                            pointer[0], pointer[1], pointer[2], pointer[3]};
            std::memcpy(&copy[put], entry, 12);
            put += 12;
            placed = true;
        }
        if (last) break;
        std::memcpy(&copy[put], &entries[e * 12], 12);
        put += 12;
    }
    std::memcpy(&copy[put], &entries[std::size_t(count) * 12], 4);  // the next directory
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end <= 0 || end > 0x7FFF0000) return;
    const std::uint32_t copyAt = std::uint32_t(end + (end & 1));
    if (!writeAt(fd, copyAt, copy.size(), copy.data())) return;
    putLe32(pointer, copyAt);
    writeAt(fd, 4, 4, pointer);
}

std::vector<std::uint8_t> iccProfileOf(const OIIO::ImageSpec& spec) {
    const OIIO::ParamValue* p = spec.find_attribute("ICCProfile");
    if (!p || p->type().basetype != OIIO::TypeDesc::UINT8 || p->datasize() == 0) return {};
    const auto* b = static_cast<const std::uint8_t*>(p->data());
    return std::vector<std::uint8_t>(b, b + p->datasize());
}

// The encoder's whole output, for the formats whose metadata is added after.
bool readWholeFile(int fd, std::vector<std::uint8_t>& bytes) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    return readAt(fd, 0, bytes.size(), bytes.data());
}

// The WebP encoder writes neither the colour profile nor EXIF: they are
// added as ICCP and EXIF chunks.
bool addWebPMetadata(AtomicFile& file, const OIIO::ImageSpec& spec, const std::string& exif) {
    const std::vector<std::uint8_t> icc = iccProfileOf(spec);
    if (icc.empty() && exif.empty()) return true;
    const int fd = file.descriptor();
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(fd, bytes)) return false;
    WebPData in{bytes.data(), bytes.size()};
    WebPMux* mux = WebPMuxCreate(&in, 0);
    if (!mux) return false;
    bool ok = true;
    if (!icc.empty()) {
        WebPData chunk{icc.data(), icc.size()};
        ok = WebPMuxSetChunk(mux, "ICCP", &chunk, 1) == WEBP_MUX_OK;
    }
    if (ok && !exif.empty()) {
        WebPData chunk{reinterpret_cast<const std::uint8_t*>(exif.data()), exif.size()};
        ok = WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK;
    }
    WebPData assembled{nullptr, 0};
    ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (ok) {
        ok = ::ftruncate(fd, 0) == 0 && writeAt(fd, 0, assembled.size, assembled.bytes);
        if (!ok) file.fail("cannot write \"" + file.target().string() + "\": " + std::strerror(errno));
    }
    WebPDataClear(&assembled);
    return ok;
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

void appendBox(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* body, std::size_t size) {
    const std::uint32_t n = static_cast<std::uint32_t>(size + 8);
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(n >> s));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body, body + size);
}

// The JPEG 2000 encoder writes neither the colour profile nor EXIF: the
// header box's colour box becomes an embedded-profile one, and the EXIF block
// follows the header in the box other readers look for it in (a uuid box
// "JpgTiffExif->JP2" holding the TIFF structure right after the identifier).
bool addJp2Metadata(AtomicFile& file, const OIIO::ImageSpec& spec, const std::string& exif) {
    const std::vector<std::uint8_t> icc = iccProfileOf(spec);
    if (icc.empty() && exif.empty()) return true;
    const int fd = file.descriptor();
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(fd, bytes)) return false;
    // Top-level boxes: signature, file type, header ("jp2h"), code stream.
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + icc.size() + exif.size() + 64);
    bool rewritten = false;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        std::size_t length = be32(&bytes[at]);
        if (length == 0) length = bytes.size() - at;  // the last box runs to the end
        if (length < 8 || length > bytes.size() - at) return false;
        if (std::memcmp(&bytes[at + 4], "jp2h", 4) != 0 || rewritten) {
            out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + length);
            at += length;
            continue;
        }
        std::vector<std::uint8_t> header;
        for (std::size_t sub = at + 8; sub + 8 <= at + length;) {
            const std::size_t n = be32(&bytes[sub]);
            if (n < 8 || n > at + length - sub) return false;
            if (std::memcmp(&bytes[sub + 4], "colr", 4) == 0 && !icc.empty()) {
                std::vector<std::uint8_t> colr = {2, 0, 0};  // method 2: a restricted ICC profile
                colr.insert(colr.end(), icc.begin(), icc.end());
                appendBox(header, "colr", colr.data(), colr.size());
            } else {
                header.insert(header.end(), bytes.begin() + sub, bytes.begin() + sub + n);
            }
            sub += n;
        }
        appendBox(out, "jp2h", header.data(), header.size());
        if (!exif.empty()) {
            static const char kExifUuid[] = "JpgTiffExif->JP2";
            std::vector<std::uint8_t> body(kExifUuid, kExifUuid + 16);
            body.insert(body.end(), exif.begin(), exif.end());
            appendBox(out, "uuid", body.data(), body.size());
        }
        rewritten = true;
        at += length;
    }
    if (!rewritten || at != bytes.size()) return false;
    if (::ftruncate(fd, 0) != 0 || !writeAt(fd, 0, out.size(), out.data())) {
        file.fail("cannot write \"" + file.target().string() + "\": " + std::strerror(errno));
        return false;
    }
    return true;
}

// EXIF entries of a fixed number of values (the lens range's four
// rationals, the subject area ...) that arrive with another number of values:
// a decoder's misreading (OpenImageIO's TIFF reader gives the lens range as
// one number). They are dropped: written, they would record nonsense, and
// the TIFF encoder hands such a value to libtiff as the array's address.
void dropMisreadExifArrays(OIIO::ImageSpec& spec) {
    constexpr int kAscii = 2, kUndefined = 7;
    for (auto it = spec.extra_attribs.begin(); it != spec.extra_attribs.end();) {
        int tag = 0, type = 0, count = 0;
        const bool fixedArray = OIIO::exif_tag_lookup(it->name().string(), tag, type, count) && count > 1 &&
                                type != kAscii && type != kUndefined;
        const int values = it->nvalues() * int(it->type().aggregate) * std::max(1, it->type().arraylen);
        if (fixedArray && it->type().basetype != OIIO::TypeDesc::STRING && values != count)
            it = spec.extra_attribs.erase(it);
        else
            ++it;
    }
}

// An 8-bit grey or RGB JPEG to be compressed on all cores: OpenImageIO's
// encoder writes the picture's first rows into memory with the same settings
// and metadata, and the band encoder takes its markers. False, having
// touched nothing, when the bands cannot follow the encoder's settings; the
// caller then lets the encoder write the whole picture.
bool prepareJpegBands(const OIIO::ImageSpec& spec, OIIO::TypeDesc format, const void* pixels, std::size_t stride,
                      JpegBandEncoder& bands) {
    if (format != OIIO::TypeDesc::UINT8 || spec.format != OIIO::TypeDesc::UINT8 ||
        (spec.nchannels != 1 && spec.nchannels != 3) || spec.width <= 0 || spec.height <= 0 || spec.depth > 1)
        return false;
    std::vector<std::uint8_t> strip;
    OIIO::ImageSpec first = spec;
    first.height = first.full_height = std::min(spec.height, 16);
    OIIO::Filesystem::IOVecOutput memory(strip);
    void* proxy = &memory;
    first.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
    auto out = OIIO::ImageOutput::create("jpeg");
    bool ok = out && out->open("strip.jpg", first) &&
              out->write_image(OIIO::TypeDesc::UINT8, pixels, OIIO::AutoStride, OIIO::stride_t(stride));
    if (out) ok = out->close() && ok;
    if (out) (void)out->geterror();
    (void)OIIO::geterror();
    return ok && bands.prepare(strip, std::size_t(spec.width), std::size_t(spec.height), spec.nchannels, nullptr);
}

enum class StripWrite { Written, Failed, NotTaken };

// An uncompressed or deflate TIFF of 8 or 16-bit samples as they are given:
// the encoder writes the tags, profile and metadata with the first strip,
// then every strip of the picture is written (compressed on all cores) by
// finishTiffStrips. NotTaken, with nothing left behind, for anything else.
StripWrite writeTiffStrips(const std::string& path, const OIIO::ImageSpec& spec, OIIO::TypeDesc format,
                           const void* pixels, OIIO::stride_t ystride, const std::string& exif,
                           const std::vector<UndefinedRational>& undefined, std::string* error) {
    std::string compression = spec.get_string_attribute("compression", "none");
    for (char& c : compression) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string method = compression.substr(0, compression.find(':'));
    const bool deflate = method == "zip" || method == "deflate";
    if (!deflate && method != "none") return StripWrite::NotTaken;
    int level = spec.get_int_attribute("tiff:zipquality", 6);
    if (deflate && compression.find(':') != std::string::npos) level = std::atoi(compression.c_str() + 4);
    if ((format != OIIO::TypeDesc::UINT8 && format != OIIO::TypeDesc::UINT16) || spec.format != format ||
        spec.nchannels < 1 || spec.nchannels > 4 || spec.width <= 0 || spec.height <= 0 || spec.depth > 1 ||
        spec.tile_width != 0)
        return StripWrite::NotTaken;
    TiffStripPicture picture;
    picture.pixels = static_cast<const std::uint8_t*>(pixels);
    picture.width = std::uint32_t(spec.width);
    picture.height = std::uint32_t(spec.height);
    picture.channels = spec.nchannels;
    picture.bits = int(format.size() * 8);
    const std::size_t rowBytes = std::size_t(spec.width) * std::size_t(spec.nchannels) * format.size();
    picture.stride = ystride == OIIO::AutoStride ? rowBytes : std::size_t(ystride);
    picture.rowsPerStrip = tiffRowsPerStrip(rowBytes, picture.height);
    picture.deflate = deflate;
    picture.level = level;

    OIIO::ImageSpec stub = spec;
    stub.height = stub.full_height = int(std::min(picture.rowsPerStrip, picture.height));
    stub.attribute("compression", "none");
    stub.attribute("tiff:RowsPerStrip", int(picture.rowsPerStrip));
    AtomicFile file(path);
    if (!file.ok()) {
        if (error) *error = file.error();
        return StripWrite::Failed;
    }
    auto out = OIIO::ImageOutput::create("tiff");
    bool written = out && out->open(file.temporaryPath().string(), stub) &&
                   out->write_image(format, pixels, OIIO::AutoStride, ystride);
    if (out) written = out->close() && written;
    if (out) (void)out->geterror();
    (void)OIIO::geterror();
    std::string why;
    if (!written || !finishTiffStrips(file.descriptor(), picture, &why)) {
        if (!why.empty()) {
            if (error) *error = why;
            return StripWrite::Failed;
        }
        file.abandon();
        return StripWrite::NotTaken;
    }
    replaceTiffExif(file.descriptor(), exif);
    patchWrittenExif(file.descriptor(), "tiff", undefined);
    if (!file.commit()) {
        if (error) *error = file.error();
        return StripWrite::Failed;
    }
    return StripWrite::Written;
}

}  // namespace

bool writeImageFile(const std::string& path, OIIO::ImageSpec spec, OIIO::TypeDesc format, const void* pixels,
                    OIIO::stride_t ystride, std::string* error, const std::string& formatName) {
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    try {
        auto out = OIIO::ImageOutput::create(formatName.empty() ? path : formatName);
        if (!out) {
            const std::string why = OIIO::geterror();
            return fail("no encoder for this file type" + (why.empty() ? std::string() : ": " + why));
        }
        const std::string fileFormat = out->format_name();
        dropMisreadExifArrays(spec);
        const std::vector<UndefinedRational> undefined = undefinedRationals(spec);
        const std::string exif = fileFormat == "png" || fileFormat == "webp" || fileFormat == "tiff" ||
                                         fileFormat == "jpeg2000"
                                     ? exifBlock(spec, undefined)
                                     : std::string();

        if (fileFormat == "jpeg") {
            const std::size_t stride = ystride == OIIO::AutoStride
                                           ? std::size_t(spec.width) * std::size_t(spec.nchannels)
                                           : std::size_t(ystride);
            JpegBandEncoder bands;
            if (prepareJpegBands(spec, format, pixels, stride, bands)) {
                AtomicFile file(path);
                if (!file.ok()) return fail(file.error());
                std::string why;
                const bool encoded = bands.encode(
                    static_cast<const std::uint8_t*>(pixels), stride,
                    [&](const std::uint8_t* bytes, std::size_t size) { return file.write(bytes, size); }, &why);
                if (!file.ok()) return fail(file.error());
                if (encoded) {
                    patchWrittenExif(file.descriptor(), fileFormat, undefined);
                    if (!file.commit()) return fail(file.error());
                    return true;
                }
                file.abandon();  // the compressor failed: the encoder tries the whole picture
            }
        }

        if (fileFormat == "tiff") {
            const StripWrite strips = writeTiffStrips(path, spec, format, pixels, ystride, exif, undefined, error);
            if (strips == StripWrite::Written) return true;
            if (strips == StripWrite::Failed) return false;
        }

        AtomicFile file(path);
        if (!file.ok()) return fail(file.error());
        AtomicFileIOProxy proxy(file);
        // Encoders that take a proxy write through it (their write errors are
        // caught there); the others write the temporary by name. The TIFF
        // encoder writes its EXIF directory over the file header when it goes
        // through a proxy, so it writes by name too (it checks its writes).
        const bool viaProxy = out->supports("ioproxy") && fileFormat != "tiff";
        std::string target = file.temporaryPath().string();
        if (viaProxy) {
            // PNG: the EXIF block as an eXIf chunk right after the header
            // chunk (8 bytes of signature, 25 of IHDR), before the pixels.
            if (fileFormat == "png" && !exif.empty()) proxy.insertAt(33, pngChunk("eXIf", exif));
            void* proxyPointer = &proxy;
            spec.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxyPointer);
            target = path;
        }
        if (!out->open(target, spec)) {
            const std::string why = out->geterror();
            return fail(proxy.failed() ? proxy.failure() : why.empty() ? "the encoder refused the picture" : why);
        }
        const bool written = out->write_image(format, pixels, OIIO::AutoStride, ystride);
        std::string encoderError = written ? std::string() : out->geterror();
        if (!out->close() && encoderError.empty()) encoderError = out->geterror();
        (void)out->geterror();
        if (proxy.failed()) return fail(proxy.failure());
        if (!written || !encoderError.empty())
            return fail(encoderError.empty() ? "the encoder failed" : encoderError);
        if (fileFormat == "tiff") replaceTiffExif(file.descriptor(), exif);
        patchWrittenExif(file.descriptor(), fileFormat, undefined);
        if (fileFormat == "webp" && !addWebPMetadata(file, spec, exif) && file.ok())
            return fail("cannot add the colour profile and EXIF to \"" + path + "\"");
        if (fileFormat == "jpeg2000" && !addJp2Metadata(file, spec, exif) && file.ok())
            return fail("cannot add the colour profile and EXIF to \"" + path + "\"");
        if (!file.commit()) return fail(file.error());
        return true;
    } catch (const std::exception& e) {
        return fail(std::string("the encoder failed: ") + e.what());
    }
}

}  // namespace umbrix
