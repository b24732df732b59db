// Painters of the background tiles and bars. The tiles are flat greys with a
// faint, seeded grain, so the tiling is seamless and reproducible.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <cstdint>

#include "ui/common/QBColors.h"
#include "ui/common/QBImagePainters.h"
#include "ui/common/QBImageStore.h"

namespace backgroundimages {

// A small deterministic generator (same tile at every run).
std::uint32_t nextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void paintTile(QPainter& p, const QSizeF& s, int grey, std::uint32_t seed) {
    // Grain per point, drawn as a point-sized image so both ratios match.
    const int w = int(s.width()), h = int(s.height());
    QImage grain(w, h, QImage::Format_RGB32);
    std::uint32_t state = seed;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(grain.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int v = std::clamp(grey + int(nextRandom(state) % 7) - 3, 0, 255);
            row[x] = qRgb(v, v, v);
        }
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(QPointF(0, 0), s), grain);
}

}  // namespace backgroundimages

void registerBackgroundImages() {
    using namespace backgroundimages;
    const std::pair<const char*, int> tiles[] = {
        {"back_dark_grey", 0x26}, {"back_grey", 0x3c}, {"back_medium_grey", 0x5a}, {"back_light_grey", 0x9a}};
    std::uint32_t seed = 0x2545F491u;
    for (const auto& [name, grey] : tiles) {
        const int level = grey;
        const std::uint32_t tileSeed = seed;
        seed = seed * 747796405u + 2891336453u;
        QBImageStore::registerPainter(QString::fromLatin1(name), QSizeF(64, 64),
                                      [level, tileSeed](QPainter& p, const QSizeF& s) { paintTile(p, s, level, tileSeed); });
    }
    QBImageStore::registerPainter(QStringLiteral("top_bar_bottom"), QSizeF(1, 44), [](QPainter& p, const QSizeF& s) {
        QLinearGradient g(0, 0, 0, s.height());
        g.setColorAt(0, QBColors::white(62));
        g.setColorAt(1, QBColors::white(40));
        p.fillRect(QRectF(QPointF(0, 0), s), g);
        p.fillRect(QRectF(0, s.height() - 1, s.width(), 1), QBColors::white(18));
    });
}
