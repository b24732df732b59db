/*
 * Measures text by laying it out with QTextLayout, one layout per paragraph, adding up line
 * heights and keeping the widest line. The two one-sided helpers call the same routine with the
 * other side unlimited and narrow the answer to float. Nothing is kept between calls.
 */
#include "ui/common/QBGeometrics.h"

#include <QStringList>
#include <QTextLayout>
#include <QtGlobal>
#include <cmath>

QSizeF QBGeometrics::sizeForWidth(const QString& text, float width, float height, const QFont* font) {
    if (!font) {
        qWarning("[QBGeometrics sizeForWidth:height:font:]: Error: cannot compute size with nil font");
        return {0, 0};
    }
    if (text.isEmpty()) return {0, 0};
    QString laid = text;
    // The empty line after a final line break takes no room.
    if (laid.endsWith(QLatin1Char('\n'))) laid.chop(1);
    // QTextLayout does not break at '\n' itself, hence one layout per paragraph. "a\n\nb" gives
    // three, and the empty middle one still takes a line.
    const QStringList paragraphs = laid.split(QLatin1Char('\n'));

    const qreal lineWidth = width >= kUnlimited ? qreal(1e9) : qreal(width);
    const qreal maxHeight = height >= kUnlimited ? std::numeric_limits<qreal>::max() : qreal(height);
    qreal usedWidth = 0, usedHeight = 0;
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, *font);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        bool full = false;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(lineWidth);
            if (usedHeight + line.height() > maxHeight + 1e-6) {
                full = true;
                break;
            }
            usedHeight += line.height();
            usedWidth = std::max(usedWidth, line.naturalTextWidth());
        }
        layout.endLayout();
        if (full) break;
    }
    // The width is rounded up to a thousandth, so 41.2301 becomes 41.231.
    return {std::ceil(usedWidth * 1000.0) / 1000.0, usedHeight};
}

float QBGeometrics::heightForWidth(const QString& text, float width, const QFont& font) {
    return float(sizeForWidth(text, width, kUnlimited, &font).height());
}

float QBGeometrics::widthForHeight(const QString& text, float height, const QFont& font) {
    return float(sizeForWidth(text, kUnlimited, height, &font).width());
}
