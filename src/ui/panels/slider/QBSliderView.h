#pragma once
// The body of a QBSlider: its parts, the value, the interaction state and all
// event handling (see QBSlider for the reports).
//
// Frames are kept in points as doubles (the thumb moves by fractions of a
// point while scrubbing); child widgets follow them rounded. Horizontal
// positions are the same in layout and widget coordinates; the parts' heights
// are fixed, so only x and width are computed.
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>

class QBSlider;
class QBSliderBodyView;
class QBSliderThumbView;
class QBSliderGradeView;
class QBSliderColorView;
class QBValueFormatter;
class QGraphicsOpacityEffect;

class QBSliderView : public QWidget {
    Q_OBJECT
public:
    explicit QBSliderView(QWidget* parent = nullptr);
    ~QBSliderView() override;

    // The height of the view as laid out for its parts.
    static constexpr int kHeight = 22;

    void setOwnerSlider(QBSlider* owner);
    QBSlider* ownerSlider() const { return owner_; }

    double value() const { return value_; }
    void setValue(double v);
    char state() const { return state_; }

    void setLabel(const QString& label);
    QString label() const;
    void setGradientColors(const QList<QColor>& colors);
    void setShowsValueWithColor(bool on);
    void setShowsNotch(bool on);
    int valueFormat() const { return valueFormat_; }
    void setValueFormat(int format);
    bool showOnlyBody() const { return showOnlyBody_; }
    void setShowOnlyBody(bool on);
    void setMaximizeSliderRange(bool on) { maximizeSliderRange_ = on; }
    void setInvertColors(bool on);
    void setNormalTextColor(const QColor& c) { normalTextColor_ = c; }
    void setHighlightedTextColor(const QColor& c) { highlightedTextColor_ = c; }
    QFont titleFont() const;

    // The thumb's normalized position 0..1, and moving it there.
    double sliderValue() const;
    void setSliderValue(double t);
    void setLabelValue(float x);
    void validateBodyValue();
    void beginTextEditing();
    void endTextEditing();
    // Escape while typing: the entry is dropped, nothing changes.
    void cancelTextEditing();
    bool isTextEditing() const;
    void setHighlighted(bool on);
    bool highlighted() const { return highlighted_; }
    bool fineTuning() const { return fineTuning_; }
    double pressure() const { return pressure_; }
    // Asks for a new layout (done at once).
    void setNeedsLayout();
    // The alpha of the whole view (1, or 0.4 for a disabled slider).
    void setAlphaValue(double alpha);
    double alphaValue() const { return alpha_; }

    // Parts, for the owner, the gallery and tests.
    QLabel* textLabel() const { return textLabel_; }
    QLineEdit* enabledValueLabel() const { return valueField_; }
    QLabel* disabledValueLabel() const { return valueLabel_; }
    QBSliderBodyView* bodyView() const { return bodyView_; }
    QBSliderThumbView* thumbView() const { return thumbView_; }
    QBSliderGradeView* gradeView() const { return gradeView_; }
    QBSliderColorView* valueBackgroundView() const { return valueBackground_; }
    QRectF thumbFrame() const { return thumbFrame_; }
    QRectF bodyFrame() const { return bodyFrame_; }
    QRectF valueFieldFrame() const { return fieldFrame_; }
    QRectF titleFrame() const { return titleFrame_; }
    // The track's frame inset by one point left and right.
    QRectF workFrame() const;
    QPointF lastMousePosition() const { return lastMousePosition_; }

    // Event entry points (also called by the application-wide filter).
    void mouseEntered();
    void mouseExited();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void tabletEvent(QTabletEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class QBSliderEventMonitor;
    void layoutParts();
    void applyFrames();
    void mouseDown(const QPointF& p, const QPointF& global);
    void mouseDragged(const QPointF& p, const QPointF& global);
    void mouseUp(const QPointF& p);
    void thumbDragStep(double dx, const QPointF& p);
    void scrubStep(double dx);
    void takeRoundedValue();
    void postState(char state);
    void send();
    void updateCursor(const QPointF& p);
    void setThumbHighlighted(bool on);
    bool thumbHighlighted() const;
    bool isInFrame(const QPointF& p, const QRectF& frame, double apron) const;
    void applyTextColors();
    double minValue() const;
    double maxValue() const;
    double defaultValue() const;
    bool ownerEnabled() const;

    QBSlider* owner_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QLineEdit* valueField_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QBSliderColorView* valueBackground_ = nullptr;
    QBSliderThumbView* thumbView_ = nullptr;
    QBSliderGradeView* gradeView_ = nullptr;
    QBSliderBodyView* bodyView_ = nullptr;
    std::unique_ptr<QBValueFormatter> formatter_;
    QGraphicsOpacityEffect* opacity_ = nullptr;

    QRectF titleFrame_, bodyFrame_, gradeFrame_, thumbFrame_, fieldFrame_, labelFrame_, backgroundFrame_;

    double value_ = 0;
    char state_ = 0;
    int valueFormat_ = 0;
    int consequetiveThumbClicks_ = 0;
    int clickCount_ = 1;
    qint32 savedValue_ = 0;
    QPointF lastDragLocation_;
    QPointF lastMousePosition_;
    QPointF previousGlobal_;
    bool fineTuning_ = false;
    bool pointerHidden_ = false;
    double pressure_ = 0;
    bool highlighted_ = false;
    bool maximizeSliderRange_ = false, showsValueWithColor_ = false, showsNotch_ = true, showOnlyBody_ = false;
    bool didLayoutSublayers_ = false;
    double laidOutTrackWidth_ = -1;
    bool invertColors_ = false;
    double alpha_ = 1.0;
    double defaultNormalized_ = 0.5;
    QColor normalTextColor_, highlightedTextColor_;
    QPointer<QWidget> lastResponder_;
};
