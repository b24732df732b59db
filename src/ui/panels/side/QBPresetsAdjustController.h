#pragma once
// The side panel: the right-hand column of the main window, four sections
// stacked from the bottom up:
//   styles     the group button (opens the preset-group picker), the group's
//              name and small picture, the disclosure that shows or hides
//              the preset strip, the create and reset buttons; 95 points
//              high while shown, 37 while hidden;
//   outline    the adjustment outline, taking whatever height is left;
//   layers     the layers panel, at its required height;
//   histogram  the histogram panel, at its required height while visible.
// The sections are laid out again whenever the layers panel reports a new
// height, the histogram is shown or hidden, or the styles open or close.
//
// The panel publishes the presets of the selected group (`presets`, key
// "presets") and the group's index ("presetGroupIndex") for the preset
// browser, follows the preset manager's add, remove and reload
// announcements, and keeps its choices in the settings:
//   QBStylesVisibleKey     bool, absent = shown (written as shown at load)
//   QBHistogramVisibleKey  bool, absent = shown
//   QBPresetGroupIndexKey  integer, absent, negative or not-found = 0
// The main window reaches the outline, the layers and the histogram panels
// through the forwarding operations below, and binds its preset strip to
// `presets` and `presetGroupIndex` with bindPresetBrowser. Main thread only.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/PropertyNotifier.h"
#include "presets/QBPreset.h"
#include "ui/common/QBButton.h"
#include "ui/panels/cells/QBOutlineDisclosureView.h"

class QBAdjustController;
class QBHistogramViewController;
class QBLayerController;
class QBLayersViewController;
class QBPresetCollectionController;
class QBPresetGroupSelectionController;
class QBPresetManager;
class QWidget;

class QBPresetsAdjustController : public QObject, public umbrix::PropertyNotifier {
    Q_OBJECT
public:
    static constexpr const char* kStylesVisibleKey = "QBStylesVisibleKey";
    static constexpr const char* kHistogramVisibleKey = "QBHistogramVisibleKey";
    static constexpr const char* kPresetGroupIndexKey = "QBPresetGroupIndexKey";
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    static constexpr double kStylesShownHeight = 95.0;
    static constexpr double kStylesHiddenHeight = 37.0;
    static constexpr int kAnimationMs = 250;
    static constexpr int kWidth = 290;

    using StylesToggleCallback = std::function<void(bool visible, bool animated)>;

    // Section frames in the panel's own coordinates, origin at the bottom
    // left, y growing upwards.
    struct Layout {
        QRectF styles, outline, layers, histogram;
    };
    // The bottom-up layout of a panel `panelHeight` high whose styles section
    // sits at `styles` (x, y and width kept): S the styles height, L the
    // layers panel's, H the histogram's (0 while hidden).
    static Layout layoutFor(double panelHeight, const QRectF& styles, double L, double S, double H);

    // `manager` null: the one the preset name sheet uses.
    explicit QBPresetsAdjustController(QBPresetManager* manager = nullptr, QObject* parent = nullptr);
    ~QBPresetsAdjustController() override;

    // The panel, built on first use (the caller parents and sizes it).
    QWidget* view();
    bool isViewLoaded() const { return loaded_; }

    QBAdjustController* adjustController();
    QBHistogramViewController* histogramController();
    QBPresetGroupSelectionController* presetGroupSelectionController();
    // Made with its height-change callback in place: every height it
    // reports lays the column out again.
    QBLayersViewController* layersViewController();

    // ---- The layers panel's place ----
    QWidget* layersView() const;
    double layersRequiredHeight() const;
    // The layers panel's height-change callback.
    void layersHeightChanged(bool animated) { layoutContainersAnimated(animated); }

    // ---- Layout ----
    void layoutContainersAnimated(bool animated);
    double stylesHeight() const { return stylesVisible() ? kStylesShownHeight : kStylesHiddenHeight; }
    // Where each section is now (layout coordinates, as layoutFor).
    Layout currentLayout() const;

    // ---- Styles ----
    bool stylesVisible() const;
    void setStylesVisible(bool visible) { setStylesVisible(visible, false); }
    void setStylesVisible(bool visible, bool animated);
    void setStyleVisibleIfNeededAnimated(bool animated);
    void toggleStyles();
    bool stylesEnabled() const { return stylesEnabled_; }
    void setStylesEnabled(bool enabled);
    StylesToggleCallback stylesToggleCallback() const { return stylesToggleCallback_; }
    void setStylesToggleCallback(StylesToggleCallback callback) { stylesToggleCallback_ = std::move(callback); }

    // ---- Histogram ----
    bool histogramVisible() const { return histogramVisible_; }
    // Stores the flag only.
    void setHistogramVisible(bool visible) { histogramVisible_ = visible; }
    // On a change: stores it and lays the sections out.
    void setHistogramVisible(bool visible, bool animated);
    void setHistogramVisibleIfNeededAnimated(bool animated);
    bool histogramControlsEnabled();
    void setHistogramControlsEnabled(bool enabled);
    void resetHistogram();

    // ---- The selected preset group ----
    const std::vector<QBPresetRef>& presets();
    qint64 presetGroupIndex() const { return presetGroupIndex_; }
    // An unchanged index does nothing; the not-found index (or a negative
    // one) keeps the current group and publishes nothing.
    void setPresetGroupIndex(qint64 index);
    // The stored index as the panel reads it.
    static qint64 UDPresetGroupIndex();
    // What the styles section shows (after the main queue ran).
    QString presetLabelText() const;
    bool presetPreviewHasImage() const;
    // How often the preset list was read from the manager.
    int presetReloads() const { return presetReloads_; }

    // ---- Forwarded to the outline ----
    void setColorTempersatureHidden(bool hidden);
    bool isColorTemperatureHidden() const;
    void setSingleViewMode(bool on);
    bool singleViewMode() const;
    void setAdjustersEnabled(bool enabled);
    bool adjustersEnabled();

    // ---- Forwarded to the layers panel ----
    // The document's layer stack; the layers panel selects its base layer.
    void setLayerController(const std::shared_ptr<QBLayerController>& controller);
    std::shared_ptr<QBLayerController> layerController() const;
    void setLayerControlsEnabled(bool enabled);
    bool layerControlsEnabled() const;
    void setLayerControlsExpanded(bool expanded) { setLayerControlsExpanded(expanded, true); }
    void setLayerControlsExpanded(bool expanded, bool animated);
    bool layerControlsExpanded() const;

    // ---- The preset strip ----
    // Keeps `browser`'s visible presets equal to `presets` and its group
    // index equal to `presetGroupIndex` from now on (both given at once),
    // and has it ask this panel's preset manager. A later call replaces the
    // binding; null ends it.
    void bindPresetBrowser(QBPresetCollectionController* browser);

    // ---- Actions ----
    void addStyle();
    void reset();
    void showGroups();

    // The styles section's parts (tests, gallery).
    QWidget* stylesView() const { return stylesView_; }
    QWidget* adjustsView() const { return adjustsView_; }
    QBOutlineDisclosureView* stylesDisclosureView() const { return stylesDisclosureView_; }
    QBButton* groupsButton() const { return groupsButton_; }
    QBButton* createPresetButton() const { return createPresetButton_; }
    QBButton* resetPresetButton() const { return resetPresetButton_; }
    QLabel* stylesTextField() const { return stylesTextField_; }
    QLabel* presetLabel() const { return presetLabel_; }
    QLabel* presetPreview() const { return presetPreview_; }

Q_SIGNALS:
    void presetsChanged();
    void presetGroupIndexChanged(qint64 index);

private:
    void loadView();
    void updatePresets();
    void updateStylesButtonWithIndex(qint64 index);
    void setPresets(std::vector<QBPresetRef> presets);
    void placeSection(QWidget* section, const QRectF& frame, double panelHeight, bool animated);
    void layoutStylesContents();

    QBPresetManager* manager_;
    bool stylesEnabled_ = false;
    bool histogramVisible_ = false;
    bool loaded_ = false;
    StylesToggleCallback stylesToggleCallback_;
    std::vector<QBPresetRef> presets_;
    bool presetsRead_ = false;
    int presetReloads_ = 0;
    qint64 presetGroupIndex_ = 0;

    QBAdjustController* adjustController_ = nullptr;
    QBHistogramViewController* histogramController_ = nullptr;
    QPointer<QBPresetGroupSelectionController> presetGroupSelectionController_;
    QPointer<QBLayersViewController> layersViewController_;
    std::vector<QMetaObject::Connection> browserConnections_;

    QPointer<QWidget> view_;
    QPointer<QWidget> adjustsView_;
    QPointer<QWidget> stylesView_;
    QPointer<QBOutlineDisclosureView> stylesDisclosureView_;
    QPointer<QBButton> groupsButton_;
    QPointer<QLabel> stylesTextField_;
    QPointer<QBButton> createPresetButton_;
    QPointer<QBButton> resetPresetButton_;
    QPointer<QLabel> presetPreview_;
    QPointer<QLabel> presetLabel_;
    std::vector<umbrix::ObserverToken> observers_;
};
