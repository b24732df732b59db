/*
 * Finds Roboto among the known families or registers it from the first usable file in a fixed
 * list, and builds fonts sized in pixels. These calls need the Qt application object to exist.
 */
#include "ui/common/QBFonts.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

namespace {
const QString kRobotoFamily = QStringLiteral("Roboto");
const char* const kRobotoFiles[] = {
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
    "/usr/share/fonts/truetype/roboto/unhinted/Roboto-Regular.ttf",
    "/usr/share/fonts/truetype/roboto/Roboto-Regular.ttf",
};
}  // namespace

bool QBFonts::robotoAvailable() { return QFontDatabase::families().contains(kRobotoFamily); }

bool QBFonts::loadApplicationFonts() {
    if (robotoAvailable()) return true;
    for (const char* path : kRobotoFiles) {
        const QString file = QString::fromUtf8(path);
        // addApplicationFont answers -1 on failure, so a file that exists but cannot be loaded
        // leads on to the next path.
        if (QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0) return true;
    }
    qWarning("QBFonts: the font Roboto is not installed; text falls back to the system font");
    return false;
}

QFont QBFonts::roboto(qreal pointSize) {
    QFont f(kRobotoFamily);
    f.setStyleName(QStringLiteral("Regular"));
    f.setWeight(QFont::Normal);
    // Qt requires a pixel size above zero, so 0.3, which rounds to 0, becomes 1.
    f.setPixelSize(qMax(1, qRound(pointSize)));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont QBFonts::systemFont(qreal pointSize) {
    // This is a copy, so the application's own font keeps its size.
    QFont f = QApplication::font();
    f.setPixelSize(qMax(1, qRound(pointSize)));
    return f;
}
