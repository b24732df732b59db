#include "ui/panels/pickers/QBTextureThumbnails.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "effects/textures/QBTexture.h"
#include "effects/textures/QBTextureThumbnail.h"
#include "effects/textures/QBTexturesManager.h"
#include "platform/dispatch/GlobalQueue.h"

namespace {

// Thumbnails in memory, by texture file and drawing; a file replaced on disk
// gets a new key. Bounded: past the limit they are all dropped and made anew
// (the picker shows every catalogue texture twice, well under it).
constexpr std::size_t kMaxKept = 512;
std::mutex gKeptLock;
std::map<std::string, QImage> gKept;
std::atomic<int> gMadeFromPixels{0};

int pixelSide(double sidePoints, qreal ratio) { return std::max(1, int(std::lround(sidePoints * ratio))); }

// The file a texture reads, found without reading it: a catalogue texture's
// own file wins over a stored path, as when the texture resolves.
std::optional<std::string> textureFile(QBTexture& texture) {
    if (const auto id = texture.textureID())
        if (auto catalogue = QBTexturesManager::defaultManager()->pathForTextureWithID(*id)) return catalogue;
    return texture.texturePath();
}

std::optional<std::string> keptKey(QBTexture& texture, double sidePoints, qreal ratio, bool bordered) {
    const auto file = textureFile(texture);
    struct stat st {};
    if (!file || ::stat(file->c_str(), &st) != 0) return std::nullopt;
    return *file + '\n' + std::to_string(st.st_size) + '\n' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec) + '\n' + std::to_string(pixelSide(sidePoints, ratio)) + '\n' +
           std::to_string(sidePoints) + (bordered ? "\nbordered" : "");
}

std::optional<QImage> keptImage(const std::string& key) {
    std::lock_guard<std::mutex> guard(gKeptLock);
    const auto it = gKept.find(key);
    if (it == gKept.end()) return std::nullopt;
    return it->second;
}

void keep(const std::string& key, const QImage& image) {
    std::lock_guard<std::mutex> guard(gKeptLock);
    if (gKept.size() >= kMaxKept) gKept.clear();
    gKept[key] = image;
}

// Any thread: the thumbnail of a texture that is not empty, drawn from its
// pixels, as an image carrying the ratio (null when it cannot be drawn).
QImage drawnImage(QBTexture& texture, double sidePoints, qreal ratio, bool bordered) {
    const int side = pixelSide(sidePoints, ratio);
    ++gMadeFromPixels;
    const auto thumbnail = QBTextureThumbnail::squareThumbnailWithSide(texture, side, bordered);
    if (!thumbnail || thumbnail->side <= 0 ||
        thumbnail->rgba.size() < std::size_t(thumbnail->side) * std::size_t(thumbnail->side) * 4)
        return {};
    QImage image = QImage(thumbnail->rgba.data(), thumbnail->side, thumbnail->side, thumbnail->side * 4,
                          QImage::Format_RGBA8888)
                       .copy();
    image.setDevicePixelRatio(double(thumbnail->side) / sidePoints);
    return image;
}

// Any thread: the kept thumbnail, or one drawn (and kept); `empty` tells
// whether the texture turned out empty. A kept thumbnail answers without
// resolving the texture at all.
QImage thumbnailImage(QBTexture& texture, double sidePoints, qreal ratio, bool bordered, bool* empty) {
    const auto key = keptKey(texture, sidePoints, ratio, bordered);
    if (key)
        if (auto kept = keptImage(*key)) {
            *empty = false;
            return *kept;
        }
    *empty = texture.isEmpty();
    if (*empty) return {};
    QImage image = drawnImage(texture, sidePoints, ratio, bordered);
    if (key && !image.isNull()) keep(*key, image);
    return image;
}

}  // namespace

int QBTextureThumbnails::madeFromPixels() { return gMadeFromPixels.load(); }

void QBTextureThumbnails::forgetKept() {
    std::lock_guard<std::mutex> guard(gKeptLock);
    gKept.clear();
}

QPixmap QBTextureThumbnails::make(QBTexture& texture, double sidePoints, qreal ratio, bool bordered) {
    bool empty = false;
    const QImage image = thumbnailImage(texture, sidePoints, ratio, bordered, &empty);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

void QBTextureThumbnails::request(const std::shared_ptr<QBTexture>& texture, double sidePoints, qreal ratio,
                                  bool bordered, QObject* context, Completion completion) {
    if (!texture || !context || !QCoreApplication::instance()) return;
    QPointer<QObject> receiver(context);
    umbrix::GlobalQueue::async(umbrix::GlobalQueue::Priority::High, [texture, sidePoints, ratio, bordered, receiver,
                                                                     completion = std::move(completion)] {
        bool empty = false;
        const QImage image = thumbnailImage(*texture, sidePoints, ratio, bordered, &empty);
        // The receiver is looked at on the interface thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, empty, image, completion] {
                if (receiver && completion) completion(empty, image.isNull() ? QPixmap() : QPixmap::fromImage(image));
            },
            Qt::QueuedConnection);
    });
}
