/*
 * Draws the sharing artwork at run time and hands it to QBImageStore as named painters.
 * registerImages walks itemNames, asks initials for each text, and binds that text into a lambda
 * that calls drawShareDisc; the three plates share drawSharePlate and differ only in two grey
 * levels. Other sharing code asks the store for these images by name, such as "share_mail" or
 * "share_export", so registration has to come before the first lookup.
 */
#include "app/share/QBShareImages.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"

namespace {

constexpr qreal kSharePlate = 64.0;
constexpr qreal kShareDisc = 38.0;

void drawSharePlate(QPainter& p, const QSizeF& size, qreal fill, qreal edge) {
    p.setRenderHint(QPainter::Antialiasing);
    // The 1-wide pen is centred on the outline, so the inset keeps the stroke inside the image: a
    // 64 plate is outlined from 1 to 63 and its stroke covers 0.5 to 63.5.
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor::fromRgbF(edge, edge, edge), 1.0));
    p.setBrush(QColor::fromRgbF(fill, fill, fill));
    p.drawRoundedRect(r, 8, 8);
}

void drawShareDisc(QPainter& p, const QSizeF& size, const QString& text) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = std::min(size.width(), size.height());
    // Centred on the longer axis when the size is not square. At 38 by 38 the circle runs from 0.5
    // to 37.5 and its stroke just reaches the edges.
    const QRectF disc((size.width() - d) / 2 + 0.5, (size.height() - d) / 2 + 0.5, d - 1, d - 1);
    p.setPen(QPen(QColor::fromRgbF(0.62, 0.62, 0.62), 1.0));
    p.setBrush(QColor::fromRgbF(0.36, 0.36, 0.36));
    p.drawEllipse(disc);
    // A single character gets a larger share of the disc: on a 38 disc "@" asks for 17.48, "Fl"
    // for 13.68.
    QFont font = QBFonts::roboto(d * (text.size() > 1 ? 0.36 : 0.46));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor::fromRgbF(0.93, 0.93, 0.93));
    p.drawText(disc, Qt::AlignCenter, text);
}

}  // namespace

const QStringList& QBShareImages::itemNames() {
    static const QStringList names{"flickr",     "facebook", "twitter",      "mail",     "messages",  "smugmug",
                                   "vivora",     "mendix",   "prismatelier", "brisa",    "iphoto",    "aperture",
                                   "photoshop",  "elements", "lightroom",    "airdrop",  "export"};
    return names;
}

QString QBShareImages::initials(const QString& item) {
    static const QHash<QString, QString> table{
        {"flickr", "Fl"},   {"facebook", "Fb"}, {"twitter", "Tw"},     {"mail", "@"},       {"messages", "Ms"},
        {"smugmug", "Sm"},  {"vivora", "Vi"},   {"mendix", "Mx"},      {"prismatelier", "PA"}, {"brisa", "Br"},
        {"iphoto", "iP"},   {"aperture", "Ap"}, {"photoshop", "Ps"},   {"elements", "El"},  {"lightroom", "Lr"},
        {"airdrop", "Ad"}, {"export", "Ex"}};
    // An item without an entry falls back to its first two characters, and a shorter name comes
    // back whole.
    if (auto it = table.find(item); it != table.end()) return *it;
    return item.left(2);
}

void QBShareImages::registerImages() {
    static bool done = false;
    if (done) return;
    done = true;
    const QSizeF plate(kSharePlate, kSharePlate);
    QBImageStore::registerPainter(QStringLiteral("share_btn"), plate,
                                  [](QPainter& p, const QSizeF& s) { drawSharePlate(p, s, 0.165, 0.24); });
    QBImageStore::registerPainter(QStringLiteral("share_btn_on"), plate,
                                  [](QPainter& p, const QSizeF& s) { drawSharePlate(p, s, 0.10, 0.20); });
    QBImageStore::registerPainter(QStringLiteral("share_btn_over"), plate,
                                  [](QPainter& p, const QSizeF& s) { drawSharePlate(p, s, 0.23, 0.34); });
    for (const QString& name : itemNames()) {
        // Captured by value below, so the painter keeps its own text after this pass of the loop
        // ends.
        const QString text = initials(name);
        QBImageStore::registerPainter(QStringLiteral("share_") + name, QSizeF(kShareDisc, kShareDisc),
                                      [text](QPainter& p, const QSizeF& s) { drawShareDisc(p, s, text); });
    }
    QBImageStore::registerPainter(QStringLiteral("share_smugmug_icon"), QSizeF(16, 16),
                                  [](QPainter& p, const QSizeF& s) { drawShareDisc(p, s, QStringLiteral("S")); });
}
