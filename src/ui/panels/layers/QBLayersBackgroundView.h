#pragma once
// An image view that stretches its image over its whole frame.
#include <QPixmap>
#include <QString>
#include <QWidget>

class QBLayersBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit QBLayersBackgroundView(QWidget* parent = nullptr);

    // The image is looked up by name when drawn, at the device's ratio.
    void setImageName(const QString& name);
    QString imageName() const { return imageName_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString imageName_;
};
