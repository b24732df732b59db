/*
 * Finds interface images by name and keeps the resulting pixmaps. A lookup tries the cache, then
 * the images folder, then the registered painter, and reports a name that none of them knows.
 * Painters, cache and reported names share one static store, which no lock guards. Lookups enter
 * through store(), which first registers the built-in painters, while registerPainter() goes to
 * rawStore() so that this registration does not re-enter itself.
 */
#include "ui/common/QBImageStore.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <cmath>
#include <map>
#include <mutex>

#include "ui/common/QBImagePainters.h"
#include "ui/common/QBResources.h"

namespace {

struct Entry {
    QSizeF size;
    QBImageStore::Painter painter;
};

struct Store {
    std::map<QString, Entry> painters;
    QHash<QString, QPixmap> cache;  // key: name + '@' + ratio
    // Names already reported as missing. clearCache() leaves this set alone, so a name is not
    // reported again after it.
    QSet<QString> warned;
};

Store& rawStore() {
    static Store s;
    return s;
}

// The store with the built-in painters registered (once; the registration
// itself goes to the raw store).
Store& store() {
    // The initializer runs once, on first use. The four functions must not reach store() in turn,
    // for instance through named(): re-entering a static's initialization is undefined behaviour.
    static const bool registered = [] {
        registerControlImages();
        registerPanelImages();
        registerBackgroundImages();
        registerButtonImages();
        return true;
    }();
    (void)registered;
    return rawStore();
}

QString cacheKey(const QString& name, qreal ratio) { return name + QLatin1Char('@') + QString::number(ratio); }

// "<name>.png" in the images folder; a name that already ends in ".png" is the
// file name itself.
QPixmap loadGenerated(const QString& name, qreal ratio) {
    const QDir dir(QBResources::imagesDirectory());
    if (!dir.exists()) return {};
    QString base = name;
    if (base.endsWith(QLatin1String(".png"))) base.chop(4);
    // Any ratio above 1, even 1.25, tries the double-size file first. The pixmap is then marked
    // with ratio 2, not the requested one, so a file 40 pixels wide measures 20 points. If it
    // cannot be read, the plain file is tried.
    if (ratio > 1.0) {
        const QString file2x = dir.filePath(base + QStringLiteral("@2x.png"));
        if (QFile::exists(file2x)) {
            QPixmap pm(file2x);
            if (!pm.isNull()) {
                pm.setDevicePixelRatio(2.0);
                return pm;
            }
        }
    }
    const QString file = dir.filePath(base + QStringLiteral(".png"));
    if (QFile::exists(file)) {
        QPixmap pm(file);
        if (!pm.isNull()) pm.setDevicePixelRatio(1.0);
        // May be null when the file exists but cannot be read; named() then turns to the painter.
        return pm;
    }
    return {};
}

}  // namespace

void QBImageStore::registerPainter(const QString& name, const QSizeF& size, Painter painter) {
    Store& s = rawStore();
    s.painters[name] = Entry{size, std::move(painter)};
    // Drop cached answers of that name.
    for (auto it = s.cache.begin(); it != s.cache.end();) {
        // erase() already returns the next entry, so only the other branch advances. The '@' in
        // the prefix keeps a change to "button" from dropping "button_left@2".
        if (it.key().startsWith(name + QLatin1Char('@'))) it = s.cache.erase(it);
        else ++it;
    }
}

QStringList QBImageStore::painterNames() {
    QStringList names;
    for (const auto& [name, entry] : store().painters) names.push_back(name);
    return names;
}

void QBImageStore::clearCache() { store().cache.clear(); }

// A registered size is answered without drawing anything. Other names go through named(), so
// asking for an unknown one may log the warning.
QSizeF QBImageStore::sizeOfImageNamed(const QString& name) {
    Store& s = store();
    if (auto it = s.painters.find(name); it != s.painters.end()) return it->second.size;
    const QPixmap pm = named(name, 1.0);
    if (pm.isNull()) return {};
    return QSizeF(pm.size()) / pm.devicePixelRatio();
}

// Avoids named() so that a mere question logs no warning and caches nothing; without a painter,
// the file is read on each call.
bool QBImageStore::hasImageNamed(const QString& name) {
    return store().painters.count(name) > 0 || !loadGenerated(name, 1.0).isNull();
}

QImage QBImageStore::render(const QString& name, qreal ratio) {
    Store& s = store();
    auto it = s.painters.find(name);
    // Written as a negated comparison so that NaN is refused along with zero and negative ratios.
    if (it == s.painters.end() || !(ratio > 0)) return {};
    const QSizeF size = it->second.size;
    // Part pixels round up, so 10.5 points at ratio 1 need 11. The 1e-9 absorbs floating-point
    // excess: 50 * 1.1 comes out just above 55 and would otherwise give 56.
    const QSize pixels(int(std::ceil(size.width() * ratio - 1e-9)), int(std::ceil(size.height() * ratio - 1e-9)));
    if (pixels.isEmpty()) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized memory, so it must be cleared before painting over it.
    image.fill(Qt::transparent);
    // Must be set before the QPainter opens: the painter takes its scale from it, which lets the
    // callbacks draw in points at any ratio.
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    it->second.painter(p, size);
    p.end();
    return image;
}

QPixmap QBImageStore::named(const QString& name, qreal ratio) {
    if (name.isEmpty()) return {};
    // Corrected before the key is built, so that invalid ratios share the entry for 1.
    if (!(ratio > 0)) ratio = 1.0;
    Store& s = store();
    const QString key = cacheKey(name, ratio);
    if (auto it = s.cache.constFind(key); it != s.cache.constEnd()) return *it;
    QPixmap pm = loadGenerated(name, ratio);
    if (pm.isNull()) {
        const QImage image = render(name, ratio);
        if (!image.isNull()) pm = QPixmap::fromImage(image);
    }
    if (pm.isNull()) {
        // Only the warning is limited to once per name. The miss is not cached, so a later call
        // searches again and finds an image added meanwhile.
        if (!s.warned.contains(name)) {
            s.warned.insert(name);
            qWarning("QBImageStore: no interface image named \"%s\"", qUtf8Printable(name));
        }
        return {};
    }
    s.cache.insert(key, pm);
    return pm;
}

void QBImageStore::drawThreePartImage(QPainter& p, const QRectF& frame, const QPixmap& start, const QPixmap& center,
                                      const QPixmap& end, bool vertical, qreal alpha) {
    if (frame.isEmpty()) return;
    auto pointSize = [](const QPixmap& pm) { return pm.isNull() ? QSizeF() : QSizeF(pm.size()) / pm.devicePixelRatio(); };
    const QSizeF s = pointSize(start), e = pointSize(end);
    p.save();
    // Multiplies the opacity already in force: 0.5 under 0.5 gives 0.25. The save and restore
    // around the drawing keep this from the caller.
    p.setOpacity(p.opacity() * alpha);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!vertical) {
        // The start cap takes its room first and the end cap gets what is left. In a frame 10
        // wide, two caps of 8 become 8 and 2, and no centre is drawn.
        const qreal sw = std::min(s.width(), frame.width());
        const qreal ew = std::min(e.width(), frame.width() - sw);
        if (!start.isNull()) p.drawPixmap(QRectF(frame.left(), frame.top(), sw, frame.height()), start, start.rect());
        if (!end.isNull())
            p.drawPixmap(QRectF(frame.right() - ew, frame.top(), ew, frame.height()), end, end.rect());
        const QRectF mid(frame.left() + sw, frame.top(), frame.width() - sw - ew, frame.height());
        if (!center.isNull() && mid.width() > 0) p.drawPixmap(mid, center, center.rect());
    } else {
        // The same division along the height, with the top part served first.
        const qreal sh = std::min(s.height(), frame.height());
        const qreal eh = std::min(e.height(), frame.height() - sh);
        if (!start.isNull()) p.drawPixmap(QRectF(frame.left(), frame.top(), frame.width(), sh), start, start.rect());
        if (!end.isNull())
            p.drawPixmap(QRectF(frame.left(), frame.bottom() - eh, frame.width(), eh), end, end.rect());
        const QRectF mid(frame.left(), frame.top() + sh, frame.width(), frame.height() - sh - eh);
        if (!center.isNull() && mid.height() > 0) p.drawPixmap(mid, center, center.rect());
    }
    p.restore();
}

// Base "button" with suffix "_on" asks for "button_left_on", "button_center_on" and
// "button_right_on". Each part is looked up and cached separately.
void QBImageStore::drawThreePartImageNamed(QPainter& p, const QRectF& frame, const QString& baseName, qreal ratio,
                                           bool vertical, qreal alpha, const QString& suffix) {
    const QString first = vertical ? QStringLiteral("_top") : QStringLiteral("_left");
    const QString last = vertical ? QStringLiteral("_bottom") : QStringLiteral("_right");
    drawThreePartImage(p, frame, named(baseName + first + suffix, ratio),
                       named(baseName + QStringLiteral("_center") + suffix, ratio),
                       named(baseName + last + suffix, ratio), vertical, alpha);
}
