#pragma once
// How much room a text needs.
//
// The text is laid out in a box of the given width and height (lines break at
// word boundaries, without hyphenation, and lines that do not fit the height
// are left out); the answer is the size of the lines laid out: the widest line
// and the sum of the line heights. An empty text measures as the zero size. A
// final line break adds no empty line at the end ("a\n" measures as "a").
#include <QFont>
#include <QSizeF>
#include <QString>
#include <limits>

class QBGeometrics {
public:
    static constexpr float kUnlimited = std::numeric_limits<float>::max();

    // No font: the zero size, and the error is logged.
    static QSizeF sizeForWidth(const QString& text, float width, float height, const QFont* font);
    static QSizeF sizeForWidth(const QString& text, float width, float height, const QFont& font) {
        return sizeForWidth(text, width, height, &font);
    }
    // The height for a width (unlimited height), the width for a height
    // (unlimited width).
    static float heightForWidth(const QString& text, float width, const QFont& font);
    static float widthForHeight(const QString& text, float height, const QFont& font);
};
