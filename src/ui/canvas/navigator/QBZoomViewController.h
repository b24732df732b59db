#pragma once
// The zoom navigator: a small floating panel over the canvas with the
// thumbnail of the whole working picture and the outline of the visible part
// (QBZoomView), a "Zoom" slider in percent, a percent label and a close
// button. Children carry the names of their roles ("closeButton",
// "zoomView", "scaleSlider", "percentLabel").
//
// The thumbnail is converted to the monitor's colours once, when it arrives,
// with the canvas's own conversion (bytes, then the display lookup).
//
// Placement over the canvas: `QBZoomPreviewPositionKey` keeps the panel's
// origin relative to the canvas as "{x, y}" (bottom-up); it is read strictly,
// and anything else, or a non-finite number, gives the default place (10 %
// from the left, top edge at 90 % of the height). Showing moves the panel
// back inside the canvas on every side.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Geometry.h"

class QBButton;
class QBImage;
class QBSlider;
class QBZoomView;
class QBZoomViewControllerDelegate;
class QLabel;
class QWidget;

namespace umbrix {
class DisplayLut;
}

inline constexpr char QBZoomPreviewPositionKey[] = "QBZoomPreviewPositionKey";

class QBZoomViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 220;
    static constexpr int kPanelHeight = 200;

    explicit QBZoomViewController(QObject* parent = nullptr);
    ~QBZoomViewController() override;

    // The panel, built on first use.
    QWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    QBButton* closeButton() const { return closeButton_; }
    QBZoomView* zoomView() const { return zoomView_; }
    QBSlider* scaleSlider() const { return scaleSlider_; }
    QLabel* percentLabel() const { return percentLabel_; }

    QBZoomViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(QBZoomViewControllerDelegate* delegate) { delegate_ = delegate; }

    double min() const { return min_; }
    double max() const { return max_; }
    double scale() const { return scale_; }
    int orientation() const { return orientation_; }

    // The thumbnail (converted for the monitor) and the size of the picture
    // it stands for.
    void setPreviewImage(const std::shared_ptr<QBImage>& thumbnail, umbrix::Size originalSize);
    // Scales with 1.0 = 100 %: stored in percent; the slider's maximum,
    // minimum and value set in that order.
    void setMinScale(double minScale, double maxScale, double currentScale);
    // A different scale is stored and shown; nothing is reported.
    void setScale(double scale);
    void setVisibleRegion(umbrix::Rect region);
    void setOrientation(int orientation);
    void clear();
    void setCloseMode(bool over);
    void close();

    // The thumbnail view's frame in the panel (bottom-up, unturned size:
    // width and height exchanged for orientations 6 and 8).
    umbrix::Rect zoomViewFrame() const { return zoomFrame_; }
    static double rotationForOrientation(int orientation);

    std::function<void()> closeCallback;

    // ---- Placement (canvas points, bottom-up) ----
    // "{x, y}" with two finite numbers, else nothing.
    static std::optional<umbrix::Point> parsePosition(const QString& text);
    static QString positionString(umbrix::Point relative);
    // Where showing puts a panel of `panel` in a canvas of `canvas`, from the
    // stored text (empty: none).
    static umbrix::Point originForShowing(const QString& stored, umbrix::Size canvas, umbrix::Size panel);
    // The origin keeping the panel's centre at the same relative place when
    // the canvas goes from `oldSize` to `newSize`, kept inside.
    static umbrix::Point originAfterResize(umbrix::Point origin, umbrix::Size panel, umbrix::Size oldSize,
                                           umbrix::Size newSize);

    // Shows the panel in `canvas` at its stored place, or stores its place
    // and takes it out.
    void showInCanvas(QWidget* canvas);
    void hideFromCanvas(QWidget* canvas);
    // Follows a resize of the canvas it is shown in.
    void canvasResized(QWidget* canvas, QSize oldSize);

public Q_SLOTS:
    void scaleSliderValueDidChange(QBSlider* slider);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadView();
    void placeZoomView();
    void updatePercentLabel();

    QWidget* view_ = nullptr;
    QBButton* closeButton_ = nullptr;
    QBZoomView* zoomView_ = nullptr;
    QBSlider* scaleSlider_ = nullptr;
    QLabel* percentLabel_ = nullptr;
    QBZoomViewControllerDelegate* delegate_ = nullptr;
    double min_ = 25, max_ = 300, scale_ = 100;
    int orientation_ = 0;
    umbrix::Rect zoomFrame_;
    // The display lookup of the last monitor profile seen.
    std::vector<std::uint8_t> lutProfile_;
    std::unique_ptr<umbrix::DisplayLut> lut_;
};
