#pragma once
// The centre row of the vignette and lens-blur groups: "Place center" lets
// the user click the new centre on the canvas, "Reset" puts it back in the
// middle. The item is the [x, y] centre parameter (relative to the image).
//
// The pick itself belongs to the main window (QBAppContext's main window):
// the toggle asks it for a pick and the answer writes the centre with undo
// when both coordinates are at least 0 (a NaN or the (-1, -1) of an
// abandoned pick changes nothing) and always lets the toggle up. Toggling
// off cancels the pick without an answer. An answer that arrives after the
// row was rebuilt still writes the centre; it reaches the toggle only while
// that still exists. Neither action touches the layer's active preset.
//
// Both buttons are enabled only while the item and the row are enabled and
// no overlay (the gradient tool) is active on the canvas.
#include <memory>

#include "platform/foundation/ObserverToken.h"
#include "ui/panels/cells/QBCellView.h"

class QBAbstractButton;
class QBButton;
class QBCustomCellParameter;
namespace umbrix {
struct Notification;
}

class QBVignetteControlCell : public QBCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBVignetteControlCell";
    static constexpr int kCellWidth = 290;
    static constexpr int kCellHeight = 36;

    explicit QBVignetteControlCell(QWidget* parent = nullptr);
    ~QBVignetteControlCell() override;

    QBButton* placeCenterButton() const { return placeCenterButton_; }
    QBButton* resetButton() const { return resetButton_; }
    bool overlayActive() const { return overlayActive_; }
    // The photo-library extension build: a rebuilt row does not show a
    // pending pick.
    static void setExtensionBuild(bool on);

    void setItem(QBCellItem item) override;

    void placeCenter(QBAbstractButton* sender);
    void reset(QBAbstractButton* sender);
    // A tool-state change of the main window.
    void validateButton(const umbrix::Notification& notification);
    void validateUI();

private:
    std::shared_ptr<QBCustomCellParameter> centreParameter() const;

    QBButton* placeCenterButton_ = nullptr;
    QBButton* resetButton_ = nullptr;
    bool overlayActive_ = false;
    umbrix::ObserverToken overlayToken_;
    umbrix::ObserverToken itemEnabledToken_;
    std::uint64_t itemGeneration_ = 0;
};
