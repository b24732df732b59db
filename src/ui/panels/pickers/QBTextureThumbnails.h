#pragma once
// Texture thumbnails for the panels, made on the global queue and handed to
// the interface thread. The job also resolves the texture (a user file is
// read and checked there, never on the interface thread), so the answer says
// whether the texture turned out empty; an empty texture has no thumbnail.
//
// Thumbnails are kept in memory by texture file (its path, size and change
// time), pixel side and border: every layer's copy of a texture, and every
// showing of the row or the picker, gets the same thumbnail without reading
// or decoding the texture file again.
#include <QObject>
#include <QPixmap>
#include <functional>
#include <memory>

class QBTexture;

class QBTextureThumbnails {
public:
    // (empty, thumbnail): called on the interface thread, only while
    // `context` lives.
    using Completion = std::function<void(bool empty, const QPixmap& thumbnail)>;

    // A square thumbnail of `sidePoints` points at `ratio` (unbordered or
    // with the selection border).
    static void request(const std::shared_ptr<QBTexture>& texture, double sidePoints, qreal ratio, bool bordered,
                        QObject* context, Completion completion);

    // Made synchronously (tools, tests).
    static QPixmap make(QBTexture& texture, double sidePoints, qreal ratio, bool bordered);

    // How many thumbnails were drawn from texture pixels rather than answered
    // from memory (tests watch it); and forgetting those kept.
    static int madeFromPixels();
    static void forgetKept();
};
