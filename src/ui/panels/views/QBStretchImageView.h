#pragma once
// One image stretched over the view while bands along its edges keep their
// thickness (cap insets, in points of the view and of the image alike).
//
// The image is drawn in parts, in this order: the top, right, left and bottom
// bands (each only when its inset is not 0, each the full length of its side,
// so opaque corners show the band drawn last there), then the centre. With all
// insets 0 the whole image is stretched over the bounds.
//
// The image is a pixmap, or a name in the interface image store looked up at
// the device-pixel ratio of each drawing (a name wins over a pixmap).
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

#include "platform/foundation/Geometry.h"

class QBStretchImageView : public QWidget {
    Q_OBJECT
public:
    struct Insets {
        double left = 0, right = 0, top = 0, bottom = 0;
    };
    // (destination in the view, source in the image), both in points with the
    // origin at the lower left, in drawing order.
    using Band = std::pair<umbrix::Rect, umbrix::Rect>;
    static std::vector<Band> bands(const umbrix::Rect& bounds, const umbrix::Size& image, const Insets& insets);

    explicit QBStretchImageView(QWidget* parent = nullptr);
    // A view of the image's size at the origin.
    explicit QBStretchImageView(const QPixmap& image, QWidget* parent = nullptr);

    QPixmap image() const { return image_; }
    // Redraws only when the pixmap is another one.
    void setImage(const QPixmap& image);
    QString imageName() const { return imageName_; }
    void setImageName(const QString& name);

    Insets capInsets() const { return insets_; }
    // Stores the insets; the caller redraws.
    void setCapInsets(double left, double right, double top, double bottom);

    // The view drawn into a painter at the painter's origin (tests, parents).
    void drawInto(QPainter& p, const QSizeF& size, qreal ratio) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap image_;
    QString imageName_;
    Insets insets_;
};
