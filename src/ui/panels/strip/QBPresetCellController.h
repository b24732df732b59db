#pragma once
// One cell of the preset strip: the preset's thumbnail (fading in when it
// arrives), its name, the favourite star, the amount slider (shown on the
// selected cell while the pointer is over it) and, for presets the user may
// edit, a context menu: "Show in Finder", "Delete", "Rename", "Export..." and
// "Update with Current Settings".
//
// The amount is applied as the active layer's opacity. A slider gesture is
// one undo step: its first change after the press applies the preset and
// writes the opacity with undo, later changes write it without. A change
// that is no drag (a click on the track, a key) is a step of its own.
//
// The cell follows opacity changes made elsewhere: when its preset is the very
// preset active on the active layer, the slider and the preset's amount take
// the layer's opacity (without sending the slider's action).
//
// Alerts go through QBAlertPresenter, the export's file choice through
// QBSavePanel, the new name through the preset name sheet. Main thread only.
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/foundation/ObserverToken.h"
#include "presets/QBPreset.h"

class QBBackgroundView;
class QBButton;
class QBPresetCellController;
class QBPresetManager;
class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QSlider;

// What a cell asks of the strip.
class QBPresetCellControllerDelegate {
public:
    virtual ~QBPresetCellControllerDelegate() = default;
    // Whether a thumbnail can be rendered now.
    virtual bool canGeneratePreviewForCell(QBPresetCellController* cell) = 0;
    // Calls `callback` with the cell's thumbnail, at once or later on the main
    // thread, or not at all while a render of the same preset is under way.
    virtual void generatePreviewForCell(QBPresetCellController* cell,
                                        std::function<void(const QPixmap&)> callback) = 0;
};

class QBPresetCellController : public QWidget {
    Q_OBJECT
public:
    // The menu items, in this order.
    enum MenuItem { ShowInFinder = 0, Delete = 1, Rename = 2, Export = 3, UpdateWithCurrentSettings = 4 };

    // Cell and thumbnail sizes in points.
    static constexpr int kCellWidth = 100;
    static constexpr int kCellHeight = 96;
    static constexpr int kThumbnailWidth = 88;
    static constexpr int kThumbnailHeight = 66;

    QBPresetCellController(QBPresetRef preset, QBPresetCellControllerDelegate* delegate,
                           QBPresetManager* manager, QWidget* parent = nullptr);
    ~QBPresetCellController() override;

    const QBPresetRef& representedObject() const { return preset_; }
    QBPresetCellControllerDelegate* delegate() const { return delegate_; }

    // The thumbnail's pixel size: its size in points times the screen's ratio.
    static QSize previewSize();

    // Shows name, star, amount and asks for the thumbnail.
    void refresh();
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    void updateSelection();

    // The titles of the context menu ("Export..." left out in the host build).
    static QStringList menuTitles();
    // The host build (no export).
    static void setExtensionBuild(bool on);
    // The context menu; null for presets the user may not edit.
    QMenu* contextMenu() const { return menu_; }
    // Runs the menu item at `index` of menuTitles().
    void itemSelected(int index);

    // The menu actions' own steps (the menu item runs them after its dialog).
    bool renameTo(const QString& name);
    bool exportTo(const QString& path);
    void updateWithCurrentSettings();

    // Views, for the strip and tests.
    QBButton* favoriteButton() const { return favoriteButton_; }
    QBBackgroundView* backgroundImageView() const { return backgroundImageView_; }
    QBBackgroundView* selectionView() const { return selectionView_; }
    QSlider* amountSlider() const { return amountSlider_; }
    QLabel* textField() const { return textField_; }
    // The thumbnail view's opacity (0 until a thumbnail arrives, then 1).
    qreal thumbnailOpacity() const;
    bool isHovered() const { return hovered_; }

Q_SIGNALS:
    // A press on the cell (not on its star or slider).
    void clicked(QBPresetCellController* cell);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void loadView();
    void prepareContextMenu();
    void showThumbnail(const QPixmap& image);
    void toggleFavorite();
    void amountSliderDidChangeValue(int value);
    void validateSlider();
    void setSliderShown(bool shown);
    QBPresetManager& manager() const;

    QBPresetRef preset_;
    QBPresetCellControllerDelegate* delegate_;
    QBPresetManager* manager_;
    bool viewIsLoaded_ = false;
    bool selected_ = false;
    bool hovered_ = false;
    bool validating_ = false;
    bool sliderPressed_ = false;
    bool gestureWritten_ = false;
    QBButton* favoriteButton_ = nullptr;
    QBBackgroundView* backgroundImageView_ = nullptr;
    QBBackgroundView* selectionView_ = nullptr;
    QSlider* amountSlider_ = nullptr;
    QLabel* textField_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QMenu* menu_ = nullptr;
    umbrix::ObserverToken opacityObservation_;
    umbrix::ObserverToken activeLayerObservation_;
};
