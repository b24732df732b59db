// The side panel: stored choices, the bottom-up layout of its four sections,
// the styles switch, the selected preset group and its picker, the preset
// manager's announcements, and a preset made with the create button on a
// real layer. The built-in catalogue is the real one; the user's presets
// live in a temporary folder.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "LayerOnChart.h"
#include "PhotoDocument.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "effects/tone/QBExposureEffect.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/foundation/Settings.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/panels/cells/QBOutlineDisclosureView.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/histogram/QBHistogramViewController.h"
#include "ui/panels/layers/QBLayersViewController.h"
#include "ui/panels/pickers/QBPresetGroupSelectionController.h"
#include "ui/panels/presets/QBPresetCreationPanel.h"
#include "ui/panels/side/QBPresetsAdjustController.h"
#include "ui/panels/strip/QBPresetCellController.h"
#include "ui/panels/strip/QBPresetCollectionController.h"
#include "ui/support/UiTestSupport.h"

namespace {

using Panel = QBPresetsAdjustController;

// The built-in catalogue and a private user folder, installed as the
// catalogue the panel and the name sheet use.
struct Catalogue {
    // Built-in presets come from the default root, while user presets go to a folder under the
    // temporary directory, so nothing a test creates reaches the real user folder. The data is
    // loaded before the manager is installed.
    Catalogue() {
        manager = std::make_unique<QBPresetManager>(
            QBPresetManager::Roots{QBPresetManager::defaultRoots().builtIn, dir.path().toStdString() + "/user"});
        manager->reloadData();
        QBPresetCreationPanel::setPresetManager(manager.get());
    }
    ~Catalogue() {
        // The name sheet is shared by the whole process. One left open by a test that stopped
        // early is cancelled while its manager still exists, and only then is the manager taken
        // away.
        if (QBPresetCreationPanel::shared().isVisible()) QBPresetCreationPanel::shared().cancel();
        QBPresetCreationPanel::setPresetManager(nullptr);
    }
    // Declared before the manager so that it is destroyed after it: the folder outlives the object
    // whose user root lies inside it.
    QTemporaryDir dir;
    std::unique_ptr<QBPresetManager> manager;
};

// The standard settings outlive a single test, so the panel's three keys are removed both before
// and after each one. Otherwise a stored group or a hidden section would change how the next panel
// starts.
void clearPanelSettings() {
    auto& s = umbrix::Settings::standard();
    for (const char* key : {Panel::kStylesVisibleKey, Panel::kHistogramVisibleKey, Panel::kPresetGroupIndexKey})
        s.remove(key);
}

// Gives each test its own catalogue, window and cleared settings, but no panel: a test calls
// build() itself, so it can store settings first and see how a new panel reads them.
class SidePanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(catalogue.dir.isValid());
        // The tests index groups 0 to 2 directly. The assertion is fatal, so with too few groups
        // the test body is not run at all.
        ASSERT_GT(catalogue.manager->presetGroupsCount(), 3u) << "the built-in catalogue is missing";
        clearPanelSettings();
    }
    // Runs while the catalogue, window and panel still exist, as the fixture's members are
    // destroyed only afterwards. Background work is waited for first, then the event loop settles,
    // and the settings are cleared last so that nothing stored on the way remains.
    void TearDown() override {
        QBPopoverManager::sharedManager().dismissPopover();
        // Row thumbnails made in the background finish before the next test.
        umbrix::GlobalQueue::waitUntilIdle();
        uitest::settle();
        clearPanelSettings();
    }
    // A panel 800 points high in a shown window.
    Panel& build() {
        panel = std::make_unique<Panel>();
        // The view is placed in the window before the window is shown, so the panel gets its
        // 800-point height and becomes visible together with it.
        panel->view()->setParent(&window);
        window.resize(Panel::kWidth, 800);
        panel->view()->setGeometry(0, 0, Panel::kWidth, 800);
        window.show();
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        uitest::settle();
        return *panel;
    }

    // Members are destroyed in reverse order: the panel goes first, then the window that holds its
    // view, then the catalogue both relied on. Keep this order when adding members.
    Catalogue catalogue;
    QWidget window;
    std::unique_ptr<Panel> panel;
};

// A real stack on the chart installed as the current document's.
struct CurrentStack {
    // Installing the stack in the application context does not bind it to a panel; tests that need
    // that also call setLayerController.
    CurrentStack() {
        QBAppContext::setCurrentLayerController(stack.controller);
        stack.settleAndForget();
    }
    // The destructor body runs before the stack member is destroyed, so the context drops the
    // controller while the stack is still alive.
    ~CurrentStack() { QBAppContext::setCurrentLayerController(nullptr); }
    void addLayers(int count) {
        // The last layer is looked up again on every pass, so each new layer goes above the one
        // just added. The base layer stays at the front of the list.
        for (int i = 0; i < count; ++i) stack.controller->addLayerAboveLayer(stack.controller->layers().back());
        uitest::settle();
    }
    LayerOnChart stack;
};

// Keeps the order of the presets, so comparing two results checks both which presets are listed
// and their sequence.
std::vector<std::string> presetNames(const std::vector<QBPresetRef>& presets) {
    std::vector<std::string> names;
    for (const auto& preset : presets) names.push_back(preset->name());
    return names;
}

// Counts the "Did" announcements of one key.
struct Announcements {
    // The observer captures this, so an instance must stay where it was built and not be copied or
    // moved. Other phases of a change are ignored, which makes one completed change count once.
    Announcements(const umbrix::PropertyNotifier& model, const char* key)
        : token(model.observe(key, [this](std::string_view, umbrix::PropertyNotifier::Phase phase) {
              if (phase == umbrix::PropertyNotifier::Phase::Did) ++count;
          })) {}
    int count = 0;
    umbrix::ObserverToken token;
};

}  // namespace

TEST(QBPresetsAdjustControllerLayout, SectionsStackBottomUpAndTheOutlineTakesTheRest) {
    // P is the panel's whole height; L, S and H are the heights of the layers panel, the styles
    // and the histogram. The outline gets P - L - S - H, for example 800 - 160 - 95 - 138 = 407.
    struct Case {
        double P, L, S, H;
        double outlineH;
    };
    const std::vector<Case> cases = {
        {800, 160, 95, 138, 407},  // everything shown
        {800, 160, 37, 138, 465},  // styles hidden
        {800, 160, 95, 0, 545},    // histogram hidden: its height goes to the outline
        {800, 200, 95, 138, 367},  // taller layers panel: the outline shrinks by the difference
        {600, 40, 37, 0, 523},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "P " << c.P << " L " << c.L << " S " << c.S << " H " << c.H);
        // Only x, y and width of the rectangle show up in the result; its height of 10 plays no
        // part. In the first case the sections meet at 100, 507 and 667 and end at 805, which is 5
        // + 800.
        const auto l = Panel::layoutFor(c.P, QRectF(3, 5, 290, 10), c.L, c.S, c.H);
        EXPECT_EQ(l.styles, QRectF(3, 5, 290, c.S));
        EXPECT_EQ(l.outline, QRectF(3, 5 + c.S, 290, c.outlineH));
        EXPECT_EQ(l.layers, QRectF(3, 5 + c.S + c.outlineH, 290, c.L));
        EXPECT_EQ(l.histogram, QRectF(3, 5 + c.S + c.outlineH + c.L, 290, c.H));
    }
}

TEST_F(SidePanel, EmptySettingsShowStylesAndHistogramAndSelectGroupZeroWithItsNameAndPicture) {
    Panel& p = build();
    auto& s = umbrix::Settings::standard();
    // SetUp removed this key, so its presence shows that building the panel put the default there.
    // The read below passes false as its fallback, so a missing value could not pass for true.
    ASSERT_TRUE(s.contains(Panel::kStylesVisibleKey));
    EXPECT_TRUE(s.boolValue(Panel::kStylesVisibleKey, false));
    EXPECT_TRUE(p.stylesVisible());
    EXPECT_TRUE(p.stylesEnabled());
    EXPECT_TRUE(p.histogramVisible());
    EXPECT_EQ(p.presetGroupIndex(), 0);
    EXPECT_EQ(p.presets().size(), catalogue.manager->presetsForGroupIndex(0).size());
    EXPECT_FALSE(p.presets().empty());
    // The label is filled in some time after the panel is built, so the test waits for it before
    // comparing the name.
    ASSERT_TRUE(uitest::waitUntil([&] { return !p.presetLabelText().isEmpty(); }));
    EXPECT_EQ(p.presetLabelText().toStdString(), catalogue.manager->nameForPresetGroupIndex(0));
    EXPECT_TRUE(p.presetPreviewHasImage());

    // The real frames, read back bottom-up.
    const auto l = p.currentLayout();
    // These two heights are asked of the panel, since they depend on its content. Only the styles'
    // 95 points are fixed here, and the outline must fill exactly what is left of 800.
    const double H = p.histogramController()->requiredHeight();
    const double L = p.layersRequiredHeight();
    EXPECT_EQ(l.styles, QRectF(0, 0, Panel::kWidth, 95));
    EXPECT_EQ(l.outline, QRectF(0, 95, Panel::kWidth, 800 - 95 - L - H));
    EXPECT_EQ(l.layers, QRectF(0, 800 - L - H, Panel::kWidth, L));
    EXPECT_EQ(l.histogram, QRectF(0, 800 - H, Panel::kWidth, H));
}

TEST_F(SidePanel, AStoredIndexBelowZeroOrNotFoundSelectsGroupZero) {
    auto& s = umbrix::Settings::standard();
    // The static reader looks at the settings on every call, so each value can be checked without
    // building a panel.
    for (std::int64_t stored : {std::int64_t(Panel::kNotFound), std::int64_t(-5), std::int64_t(-1)}) {
        SCOPED_TRACE(stored);
        s.set(Panel::kPresetGroupIndexKey, stored);
        EXPECT_EQ(Panel::UDPresetGroupIndex(), 0);
    }
    s.set(Panel::kPresetGroupIndexKey, std::int64_t(2));
    // A usable index comes back unchanged, which shows that the reader does not simply answer zero
    // for everything.
    EXPECT_EQ(Panel::UDPresetGroupIndex(), 2);
    // The same rule has to hold for a panel that starts with a bad stored index, so the value is
    // written before build().
    s.set(Panel::kPresetGroupIndexKey, std::int64_t(-5));
    Panel& p = build();
    EXPECT_EQ(p.presetGroupIndex(), 0);
    EXPECT_EQ(p.presets().size(), catalogue.manager->presetsForGroupIndex(0).size());
}

TEST_F(SidePanel, TheHistogramAndTheLayersPanelHeightMoveOnlyTheOutline) {
    CurrentStack document;
    Panel& p = build();
    p.setLayerController(document.stack.controller);
    uitest::settle();
    const auto before = p.currentLayout();
    const double H = before.histogram.height();
    // With a histogram of no height, hiding it would move nothing and the comparisons below would
    // prove nothing.
    ASSERT_GT(H, 0);
    p.setHistogramVisible(false, false);
    auto l = p.currentLayout();
    EXPECT_EQ(l.histogram.height(), 0);
    EXPECT_EQ(l.outline.height(), before.outline.height() + H);
    EXPECT_EQ(l.styles, before.styles);
    EXPECT_FALSE(p.histogramController()->view()->isVisible());

    p.setHistogramVisible(true, false);
    EXPECT_EQ(p.currentLayout().outline, before.outline);

    // The layers panel grows with one more layer and reports it: the
    // outline gives up exactly the difference.
    ASSERT_EQ(p.layersView()->parentWidget(), p.view());
    const double L1 = p.layersRequiredHeight();
    EXPECT_EQ(before.layers.height(), L1);
    // The layer is added through the stack, not the panel, so the new layout can only come from
    // the panel following its stack.
    document.addLayers(1);
    const double L2 = p.layersRequiredHeight();
    // Guards the next checks: if the height had not grown, they would hold even for a panel that
    // ignored the change.
    ASSERT_GT(L2, L1);
    l = p.currentLayout();
    EXPECT_EQ(l.layers.height(), L2);
    EXPECT_EQ(l.outline.height(), before.outline.height() - (L2 - L1));
    // The layers panel rests on the histogram, so it grows upwards: its top rises by the
    // difference while its bottom edge stays put.
    EXPECT_EQ(l.layers.y(), before.layers.y() - (L2 - L1));
    EXPECT_EQ(l.histogram, before.histogram);
    EXPECT_EQ(l.styles, before.styles);
    EXPECT_EQ(p.layersView()->geometry().height(), int(L2)) << "the panel's own height agrees with its place";

    // Collapsed, it gives the table's height back (the animated report
    // lands at once with animations off).
    p.setLayerControlsExpanded(false);
    uitest::settle();
    const double collapsed = p.layersRequiredHeight();
    // Compared with the height for one layer less, so folding must save more than the added row
    // took.
    EXPECT_LT(collapsed, L1);
    l = p.currentLayout();
    EXPECT_EQ(l.layers.height(), collapsed);
    EXPECT_EQ(l.outline.height(), 800 - 95 - collapsed - H);
}

TEST_F(SidePanel, TheLayersPanelTakesTheStackAndTheMainWindowsSwitches) {
    CurrentStack document;
    document.addLayers(1);
    Panel& p = build();
    // A stack in the application context is not picked up by itself; the panel has none until it
    // is handed one.
    EXPECT_EQ(p.layerController(), nullptr);
    p.setLayerController(document.stack.controller);
    QBLayersViewController* layers = p.layersViewController();
    EXPECT_EQ(layers->layerController(), document.stack.controller);
    EXPECT_EQ(p.layerController(), document.stack.controller);
    EXPECT_EQ(QBLayerCoordinator::activeLayer(), document.stack.controller->layers().front())
        << "a new stack makes its base layer the active one";

    EXPECT_TRUE(p.layerControlsEnabled());
    // One switch has to reach three places: the layers controller, the panel's own answer and the
    // disclosure view, which must no longer unfold.
    p.setLayerControlsEnabled(false);
    EXPECT_FALSE(layers->controlsEnabled());
    EXPECT_FALSE(p.layerControlsEnabled());
    EXPECT_FALSE(layers->disclosureView()->expandable());
    p.setLayerControlsEnabled(true);
    EXPECT_TRUE(layers->controlsEnabled());

    EXPECT_TRUE(p.layerControlsExpanded());
    p.setLayerControlsExpanded(false, false);
    EXPECT_FALSE(layers->controlsExpanded());
    EXPECT_FALSE(p.layerControlsExpanded());
    p.setLayerControlsExpanded(true, false);
    EXPECT_TRUE(p.layerControlsExpanded());

    // Another document replaces the stack; none empties the panel.
    LayerOnChart other;
    p.setLayerController(other.controller);
    EXPECT_EQ(p.layerController(), other.controller);
    // Letting go of the stack also matters for the end of the test, since the fixture's panel
    // outlives both local stacks.
    p.setLayerController(nullptr);
    EXPECT_EQ(p.layerController(), nullptr);
    EXPECT_EQ(layers->tableView()->numberOfRows(), 0);
}

// Two states decide whether the styles show: the stored choice and the enabled switch. They are
// visible only when both are true, and only the toggle writes the stored one.
TEST_F(SidePanel, StylesToggleStoresTheChoiceAndDisablingCollapsesWithoutTouchingIt) {
    Panel& p = build();
    std::vector<std::pair<bool, bool>> callbacks;
    p.setStylesToggleCallback([&](bool visible, bool animated) { callbacks.push_back({visible, animated}); });
    auto& s = umbrix::Settings::standard();

    p.toggleStyles();
    EXPECT_FALSE(p.stylesVisible());
    // The fallback is the opposite of the expected value, here and in the reads below, so a key
    // that was never written fails the check.
    EXPECT_FALSE(s.boolValue(Panel::kStylesVisibleKey, true));
    EXPECT_EQ(p.currentLayout().styles.height(), 37);
    // A toggle reports the new visibility and asks for animation, and it does so once.
    EXPECT_EQ(callbacks, (std::vector<std::pair<bool, bool>>{{false, true}}));
    p.toggleStyles();
    EXPECT_TRUE(p.stylesVisible());
    EXPECT_TRUE(s.boolValue(Panel::kStylesVisibleKey, false));

    // Disabled: collapsed at once, the stored choice untouched, the toggle inert.
    p.setStylesEnabled(false);
    EXPECT_FALSE(p.stylesVisible());
    EXPECT_EQ(p.currentLayout().styles.height(), 37);
    EXPECT_FALSE(p.stylesDisclosureView()->expandable());
    EXPECT_FALSE(p.createPresetButton()->buttonEnabled());
    EXPECT_TRUE(s.boolValue(Panel::kStylesVisibleKey, false));
    p.toggleStyles();
    EXPECT_FALSE(p.stylesVisible());
    EXPECT_TRUE(s.boolValue(Panel::kStylesVisibleKey, false)) << "a disabled toggle writes nothing";
    p.setStylesEnabled(true);
    EXPECT_TRUE(p.stylesVisible()) << "enabling restores the stored choice";
    EXPECT_EQ(p.currentLayout().styles.height(), 95);

    // Hidden by the user: it stays hidden through disable and enable.
    p.toggleStyles();
    // The stored choice is now false, so enabling again must not open the section: it restores
    // what was stored and does not force the styles to show.
    p.setStylesEnabled(false);
    p.setStylesEnabled(true);
    EXPECT_FALSE(p.stylesVisible());
    EXPECT_FALSE(s.boolValue(Panel::kStylesVisibleKey, true));
}

TEST_F(SidePanel, WithAnimationsOnTheSectionsSlideToTheSameFrames) {
    CurrentStack document;
    Panel& p = build();
    p.setLayerController(document.stack.controller);
    uitest::settle();
    // Switches animations off again however the test ends, a failed assertion included, so that
    // later tests keep getting their final frames at once.
    struct AnimationsOn {
        AnimationsOn() { QBAnimations::setEnabled(true); }
        ~AnimationsOn() { QBAnimations::setEnabled(false); }
    } on;
    // A section counts as moving while it has a property animation named sectionFrame among its
    // children, so the check relies on both that name and the animation's removal once it ends.
    auto sliding = [&] {
        for (QWidget* section : {p.stylesView(), p.adjustsView(), p.layersView()})
            if (!section->findChildren<QPropertyAnimation*>(QStringLiteral("sectionFrame")).isEmpty()) return true;
        return false;
    };
    // Worked out anew at every poll, because the required heights change with each step. The
    // rectangle's height can be zero, as layoutFor takes the total from its first argument.
    auto expected = [&] {
        const double H = p.histogramController()->requiredHeight();
        return Panel::layoutFor(800, QRectF(0, 0, Panel::kWidth, 0), p.layersRequiredHeight(), p.stylesHeight(), H);
    };
    // Matching frames are not enough, since a section could pass through its target while still
    // moving; the animations must be gone as well.
    auto landed = [&] {
        const auto now = p.currentLayout(), want = expected();
        return !sliding() && now.styles == want.styles && now.outline == want.outline && now.layers == want.layers;
    };

    // The styles close and open; the layers panel folds and unfolds.
    for (const auto& change : std::vector<std::function<void()>>{[&] { p.toggleStyles(); }, [&] { p.toggleStyles(); },
                                                                 [&] { p.setLayerControlsExpanded(false); },
                                                                 [&] { p.setLayerControlsExpanded(true); }}) {
        change();
        // Checked before the event loop runs again, so it shows that the change started a slide
        // and did not jump straight to the end.
        EXPECT_TRUE(sliding());
        EXPECT_TRUE(uitest::waitUntil(landed));
    }
    EXPECT_TRUE(p.stylesVisible());
    EXPECT_EQ(p.currentLayout().styles.height(), 95);
}

TEST_F(SidePanel, ChoosingAGroupPublishesItsPresetsAndTheCurrentOneAgainReloadsNothing) {
    Panel& p = build();
    // The counters are attached after build(), so the announcements of the first load are not
    // included.
    Announcements presets(p, "presets"), index(p, "presetGroupIndex");
    const int reloads = p.presetReloads();
    // Group 0 is already selected, so this call must neither reload the presets nor announce
    // anything.
    p.setPresetGroupIndex(0);
    EXPECT_EQ(p.presetReloads(), reloads);
    EXPECT_EQ(presets.count, 0);
    EXPECT_EQ(index.count, 0);

    // A QTest click on the third group in the opened picker.
    QTest::mouseClick(p.groupsButton(), Qt::LeftButton);
    uitest::settle();
    // This pointer is used again after the picker is reopened further down, so the test relies on
    // the panel keeping one picker.
    QBPresetGroupSelectionController* picker = p.presetGroupSelectionController();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_TRUE(p.groupsButton()->isPushed());
    EXPECT_EQ(picker->selectedIndex(), 0);
    ASSERT_GT(picker->groupButtons().size(), 2u);
    QTest::mouseClick(picker->groupButtons()[2], Qt::LeftButton);
    uitest::settle();
    EXPECT_EQ(p.presetGroupIndex(), 2);
    // Exactly one announcement for each key: a second one would make observers refresh twice for a
    // single choice.
    EXPECT_EQ(index.count, 1);
    EXPECT_EQ(presets.count, 1);
    EXPECT_FALSE(p.groupsButton()->isPushed());
    EXPECT_EQ(umbrix::Settings::standard().intValue(Panel::kPresetGroupIndexKey, -1), 2);
    const auto expected = catalogue.manager->presetsForGroupIndex(2);
    ASSERT_EQ(p.presets().size(), expected.size());
    EXPECT_EQ(p.presets().front()->name(), expected.front()->name());
    ASSERT_TRUE(uitest::waitUntil(
        [&] { return p.presetLabelText().toStdString() == catalogue.manager->nameForPresetGroupIndex(2); }));

    // Closed with nothing chosen: the group stays, nothing is published.
    p.showGroups();
    uitest::settle();
    // Clears the selection first, so that closing reports no choice at all and not the current
    // group once more.
    picker->setSelectedIndex(QBPresetGroupSelectionController::kNotFound);
    picker->closeButtonPressed();
    uitest::settle();
    EXPECT_EQ(p.presetGroupIndex(), 2);
    EXPECT_EQ(index.count, 1);
    EXPECT_EQ(umbrix::Settings::standard().intValue(Panel::kPresetGroupIndexKey, -1), 2);
    EXPECT_FALSE(p.groupsButton()->isPushed());
    EXPECT_FALSE(QBPopoverManager::sharedManager().popoverIsPresented());
}

TEST_F(SidePanel, TheManagersAddRemoveAndReloadReplaceThePresets) {
    Panel& p = build();
    QBPresetManager& m = *catalogue.manager;
    // The user folder is new and empty, so the custom group starts without presets. The counter is
    // attached after this switch and sees only what the manager causes.
    p.setPresetGroupIndex(qint64(m.customPresetsGroupIndex()));
    EXPECT_TRUE(p.presets().empty());
    Announcements presets(p, "presets");

    // The new preset borrows the parameters of a built-in one, so no layer or document is needed
    // to make it.
    const auto builtIn = m.presetsForGroupIndex(0).front()->parameters();
    ASSERT_TRUE(builtIn);
    QBPresetError error;
    const auto made = m.createPresetWithName("Soft", *builtIn, &error);
    ASSERT_TRUE(made) << error.message;
    EXPECT_EQ(presets.count, 1);
    ASSERT_EQ(p.presets().size(), 1u);
    EXPECT_EQ(p.presets().front()->name(), "Soft");

    // Reloading reads the catalogue again, and the created preset must still be there afterwards.
    // The panel is told even though its list has the same length.
    m.reloadData();
    EXPECT_EQ(presets.count, 2);
    ASSERT_EQ(p.presets().size(), 1u);

    m.removePreset(p.presets().front());
    // At least one more announcement is required but the exact number is left open, so a removal
    // may announce itself more than once.
    EXPECT_GE(presets.count, 3);
    EXPECT_TRUE(p.presets().empty());
}

TEST_F(SidePanel, OnARealPhotosDocumentTheCreateButtonAddsAUserPresetThatAppearsInThePresets) {
    PhotoDocument photo(catalogue.dir.path());
    const std::shared_ptr<QBLayerController> stack = photo.layerController();
    ASSERT_TRUE(stack->sourceImage());
    EXPECT_EQ(stack->sourceImage()->imageWidth(), 480u);
    Panel& p = build();
    QBPresetManager& m = *catalogue.manager;
    p.setLayerController(stack);
    EXPECT_EQ(p.layerController(), stack);
    const QBLayerRef layer = stack->layers().front();
    EXPECT_EQ(QBLayerCoordinator::activeLayer(), layer);

    // The preset strip, bound as the main window binds it, on the same stack.
    QBPresetCollectionController strip;
    QWidget stripWindow;
    strip.view()->setParent(&stripWindow);
    strip.view()->resize(600, QBPresetCollectionController::kStripHeight);
    stripWindow.show();
    strip.setLayerController(stack);
    // From here on the strip uses the panel's manager and follows its group. The checks below
    // compare the two lists by name after every change.
    p.bindPresetBrowser(&strip);
    EXPECT_EQ(&strip.presetManager(), &m);
    EXPECT_EQ(strip.presetGroupIndex(), 0);
    EXPECT_EQ(presetNames(strip.visiblePresets()), presetNames(p.presets()));

    // Choosing a group shows its presets, in the panel's list and the strip.
    p.setPresetGroupIndex(1);
    const auto group1 = presetNames(m.presetsForGroupIndex(1));
    EXPECT_EQ(presetNames(p.presets()), group1);
    EXPECT_EQ(presetNames(strip.visiblePresets()), group1);
    EXPECT_EQ(strip.presetGroupIndex(), 1);
    ASSERT_EQ(strip.cells().size(), group1.size());
    EXPECT_EQ(strip.cells().front()->representedObject()->name(), group1.front());

    p.setPresetGroupIndex(qint64(m.customPresetsGroupIndex()));
    EXPECT_EQ(p.presetLabelText().isEmpty(), false);
    // The list must be empty beforehand, so that the single preset found later can only be the one
    // made through the button.
    ASSERT_TRUE(p.presets().empty());
    EXPECT_TRUE(strip.visiblePresets().empty());
    // isVisibleTo asks whether the view would show inside the strip, whatever the state of the
    // window around it.
    EXPECT_TRUE(strip.noCustomPresetsInfoView()->isVisibleTo(strip.view())) << "the strip knows the group";
    const auto exposure = layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    ASSERT_TRUE(exposure);
    // Gives the layer a setting of its own before the preset is made; the reset button further
    // down has to take it back to the default.
    exposure->setValue(25);
    QTest::mouseClick(p.createPresetButton(), Qt::LeftButton);
    uitest::settle();
    // The create button opens the process-wide name sheet, which uses the manager installed by
    // Catalogue. That is why the new preset lands in the temporary folder.
    QBPresetCreationPanel& sheet = QBPresetCreationPanel::shared();
    ASSERT_TRUE(sheet.isVisible());
    sheet.textField()->setText(QStringLiteral("Quiet Morning Test"));
    QTest::mouseClick(sheet.okButton(), Qt::LeftButton);
    uitest::settle();
    ASSERT_EQ(p.presets().size(), 1u);
    EXPECT_EQ(p.presets().front()->name(), "Quiet Morning Test");
    // The sheet, the manager, the panel and the strip are all involved here: confirming the name
    // is enough to fill both lists, with no call to refresh either.
    EXPECT_EQ(presetNames(strip.visiblePresets()), std::vector<std::string>{"Quiet Morning Test"});
    ASSERT_EQ(strip.cells().size(), 1u);
    EXPECT_FALSE(strip.noCustomPresetsInfoView()->isVisibleTo(strip.view()));

    // The reset button puts the layer back to its defaults, with undo.
    QTest::mouseClick(p.resetPresetButton(), Qt::LeftButton);
    uitest::settle();
    EXPECT_EQ(exposure->value(), exposure->defaultValue());

    // Unbound, the strip keeps what it shows.
    p.bindPresetBrowser(nullptr);
    p.setPresetGroupIndex(1);
    // The panel has moved on to group 1 while the strip still shows the custom group and its one
    // preset, so unbinding stops the updates without clearing anything.
    EXPECT_EQ(strip.presetGroupIndex(), qint64(m.customPresetsGroupIndex()));
    EXPECT_EQ(strip.visiblePresets().size(), 1u);
}
