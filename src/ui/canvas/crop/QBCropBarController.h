#pragma once
// The crop tool's bar under the canvas: the "Angle" slider, the width and
// height fields, the guides and ratio buttons with their pickers, and Apply
// and Cancel.
//
// The bar edits the crop description it holds, in place, and reports every
// change to its owner through `callback` with a code:
//   0 change, 1 begin, 2 end, 3 Apply, 4 Cancel.
// Size entries and ratio picks send 1, 0, 2; a guides pick sends 0; the
// slider sends 1 on its first drag step, 0 on later steps and 2 on release.
// It never talks to the canvas or the layer stack itself.
//
// The smallest crop side is max(`minimumCropSizeCallback`, 18) pixels on
// each axis; typed sizes count only when they are finite numbers (anything
// else asks for 0, which gives the minimum).
//
// The view is built in code on first use; its children are named after the
// outlets ("angleSlider", "widthTextField", ...). The extension build uses
// the same layout.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/foundation/Geometry.h"

class QBAbstractButton;
class QBAttributedTextField;
class QBButton;
class QBCropDescription;
class QBCropRatioItem;
class QBCropRatioViewController;
class QBSButton;
class QBSlider;
class QLineEdit;

class QBCropBarController : public QObject {
    Q_OBJECT
public:
    enum Code { CodeChange = 0, CodeBegin = 1, CodeEnd = 2, CodeApply = 3, CodeCancel = 4 };
    using Callback = std::function<void(int code, QBCropBarController* bar)>;
    using MinimumSizeCallback = std::function<umbrix::Size()>;

    static constexpr int kWidth = 1202;
    static constexpr int kHeight = 40;
    // The bar's own floor under any minimum the owner gives.
    static constexpr double kMinimumSide = 18.0;
    // The pickers open above their buttons, this far off.
    static constexpr double kPopoverOffset = 3.0;

    explicit QBCropBarController(bool extension = false, QObject* parent = nullptr);
    ~QBCropBarController() override;

    // The bar, built on first use (kWidth x kHeight).
    QWidget* view();
    bool isExtension() const { return extension_; }

    void setCallback(Callback callback) { callback_ = std::move(callback); }
    void setMinimumCropSizeCallback(MinimumSizeCallback callback) { minimumCropSizeCallback_ = std::move(callback); }
    // max(the owner's minimum, 18) on each axis; a minimum that is not a
    // finite number counts as 0.
    umbrix::Size minimumCropSize() const;

    // Holds `description` and shows it; nothing when it is the object
    // already held, even if its values changed meanwhile.
    void setCropDescription(std::shared_ptr<QBCropDescription> description);
    std::shared_ptr<QBCropDescription> cropDescription() const { return cropDescription_; }
    // Shows the held description: the sizes, the angle folded into
    // (-180, 180], the matching picker items and their titles.
    void readCropDescriptionValues();

    // Actions.
    void changeCropAngle(QBSlider* slider);
    void widthChange();
    void heightChange();
    void toggleGuidesPopover(QBAbstractButton* button);
    void toggleRatioPopover(QBAbstractButton* button);
    void applyCrop();
    void cancelCrop();
    // The pickers' handlers.
    void guidesPicked(const std::shared_ptr<QBCropRatioItem>& item);
    void ratioPicked(const std::shared_ptr<QBCropRatioItem>& item);

    // Grows the crop by (dx, dy) in its own turned frame (a new width holds
    // the minimum-x edge, a new height the minimum-y edge), keeps it inside
    // the picture, unlocks the ratio and sends 1, 0, 2.
    void addOffset(umbrix::Size offset);
    void setCropRect(const umbrix::Rect& rect);

    // The pickers, made on first use.
    QBCropRatioViewController* crGuidesController();
    QBCropRatioViewController* crRatioController();

    // Outlets (null until the view is built).
    QBSlider* angleSlider() const { return angleSlider_; }
    QBButton* guidesButton() const { return guidesButton_; }
    QBButton* ratioButton() const { return ratioButton_; }
    QLineEdit* widthTextField() const { return widthTextField_; }
    QLineEdit* heightTextField() const { return heightTextField_; }
    QBAttributedTextField* guidesLabel() const { return guidesLabel_; }
    QBAttributedTextField* ratioLabel() const { return ratioLabel_; }
    QBAttributedTextField* sizeLabel() const { return sizeLabel_; }
    QBAttributedTextField* multiplyLabel() const { return multiplyLabel_; }
    QBSButton* applyButton() const { return applyButton_; }
    QBSButton* cancelButton() const { return cancelButton_; }

private:
    void loadView();
    QBAttributedTextField* makeCaption(const QString& name, const QString& text, const QRect& frame);
    void setUpSizeField(QLineEdit* field, void (QBCropBarController::*action)());
    void send(int code);
    void sendBeginChangeEnd();

    bool extension_ = false;
    Callback callback_;
    MinimumSizeCallback minimumCropSizeCallback_;
    std::shared_ptr<QBCropDescription> cropDescription_;

    QPointer<QWidget> view_;
    QBSlider* angleSlider_ = nullptr;
    QBButton* guidesButton_ = nullptr;
    QBButton* ratioButton_ = nullptr;
    QLineEdit* widthTextField_ = nullptr;
    QLineEdit* heightTextField_ = nullptr;
    QBAttributedTextField *guidesLabel_ = nullptr, *ratioLabel_ = nullptr, *sizeLabel_ = nullptr,
                          *multiplyLabel_ = nullptr;
    QBSButton* applyButton_ = nullptr;
    QBSButton* cancelButton_ = nullptr;
    QBCropRatioViewController* crGuidesController_ = nullptr;
    QBCropRatioViewController* crRatioController_ = nullptr;
};
