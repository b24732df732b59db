/*
 * Opens a picture from a file or from memory, checks it, and hands out its description, metadata
 * and pixels, mostly through an OpenImageIO reader. The two open functions run the TIFF checks
 * first, then create the reader that later methods query through spec(). decode() goes through
 * describe() for the layout and readImage() for the samples, and both check the declared size
 * first. Plain TIFF strips have a second path: when readsRowsDirectly() agrees with a layout,
 * readRows() fetches any range of rows without the reader, inflating into per-thread state when
 * the strips are deflated.
 */
#include "imaging/ImageDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <OpenImageIO/filesystem.h>
#include <libdeflate.h>
#include <tbb/enumerable_thread_specific.h>

#include "imaging/ImageLoadLimits.h"
#include "imaging/ImageTypes.h"
#include "imaging/TiffProfileCheck.h"

namespace umbrix {

namespace fs = std::filesystem;

namespace {

// The length m is passed explicitly because several magics contain zero bytes, where strlen would
// stop early. The size test comes first, so a short input answers false and memcmp stays inside
// the buffer. Mind the order of the last two arguments: length, then offset.
bool startsWith(const uint8_t* b, size_t n, const char* magic, size_t m, size_t at = 0) {
    return n >= at + m && std::memcmp(b + at, magic, m) == 0;
}

// Looks through the first IFD of a TIFF stream for the marks of a camera raw:
// a DNG version tag, or a reduced-resolution first image (the preview most
// raw formats put first).
std::string sniffTiffRaw(const uint8_t* b, size_t n) {
    // The caller has already matched a four-byte TIFF signature, so the first byte exists and is
    // either I (little-endian) or M (big-endian). Every later read depends on this choice: the
    // bytes 2A 00 give 42 in little-endian order and 10752 in big-endian.
    const bool le = b[0] == 'I';
    auto rd16 = [&](size_t at) -> uint32_t {
        return le ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 : uint32_t(b[at]) << 8 | uint32_t(b[at + 1]);
    };
    auto rd32 = [&](size_t at) -> uint32_t {
        return le ? rd16(at) | rd16(at + 2) << 16 : rd16(at) << 16 | rd16(at + 2);
    };
    // This mark sits at fixed bytes 8 and 9, right after the eight-byte TIFF header, so it is
    // tested before any directory is walked.
    if (n >= 10 && b[8] == 'C' && b[9] == 'R') return "cr2";
    if (n < 8) return {};
    const uint32_t ifd = rd32(4);
    // Written as a subtraction after the first comparison, so a huge directory offset cannot wrap
    // around and pass. The two bytes are the entry count read next.
    if (ifd > n || n - ifd < 2) return {};
    const uint32_t count = rd16(ifd);
    bool reduced = false, hasMake = false;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each and follow the two-byte count. With the directory at 8, entry
        // 0 starts at 10 and entry 1 at 22. An entry reaching past the end stops the walk, and
        // whatever was found so far still decides the answer.
        const size_t e = size_t(ifd) + 2 + size_t(i) * 12;
        if (e + 12 > n) break;
        const uint32_t tag = rd16(e);
        if (tag == 50706) return "dng";
        if (tag == 254) {
            const uint32_t type = rd16(e + 2);
            // A 16-bit value sits in the first two bytes of the four-byte field, so the type has
            // to be respected. Big-endian bytes 00 01 00 00 read as 16 bits give 1, but as 32 bits
            // give 65536, whose low bit is clear.
            const uint32_t v = type == 3 ? rd16(e + 8) : rd32(e + 8);
            reduced = (v & 1) != 0;
        }
        if (tag == 271) hasMake = true;
    }
    // A small first image alone is not enough, since ordinary TIFFs may start with one too; a
    // camera maker tag must be present as well. Any such file is answered as "nef", whatever the
    // maker.
    return reduced && hasMake ? "nef" : std::string();
}

// Writes bytes into a private temporary file (mode 0600) with `extension`.
fs::path spillToTempFile(const std::vector<uint8_t>& bytes, const std::string& extension) {
    // If the system names no temporary folder, /tmp is used. The path returned is empty on every
    // failure, and the caller has to remove the file once it is done with it.
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string templ = (dir / "umbrix-decode-XXXXXX").string();
    const std::string suffix = extension.empty() ? std::string() : "." + extension;
    templ += suffix;
    // mkstemps overwrites the X characters in place, so it needs a writable, zero-terminated copy.
    // It also needs the suffix length to find them: ".cr2" counts as 4, without the terminator.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    size_t done = 0;
    // write may accept fewer bytes than asked for, so the loop continues from where the last call
    // stopped.
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    ::close(fd);
    // A partly written file is deleted, so that no reader ever sees a cut-off picture.
    if (done != bytes.size()) {
        ::unlink(name.data());
        return {};
    }
    return fs::path(name.data());
}

// openData sends these extensions straight to a temporary file instead of trying an in-memory
// reader first.
bool isRawExtension(const std::string& ext) {
    return ext == "dng" || ext == "cr2" || ext == "nef" || ext == "orf" || ext == "rw2" || ext == "raf" ||
           ext == "x3f" || ext == "cr3" || ext == "mrw" || ext == "crw";
}

// Gives the extension without its dot, so "photo.CR2" becomes "cr2". The cast to unsigned char
// matters because tolower is undefined for negative values.
std::string lowerExtension(const fs::path& p) {
    std::string e = p.extension().string();
    if (!e.empty() && e[0] == '.') e.erase(0, 1);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

OIIO::ImageSpec openConfig() {
    OIIO::ImageSpec config;
    // Keep unassociated alpha as stored: the staging wants the file's values.
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
}

}  // namespace

// Judges by content only and answers an empty string for unknown or very short data. TIFF
// signatures get a second look, because many camera raws are TIFF files inside; those without raw
// marks stay "tif".
std::string sniffImageExtension(const uint8_t* b, size_t n) {
    if (!b || n < 4) return {};
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "jpg";
    if (startsWith(b, n, "\x89PNG", 4)) return "png";
    if (startsWith(b, n, "IIRO", 4) || startsWith(b, n, "IIRS", 4) || startsWith(b, n, "MMOR", 4)) return "orf";
    if (startsWith(b, n, "IIU\0", 4)) return "rw2";
    if (startsWith(b, n, "II\x1a\0\0\0HEAPCCDR", 14)) return "crw";
    if (startsWith(b, n, "II*\0", 4) || startsWith(b, n, "MM\0*", 4)) {
        const std::string raw = sniffTiffRaw(b, n);
        return raw.empty() ? "tif" : raw;
    }
    if (startsWith(b, n, "FUJIFILM", 8)) return "raf";
    if (startsWith(b, n, "FOVb", 4)) return "x3f";
    if (startsWith(b, n, "\0MRM", 4)) return "mrw";
    // In this family of formats the first four bytes hold a box length that varies, so the brand
    // is compared from offset 4.
    if (startsWith(b, n, "ftypcrx ", 8, 4)) return "cr3";
    if (startsWith(b, n, "ftypheic", 8, 4) || startsWith(b, n, "ftypheix", 8, 4) ||
        startsWith(b, n, "ftypmif1", 8, 4))
        return "heic";
    if (startsWith(b, n, "GIF8", 4)) return "gif";
    if (startsWith(b, n, "BM", 2)) return "bmp";
    if (startsWith(b, n, "RIFF", 4) && startsWith(b, n, "WEBP", 4, 8)) return "webp";
    if (startsWith(b, n, "\x76\x2f\x31\x01", 4)) return "exr";
    if (startsWith(b, n, "\0\0\0\x0cjP  ", 8) || startsWith(b, n, "\xff\x4f\xff\x51", 4)) return "jp2";
    if (startsWith(b, n, "8BPS", 4)) return "psd";
    return {};
}

// The strip a thread inflated last (blocks of rows often end and start inside
// one strip), with its decompressor.
struct ImageDecoder::InflatedStrips {
    struct State {
        // libdeflate objects must be released by its own function, hence the custom deleter. The
        // pointer starts null and inflateRows fills it the first time a thread needs it.
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor{
            nullptr, libdeflate_free_decompressor};
        // The all-ones value means that no strip is held. It must never be left naming a strip
        // whose rows are not completely inflated.
        uint64_t strip = ~uint64_t(0);
        std::vector<uint8_t> rows, packed;
    };
    // Each thread gets its own State, so readers of different rows need no lock and do not
    // overwrite each other's strip.
    tbb::enumerable_thread_specific<State> states;
};

ImageDecoder::~ImageDecoder() {
    if (input_) {
        // Readers may leave warnings behind even when they succeed; OpenImageIO
        // keeps them until asked, so drain them before the reader goes.
        (void)input_->geterror();
        input_->close();
        (void)input_->geterror();
    }
    // The reader goes before the in-memory proxy it may be reading through, which is a member and
    // outlives this body, and before the temporary file below is removed.
    input_.reset();
    if (plainFile_ >= 0) ::close(plainFile_);
    if (!tempFile_.empty()) {
        std::error_code ec;
        fs::remove(tempFile_, ec);
    }
}

std::unique_ptr<ImageDecoder> ImageDecoder::openFile(const fs::path& path, std::string* why) {
    // Callers may pass a null `why`; the reason is then dropped and the null result is the only
    // sign of failure.
    auto refuse = [&](std::string reason) -> std::unique_ptr<ImageDecoder> {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    // Only regular files: a device, a FIFO or a folder would block or never end.
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
    std::optional<std::uint64_t> iso;
    std::optional<TiffPlainStrips> plain;
    bool inflate = false;
    std::vector<uint8_t> head(64);
    {
        std::ifstream file(path, std::ios::binary);
        if (!file) return refuse("cannot be read");
        file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
        // A file shorter than 64 bytes leaves a shorter head, so users of head_ must check its
        // size before indexing.
        head.resize(static_cast<size_t>(file.gcount()));
        file.clear();
        // A read that runs past the end leaves the stream in a failed state in which seeking does
        // nothing, so the flags are cleared before each request. Only a complete read counts as
        // success.
        const TiffByteReader read = [&file](uint64_t offset, size_t size, uint8_t* out) {
            file.clear();
            file.seekg(static_cast<std::streamoff>(offset));
            file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
            return file.good() || (file.eof() && static_cast<size_t>(file.gcount()) == size);
        };
        // This runs before the reader is created, so a file with a damaged profile is turned away
        // before OpenImageIO parses it.
        if (!tiffEmbeddedProfilesAreSound(read)) {
            std::cerr << "QBImage: the file's embedded colour profile is damaged; not opened\n";
            return refuse("its embedded colour profile is damaged");
        }
        std::string damage;
        if (!tiffStripsLieInside(read, static_cast<uint64_t>(st.st_size), &damage)) return refuse(damage);
        iso = tiffExifISOSpeed(read);
        plain = tiffPlainStrips(read, static_cast<uint64_t>(st.st_size));
        // Remembered separately because `plain` is moved into the decoder further down.
        if (plain && plain->deflate) inflate = true;
    }
    std::unique_ptr<ImageDecoder> d(new ImageDecoder);
    d->tiffISOSpeed_ = iso;
    if (plain) {
        // Direct row reads use a descriptor of their own, apart from the reader's. If it cannot be
        // opened, plain_ stays empty and the picture is still decoded through the reader.
        d->plainFile_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (d->plainFile_ >= 0) d->plain_ = std::move(plain);
    }
    if (d->plain_ && inflate) d->inflated_ = std::make_unique<InflatedStrips>();
    d->sourceBytes_ = static_cast<uint64_t>(st.st_size);
    d->head_ = std::move(head);
    const OIIO::ImageSpec config = openConfig();
    d->input_ = OIIO::ImageInput::open(path.string(), &config);
    if (!d->input_) {
        const std::string message = OIIO::geterror();  // also clears the thread's message
        return refuse(message.empty() ? "no decoder reads this file" : message);
    }
    return d->finishOpen(lowerExtension(path)) ? std::move(d) : nullptr;
}

// The decoder keeps pointers into `bytes`, both for direct row reads and for the in-memory reader,
// so the vector must outlive it and must not be resized meanwhile.
std::unique_ptr<ImageDecoder> ImageDecoder::openData(const std::vector<uint8_t>& bytes, std::string* why) {
    auto refuse = [&](std::string reason) -> std::unique_ptr<ImageDecoder> {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    if (bytes.empty()) return refuse("no data");
    const TiffByteReader read = [&bytes](uint64_t offset, size_t size, uint8_t* out) {
        // The size is compared with what remains after the offset, which avoids overflow in offset
        // + size. With 100 bytes, offset 90 and size 20 are refused because only 10 remain.
        if (offset > bytes.size() || size > bytes.size() - offset) return false;
        std::memcpy(out, bytes.data() + offset, size);
        return true;
    };
    if (!tiffEmbeddedProfilesAreSound(read)) {
        std::cerr << "QBImage: the picture's embedded colour profile is damaged; not opened\n";
        return refuse("its embedded colour profile is damaged");
    }
    if (std::string damage; !tiffStripsLieInside(read, bytes.size(), &damage)) return refuse(damage);
    std::unique_ptr<ImageDecoder> d(new ImageDecoder);
    d->tiffISOSpeed_ = tiffExifISOSpeed(read);
    d->plain_ = tiffPlainStrips(read, bytes.size());
    if (d->plain_) d->plainBytes_ = &bytes;
    if (d->plain_ && d->plain_->deflate) d->inflated_ = std::make_unique<InflatedStrips>();
    d->sourceBytes_ = bytes.size();
    // Copies at most 64 bytes, as openFile does, so the header tests work the same for both
    // sources.
    d->head_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(64, bytes.size())));
    const std::string ext = sniffImageExtension(bytes.data(), bytes.size());
    OIIO::ImageSpec config = openConfig();
    if (!ext.empty() && !isRawExtension(ext)) {
        d->proxy_ = std::make_unique<OIIO::Filesystem::IOMemReader>(bytes.data(), bytes.size());
        void* proxy = d->proxy_.get();
        // The attribute holds the pointer itself, which is why the address of a local pointer
        // variable is passed. The name "memory." plus the extension only selects the reader; the
        // data comes through the proxy.
        config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
        d->input_ = OIIO::ImageInput::open("memory." + ext, &config);
        if (!d->input_) {
            (void)OIIO::geterror();
            // The config still carries the address of the proxy just destroyed, so it is rebuilt
            // before the second attempt below uses it.
            d->proxy_.reset();
            config = openConfig();
        }
    }
    if (!d->input_) {
        // Readers without in-memory support (camera raws) and unknown formats
        // read from a private temporary file.
        d->tempFile_ = spillToTempFile(bytes, ext);
        if (d->tempFile_.empty()) return refuse("cannot stage the data in a temporary file");
        d->input_ = OIIO::ImageInput::open(d->tempFile_.string(), &config);
        if (!d->input_) {
            const std::string message = OIIO::geterror();
            return refuse(message.empty() ? "no decoder reads this data" : message);
        }
    }
    return d->finishOpen(ext) ? std::move(d) : nullptr;
}

// Finds the type identifier in steps: the reader's format name together with the extension, then
// the extension alone, then a generic image type. type_ is therefore never left empty.
bool ImageDecoder::finishOpen(const std::string& extension) {
    format_ = input_->format_name();
    type_ = typeIdentifierForFormat(format_, extension);
    if (type_.empty()) type_ = typeIdentifierForExtension(extension);
    if (type_.empty()) type_ = "public.image";  // a readable image of a format we do not name
    return true;
}

const OIIO::ImageSpec& ImageDecoder::spec() const { return input_->spec(); }

// Values the file already supplied win; the ISO speed is only filled in where it is absent. A file
// giving just PhotographicSensitivity 400 ends up with 400 under both names.
ImageProperties ImageDecoder::properties() const {
    ImageProperties p = ImageProperties::fromImageSpec(spec());
    // OpenImageIO's TIFF reader skips the ISO ratings (an array).
    if (format_ == "tiff" && tiffISOSpeed_ && !p.find(kImagePropertyExifDictionary, "PhotographicSensitivity") &&
        !p.find(kImagePropertyExifDictionary, kImagePropertyExifISOSpeedRatings))
        p.set(kImagePropertyExifDictionary, kImagePropertyExifISOSpeedRatings, std::int64_t(*tiffISOSpeed_));
    // OpenImageIO reads the ISO ratings back as the newer tag name.
    if (!p.find(kImagePropertyExifDictionary, kImagePropertyExifISOSpeedRatings)) {
        // Copied rather than moved, so callers asking for either name get an answer.
        if (const PropertyValue* iso = p.find(kImagePropertyExifDictionary, "PhotographicSensitivity"))
            p.set(kImagePropertyExifDictionary, kImagePropertyExifISOSpeedRatings, *iso);
    }
    return p;
}

bool ImageDecoder::isIndexedColour() const {
    const OIIO::ImageSpec& s = spec();
    if (format_ == "gif") return true;
    // PNG: the colour type in the header (byte 25), 3 for a palette.
    if (format_ == "png") return head_.size() > 25 && head_[25] == 3;
    if (format_ == "tiff") return s.get_int_attribute("tiff:PhotometricInterpretation", -1) == 3;
    if (format_ == "bmp") {
        // A missing attribute reads as 0 and counts as not indexed; depths of 1 to 8 bits use a
        // palette.
        const int bits = s.get_int_attribute("bmp:bitsperpixel", 0);
        return bits > 0 && bits <= 8;
    }
    return false;
}

ColorModel ImageDecoder::colorModel() const {
    // Palettes are tested first because the channel count further down could make such a picture
    // pass for gray or RGB.
    if (isIndexedColour()) return ColorModel::Indexed;
    const OIIO::ImageSpec& s = spec();
    const int photometric = s.get_int_attribute("tiff:PhotometricInterpretation", -1);
    if (photometric == 5) return ColorModel::CMYK;
    if (photometric == 8 || photometric == 9 || photometric == 10) return ColorModel::Lab;
    // Readers spell these names differently, so the value is uppercased before comparing. An
    // attribute that is absent matches none of the names, and the search goes on to the profile
    // and then to the channel count.
    for (const char* key : {"tiff:ColorSpace", "jpeg:ColorSpace", "psd:ColorMode"}) {
        std::string cs = s.get_string_attribute(key);
        for (char& c : cs) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (cs == "CMYK" || cs == "YCCK" || cs == "YCBCRK") return ColorModel::CMYK;
        if (cs == "CIELAB" || cs == "ICCLAB" || cs == "ITULAB" || cs == "LAB") return ColorModel::Lab;
    }
    const std::string iccSpace = s.get_string_attribute("ICCProfile:color_space");
    if (iccSpace == "CMYK") return ColorModel::CMYK;
    if (iccSpace == "Lab") return ColorModel::Lab;
    // Alpha is not a colour: four channels with alpha leave 3 and give RGB, two with alpha leave 1
    // and give Monochrome. Two channels without alpha fit neither and give Unknown.
    const int colour = s.nchannels - (s.alpha_channel >= 0 ? 1 : 0);
    if (colour == 1) return ColorModel::Monochrome;
    if (colour >= 3) return ColorModel::RGB;
    return ColorModel::Unknown;
}

int ImageDecoder::storedBitsPerComponent() const {
    // The stored depth can be smaller than the type that carries it: 12-bit samples delivered as
    // 16-bit integers answer 12. Without the attribute the type's size decides, so two bytes
    // answer 16.
    const int bits = spec().get_int_attribute("oiio:BitsPerSample", 0);
    return bits > 0 ? bits : static_cast<int>(spec().format.size() * 8);
}

std::vector<uint8_t> ImageDecoder::iccProfile() const {
    const OIIO::ParamValue* p = spec().find_attribute("ICCProfile");
    // Absent, empty or non-byte data all give an empty vector. The bytes are copied, so the result
    // does not depend on the reader staying open.
    if (!p || p->type().basetype != OIIO::TypeDesc::UINT8 || p->datasize() == 0) return {};
    const auto* b = static_cast<const uint8_t*>(p->data());
    return std::vector<uint8_t>(b, b + p->datasize());
}

namespace {

// The highest ratio of decoded to stored bytes a format's compression can
// reach (deflate tops out near 1032:1, 12-bit LZW near 2700:1, PackBits
// 128:1); 0 when the format's compression is not bounded that way.
double maximumCompressionRatio(const std::string& format, const OIIO::ImageSpec& s) {
    if (format == "png") return 1100;
    if (format == "bmp") return 300;
    if (format == "tiff") {
        // A TIFF without the attribute is treated as uncompressed. Compressions not listed below
        // fall through to 0, which makes checkDeclaredSize skip its ratio test.
        std::string c = s.get_string_attribute("compression", "none");
        for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (c == "none") return 1.0;
        if (c == "zip" || c == "deflate" || c == "adobe_deflate") return 1100;
        if (c == "lzw") return 3000;
        if (c == "packbits") return 130;
    }
    return 0;
}

uint64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGE_SIZE);
    // When the system does not tell, the largest value makes the memory test pass for any size.
    if (pages <= 0 || page <= 0) return UINT64_MAX;
    return uint64_t(pages) * uint64_t(page);
}

// Messages a decoder leaves when data is missing (as opposed to notes about
// harmless oddities such as stray bytes between JPEG markers).
bool reportsMissingData(const std::string& m) {
    // The match is case-sensitive; "runcated" catches both "Truncated" and "truncated".
    for (const char* mark : {"Premature end", "premature end", "Read error", "read error", "end of file",
                             "failed reading", "runcated", "Not enough", "not enough", "past end", "beyond end"})
        if (m.find(mark) != std::string::npos) return true;
    return false;
}

}  // namespace

// Judges the header alone, before any pixel memory is allocated, so a small file declaring a huge
// picture is refused cheaply.
bool ImageDecoder::checkDeclaredSize(std::string* error) const {
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    const OIIO::ImageSpec& s = spec();
    if (s.width <= 0 || s.height <= 0 || s.depth > 1 || s.nchannels <= 0) return fail("unsupported image layout");
    const uint64_t width = uint64_t(s.width), height = uint64_t(s.height);
    if (!imageSizeAllowed(width, height))
        return fail("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels exceeds the size limit");
    const uint64_t pixels = width * height;  // within the caps: no overflow
    const uint64_t sampleBytes = std::max<uint64_t>(1, s.format.size());
    // For 4000 x 3000 RGB at 8 bits this is 36,000,000 bytes. The working picture adds
    // 192,000,000, so the machine needs at least 228,000,000 bytes of memory.
    const uint64_t declared = pixels * uint64_t(s.nchannels) * sampleBytes;
    // The decoded samples plus the working picture (four floats a pixel).
    const uint64_t working = declared + pixels * 16;
    if (working > physicalMemoryBytes())
        return fail("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels needs more memory than this machine has");
    // An uncompressed 1000 x 1000 RGB TIFF at 8 bits declares 3,000,000 bytes; after the 65,536 of
    // slack the file must have at least 2,934,464. Formats with ratio 0 are not judged here.
    if (const double ratio = maximumCompressionRatio(format_, s); ratio > 0 && sourceBytes_ > 0) {
        // Slack for headers and small pictures.
        if (double(declared) > double(sourceBytes_) * ratio + 65536.0)
            return fail("the header declares " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels, more data than the file (" + std::to_string(sourceBytes_) +
                        " bytes) can hold: it is damaged or truncated");
    }
    return true;
}

// `out` must have room for width x height x `channels` samples of `format`, packed without gaps.
// It may hold part of a picture when this returns false.
bool ImageDecoder::readImage(int channels, OIIO::TypeDesc format, void* out, std::string* error) {
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    if (!out || channels <= 0) return fail("no output");
    if (!checkDeclaredSize(error)) return false;
    (void)input_->geterror();  // start from a clean slate
    // Reads channels 0 up to `channels` of the first image at full resolution, converting samples
    // to `format` on the way.
    const bool read = input_->read_image(0, 0, 0, channels, format, out);
    const std::string message = input_->geterror();
    if (!read) return fail(message.empty() ? "cannot read the pixels" : "cannot read the pixels: " + message);
    // A reader can report success and still have met missing data, so the message is examined too.
    // Signs of missing data turn the read into a failure; other notes are only logged.
    if (!message.empty()) {
        const std::string first = message.substr(0, message.find('\n'));
        if (reportsMissingData(message)) return fail("the file is damaged or truncated: " + first);
        std::cerr << "QBImage: decoder note: " << first << "\n";
    }
    return true;
}

// Fills in the layout and profile without reading pixels, leaving `bytes` empty. Nothing is
// written to `out` until every check has passed.
bool ImageDecoder::describe(PlatformBitmap* out, std::string* error) const {
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    if (!out) return fail("no output");
    const OIIO::ImageSpec& s = spec();
    if (!checkDeclaredSize(error)) return false;
    const ColorModel model = colorModel();
    if (model == ColorModel::Indexed)
        return fail("indexed-colour (palette) pictures are not supported; convert it to RGB or grayscale first");
    if (model != ColorModel::Monochrome && model != ColorModel::RGB) return fail("unsupported colour model");

    const bool gray = model == ColorModel::Monochrome;
    const int colour = gray ? 1 : 3;
    // Alpha counts only at index 3 for RGB or index 1 for gray. Alpha elsewhere, and any further
    // channels, are left out of `components`, so the reader is not asked for them.
    const bool alpha = s.alpha_channel == colour;  // alpha right after the colour channels
    const int components = colour + (alpha ? 1 : 0);

    // 8 and 16-bit samples as unsigned integers, everything else as floats.
    int bits;
    switch (s.format.basetype) {
        case OIIO::TypeDesc::UINT8:
        case OIIO::TypeDesc::INT8: bits = 8; break;
        case OIIO::TypeDesc::UINT16:
        case OIIO::TypeDesc::INT16: bits = 16; break;
        default: bits = 32; break;
    }
    const size_t width = size_t(s.width), height = size_t(s.height);
    size_t rowBytes = 0, total = 0;
    // For 6000 x 4000 RGBA at 16 bits, a row takes 6000 x 8 = 48,000 bytes and the picture
    // 192,000,000. Rows carry no padding, which readImage relies on when it fills the buffer.
    if (!checkedMultiply(width, size_t(components) * (bits / 8), &rowBytes) ||
        !checkedMultiply(rowBytes, height, &total))
        return fail("image too large");
    out->width = width;
    out->height = height;
    out->components = components;
    out->bitsPerComponent = bits;
    out->isFloat = bits == 32;
    out->alpha = alpha ? PlatformBitmap::AlphaPosition::Last : PlatformBitmap::AlphaPosition::None;
    // openConfig asked for alpha as stored, so this attribute tells whether the colours are still
    // unmultiplied; when it is absent they are taken as premultiplied.
    out->alphaInfo = !alpha ? kAlphaInfoNone
                     : s.get_int_attribute("oiio:UnassociatedAlpha", 0) ? kAlphaInfoLast
                                                                         : kAlphaInfoPremultipliedLast;
    out->littleEndian = true;
    out->colorModel = model;
    out->bytesPerRow = rowBytes;
    out->bytes = ImageBuffer();
    out->icc = iccProfile();
    return true;
}

bool ImageDecoder::decode(PlatformBitmap* out, std::string* error) {
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    if (!out) return fail("no output");
    PlatformBitmap layout;
    // Everything is built in a local layout and moved into `out` only at the end, so a failed
    // decode leaves the caller's bitmap as it was.
    if (!describe(&layout, error)) return false;
    // describe has already checked this product for overflow.
    ImageBuffer buffer = ImageBuffer::tryAllocate(layout.bytesPerRow * layout.height);
    if (!buffer) return fail("out of memory");
    const OIIO::TypeDesc format = layout.bitsPerComponent == 8    ? OIIO::TypeDesc::UINT8
                                  : layout.bitsPerComponent == 16 ? OIIO::TypeDesc::UINT16
                                                                  : OIIO::TypeDesc::FLOAT;
    if (!readImage(layout.components, format, buffer.data(), error)) return false;
    layout.bytes = std::move(buffer);
    *out = std::move(layout);
    return true;
}

bool ImageDecoder::readsRowsDirectly(const PlatformBitmap& layout) const {
    if (!plain_ || format_ != "tiff") return false;
    // Each thread inflates whole strips: large ones stay with the decoder.
    if (plain_->deflate && plain_->rowsPerStrip * plain_->rowBytes > (uint64_t(16) << 20)) return false;
    const OIIO::ImageSpec& s = spec();
    // The decoder must see the same picture: its size, every stored channel
    // taken, unsigned samples of the stored depth, and nothing to undo.
    return s.width > 0 && s.height > 0 && uint64_t(s.width) == plain_->width &&
           uint64_t(s.height) == plain_->height && layout.width == plain_->width &&
           layout.height == plain_->height && s.nchannels == plain_->samplesPerPixel &&
           layout.components == plain_->samplesPerPixel && !layout.isFloat &&
           layout.bitsPerComponent == plain_->bitsPerSample &&
           s.format.size() * 8 == size_t(plain_->bitsPerSample) &&
           (s.format.basetype == OIIO::TypeDesc::UINT8 || s.format.basetype == OIIO::TypeDesc::UINT16) &&
           layout.bytesPerRow == plain_->rowBytes &&
           (s.get_int_attribute("oiio:BitsPerSample", 0) == 0 ||
            s.get_int_attribute("oiio:BitsPerSample", 0) == plain_->bitsPerSample);
}

// Returns rows y0 up to but not including y1, or null when they cannot be read. The pointer leads
// into the caller's source bytes or into `scratch`, so it is valid only while both stay unchanged.
// Concurrent callers each need a scratch vector of their own.
const uint8_t* ImageDecoder::readRows(size_t y0, size_t y1, std::vector<uint8_t>& scratch, size_t* stride) const {
    if (!plain_ || y0 >= y1 || y1 > plain_->height) return nullptr;
    const TiffPlainStrips& p = *plain_;
    *stride = size_t(p.rowBytes);
    const uint64_t strip = y0 / p.rowsPerStrip;
    // With 16 rows a strip, row 40 lies in strip 2 and is row 8 there, so the offset is that
    // strip's start plus 8 rows. This holds only for uncompressed strips; deflated ones take the
    // next branch.
    const uint64_t at = p.stripOffsets[strip] + (y0 - strip * p.rowsPerStrip) * p.rowBytes;
    if (p.deflate) return inflateRows(y0, y1, scratch);
    // Rows within one strip of in-memory data are contiguous already and need no copy.
    if (plainBytes_ && (y1 - 1) / p.rowsPerStrip == strip) return plainBytes_->data() + at;
    // Strip by strip into the scratch rows.
    scratch.resize((y1 - y0) * size_t(p.rowBytes));
    for (size_t y = y0; y < y1;) {
        const uint64_t s = y / p.rowsPerStrip;
        // Strips need not be adjacent in the file, so each piece ends at a strip border. Rows 40
        // to 70 with 16 rows a strip are read as 40-48, 48-64 and 64-70.
        const size_t end = std::min<size_t>(y1, size_t((s + 1) * p.rowsPerStrip));
        const uint64_t from = p.stripOffsets[s] + (y - s * p.rowsPerStrip) * p.rowBytes;
        uint8_t* into = scratch.data() + (y - y0) * size_t(p.rowBytes);
        if (!readStored(from, (end - y) * size_t(p.rowBytes), into)) return nullptr;
        y = end;
    }
    return scratch.data();
}

// Succeeds only when all `n` bytes were delivered; after a failure `into` may be partly filled.
bool ImageDecoder::readStored(uint64_t at, size_t n, uint8_t* into) const {
    if (plainBytes_) {
        if (at > plainBytes_->size() || n > plainBytes_->size() - at) return false;
        std::memcpy(into, plainBytes_->data() + at, n);
        return true;
    }
    for (size_t done = 0; done < n;) {
        // pread takes its offset as an argument and does not move a shared file position, so
        // threads can use the one descriptor at the same time. A result of 0 means the file ended
        // early, which is a failure; an interrupted call is repeated.
        const ssize_t r = ::pread(plainFile_, into + done, n - done, off_t(at + done));
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            return false;
        }
        done += size_t(r);
    }
    return true;
}

const uint8_t* ImageDecoder::inflateRows(size_t y0, size_t y1, std::vector<uint8_t>& scratch) const {
    const TiffPlainStrips& p = *plain_;
    if (!inflated_) return nullptr;
    // The state belongs to the calling thread and persists between calls, so its decompressor,
    // buffers and last strip are reused.
    InflatedStrips::State& state = inflated_->states.local();
    if (!state.decompressor) state.decompressor.reset(libdeflate_alloc_decompressor());
    if (!state.decompressor) return nullptr;
    const size_t rowBytes = size_t(p.rowBytes);
    scratch.resize((y1 - y0) * rowBytes);
    for (size_t y = y0; y < y1;) {
        const uint64_t s = y / p.rowsPerStrip;
        const size_t first = size_t(s * p.rowsPerStrip);
        // The last strip may be shorter: with 100 rows in strips of 16, strip 6 starts at row 96
        // and holds 4.
        const size_t rows = size_t(std::min<uint64_t>(p.rowsPerStrip, p.height - first));
        // If a thread reads rows 0-40 and then 40-80 with 16 rows a strip, strip 2 (rows 32-47)
        // serves both calls and is inflated once.
        if (state.strip != s) {
            // The whole strip, inflated and (with the predictor) summed back
            // along each row, as the decoder does.
            state.strip = ~uint64_t(0);
            state.packed.resize(size_t(p.stripBytes[s]));
            state.rows.resize(rows * rowBytes);
            // Because the actual size is asked for, libdeflate also reports success when the
            // output is too short; comparing `made` with the expected size catches that.
            size_t made = 0;
            if (!readStored(p.stripOffsets[s], state.packed.size(), state.packed.data()) ||
                libdeflate_zlib_decompress(state.decompressor.get(), state.packed.data(), state.packed.size(),
                                           state.rows.data(), state.rows.size(), &made) != LIBDEFLATE_SUCCESS ||
                made != state.rows.size())
                return nullptr;
            // Each sample is stored as the difference from the same channel one pixel to the left,
            // so sums must run left to right. An 8-bit RGB row of 10 20 30 1 1 1 becomes 10 20 30
            // 11 21 31. Sums wrap, so 250 plus 10 gives 4. Every row starts afresh.
            if (p.predictor) {
                const size_t channels = size_t(p.samplesPerPixel);
                for (size_t r = 0; r < rows; ++r) {
                    uint8_t* row = state.rows.data() + r * rowBytes;
                    if (p.bitsPerSample == 8) {
                        for (size_t i = channels; i < rowBytes; ++i) row[i] = uint8_t(row[i] + row[i - channels]);
                    } else {
                        // Here the index counts two-byte samples, not bytes, so carries pass
                        // between the two halves. memcpy avoids reading 16-bit values through a
                        // byte pointer.
                        const size_t n = rowBytes / 2;
                        for (size_t i = channels; i < n; ++i) {
                            uint16_t a, b;
                            std::memcpy(&a, row + 2 * i, 2);
                            std::memcpy(&b, row + 2 * (i - channels), 2);
                            a = uint16_t(a + b);
                            std::memcpy(row + 2 * i, &a, 2);
                        }
                    }
                }
            }
            // Set only once the rows are complete. After a failure the marker stays at "none", so
            // the next call inflates the strip again instead of using half-made rows.
            state.strip = s;
        }
        // Copies only the wanted rows of this strip; y - first is the row's place within the strip
        // and y - y0 its place in the result.
        const size_t end = std::min(y1, first + rows);
        std::memcpy(scratch.data() + (y - y0) * rowBytes, state.rows.data() + (y - first) * rowBytes,
                    (end - y) * rowBytes);
        y = end;
    }
    return scratch.data();
}

}  // namespace umbrix
