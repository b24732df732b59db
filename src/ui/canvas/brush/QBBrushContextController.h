#pragma once
// The small brush panel shown over the canvas (right click in a brush state)
// or under the brush bar's drop-down button: Size, Opacity and Softness as
// full sliders, fifteen brush presets and two pen-pressure switches.
//
// It holds no brush of its own: every change goes to its brush bar, which
// writes the active mask; `validateSliderValues` re-reads the bar before
// each showing. A pushed preset stays pushed until another preset, a Size or
// Softness change (Opacity keeps it) or a new image releases it.
//
// Preset buttons are kept in creation order: index i sits in row i / 5
// (row 0 at the bottom) and column i % 5 and shows "br_preset_n" with
// n = (2 - row) * 5 + column + 1, so presets 1 to 5 form the top row.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/foundation/ObserverToken.h"
#include "ui/canvas/brush/QBBrushPresets.h"

class QBBrushControlController;
class QBButton;
class QBDropView;
class QBSlider;
class QLabel;
class QWidget;

class QBBrushContextController : public QObject {
    Q_OBJECT
public:
    static constexpr double kSliderTextWidth = 50;

    explicit QBBrushContextController(QObject* parent = nullptr);
    ~QBBrushContextController() override;

    // The panel (its drop view), built on first use; the owner places it.
    QWidget* view();
    QBDropView* dropView() const { return dropView_; }
    QBSlider* sizeSlider() const { return sizeSlider_; }
    QBSlider* opacitySlider() const { return opacitySlider_; }
    QBSlider* softnessSlider() const { return softnessSlider_; }
    QWidget* buttonsView() const { return buttonsView_; }
    const QList<QBButton*>& buttons() const { return buttons_; }
    QBButton* penOpacityButton() const { return penOpacityButton_; }
    QBButton* penRadiusButton() const { return penRadiusButton_; }

    // The preset of the button at `index` (0 to 14) and its picture's number.
    static QBBrushPresets::Preset presetForIndex(int index);
    static int presetNumberForIndex(int index);
    // The pushed preset's number, 0 when none.
    int selectedPreset() const;

    void setBrushController(QBBrushControlController* controller);
    QBBrushControlController* brushController() const { return brushController_; }

    // The sliders take the bar's values; nothing without a bar.
    void validateSliderValues();
    // A slider moved (none: only release the presets and show the bar's
    // default picture, as on a new image).
    void sliderChanged(QBSlider* slider);
    // A preset button was clicked (its state already flipped).
    void buttonPushed(QBButton* button);
    // A new image: presets released, values kept.
    void reset() { sliderChanged(nullptr); }
    void penAdjustOpacity(QBButton* button);
    void penAdjustRadius(QBButton* button);
    // Whether one of the three sliders is being moved.
    bool isAdjusting() const;
    // The tongue on the panel's top edge (under the drop-down button) or none.
    void setNeedShowsTongue(bool shows);

private:
    void loadView();

    QBDropView* dropView_ = nullptr;
    QBSlider *sizeSlider_ = nullptr, *opacitySlider_ = nullptr, *softnessSlider_ = nullptr;
    QWidget* buttonsView_ = nullptr;
    QList<QBButton*> buttons_;
    QBButton *penOpacityButton_ = nullptr, *penRadiusButton_ = nullptr;
    QPointer<QBBrushControlController> brushController_;
    umbrix::ObserverToken newImageObservation_;
};
