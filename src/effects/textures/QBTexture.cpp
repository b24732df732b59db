#include "effects/textures/QBTexture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "effects/model/QBStringHash.h"
#include "effects/textures/QBTexturesManager.h"
#include "imaging/QBImage.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

using umbrix::archive::Decoder;
using umbrix::archive::Encoder;

namespace {

umbrix::archive::ClassRegistrar registrar(QBTexture::kClassName, {QBTexture::kClassName, "NSObject"},
                                          [](Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
                                              auto texture = std::make_shared<QBTexture>();
                                              if (!QBTexture::decodeTexture(*texture, coder)) return nullptr;
                                              return texture;
                                          });

// Types the image reader decodes from a file's bytes.
constexpr const char* kImageExtensions[] = {"png", "jpg",  "jpeg", "jpe", "tif", "tiff", "bmp", "webp",
                                            "exr", "hdr",  "tga",  "jp2", "j2k", "psd",  "gif", "heic",
                                            "heif", "avif", "dpx",  "sgi", "rgb", "ppm",  "pgm", "pnm"};

struct Resolution {
    std::optional<std::string> textureID;
    std::optional<std::string> texturePath;
    std::shared_ptr<QBImage> image;
    bool keepBlendMode = true;
};

std::shared_ptr<QBImage> decode(const std::vector<uint8_t>& bytes) {
    auto image = QBImage::imageWithData(bytes);
    if (!image || !image->hasData() || image->imageWidth() < 2 || image->imageHeight() < 2) return nullptr;
    return image;
}

// Decoded catalogue textures still in use, by file, size and change time (a
// file replaced on disk gets a new entry). Textures never change their pixels
// once resolved, so one picture serves them all.
std::mutex gCatalogueImagesLock;
std::map<std::string, std::weak_ptr<QBImage>> gCatalogueImages;

// The key of a catalogue file; empty for a user file or a file that cannot be
// examined.
std::string catalogueKey(const std::string& file, bool fromCatalogue) {
    if (!fromCatalogue) return {};
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return file + '\n' + std::to_string(st.st_size) + '\n' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec);
}

std::shared_ptr<QBImage> sharedCatalogueImage(const std::string& key) {
    std::lock_guard<std::mutex> guard(gCatalogueImagesLock);
    auto it = gCatalogueImages.find(key);
    if (it == gCatalogueImages.end()) return nullptr;
    std::shared_ptr<QBImage> image = it->second.lock();
    if (!image) gCatalogueImages.erase(it);
    return image;
}

// Keeps `image` for `key` unless another thread decoded it first; answers
// the picture to use.
std::shared_ptr<QBImage> keepCatalogueImage(const std::string& key, std::shared_ptr<QBImage> image) {
    std::lock_guard<std::mutex> guard(gCatalogueImagesLock);
    for (auto it = gCatalogueImages.begin(); it != gCatalogueImages.end();)
        it = it->second.expired() ? gCatalogueImages.erase(it) : std::next(it);
    std::weak_ptr<QBImage>& slot = gCatalogueImages[key];
    if (std::shared_ptr<QBImage> first = slot.lock()) return first;
    slot = image;
    return image;
}

// Works without the texture's lock: it asks the catalogue, which may in turn
// read catalogue textures.
Resolution resolveReference(const std::optional<std::string>& id, const std::optional<std::string>& path) {
    Resolution r;
    std::optional<std::string> file;
    bool fromCatalogue = false;
    if (id) {
        if (auto catalogue = QBTexturesManager::defaultManager()->pathForTextureWithID(*id)) {
            r.textureID = id;
            file = catalogue;
            fromCatalogue = true;
        }
    }
    if (!file && path) {
        r.textureID = id;
        file = path;
    }
    if (file) {
        // Catalogue pixels are shared by every texture naming that file, so
        // layers with the same texture hold it once.
        const std::string key = catalogueKey(*file, fromCatalogue);
        if (!key.empty()) r.image = sharedCatalogueImage(key);
        if (!r.image) {
            if (auto bytes = QBTexture::readUserFile(*file)) r.image = decode(*bytes);
            if (r.image && !key.empty()) r.image = keepCatalogueImage(key, std::move(r.image));
        }
    }
    if (!r.image) return Resolution{std::nullopt, std::nullopt, nullptr, false};
    r.texturePath = file;
    return r;
}

}  // namespace

std::shared_ptr<QBTexture> QBTexture::textureWithID(std::optional<std::string> textureID,
                                                    std::optional<std::string> texturePath) {
    auto t = std::make_shared<QBTexture>();
    t->_textureID = std::move(textureID);
    t->_texturePath = std::move(texturePath);
    t->initialize();
    return t;
}

std::shared_ptr<QBTexture> QBTexture::textureWithPath(const std::string& path) {
    return textureWithID(std::filesystem::path(path).filename().string(), path);
}

std::shared_ptr<QBTexture> QBTexture::emptyTexture() { return textureWithID(std::nullopt, std::nullopt); }

void QBTexture::initialize() {
    _blendMode = 0;
    if (!_textureID) return;
    auto params = QBTexturesManager::defaultManager()->defaultParamsForTexture(_textureID);
    if (!params) return;
    const auto* mode = params->find(QBTexturesManager::kTextureDefaultParamKeyBlendMode);
    if (mode && mode->isNumber()) _blendMode = int32_t(mode->numberValue().int64Value());
}

std::optional<std::string> QBTexture::textureID() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _textureID;
}

std::optional<std::string> QBTexture::texturePath() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _texturePath;
}

int32_t QBTexture::blendMode() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _blendMode;
}

void QBTexture::setBlendMode(int32_t mode) {
    std::lock_guard<std::mutex> guard(_lock);
    _blendMode = mode;
}

std::shared_ptr<QBImage> QBTexture::image() {
    std::optional<std::string> id, path;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_resolved) return _image;
        id = _textureID;
        path = _texturePath;
    }
    Resolution r = resolveReference(id, path);
    std::lock_guard<std::mutex> guard(_lock);
    if (!_resolved) {  // the first resolution wins
        _resolved = true;
        _textureID = std::move(r.textureID);
        _texturePath = std::move(r.texturePath);
        _image = std::move(r.image);
        if (!r.keepBlendMode) _blendMode = 0;
    }
    return _image;
}

bool QBTexture::isEmpty() {
    image();
    std::lock_guard<std::mutex> guard(_lock);
    return !_textureID && !_texturePath;
}

bool QBTexture::isCatalogueTexture() const {
    const auto id = textureID();
    return id && QBTexturesManager::defaultManager()->hasTextureWithID(*id);
}

bool QBTexture::isEqual(const QBTexture& other) const {
    if (&other == this) {
        std::lock_guard<std::mutex> guard(_lock);
        return _textureID && _texturePath;
    }
    const auto id = textureID(), path = texturePath();
    const auto mode = blendMode();
    const auto oid = other.textureID(), opath = other.texturePath();
    const auto omode = other.blendMode();
    return id && oid && path && opath && *id == *oid && *path == *opath && mode == omode;
}

bool QBTexture::isEqualToValue(const QBValueObject& other) const {
    auto o = dynamic_cast<const QBTexture*>(&other);
    if (!o) return false;
    // As the value of the overlay's cell, "no texture" is one value whichever
    // object holds it: a cell read from a document holds an empty texture of
    // its own and is not modified for it. (isEqual keeps them apart.)
    if (!textureID() && !texturePath() && !o->textureID() && !o->texturePath()) return true;
    return isEqual(*o);
}

uint64_t QBTexture::hash() const { return qbTextHash(textureID()); }

std::shared_ptr<QBTexture> QBTexture::copy() const {
    std::optional<std::string> id, path;
    int32_t mode = 0;
    bool resolved = false;
    std::shared_ptr<QBImage> image;
    {
        std::lock_guard<std::mutex> guard(_lock);
        id = _textureID;
        path = _texturePath;
        mode = _blendMode;
        resolved = _resolved;
        image = _image;
    }
    // Not under our lock: the catalogue is asked for the default blend mode.
    auto t = textureWithID(std::move(id), std::move(path));
    t->_blendMode = mode;
    // A resolved texture hands over its result: the pixels are never written.
    t->_resolved = resolved;
    t->_image = std::move(image);
    return t;
}

void QBTexture::encodeWithCoder(Encoder& coder) const {
    const auto id = textureID(), path = texturePath();
    const bool catalogue = id && QBTexturesManager::defaultManager()->hasTextureWithID(*id);
    if (id) coder.encodeString(*id, "textureId");
    if (path && !catalogue) coder.encodeString(*path, "texturePath");
    coder.encodeNumber(umbrix::archive::Number(uint32_t(blendMode())), "blendMode");
}

bool QBTexture::decodeTexture(QBTexture& texture, Decoder& coder) {
    texture._textureID = coder.decodeString("textureId");
    texture._texturePath = coder.decodeString("texturePath");
    if (auto n = coder.decodeNumber("blendMode")) texture._blendMode = int32_t(uint32_t(n->int64Value()));
    return !coder.failed();
}

std::vector<std::string> QBTexture::imageExtensions() {
    return std::vector<std::string>(std::begin(kImageExtensions), std::end(kImageExtensions));
}

bool QBTexture::hasImageExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (ext.size() < 2) return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find_if(std::begin(kImageExtensions), std::end(kImageExtensions),
                        [&](const char* e) { return ext == e; }) != std::end(kImageExtensions);
}

std::optional<std::vector<uint8_t>> QBTexture::readUserFile(const std::string& path) {
    if (path.empty() || !hasImageExtension(path)) return std::nullopt;
    // Non-blocking open: a FIFO without writer cannot hold us; the type is
    // then checked on the open descriptor itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<uint8_t>> result;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && uint64_t(st.st_size) <= kMaxUserFileBytes) {
        std::vector<uint8_t> bytes(size_t(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got == bytes.size()) result = std::move(bytes);
    }
    ::close(fd);
    return result;
}
