#pragma once
// Centres one line of text vertically in a field while it is not being
// edited: the text's rectangle starts at y = floor((H - line height) / 2)
// from the top and is 2 points taller than the field. While editing or
// selecting, the rectangle is the bounds unchanged. The field editor opens
// on the centred line.
#include <QFont>
#include <QRectF>
#include <functional>

class QPainter;

class QBVertCenteredTextFieldCell {
public:
    explicit QBVertCenteredTextFieldCell(const QFont& font = QFont()) : font_(font) {}

    void setFont(const QFont& font) { font_ = font; }
    const QFont& font() const { return font_; }
    bool isEditingOrSelecting() const { return editing_; }

    // The default line height of the font, in single precision.
    float lineHeight() const;
    QRectF drawingRectForBounds(const QRectF& bounds) const;
    // The pure rule.
    static QRectF centeredRect(const QRectF& bounds, float lineHeight);

    // Starts editing (or selecting) in `frame`: `open` is called with the
    // centred rectangle while the cell reports that it edits.
    void editWithFrame(const QRectF& frame, const std::function<void(const QRectF&)>& open);
    void selectWithFrame(const QRectF& frame, const std::function<void(const QRectF&)>& open) {
        editWithFrame(frame, open);
    }

    void draw(QPainter& p, const QRectF& bounds, const QString& text, const QColor& color) const;

private:
    QFont font_;
    bool editing_ = false;
};
