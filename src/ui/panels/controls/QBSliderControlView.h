#pragma once
// A compact value control for tool bars: a title, a value with an optional
// one-character unit symbol ("57%", "-12°") shown over a skinned button, and
// a drop-down button that opens a small popup holding a bare slider.
//
// The value lives in the value label's text: `value` reads the whole number
// back from it. `setValue` rewrites the text and moves the popup's slider only
// while that slider is idle, so a drag is never disturbed. Dragging the
// popup's slider rewrites the text and sends the cell's left action with the
// control.
//
// The popup is a child of the window's central widget (the window itself when
// it has none), raised above everything, hanging below the control and
// centred on it. While it is open an application-wide event filter watches
// presses and keys: a press outside the popup's frame moved 6 points down
// closes it (a press on the drop-down button is also swallowed, so the popup
// does not open again at once), and Escape closes it and goes no further.
// `hideSlider` closes it from outside.
//
// Layout works on the frames the control was built with, bottom-up, and is
// relative to the current frames: `adjustSize` widens the value button to
// the left by 4 points when a symbol is set (again on every run), and
// `sizeToFit` changes the control's width by the change of the title's width;
// the value, its button and the drop-down button keep their distance from
// the right edge.
#include <QCursor>
#include <QPointer>
#include <QSize>
#include <QString>

#include "platform/foundation/Geometry.h"
#include "ui/panels/cells/QBCellView.h"

class QBBackgroundView;
class QBButton;
class QBSlider;
class QLabel;
class QBSliderControlMonitor;

class QBSliderControlView : public QBCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBSliderControlView";
    static constexpr const char* kPopupImageName = "param_drop_down_back.png";
    // The gap a symbol takes beside the value.
    static constexpr double kSymbolGap = 4;
    // How far below the popup a press still keeps it open.
    static constexpr double kDismissalSlack = 6;

    explicit QBSliderControlView(QWidget* parent = nullptr);
    ~QBSliderControlView() override;

    static QBSliderControlView* cell() { return cellOf<QBSliderControlView>(); }

    // ---- Pure rules (layout coordinates, origin at the lower left) ----
    // The value text: the value cut toward zero to a 32-bit integer (NaN 0,
    // out of range clamped), then the symbol when it is one character long.
    static QString labelText(double value, const QString& symbol);
    // The leading whole number of a text (optional sign, digits); 0 if none.
    static double valueOfText(const QString& text);
    // The popup's frame in the central widget for a control whose lower-left
    // corner lies at `controlOrigin` there.
    static umbrix::Rect popupFrame(const umbrix::Point& controlOrigin, double controlWidth,
                                   const umbrix::Size& popupSize);
    // Where the popup's slider goes in a popup of `popupSize`, for a slider
    // made at `sliderSize`.
    static umbrix::Rect sliderFrame(const umbrix::Size& popupSize, const umbrix::Size& sliderSize);
    // The area in which a press keeps the popup open.
    static umbrix::Rect dismissalRect(const umbrix::Rect& popupFrame);

    // ---- Parts ----
    QBButton* dropdownButton() const { return dropdownButton_; }
    QBButton* backgroundButton() const { return backgroundButton_; }
    QLabel* valueLabel() const { return valueLabel_; }
    QLabel* titleLabel() const { return titleLabel_; }
    // The popup while open, and after a close by the event filter (no parent
    // then); none after `hideSlider`.
    QBBackgroundView* backgroundView() const;
    // The slider of the most recent popup (none before the first opening).
    QBSlider* slider() const;
    // Whether this control's popup event filter is installed.
    bool monitorInstalled() const;
    // Popup event filters of all controls installed now.
    static int installedMonitorCount();
    // The widget the popup goes into: the window's central widget, or the
    // window.
    QWidget* popupHost() const;

    // ---- Values ----
    void setTitle(const QString& title);
    QString title() const;
    QString specialSymbol() const { return specialSymbol_; }
    // Stores the symbol and lays out again; the text shows it from the next
    // value on.
    void setSpecialSymbol(const QString& symbol);
    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    double defaultValue() const { return defaultValue_; }
    void setMinValue(double v) { minValue_ = v; }
    void setMaxValue(double v) { maxValue_ = v; }
    void setDefaultValue(double v) { defaultValue_ = v; }
    // For the next popup; an existing slider keeps its range.
    void setMinValue(double min, double max, double defaultValue);
    // The text, and the slider while it is idle. Sends nothing.
    virtual void setValue(double value);
    void setLabelValue(double value);
    double value() const;

    QCursor slidingCursor() const { return slidingCursor_; }
    // Handed to the current slider only; a popup opened later makes its
    // slider without it.
    virtual void setSlidingCursor(const QCursor& cursor);

    // ---- Layout ----
    void adjustSize();
    void sizeToFit();

    // ---- Popup ----
    void hideSlider();

public Q_SLOTS:
    // The drop-down button's action: opens the popup (closing an open one).
    virtual void buttonPressed();
    void sliderChanged(QBSlider* slider);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class QBSliderControlMonitor;
    // The handler of the popup's event filter: true swallows the event.
    bool monitorEvent(QEvent* event);
    void removePopupFromHost();
    void removeMonitor();
    // Deletes the last popup, its slider and a removed filter.
    void discardPopup();
    void followResize();

    QBButton* dropdownButton_ = nullptr;
    QBButton* backgroundButton_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QBSliderControlMonitor* monitor_ = nullptr;
    // Kept as widgets so that this header needs neither class.
    QPointer<QWidget> backgroundView_;
    QCursor slidingCursor_;
    QPointer<QWidget> slider_;
    QString specialSymbol_;
    double minValue_ = 0, maxValue_ = 100, defaultValue_ = 0;
    // Where the popup was placed and its dismissal area, in the host's
    // layout coordinates.
    QPointer<QWidget> popupHost_;
    umbrix::Rect dismissal_;
    // The size the parts were last laid out for.
    QSize laidOut_;
};
