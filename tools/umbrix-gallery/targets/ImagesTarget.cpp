// Gallery target "images": every interface image with its name, at its size
// and enlarged four times, plus the three-part images stretched.
#include <QPainter>
#include <QWidget>
#include <cmath>

#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBImageStore.h"

namespace {

// Paints a contact sheet of the image store. The constructor takes the list of names once and
// fixes the widget's size from it; each paint walks that list, places a cell by index and draws
// the name, the size, a small copy and an enlarged one. A strip below the grid shows three-part
// images at two widths. Pixmaps are asked for anew in each paint at the current device pixel
// ratio, so the names are the only state kept.
class ImageSheet : public QWidget {
public:
    static constexpr int kColumns = 8, kCellW = 168, kCellH = 100;

    ImageSheet() {
        names_ = QBImageStore::painterNames();
        // Rounds up so that a part-filled last row gets its space: 17 names give 24 / 8 = 3 rows.
        const int rows = int((names_.size() + kColumns - 1) / kColumns);
        // The 16 is a margin of 8 on both sides, and the 90 is the strip that paintEvent finds
        // again by counting back from the bottom.
        setFixedSize(kColumns * kCellW + 16, rows * kCellH + 16 + 90);
        setWindowTitle(QStringLiteral("images"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QBColors::white(52));
        const qreal dpr = devicePixelRatioF();
        p.setFont(QBFonts::roboto(10));
        for (qsizetype i = 0; i < names_.size(); ++i) {
            const QString& name = names_[i];
            // Index 10 falls in column 2 of row 1, at x = 344 and y = 108. The 6 taken off each
            // side length leaves the gap between cells.
            const QRect cell(8 + int(i % kColumns) * kCellW, 8 + int(i / kColumns) * kCellH, kCellW - 6, kCellH - 6);
            p.fillRect(cell, QBColors::white(38));
            p.setPen(QBColors::white(200));
            p.drawText(cell.adjusted(4, 2, -4, 0), Qt::AlignLeft | Qt::AlignTop, name);
            const QPixmap pm = QBImageStore::named(name, dpr);
            const QSizeF s = QBImageStore::sizeOfImageNamed(name);
            p.setPen(QBColors::white(130));
            p.drawText(cell.adjusted(4, 2, -4, 0), Qt::AlignRight | Qt::AlignTop,
                       QStringLiteral("%1×%2").arg(s.width()).arg(s.height()));
            // The name and size are already drawn, so an image without a pixmap still shows up as
            // a labelled cell.
            if (pm.isNull()) continue;
            // Natural size at the left; thin images are stretched to be seen.
            QSizeF shown = s;
            if (shown.width() < 3) shown.setWidth(24);
            if (shown.height() < 3) shown.setHeight(24);
            // Only ever shrinks: 100×50 gets 0.72 and becomes 72×36, while small images keep the
            // factor 1.
            const qreal fit = std::min({1.0, 72.0 / shown.width(), 72.0 / shown.height()});
            shown *= fit;
            p.drawPixmap(QRectF(QPointF(cell.left() + 6, cell.top() + 20), shown), pm, pm.rect());
            // Enlarged four times (or fitted) at the right, on a checker.
            const qreal zoom = std::min({4.0, 72.0 / s.width(), 72.0 / s.height()});
            QSizeF big = s * zoom;
            // Widened after the zoom, so a 1×20 image, zoomed 3.6 times to 3.6×72, is drawn 40
            // wide.
            if (big.width() < 6) big.setWidth(40);
            if (big.height() < 6) big.setHeight(40);
            const QRectF bigRect(QPointF(cell.right() - 4 - big.width(), cell.top() + 18), big);
            // Counts are rounded up and each square is cut to the frame: a height of 36 needs 5
            // rows, the last one 4 high.
            for (int y = 0; y < int(std::ceil(big.height() / 8)); ++y)
                for (int x = 0; x < int(std::ceil(big.width() / 8)); ++x)
                    p.fillRect(QRectF(bigRect.left() + x * 8, bigRect.top() + y * 8, 8, 8).intersected(bigRect),
                               (x + y) % 2 ? QBColors::white(70) : QBColors::white(90));
            p.drawPixmap(bigRect, pm, pm.rect());
        }
        // Three-part images stretched over a wide frame.
        const int y0 = height() - 90;
        p.setPen(QBColors::white(200));
        const std::pair<const char*, const char*> bases[] = {
            {"slider", ""}, {"amount_slider", ""}, {"button", ""}, {"button", "_on"}};
        int x = 12;
        for (const auto& [base, suffix] : bases) {
            const QString b = QString::fromLatin1(base), sfx = QString::fromLatin1(suffix);
            // The left cap's height serves for the whole frame, so the parts are stretched in
            // width only.
            const QSizeF capSize = QBImageStore::sizeOfImageNamed(b + QStringLiteral("_left") + sfx);
            p.drawText(QPointF(x, y0 + 14), b + QStringLiteral("_*") + sfx + QStringLiteral(" (three parts)"));
            QBImageStore::drawThreePartImageNamed(p, QRectF(x, y0 + 24, 260, capSize.height()), b, dpr, false, 1.0, sfx);
            QBImageStore::drawThreePartImageNamed(p, QRectF(x, y0 + 56, 120, capSize.height()), b, dpr, false, 1.0, sfx);
            x += 300;
        }
    }

private:
    QStringList names_;
};

const QBGalleryRegistrar registrar({QStringLiteral("images"), QStringLiteral("every interface image with its name"),
                                    [](const QBGalleryContext&) -> QWidget* { return new ImageSheet(); }, {}});

}  // namespace
