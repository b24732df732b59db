#pragma once
// A separator row inside a group's section: an engraved rule across the row,
// interrupted by a centred title when the separator has one. It draws itself
// in a band along the top of the row, so a row made taller for the first or
// last place of a group keeps its separator at the top.
#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "ui/panels/cells/QBCellView.h"

class QPainter;

class QBSepparatorCellView : public QBCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBSepparatorCellView";
    static constexpr double kCellHeight = 24;

    // The title's shadow; the offset is y up.
    struct Shadow {
        QColor color;
        QPointF offset;
        qreal blurRadius = 0;
    };

    // What a separator draws, in layout coordinates (origin at the lower
    // left): the rule's upper (darker) and lower pieces, each one point high,
    // and the title's box (empty without a title).
    struct Drawing {
        std::vector<umbrix::Rect> upper, lower;
        umbrix::Rect title;
    };
    // The rule and title of a W × H row whose class height is `bandHeight`.
    static Drawing drawing(double width, double height, double bandHeight, std::optional<QSizeF> titleSize);
    static double titleGap(double width);

    // A 100 × 24 cell (the owner sizes it to its row).
    explicit QBSepparatorCellView(QWidget* parent = nullptr);

    static QBSepparatorCellView* cell() { return cellOf<QBSepparatorCellView>(); }
    static double cellHeight() { return cellHeightOf<QBSepparatorCellView>(); }

    // Null: a plain rule.
    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    Shadow fontShadow() const { return fontShadow_; }
    void setFontShadow(const Shadow& shadow) { fontShadow_ = shadow; }
    // 194/255 at alpha 1, or 0.6 while the cell is disabled.
    QColor titleColor() const;
    // The title's size as it is measured for drawing.
    QSizeF titleSize(double width) const;

    static QColor upperLineColor();
    static QColor lowerLineColor();

protected:
    explicit QBSepparatorCellView(double height, QWidget* parent);
    void paintEvent(QPaintEvent*) override;
    // Draws the title text with its shadow into a box given in widget
    // coordinates.
    void drawTitle(QPainter& p, const QRectF& box) const;

private:
    QString title_;
    Shadow fontShadow_;
};
