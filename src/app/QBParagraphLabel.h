#pragma once
// A label for a paragraph with a paragraph style: a font and colour, word
// wrapping, left alignment, each line at most `maximumLineHeight` high and
// `lineSpacing` between lines (so a line advances min(font height, maximum)
// plus the spacing).
#include <QColor>
#include <QFont>
#include <QWidget>

struct QBParagraphStyle {
    QFont font;
    QColor color = Qt::white;
    qreal maximumLineHeight = 0;  // 0: the font's own
    qreal lineSpacing = 0;
};

class QBParagraphLabel : public QWidget {
    Q_OBJECT
public:
    explicit QBParagraphLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    const QBParagraphStyle& paragraphStyle() const { return style_; }
    void setParagraphStyle(const QBParagraphStyle& style);
    // The distance from one line's top to the next one's.
    qreal lineAdvance() const;
    // The lines the text takes at the current width.
    int lineCount() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
    QBParagraphStyle style_;
};
