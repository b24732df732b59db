#pragma once
// The general background view: a plain colour, an image tiled by name, a
// single image laid out by a content mode, and a thin selection frame.
//
// Drawing stages, each on its own: (1) the tiled image, only when no colour is
// set; (2) the colour; (3) the selection frame, 1 point wide at 0.5 inside the
// bounds; (4) the single image (loaded once from `backgroundImageName` when no
// image is set), laid out by `contentMode`: 0 stretched, 1 fitted whole, 2
// filling (the overflow clipped), any other value as 0.
//
// Tiles follow the window's pattern phase, or with `drawPatternToImage` start
// at the view's own lower-left corner wherever the view sits.
//
// A Control-click is delivered as a context-menu request (a right click). With
// `canMoveWindow` a press on a frameless window's background moves the window.
// Observable (PropertyNotifier): "contentMode".
#include <QColor>
#include <QPixmap>
#include <QWidget>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/PropertyNotifier.h"

class QBBackgroundView : public QWidget, public umbrix::PropertyNotifier {
    Q_OBJECT
public:
    explicit QBBackgroundView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return backgroundColor_; }
    // An invalid colour means none.
    void setBackgroundColor(const QColor& color);
    QPixmap backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(const QPixmap& image);
    QString patternImageName() const { return patternImageName_; }
    void setPatternImageName(const QString& name);
    QString backgroundImageName() const { return backgroundImageName_; }
    void setBackgroundImageName(const QString& name) { backgroundImageName_ = name; }
    bool canMoveWindow() const { return canMoveWindow_; }
    void setCanMoveWindow(bool on) { canMoveWindow_ = on; }
    bool drawsSelectionFrame() const { return drawsSelectionFrame_; }
    void setDrawsSelectionFrame(bool on) { drawsSelectionFrame_ = on; }
    bool drawPatternToImage() const { return drawPatternToImage_; }
    void setDrawPatternToImage(bool on) { drawPatternToImage_ = on; }
    int contentMode() const { return contentMode_; }
    void setContentMode(int mode);

    // Where an image of `image` size goes in bounds of `bounds` size, in layout
    // coordinates (origin at the lower left), for a content mode.
    static umbrix::Rect destinationRect(const umbrix::Size& bounds, const umbrix::Size& image, int contentMode);

Q_SIGNALS:
    // A right click or a Control-click, at a point of the view.
    void rightMouseDown(QPoint position);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QColor backgroundColor_;
    QPixmap backgroundImage_;
    QString patternImageName_;
    QString backgroundImageName_;
    bool canMoveWindow_ = false;
    bool drawsSelectionFrame_ = false;
    bool drawPatternToImage_ = false;
    int contentMode_ = 0;
};
