#pragma once
// The application's slider: a title, a track with a thumb, an optional tick
// scale and the value, which can be dragged, clicked, scrubbed, stepped with
// "+" and "-", typed, and reset with a double-click.
//
// QBSlider is the facade clients configure; its QBSliderView holds the parts,
// the value and the interaction state and handles the events. Every step is
// reported to the target's action with the slider as sender; the receiver
// reads `value()` and `state()`:
//   0 idle, 1 began (thumb pressed), 2 first change, 3 continuing, 4 ended.
// Thumb drags and the release that ends them are also posted as
// QBSliderDidChangeStateNotification (one step behind the drag), with the
// slider as sender and the user info "value" (the state, std::int8_t) and
// "representedObject" (the edited parameter, when there is one).
#include <QColor>
#include <QCursor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <limits>
#include <memory>

#include "ui/common/QBPerformSelector.h"

class QBParameter;
class QBSliderView;

class QBSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr double kUnmeasured = std::numeric_limits<float>::max();

    explicit QBSlider(QWidget* parent = nullptr);
    explicit QBSlider(const QRect& frame, QWidget* parent = nullptr);
    ~QBSlider() override;

    QBSliderView* sliderView() const { return sliderView_; }

    double value() const;
    // Moves the thumb and rewrites the labels; reports nothing.
    void setValue(double value);
    char state() const;

    // The receiver of value reports (not owned; a destroyed QObject target is
    // no longer called).
    template <class Target>
    void setTarget(Target* target, void (Target::*action)(QBSlider*)) {
        targetAction_ = QBTargetAction(target, action);
    }
    void setTarget(std::function<void(QBSlider*)> action) { callback_ = std::move(action); }
    void sendEvent();

    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    double defaultValue() const { return defaultValue_; }
    // Plain assignment: nothing is re-clamped until the next value is set.
    void setMinValue(double v) { minValue_ = v; }
    void setMaxValue(double v) { maxValue_ = v; }
    // Also shows the notch exactly when the default lies within 0.1 of the
    // middle of the range (set the range first).
    void setDefaultValue(double v);

    bool isSliderEnabled() const { return enabled_; }
    // Disabled: no mouse or "+"/"-" reaction, drawn at alpha 0.4.
    void setSliderEnabled(bool on);
    double alphaValue() const { return enabled_ ? 1.0 : 0.4; }

    bool showsPlusSign() const { return showsPlusSign_; }
    void setShowsPlusSign(bool on);
    bool showGrade() const { return showGrade_; }
    void setShowGrade(bool on);
    bool showsNotch() const { return showsNotch_; }
    void setShowsNotch(bool on);
    double textWidth() const { return textWidth_; }
    void setTextWidth(double w);
    void maximizeSliderRange();

    void setLabel(const QString& label);
    QString label() const;
    // The title from a localization key; the slider grows by how much wider
    // the localized title is than the English one (the key).
    void setKeyForLocalizedLabel(const QString& key);
    QString keyForLocalizedLabel() const { return keyForLocalizedLabel_; }
    double additionalWidth() const { return additionalWidth_; }
    // The frame's size, widened by `additionalWidth`.
    QSize intrinsicContentSize() const;
    QSize sizeHint() const override { return intrinsicContentSize(); }

    void setGradientColors(const QList<QColor>& colors);
    void setShowsValueWithColor(bool on);
    void setValueFormat(int format);
    int valueFormat() const;
    void setShowOnlyBody(bool on);
    void setInvertColors(bool on);
    void setNormalTextColor(const QColor& c);
    void setHighlightedTextColor(const QColor& c);

    QCursor slidingCursor() const { return slidingCursor_; }
    bool hasSlidingCursor() const { return hasSlidingCursor_; }
    void setSlidingCursor(const QCursor& cursor);

    // What the slider edits: for panel sliders the parameter.
    std::shared_ptr<QBParameter> representedObject() const { return representedObject_; }
    void setRepresentedObject(std::shared_ptr<QBParameter> object) { representedObject_ = std::move(object); }

    // Track colours of a model's colour list.
    static QList<QColor> colorsFromModel(const std::shared_ptr<QBParameter>& parameter);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void loadSliderView();

    QBSliderView* sliderView_ = nullptr;
    QBTargetAction targetAction_;
    std::function<void(QBSlider*)> callback_;
    double minValue_ = -100, maxValue_ = 100, defaultValue_ = 0;
    bool enabled_ = true, showsPlusSign_ = true, showGrade_ = false, showsNotch_ = true;
    double textWidth_ = kUnmeasured;
    QString keyForLocalizedLabel_;
    double additionalWidth_ = 0;
    QCursor slidingCursor_{Qt::ArrowCursor};
    bool hasSlidingCursor_ = true;
    std::shared_ptr<QBParameter> representedObject_;
};
