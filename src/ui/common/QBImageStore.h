#pragma once
// The interface images, looked up by name when drawn.
//
// `named(name, ratio)` answers, in this order: the generated file
// "<name>@2x.png" (ratio above 1) or "<name>.png" in the resources' images
// folder; else the image drawn by our painter of that name; else a null pixmap
// (an unknown name draws nothing and is reported once). Answers are cached per
// name and ratio; the pixmap carries the ratio, so it draws at its size in
// points.
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

class QPainter;

class QBImageStore {
public:
    // Draws an image of `size` points into a painter already scaled to points.
    using Painter = std::function<void(QPainter& p, const QSizeF& size)>;

    static QPixmap named(const QString& name, qreal devicePixelRatio = 1.0);
    // The image's size in points; an invalid size for an unknown name.
    static QSizeF sizeOfImageNamed(const QString& name);
    static bool hasImageNamed(const QString& name);

    // Adds (or replaces) a painter. The built-in painters register themselves
    // the first time the store is used.
    static void registerPainter(const QString& name, const QSizeF& size, Painter painter);
    // The names that have painters, sorted.
    static QStringList painterNames();
    static void clearCache();

    // Draws a painter's image directly, without the cache (the gallery and
    // tests use this to compare).
    static QImage render(const QString& name, qreal devicePixelRatio);

    // Three-part drawing: the start and end caps keep their widths (heights for
    // a vertical frame) and are scaled to the frame's other side; the centre is
    // stretched over what lies between. Null parts draw nothing.
    static void drawThreePartImage(QPainter& p, const QRectF& frame, const QPixmap& start, const QPixmap& center,
                                   const QPixmap& end, bool vertical = false, qreal alpha = 1.0);
    // The same from a base name: "<base>_left<suffix>", "<base>_center<suffix>",
    // "<base>_right<suffix>" (or "_top", "_center", "_bottom" when vertical).
    static void drawThreePartImageNamed(QPainter& p, const QRectF& frame, const QString& baseName, qreal ratio,
                                        bool vertical = false, qreal alpha = 1.0,
                                        const QString& suffix = QString());
};
