#pragma once
// A button that shows `mouseOverImage` while the pointer is over it and
// `normalImage` otherwise.
#include <QAbstractButton>
#include <QPixmap>

class QBMouseOverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QBMouseOverButton(QWidget* parent = nullptr);

    const QPixmap& normalImage() const { return normalImage_; }
    void setNormalImage(const QPixmap& image);
    const QPixmap& mouseOverImage() const { return mouseOverImage_; }
    void setMouseOverImage(const QPixmap& image) { mouseOverImage_ = image; }
    // The image shown now.
    const QPixmap& image() const { return image_; }

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap normalImage_, mouseOverImage_, image_;
};
