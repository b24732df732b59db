#pragma once
// The crop tool's two pickers: a grid of item buttons for the kind of guides
// (one row of two) or for the locked aspect ratio (two rows of three).
//
// A press closes the open popover, pushes the pressed button (and any equal
// to it) and releases the others, then hands the item to the handler, also
// when it was already selected. The crop bar asks which item matches a
// description to show its title.
//
// The view is built on first use and shown by the popover manager, which
// borrows it; the controller owns it.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QBAbstractButton;
class QBButton;
class QBCropDescription;
class QBCropRatioItem;

class QBCropRatioViewController : public QObject {
    Q_OBJECT
public:
    enum ViewType { GuidesView = 0, RatioView = 1 };
    using Handler = std::function<void(const std::shared_ptr<QBCropRatioItem>& item)>;

    // The offset of the buttons' container inside the view; the far margins
    // equal it.
    static constexpr QPoint kButtonsOffset{4, 4};
    static constexpr int kGap = 5;

    static QBCropRatioViewController* cropViewControllerForGuidesWithHadler(Handler handler,
                                                                             QObject* parent = nullptr);
    static QBCropRatioViewController* cropViewControllerForRatioWithHadler(Handler handler,
                                                                            QObject* parent = nullptr);
    // Columns 0 until set.
    explicit QBCropRatioViewController(QObject* parent = nullptr);
    ~QBCropRatioViewController() override;

    int cropViewType() const { return cropViewType_; }
    void setCropViewType(int type) { cropViewType_ = type; }
    qint64 maxColumnCount() const { return maxColumnCount_; }
    void setMaxColumnCount(qint64 columns) { maxColumnCount_ = columns; }
    Handler cropRatioSelectionHandler;

    // Loads the view (grid filled and sized) on first use.
    QWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // The container of the item buttons (rows run downward).
    QWidget* buttonsView() const { return buttonsView_; }
    const std::vector<QBButton*>& buttons() const { return buttons_; }

    // Pushes exactly the buttons whose item matches: ratio items by equal
    // proportions (orientation ignored; free and original only for
    // themselves), guides items by guides type. Loads the view if needed.
    void selectItemAccordingToCropDescription(const QBCropDescription& description);
    // The item of the first pushed button, or none.
    std::shared_ptr<QBCropRatioItem> selectedItem() const;
    // The action of every item button.
    void buttonPressed(QBAbstractButton* button);

    // "Golden Ratio" (guides type 1), "Rule of Thirds" (0).
    static std::vector<std::shared_ptr<QBCropRatioItem>> itemsForGuidesPopover();
    // "1 : 1", "3 : 2", "4 : 3", "16 : 9", "Free" (0, 0), "Original".
    static std::vector<std::shared_ptr<QBCropRatioItem>> itemsForRatioPopover();
    std::vector<std::shared_ptr<QBCropRatioItem>> items() const;
    // 100 x 85 for guides, 67 x 65 for ratios.
    QSize itemSize() const;
    // "crop_guides_btn" / "crop_ratio_btn", with "_on" when pushed.
    QString itemImagePushed(bool pushed) const;

    // Adds the button backgrounds to the named-image store (once).
    static void registerImages();

private:
    void fillButtonsView();
    void resizeButtonsView();
    std::shared_ptr<QBCropRatioItem> itemOf(const QBAbstractButton* button) const;

    int cropViewType_ = GuidesView;
    qint64 maxColumnCount_ = 0;
    QPointer<QWidget> view_;
    QWidget* buttonsView_ = nullptr;
    std::vector<QBButton*> buttons_;
    std::vector<std::shared_ptr<QBCropRatioItem>> buttonItems_;
};
