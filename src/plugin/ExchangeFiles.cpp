/*
 * Passes pictures to and from another program as image files. Going out, a HostImage is written as
 * an uncompressed TIFF and its bytes are duplicated into a second file. Comparing the two files
 * later tells whether the work file was changed. Coming back, a file is decoded and its pixels are
 * moved into a new HostImage. Files are read through ReadFile, which takes regular files only,
 * except in decoding.
 */
#include "plugin/ExchangeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "imaging/ImageDecoder.h"
#include "imaging/ImageFileOutput.h"
#include "platform/files/AtomicFile.h"

namespace fs = std::filesystem;

namespace umbrix::plugin {

namespace {

// Always answers false, so a caller can set the reason and return in one statement.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Claims the name: a new empty file only we made.
bool reserve(const fs::path& path, std::string* error) {
    // O_EXCL makes the open fail when the name exists already, even as a symbolic link; mode 0600
    // keeps the file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(error, "cannot create " + path.string() + ": " + std::strerror(errno));
    ::close(fd);
    return true;
}

// Owns its descriptor from construction to destruction. Anything but a regular file is closed at
// once and leaves ok() false, so ok() must be checked before size() or fill() is relied on.
class ReadFile {
public:
    explicit ReadFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
        struct stat st {};
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) size_ = st.st_size;
    }
    ~ReadFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    off_t size() const { return size_; }
    // Fills `n` bytes unless the file ends or fails first; the count read.
    ssize_t fill(std::uint8_t* buffer, std::size_t n) {
        // One read may return less than asked, so reading goes on until the buffer is full or the
        // file ends. An interrupted read is retried.
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd_, buffer + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0) break;
            got += std::size_t(r);
        }
        return ssize_t(got);
    }

private:
    int fd_ = -1;
    off_t size_ = 0;
};

}  // namespace

bool writeExchangePictures(const HostImage& image, const ImageProperties& properties, const fs::path& work,
                           const fs::path& original, std::string* error) {
    // Refused before any file is made, so this failure leaves nothing on disk.
    if (image.isFloat() || (image.bitsPerComponent() != 8 && image.bitsPerComponent() != 16))
        return fail(error, "only 8 and 16-bit pictures are exchanged");
    const OIIO::TypeDesc format = image.bitsPerComponent() == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
    OIIO::ImageSpec spec(image.width(), image.height(), image.channels(), format);
    if (image.channels() == 4) {
        // The fourth component travels as unassociated alpha, so it comes
        // back as it went; the host's own plane is restored at write-back.
        spec.alpha_channel = 3;
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    spec.attribute("XResolution", float(properties.dpiWidth));
    spec.attribute("YResolution", float(properties.dpiHeight));
    spec.attribute("ResolutionUnit", "in");
    spec.attribute("compression", "none");
    const std::vector<std::uint8_t>& icc = image.iccProfile();
    if (!icc.empty())
        spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(icc.size())), icc.data());

    // The name is claimed first, so an existing file is never overwritten; the picture then goes
    // to that name.
    if (!reserve(work, error)) return false;
    if (!writeImageFile(work.string(), spec, format, image.bytes(), OIIO::stride_t(image.rowBytes()), error, "tiff"))
        return false;

    // The second file is made from the bytes on disk rather than by encoding again, so both start
    // out identical byte for byte.
    ReadFile in(work);
    if (!in.ok()) return fail(error, "cannot read back " + work.string());
    std::vector<std::uint8_t> bytes(std::size_t(in.size()));
    if (in.fill(bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        return fail(error, "cannot read back " + work.string());
    if (!reserve(original, error)) return false;
    return writeFileAtomically(original, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               error);
}

// False also when either file cannot be read, so false does not prove that the contents differ.
bool filesHaveEqualContents(const fs::path& a, const fs::path& b) {
    ReadFile fa(a), fb(b);
    if (!fa.ok() || !fb.ok()) return false;
    // Different sizes settle the answer without reading any contents.
    if (fa.size() != fb.size()) return false;
    constexpr std::size_t kBlock = std::size_t(1) << 20;
    std::vector<std::uint8_t> ba(kBlock), bb(kBlock);
    for (;;) {
        // fill() returns less than a block only at the end of the file or on failure, so equal
        // counts mean both blocks cover the same range.
        const ssize_t na = fa.fill(ba.data(), kBlock);
        const ssize_t nb = fb.fill(bb.data(), kBlock);
        if (na < 0 || nb < 0 || na != nb) return false;
        if (na == 0) return true;
        if (std::memcmp(ba.data(), bb.data(), std::size_t(na)) != 0) return false;
        // A short block was the last one. A file of exactly 1 MiB needs another round, which reads
        // 0 bytes and ends above.
        if (std::size_t(na) < kBlock) return true;
    }
}

std::unique_ptr<HostImage> readExchangePicture(const fs::path& path, std::string* error) {
    auto decoder = ImageDecoder::openFile(path, error);
    if (!decoder) return nullptr;
    PlatformBitmap bitmap;
    if (!decoder->decode(&bitmap, error)) return nullptr;
    // A fourth component is marked as skipped rather than as alpha. Samples wider than 8 bits are
    // declared little-endian, and 32-bit ones also as floating point.
    std::uint32_t info = bitmap.components == 4 ? kHostImageAlphaNoneSkipLast : kHostImageAlphaNone;
    if (bitmap.bitsPerComponent == 16) info |= kHostImageByteOrder16Little;
    if (bitmap.bitsPerComponent == 32) info |= kHostImageFloat | kHostImageByteOrder32Little;
    // Rows must follow each other without padding: 100 pixels of 4 components at 16 bits take 100
    // * 4 * 2 = 800 bytes. Any other row length is refused, since adopt() is given no row length.
    const std::size_t packed = bitmap.width * std::size_t(bitmap.components) * std::size_t(bitmap.bitsPerComponent / 8);
    if (bitmap.bytesPerRow != packed) {
        fail(error, "unexpected row layout");
        return nullptr;
    }
    auto image = HostImage::adopt(int(bitmap.width), int(bitmap.height), bitmap.bitsPerComponent, bitmap.components,
                                  info, std::move(bitmap.bytes));
    if (!image) {
        fail(error, "the picture's layout is not one the plug-in takes");
        return nullptr;
    }
    image->setIccProfile(std::move(bitmap.icc));
    return image;
}

}  // namespace umbrix::plugin
