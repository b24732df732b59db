#include "ui/panels/pickers/QBTextureThumbnails.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "effects/textures/QBTexture.h"
#include "effects/textures/QBTextureThumbnail.h"
#include "platform/dispatch/GlobalQueue.h"

namespace {

// Any thread: the thumbnail as an image carrying the ratio (null when the
// texture is empty or cannot be drawn).
QImage thumbnailImage(QBTexture& texture, double sidePoints, qreal ratio, bool bordered) {
    if (texture.isEmpty()) return {};
    const int side = std::max(1, int(std::lround(sidePoints * ratio)));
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

}  // namespace

QPixmap QBTextureThumbnails::make(QBTexture& texture, double sidePoints, qreal ratio, bool bordered) {
    const QImage image = thumbnailImage(texture, sidePoints, ratio, bordered);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

void QBTextureThumbnails::request(const std::shared_ptr<QBTexture>& texture, double sidePoints, qreal ratio,
                                  bool bordered, QObject* context, Completion completion) {
    if (!texture || !context || !QCoreApplication::instance()) return;
    QPointer<QObject> receiver(context);
    umbrix::GlobalQueue::async(umbrix::GlobalQueue::Priority::High, [texture, sidePoints, ratio, bordered, receiver,
                                                                     completion = std::move(completion)] {
        const bool empty = texture->isEmpty();
        const QImage image = empty ? QImage() : thumbnailImage(*texture, sidePoints, ratio, bordered);
        // The receiver is looked at on the interface thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, empty, image, completion] {
                if (receiver && completion) completion(empty, image.isNull() ? QPixmap() : QPixmap::fromImage(image));
            },
            Qt::QueuedConnection);
    });
}
