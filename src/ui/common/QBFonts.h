#pragma once
// The application's fonts. Text drawn in code uses Roboto Regular (family
// "Roboto"), loaded from the system's font files at start-up.
#include <QFont>
#include <QString>

class QBFonts {
public:
    // Makes Roboto known to Qt when fontconfig does not list it already.
    // Answers whether the family is available afterwards.
    static bool loadApplicationFonts();
    static bool robotoAvailable();

    // Roboto Regular at a size in points (the interface's points are pixels
    // at ratio 1, so this is a pixel size).
    static QFont roboto(qreal pointSize);
    // The system font at a pixel size ("system font size N").
    static QFont systemFont(qreal pointSize);
};
