#pragma once
// One preset as a row of a list: its name, a favourite star, a disclosure
// arrow that unfolds an amount slider under the name, and an adjust button
// on the row of the preset active on the current layer.
//
// States: 0 normal, 1 pointer over the row, 2 the row's preset is the
// active layer's active preset (drawn selected; hovering never changes it).
//
// The amount slider acts from the first change of a gesture: that change
// applies the preset and sets the layer's opacity as one undo step; later
// reports of the same gesture set the opacity without undo, so one drag is
// one step that undo takes back whole (opacity and preset). A press alone
// changes nothing. The row follows the active preset and the active layer's
// opacity through the notification centre. Main thread only.
#include <QLabel>
#include <QPointer>
#include <memory>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/panels/cells/QBCellView.h"
#include "ui/panels/cells/QBOutlineDisclosureView.h"
#include "ui/panels/slider/QBSlider.h"

class QLabel;

class QBPresetCellView : public QBCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBPresetCellView";
    static constexpr double kCollapsedHeight = 30;
    static double expandedHeight() { return 68; }

    explicit QBPresetCellView(QWidget* parent = nullptr);
    ~QBPresetCellView() override;

    std::shared_ptr<QBPreset> preset() const;
    void setPreset(const std::shared_ptr<QBPreset>& preset);
    void setItem(QBCellItem item) override;

    std::int8_t state() const { return state_; }
    void setState(std::int8_t state);
    // State 2 for the active preset, else 1 or 0 by the pointer.
    void validateState();
    // Takes the active layer's opacity into the row when its preset is active.
    void validateSlider();

    void starButtonPressed();
    void sliderChanged(QBSlider* slider);
    // Toggles the row's preset as the active one; the layer's opacity becomes
    // the preset's amount either way.
    void activate();
    void setAdjustSwitchAction(std::function<void()> action);
    void setShadowVisible(bool visible);
    bool shadowVisible() const { return shadowImageView_ != nullptr; }

    QColor textColor() const override;

    QBButton* starButton() const { return starButton_; }
    QBOutlineDisclosureView* disclosureView() const { return disclosureView_; }
    QBSlider* slider() const { return slider_; }
    QBBackgroundView* backgroundImageView() const { return backgroundImageView_; }
    QBButton* adjustButton() const { return adjustButton_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isActivePreset() const;
    void relayout();

    QPointer<QBButton> starButton_;
    QPointer<QBOutlineDisclosureView> disclosureView_;
    QPointer<QBSlider> slider_;
    QPointer<QBBackgroundView> backgroundImageView_;
    QPointer<QBButton> adjustButton_;
    QPointer<QLabel> shadowImageView_;
    QPointer<QBBackgroundView> topSeparator_;
    QPointer<QBBackgroundView> bottomSeparator_;
    QPointer<QLabel> title_;
    std::int8_t state_ = 0;
    std::function<void()> adjustAction_;
    std::vector<umbrix::ObserverToken> observers_;
};
