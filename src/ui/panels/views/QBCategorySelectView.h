#pragma once
// A strip of tabs: one segment a name, each as wide as its label's share of
// the strip. It draws its segments from six background images (first,
// middle and last segment, normal and selected) when those it needs are set,
// or else itself: filled, bordered segments whose outer corners are rounded.
//
// A click selects the segment under it and, when that changes the
// selection, performs the action with the strip. A disabled strip is drawn
// at half opacity and ignores clicks.
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "ui/common/QBPerformSelector.h"

class QBCategorySelectView : public QWidget {
    Q_OBJECT
public:
    struct Shadow {
        QColor color;
        QPointF offset;  // y up
        qreal blurRadius = 0;
    };

    explicit QBCategorySelectView(QWidget* parent = nullptr);
    explicit QBCategorySelectView(const QRect& frame, QWidget* parent = nullptr);

    QStringList names() const { return names_; }
    // No redraw is requested.
    void setNames(const QStringList& names) { names_ = names; }

    int selectedSegmentIndex() const { return selectedSegmentIndex_; }
    // Unchanged: nothing. Otherwise stores it, announces it and redraws.
    void setSelectedSegmentIndex(int index);

    template <class Target>
    void setTarget(Target* target, void (Target::*action)(QBCategorySelectView*)) {
        targetAction_ = QBTargetAction(target, action);
    }

    bool isEnabled() const { return enabled_; }
    // Hides QWidget's: stores the flag; the strip is drawn at 1.0 or 0.5.
    void setEnabled(bool enabled);
    qreal alphaValue() const { return enabled_ ? 1.0 : 0.5; }

    qreal fontSize() const { return fontSize_; }
    // Rebuilds the font as Roboto at that size.
    void setFontSize(qreal size);
    QFont font() const { return font_; }
    Shadow fontShadow() const { return fontShadow_; }
    void setFontShadow(const Shadow& shadow) { fontShadow_ = shadow; }

    QColor selectedTextColor, normalTextColor, selectedFillColor, normalFillColor, borderColor,
        selectedTopLineColor, secondBorderCollor;

    void setLeftBackImageName(const QString& name);
    void setLeftSelBackImageName(const QString& name);
    void setCenterBackImageName(const QString& name);
    void setCenterSelBackImageName(const QString& name);
    void setRightBackImageName(const QString& name);
    void setRightSelBackImageName(const QString& name);

    // floor(w_i × W / Σw) for the label widths w_i and the strip's width W;
    // 0 outside the list.
    double widthForIndex(int index) const;
    static std::vector<double> segmentWidths(const std::vector<double>& labelWidths, double stripWidth);
    // The label widths as the strip measures them.
    std::vector<double> labelWidths() const;
    // Which segment a click at x (strip coordinates) selects: the first whose
    // right edge lies past x; past the last segment (the rounding leftover),
    // the last one; -1 without names.
    static int segmentAt(const std::vector<double>& widths, double x);
    // Images when both left and both right images are set and, for three or
    // more names, both centre images.
    bool canDrawWithImages() const;

    // The drawn mode's outline of segment `index` of `count` over `r` (layout
    // coordinates, y up): the first segment's left corners and the last
    // one's right corners rounded with radius 3.
    static QPainterPath segmentPath(int index, int count, const umbrix::Rect& r);
    // The label's box for a label of `labelSize` in segment `r` of a strip
    // `stripHeight` high (layout coordinates).
    static umbrix::Rect labelBox(const umbrix::Rect& r, QSizeF labelSize, double stripHeight);

Q_SIGNALS:
    void selectedSegmentIndexChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void setDefaults();
    QSizeF labelSize(const QString& name, double segmentWidth) const;
    QPixmap image(const QString& name) const;

    QStringList names_;
    int selectedSegmentIndex_ = 0;
    QBTargetAction targetAction_;
    bool enabled_ = true;
    qreal fontSize_ = 12;
    QFont font_;
    Shadow fontShadow_;
    QString leftBack_, leftSelBack_, centerBack_, centerSelBack_, rightBack_, rightSelBack_;
};
