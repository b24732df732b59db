/*
 * Holds an edited picture as a layer controller plus the original image, and stores both with a
 * thumbnail in one binary property list. An image taken in by setURL waits in memory until load
 * writes it to a working copy in the caches folder, decodes it from there on the global queue and
 * hands it to the controller on the main queue. Opening a document checks the list, unarchives the
 * layers, writes the working copy and then swaps the controller in. Each new controller needs
 * subscribe, which ties its notifications to this document. Image bytes, paths, thumbnail and
 * controller are accessed under one lock.
 */
#include "document/QBDocument.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>

#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/PropertyList.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/files/AtomicFile.h"
#include "platform/foundation/NotificationCenter.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kControllerKey = "QBArchiveControllerKey";
constexpr const char* kImageSizeKey = "imageSize";
constexpr const char* kThumbnailKey = "thumbnail";
constexpr const char* kOriginalImageKey = "QBArchiveOriginalImageKey";
constexpr const char* kExtensionKey = "QBArchiveExtentionKey";

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Empty, or 1-16 ASCII letters and digits.
bool acceptableExtension(const std::string& ext) {
    // The cap keeps the working copy's name within the fixed buffer of
    // generateTempURLWithExtention. Letters and digits alone mean that no dot or slash gets into
    // the path built from it. Empty passes, for images without an extension.
    if (ext.size() > 16) return false;
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// "<digits>.<digits>_tmp.<ext>" or "<digits>.<digits>_tmp." as our working copies are named.
bool looksLikeWorkingCopy(const std::string& name) {
    // Static, so the pattern is compiled once. 12.345678_tmp.jpg and 12_tmp. match; 12.345678.jpg
    // does not, so clearCaches leaves such a file.
    static const std::regex pattern("^[0-9]+(\\.[0-9]+)?_tmp\\.[A-Za-z0-9]{0,16}$");
    return std::regex_match(name, pattern);
}

// The 8-bit bitmap turned counter-clockwise by `degrees` (0, 90, 180 or 270).
umbrix::PlatformBitmap turned(const umbrix::PlatformBitmap& in, int degrees) {
    umbrix::PlatformBitmap out;
    const std::size_t w = in.width, h = in.height, px = std::size_t(in.components) * std::size_t(in.bitsPerComponent / 8);
    const bool quarter = degrees == 90 || degrees == 270;
    out.width = quarter ? h : w;
    out.height = quarter ? w : h;
    out.components = in.components;
    out.bitsPerComponent = in.bitsPerComponent;
    out.isFloat = in.isFloat;
    out.alpha = in.alpha;
    out.alphaInfo = in.alphaInfo;
    out.littleEndian = in.littleEndian;
    out.colorModel = in.colorModel;
    out.icc = in.icc;
    out.bytesPerRow = out.width * px;
    out.bytes = umbrix::ImageBuffer::allocate(out.bytesPerRow * out.height);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // dx and dy are the target of the source pixel. In a 4 x 2 bitmap turned by 90, the
            // top right pixel (3, 0) goes to column 0 and row 4 - 1 - 3 = 0 of the 2 x 4 result.
            std::size_t dx = x, dy = y;
            if (degrees == 180) dx = w - 1 - x, dy = h - 1 - y;
            else if (degrees == 90) dx = y, dy = w - 1 - x;  // the right edge becomes the top
            else if (degrees == 270) dx = h - 1 - y, dy = x;  // the left edge becomes the top
            std::memcpy(out.row(dy) + dx * px, in.row(y) + x * px, px);
        }
    return out;
}

// A TIFF of the bitmap (8-bit RGB or gray), written to memory.
bool tiffData(const umbrix::PlatformBitmap& bitmap, std::vector<std::uint8_t>& out) {
    // The writer uses the proxy and the proxy fills the buffer, so the declaration order matters:
    // destruction runs in reverse and ends the writer first.
    std::vector<unsigned char> buffer;
    OIIO::Filesystem::IOVecOutput proxy(buffer);
    auto writer = OIIO::ImageOutput::create("tiff");
    if (!writer || !writer->supports("ioproxy")) return false;
    OIIO::ImageSpec spec(int(bitmap.width), int(bitmap.height), bitmap.components, OIIO::TypeDesc::UINT8);
    if (!writer->set_ioproxy(&proxy) || !writer->open("thumbnail.tif", spec)) return false;
    // The stride is passed because rows may be longer than their pixels. close has to succeed
    // before the buffer is copied, since the TIFF is complete only then.
    const bool ok = writer->write_image(OIIO::TypeDesc::UINT8, bitmap.bytes.bytes(), OIIO::AutoStride,
                                        OIIO::stride_t(bitmap.bytesPerRow)) &&
                    writer->close();
    if (!ok) return false;
    out.assign(buffer.begin(), buffer.end());
    return true;
}

// The size is tested before memory is taken for it. The read asks for exactly that many bytes, so
// a file that shrinks in between fails instead of ending in zeros. An empty file gives an empty
// vector and true.
bool readWholeFile(const fs::path& path, std::vector<std::uint8_t>& bytes, std::string* error) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return fail(error, "cannot read \"" + path.string() + "\": " + ec.message());
    if (size >= umbrix::archive::kMaxBinaryPlistBytes)
        return fail(error, "\"" + path.string() + "\" is larger than a document can be");
    std::ifstream in(path, std::ios::binary);
    bytes.resize(std::size_t(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        return fail(error, "cannot read \"" + path.string() + "\"");
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

QBDocument::QBDocument(PrivateTag) {}

// The document has to be owned by a shared_ptr, because subscribe and load rely on weak_from_this.
std::shared_ptr<QBDocument> QBDocument::create() { return std::make_shared<QBDocument>(PrivateTag{}); }

// Closing the descriptor gives up the lock on the working copy but leaves the file in place, where
// a later clearCaches can remove it. Deleting it at once is the job of close().
QBDocument::~QBDocument() {
    _thumbObservation.reset();
    _stateObservation.reset();
    _cropObservation.reset();
    if (_workingCopyDescriptor >= 0) ::close(_workingCopyDescriptor);
}

std::shared_ptr<QBLayerController> QBDocument::layerController() {
    std::shared_ptr<QBLayerController> made;
    {
        std::lock_guard lock(_lock);
        // Test and assignment share one locked block, so two first calls cannot make two
        // controllers. subscribe takes the lock itself and is therefore called after the block.
        if (_layerController) return _layerController;
        _layerController = made = QBLayerController::create();
    }
    subscribe();
    return made;
}

void QBDocument::subscribe() {
    std::shared_ptr<QBLayerController> controller;
    {
        std::lock_guard lock(_lock);
        controller = _layerController;
    }
    std::weak_ptr<QBDocument> weak = weak_from_this();
    auto& center = umbrix::NotificationCenter::defaultCenter();
    // Passing the controller limits the observation to its own notifications. Assigning the
    // members replaces the observations of the controller before, so subscribe has to run after
    // every change of _layerController. The callbacks hold the document weakly and do nothing once
    // it is gone.
    _thumbObservation = center.addObserver(QBLayerControllerDidGenerateImagesNotification, controller.get(),
                                           [weak](const umbrix::Notification& n) {
                                               if (auto self = weak.lock()) self->thumbChanged(n);
                                           });
    const auto changed = [weak](const umbrix::Notification& n) {
        if (auto self = weak.lock()) self->stateChanged(n);
    };
    _stateObservation = center.addObserver(QBLayerControllerDidChangeStateNotification, controller.get(), changed);
    _cropObservation = center.addObserver(QBLayerControllerNewCroppedImageIsSetNotification, controller.get(), changed);
    // Another stack: the export image was made from the one before.
    dropExportImage();
}

void QBDocument::thumbChanged(const umbrix::Notification& notification) {
    setThumbnail(notification.userInfo.object<QBImage>(QBLayerControllerThumbnailKey));
}

std::shared_ptr<QBImage> QBDocument::thumbnail() const {
    std::lock_guard lock(_lock);
    return _thumbnail;
}

void QBDocument::setThumbnail(std::shared_ptr<QBImage> thumbnail) {
    std::lock_guard lock(_lock);
    _thumbnail = std::move(thumbnail);
}

std::optional<fs::path> QBDocument::originalImageLocation() const {
    std::lock_guard lock(_lock);
    return _originalImageLocation;
}

std::optional<fs::path> QBDocument::filePath() const {
    std::lock_guard lock(_lock);
    return _filePath;
}

std::optional<fs::path> QBDocument::documentPath() const {
    std::lock_guard lock(_lock);
    return _documentPath;
}

// ---------------------------------------------------------------------------
// Caches folder and working copy

fs::path QBDocument::cachesPath() {
    // A relative XDG_CACHE_HOME is ignored, as the XDG convention demands an absolute path. An
    // empty variable counts as unset.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    fs::path base;
    if (xdg && *xdg && fs::path(xdg).is_absolute()) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".cache";
    else base = fs::temp_directory_path();
    return base / kApplicationIdentifier;
}

bool QBDocument::generateTempURLWithExtention(const std::string& extension, std::string* error) {
    if (!acceptableExtension(extension)) return fail(error, "the image's file extension \"" + extension + "\" cannot be used");
    const fs::path folder = cachesPath();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) QBUserInteraction::current().presentError("cannot make the caches folder \"" + folder.string() + "\": " + ec.message());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char name[96];
    // %f writes six decimals, so the name carries the clock in microseconds, as in
    // 12.345678_tmp.jpg. This form has to match looksLikeWorkingCopy, or clearCaches would pass
    // the files by.
    std::snprintf(name, sizeof name, "%f_tmp.%s", seconds, extension.c_str());
    std::lock_guard lock(_lock);
    _originalImageLocation = folder / name;
    return true;
}

bool QBDocument::writeWorkingCopy(std::string* error) {
    std::optional<fs::path> location;
    std::optional<std::vector<std::uint8_t>> bytes;
    {
        std::lock_guard lock(_lock);
        location = _originalImageLocation;
        bytes = _originalImageData;
    }
    if (!location) return fail(error, "the document has no working copy location");
    // No bytes in memory counts as success: there is nothing left to write, for example after an
    // earlier call.
    if (!bytes) return true;
    if (location->parent_path() != cachesPath()) return fail(error, "the working copy must be in the caches folder");
    // Only a new file of our own: no existing file, no link followed.
    const int fd = ::open(location->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(error, "cannot write the working copy \"" + location->string() + "\": " + std::strerror(errno));
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done, and an interrupted
    // call is repeated. Other errors or a result of 0 leave done short of the size, which the test
    // below catches.
    while (done < bytes->size()) {
        const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    const int saved = errno;
    // fsync brings out errors that appear only when the data reaches the disk. A partial copy is
    // removed, because it would otherwise be read as the original image.
    if (done != bytes->size() || ::fsync(fd) != 0) {
        ::close(fd);
        ::unlink(location->c_str());
        return fail(error, "cannot write the working copy \"" + location->string() + "\": " + std::strerror(saved));
    }
    // Held while the document is open, so another instance's clearCaches leaves it.
    ::flock(fd, LOCK_SH | LOCK_NB);
    std::lock_guard lock(_lock);
    // Closing an earlier copy's descriptor ends its lock. The bytes can go from memory, as the
    // file now holds them.
    if (_workingCopyDescriptor >= 0) ::close(_workingCopyDescriptor);
    _workingCopyDescriptor = fd;
    _originalImageData.reset();
    return true;
}

// done runs on the main queue and gets null when there is no usable image. If the document is gone
// before the work starts, done is not called.
void QBDocument::load(std::function<void(std::shared_ptr<QBImage>)> done) {
    std::weak_ptr<QBDocument> weak = weak_from_this();
    umbrix::GlobalQueue::async([weak, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        bool held = false;
        {
            std::lock_guard lock(self->_lock);
            held = self->_originalImageData.has_value();
        }
        // Bytes waiting from setURL have to reach the disk first, since the image is decoded from
        // the path further down.
        if (held) {
            std::string why;
            if (!self->writeWorkingCopy(&why)) QBUserInteraction::current().presentError(why);
            std::lock_guard lock(self->_lock);
            // Dropped after a failed write too, so a later load does not try the same bytes again.
            self->_originalImageData.reset();
        }
        std::shared_ptr<QBImage> image;
        if (auto location = self->originalImageLocation()) image = QBImage::imageWithPath(location->string());
        if (image && !image->hasData()) image.reset();
        // self is captured strongly, so the document lives until the controller has its image and
        // done has run.
        umbrix::postToMainQueue([self, image, done = std::move(done)] {
            self->layerController()->setImage(image);
            if (done) done(image);
        });
    });
}

void QBDocument::removeWorkingCopy() {
    std::lock_guard lock(_lock);
    if (_originalImageLocation) {
        std::error_code ec;
        // symlink_status looks at the entry itself, so a link or folder at this path is left
        // alone. The file goes while the descriptor is still open, and with it the lock that
        // clearCaches respects.
        if (fs::is_regular_file(fs::symlink_status(*_originalImageLocation, ec))) fs::remove(*_originalImageLocation, ec);
    }
    if (_workingCopyDescriptor >= 0) ::close(_workingCopyDescriptor);
    _workingCopyDescriptor = -1;
}

void QBDocument::close() { removeWorkingCopy(); }

void QBDocument::clearCaches() {
    const fs::path folder = cachesPath();
    if (folder.filename().empty() || folder == folder.root_path()) return;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    std::vector<fs::path> candidates;
    // Paths are gathered first and deleted later, so this call does not change the tree while it
    // walks it.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_regular_file(st) && looksLikeWorkingCopy(it->path().filename().string()))
            candidates.push_back(it->path());
    }
    for (const fs::path& p : candidates) {
        // The lock belongs to the open file description, not the process, so this separate open is
        // refused even for a copy that this same process holds. LOCK_NB turns a held file into a
        // skip instead of a wait.
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A copy another instance holds open keeps its shared lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(p.c_str());
        ::close(fd);
    }
}

bool QBDocument::setURL(const fs::path& path, std::string* error) {
    std::vector<std::uint8_t> bytes;
    // Reading comes before any member changes, so an unreadable path leaves the document as it
    // was.
    if (!readWholeFile(path, bytes, error)) return false;
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    {
        std::lock_guard lock(_lock);
        _filePath = path;
        _documentPath = path;
        _originalImageData = std::move(bytes);
    }
    return generateTempURLWithExtention(ext, error);
}

// ---------------------------------------------------------------------------
// The file

bool QBDocument::dataOfType(std::string_view, std::vector<std::uint8_t>& out, std::string* error) {
    umbrix::archive::FlatPlist plist;
    if (!documentPlist(plist, error)) return false;
    auto bytes = plist.binaryData();
    if (!bytes) return fail(error, "the document cannot be written: " + bytes.error().message);
    out = std::move(*bytes);
    return true;
}

bool QBDocument::documentPlist(umbrix::archive::FlatPlist& plist, std::string* error) {
    auto controller = layerController();
    // The masks' bytes stay where they are until they are written.
    QBLayerController::registerArchiveClass();
    auto archive = umbrix::archive::KeyedArchiver::archivedPieces(*controller);
    if (!archive) return fail(error, "the layers cannot be stored: " + archive.error().message);
    plist.setDataPieces(kControllerKey, std::move(*archive));

    // The size stored is that of the upright thumbnail, not of the original image. It stays {0, 0}
    // when no thumbnail can be stored, and the save still goes on.
    std::string imageSize = "{0, 0}";
    if (auto thumb = thumbnail()) {
        auto bitmap = thumb->CGImage();
        if (bitmap && bitmap->bitsPerComponent == 8) {
            const int orientation = controller->orientation();
            // As in EXIF, 3 is upside down, 6 needs a quarter turn clockwise and 8 one
            // counter-clockwise. turned counts counter-clockwise, hence 270 for 6.
            const int degrees = orientation == 3 ? 180 : orientation == 6 ? 270 : orientation == 8 ? 90 : 0;
            umbrix::PlatformBitmap upright = turned(*bitmap, degrees);
            std::vector<std::uint8_t> tiff;
            if (tiffData(upright, tiff)) {
                imageSize = "{" + std::to_string(upright.width) + ", " + std::to_string(upright.height) + "}";
                plist.setData(kThumbnailKey, std::move(tiff));
            }
        }
    }
    plist.setString(kImageSizeKey, imageSize);

    if (auto location = originalImageLocation()) {
        std::vector<std::uint8_t> original;
        std::string why;
        // A document without its image would open empty: refuse to save it.
        if (!readWholeFile(*location, original, &why)) return fail(error, "the original image cannot be saved: " + why);
        plist.setData(kOriginalImageKey, std::move(original));
        // Taken from the working copy's name, without its dot, so that opening the document gives
        // the new copy the same extension.
        std::string ext = location->extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        plist.setString(kExtensionKey, ext);
    }
    return true;
}

bool QBDocument::readFromData(const std::vector<std::uint8_t>& data, std::string_view type, std::string* error) {
    // Another type counts as success, with nothing read and nothing changed.
    if (type != kDocumentType) return true;
    return readFromDataChecked(data, error);
}

bool QBDocument::readFromDataChecked(const std::vector<std::uint8_t>& data, std::string* error) {
    auto plist = umbrix::archive::FlatPlist::fromBinary(data);
    if (!plist) return fail(error, "the document is damaged: " + plist.error().message);
    return readFromPlist(*plist, error);
}

bool QBDocument::readFromPlist(umbrix::archive::FlatPlist& file, std::string* error) {
    auto damaged = [&](const std::string& why) { return fail(error, "the document is damaged: " + why); };
    umbrix::archive::FlatPlist* plist = &file;
    // The layers are required; the other entries may be missing, but one of the wrong type is
    // refused. All checks, and the unarchiving, come before any member changes, so a damaged file
    // leaves the document as it was.
    const auto* archive = plist->data(kControllerKey);
    if (!archive) return damaged("it holds no layers");
    if (plist->contains(kImageSizeKey) && !plist->string(kImageSizeKey)) return damaged("\"imageSize\" is not text");
    if (plist->contains(kThumbnailKey) && !plist->data(kThumbnailKey)) return damaged("\"thumbnail\" is not data");
    const auto* original = plist->data(kOriginalImageKey);
    if (plist->contains(kOriginalImageKey) && !original) return damaged("the original image is not data");
    std::string extension;
    if (plist->contains(kExtensionKey)) {
        const std::string* ext = plist->string(kExtensionKey);
        if (!ext) return damaged("the image's extension is not text");
        if (!acceptableExtension(*ext)) return damaged("the image's extension \"" + *ext + "\" is not a file extension");
        extension = *ext;
    }
    std::string why;
    auto controller = QBLayerController::controllerWithData(*archive, &why);
    if (!controller) return damaged(why);
    plist->setData(kControllerKey, {});  // unarchived: no need to hold it while the working copy is written

    if (!generateTempURLWithExtention(extension, error)) return false;
    if (original) {
        {
            std::lock_guard lock(_lock);
            _originalImageData = *original;
        }
        // A failed write ends the opening, because load and saving both read the original from the
        // working copy.
        if (!writeWorkingCopy(&why)) {
            QBUserInteraction::current().presentError(why);
            removeWorkingCopy();
            return fail(error, why);
        }
    }
    {
        // The layers go in last, so a failed working copy leaves the old controller in place.
        std::lock_guard lock(_lock);
        _layerController = controller;
    }
    subscribe();
    return true;
}

std::vector<std::uint8_t> QBDocument::documentData() {
    auto data = layerController()->archivedData();
    return data ? std::move(*data) : std::vector<std::uint8_t>();
}

// Replaces the layers alone; paths and working copy stay. Unarchiving comes first, so unreadable
// data leaves the present controller and its observers untouched.
void QBDocument::setDocumentData(const std::vector<std::uint8_t>& data) {
    std::string why;
    auto controller = QBLayerController::controllerWithData(data, &why);
    if (!controller) {
        std::fprintf(stderr, "umbrix: the host's document data cannot be read, the layers stay as they are: %s\n",
                     why.c_str());
        return;
    }
    {
        std::lock_guard lock(_lock);
        _layerController = controller;
    }
    subscribe();
}

bool QBDocument::writeToPath(const fs::path& path, std::string* error) {
    umbrix::archive::FlatPlist plist;
    std::string why;
    if (!documentPlist(plist, &why)) return fail(error, "cannot save \"" + path.string() + "\": " + why);
    // Asking for the size first finds a list that cannot be encoded before any writing starts.
    if (auto size = plist.binarySize(); !size)
        return fail(error, "cannot save \"" + path.string() + "\": the document cannot be written: " + size.error().message);
    // Streamed to the file: the stack and the image are not copied once more.
    const bool written = umbrix::writeFileAtomically(
        path,
        [&](umbrix::AtomicFile& out) {
            return bool(plist.writeBinary([&](const std::uint8_t* p, std::size_t n) { return out.write(p, n); }));
        },
        &why);
    if (!written) return fail(error, "cannot save \"" + path.string() + "\": " + why);
    std::lock_guard lock(_lock);
    // Set only after a complete write, so a failed save keeps the old path.
    _documentPath = path;
    return true;
}

bool QBDocument::readFromPath(const fs::path& path, std::string* error) {
    std::string why;
    std::optional<umbrix::archive::FlatPlist> plist;
    {
        std::vector<std::uint8_t> bytes;
        if (!readWholeFile(path, bytes, &why)) return fail(error, why);
        auto parsed = umbrix::archive::FlatPlist::fromBinary(bytes);
        if (!parsed)
            return fail(error, "cannot open \"" + path.string() + "\": the document is damaged: " + parsed.error().message);
        plist = std::move(*parsed);
    }  // the file's bytes go before the stack is unarchived
    if (!readFromPlist(*plist, &why)) return fail(error, "cannot open \"" + path.string() + "\": " + why);
    std::lock_guard lock(_lock);
    _documentPath = path;
    // setURL sets this path to an imported image; a document opened from its own file has none, so
    // an earlier one must not linger.
    _filePath.reset();
    return true;
}
