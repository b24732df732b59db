#pragma once
// The levels histogram of a picture, as bars of its red, green and blue
// channels standing on the bottom edge.
//
// The bitmap has the view's size in device pixels (pw x ph) and trunc(256 x
// ratio) bins a channel. The counts are taken again at every paint; the
// buffers are kept and rebuilt only when the image, the size or the device
// pixel ratio changes. A click (while enabled) cycles the display type:
// 0 combined, 1 red, 2 green, 3 blue, 4 overlap, then 0 again.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/kernels/LevelsHistogram.h"

class QBImage;

class QBHistogramView : public QWidget {
    Q_OBJECT
public:
    explicit QBHistogramView(QWidget* parent = nullptr);
    ~QBHistogramView() override;

    int type() const { return type_; }
    void setType(int type);
    std::shared_ptr<QBImage> image() const { return image_; }
    // Null shows nothing.
    void setImage(std::shared_ptr<QBImage> image);
    // Whether clicks change the display type (no redraw).
    bool isHistogramEnabled() const { return enabled_; }
    void setHistogramEnabled(bool on) { enabled_ = on; }

    // The bitmap at a device-pixel ratio (its own ratio set): a null image
    // without an image or with an empty size. Rebuilds the buffers when the
    // ratio differs from the last render's.
    // A copy: it stays valid whatever happens to the view.
    QImage histogramImage(qreal ratio);
    // Of the last render: the bins a channel and the bitmap's pixel size.
    int binCount() const { return histogram_.bins; }
    QSize bitmapSize() const { return bitmapSize_; }
    // How many times the buffers were made.
    int bufferBuilds() const { return bufferBuilds_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void destroyData();
    // Over the view's own buffer.
    QImage renderBitmap(qreal ratio);

    int type_ = 0;
    std::shared_ptr<QBImage> image_;
    bool enabled_ = true;
    std::vector<uint8_t> map_;
    umbrix::kernels::LevelsHistogram histogram_;
    QSize bitmapSize_;
    qreal lastRatio_ = 0;
    int bufferBuilds_ = 0;
};
