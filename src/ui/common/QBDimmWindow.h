#pragma once
// A window that darkens its content under a dim layer and tiles a pattern as
// its background.
//
// setDimmed(dim, animated):
//  - no change: only the background is brought up to date;
//  - dim: a dim view (dimmColor) covers the whole window above every child,
//    follows its size, lets the user move the window by dragging, and fades
//    in (or shows at once when not animated);
//  - undim: the dim view fades out and is removed afterwards, or is removed
//    at once when not animated.
// The background is recomputed at once in every case: none without a
// pattern; the pattern darkened by dimmColor while dimmed; else the plain
// pattern. dimmColor is black at alpha 0.6 until set; setting it repaints
// nothing by itself.
#include <QColor>
#include <QPointer>

#include "ui/common/QBAbstractDimmWindow.h"
#include "ui/common/QBBackgroundView.h"

class QBDimmWindow : public QBAbstractDimmWindow {
    Q_OBJECT
public:
    explicit QBDimmWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    bool dimmed() const override { return dimmed_; }
    using QBAbstractDimmWindow::setDimmed;
    void setDimmed(bool dim, bool animated) override;

    QPixmap patternImage() const override { return pattern_; }
    // Stores a different image and recomputes the background.
    void setPatternImage(const QPixmap& image) override;
    void validatePatternImage();

    QColor dimmColor();
    void setDimmColor(const QColor& color) { dimmColor_ = color; }
    QBBackgroundView* dimmView() const { return dimmView_; }
    void setDimmView(QBBackgroundView* view) { dimmView_ = view; }

    // The window's background brush (Qt::NoBrush when none).
    QBrush backgroundBrush() const { return background_; }
    // The pattern with `color` composited over it, at the pattern's size and ratio.
    static QPixmap dimmedPattern(const QPixmap& pattern, const QColor& color);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void setBackgroundBrush(const QBrush& brush);

    bool dimmed_ = false;
    QColor dimmColor_;
    QPixmap pattern_;
    QPointer<QBBackgroundView> dimmView_;
    QBrush background_ = Qt::NoBrush;
};
