#pragma once
// The bar under the canvas that tells the shooting data of the picture on the
// left (ISO, focal length, aperture, exposure time), its pixel size and bit
// depth on the right, and holds a Zoom control in its middle.
//
// Labels touch each other: the spaces inside the texts are the spacing, and a
// 1-point divider sits on the right edge of each non-empty ISO, focal-length
// and aperture label and between the pixel size and the bit depth.
//
// Shooting values come from the file and are not trusted: a value that is not
// finite or not above 0 is absent, and every value is clamped before it is
// cut to an integer; an exposure shows as 1/n only for n up to 1 000 000.
//
// The extension build (`extension` true) never shows image data: its labels
// are made but never added, and `presentImageData` does nothing.
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

#include "imaging/CamData.h"

class QBImage;
class QBInfoBarZoomControlView;
class QBCellView;
class QLabel;
class QWidget;

class QBExifInfoBarController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 1202;
    static constexpr int kHeight = 36;
    static constexpr int kLabelGray = 148;
    static constexpr int kDividerGray = 27;

    // The texts of one picture, spaces included.
    struct Texts {
        QString iso, focalLength, aperture, exposure, bitDepth, size;
    };
    static Texts textsFor(const ExifData* exif, long long bitsPerComponent, long long width, long long height,
                          bool hasImage);

    explicit QBExifInfoBarController(bool extension = false, QObject* parent = nullptr);
    ~QBExifInfoBarController() override;

    // The bar, built on first use (1202 x 36).
    QWidget* view();
    bool isExtension() const { return extension_; }

    // Fills the labels from a picture: its shooting data, original bit depth
    // and pixel size. None empties every label and leaves no divider.
    void presentImageData(const QBImage* image);

    QLabel* isoLabel() const { return isoLabel_; }
    QLabel* FLLabel() const { return FLLabel_; }
    QLabel* AVLabel() const { return AVLabel_; }
    QLabel* TVLabel() const { return TVLabel_; }
    QLabel* resolutionLabel() const { return resolutionLabel_; }
    QLabel* bitLabel() const { return bitLabel_; }
    QBInfoBarZoomControlView* zoomView() const { return zoomView_; }
    const QVector<QWidget*>& separators() const { return separators_; }

    bool showZoom() const { return showZoom_; }
    void setShowZoom(bool show);
    double zoom() const;
    // Shows round(percent); calls nothing.
    void setZoom(double percent);
    // Called with the rounded percent when the user changes the zoom.
    std::function<void(int percent)> zoomSwitchCallback;

public Q_SLOTS:
    void zoomChanged(QBCellView* control);

private:
    void loadView();
    QLabel* makeLabel();
    void addDivider(double x, bool flexibleLeft);
    void setTextAndAdjust(QLabel* label, const QString& text, double offset, bool fromRight);
    void layoutZoomView();

    bool extension_ = false;
    QWidget* view_ = nullptr;
    QLabel *isoLabel_ = nullptr, *FLLabel_ = nullptr, *AVLabel_ = nullptr, *TVLabel_ = nullptr;
    QLabel *resolutionLabel_ = nullptr, *bitLabel_ = nullptr;
    QBInfoBarZoomControlView* zoomView_ = nullptr;
    QVector<QWidget*> separators_;
    bool showZoom_ = false;
};
