// The layers panel on a real layer stack: drops and moves with undo, the
// states of buttons, rows and menus for 1, 3, 4, 6 and 10 layers, the active
// layer after additions, removals and a new stack, and the blend pop-up.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "LayersPanelFixture.h"
#include "document/QBLayerController.h"
#include "imaging/QBTestChart.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBMenu.h"
#include "ui/common/QBMenuItem.h"
#include "ui/common/QBPopUpButton.h"
#include "ui/panels/cells/QBOutlineDisclosureView.h"
#include "ui/panels/layers/QBLayerTableModel.h"

namespace {

using Names = std::vector<std::string>;

// The caller owns the result. The text goes under the private drag type, so hasText() stays false
// for it.
QMimeData* payload(const QString& text) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(QBLayerTableModel::kDragMimeType), text.toUtf8());
    return data;
}

// Separators become "-", so one list comparison checks both the items and their grouping.
QStringList titles(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Looks through submenus too, so "Overlay" is found inside "Blend". At each entry the title is
// compared before its submenu is entered. The result is null when nothing matches or when the
// matching action is not a QBMenuItem.
QBMenuItem* itemTitled(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions()) {
        if (a->text() == title) return qobject_cast<QBMenuItem*>(a);
        if (a->menu())
            if (QBMenuItem* inner = itemTitled(a->menu(), title)) return inner;
    }
    return nullptr;
}

// Reads the menu's own entries and does not enter submenus.
QStringList checkedTitles(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        if (a->isChecked()) out << a->text();
    return out;
}

}  // namespace

TEST(QBLayersPanel, DropsAreTakenOnlyFromItsOwnTableAndValidPositions) {
    for (int count : {3, 4}) {
        LayersPanel w(count);
        const Names before = w.names();
        // A widget that is not the table, used as the source of a drag whose payload and position
        // are otherwise valid.
        QWidget stranger;
        // The layer count - 1 is the top one, in row 0, so the gaps 0 and 1 lie on either side of
        // it. Some rows have just one thing wrong: with 3 layers, index 1 may go to gap 0, so the
        // last two are refused for their source alone. A null source is how Qt reports a drag from
        // another program.
        const struct {
            QString text;
            int row;
            const QObject* source;
            const char* why;
        } refused[] = {
            {QStringLiteral("_com.layer.index:%1").arg(count - 1), 0, w.table(), "just above itself"},
            {QStringLiteral("_com.layer.index:%1").arg(count - 1), 1, w.table(), "just below itself"},
            {QStringLiteral("_com.layer.index:1"), count, w.table(), "below the base"},
            {QStringLiteral("_com.layer.index:0"), 1, w.table(), "the base layer"},
            {QStringLiteral("_com.layer.index:99"), 1, w.table(), "out of range"},
            {QStringLiteral("_com.layer.index:-1"), 1, w.table(), "negative"},
            {QStringLiteral("_com.layer.index:2x"), 0, w.table(), "trailing text"},
            {QStringLiteral("_com.layer.index:1"), 0, &stranger, "another widget's drag"},
            {QStringLiteral("_com.layer.index:1"), 0, nullptr, "another program's drag"},
        };
        for (const auto& c : refused) {
            std::unique_ptr<QMimeData> data(payload(c.text));
            EXPECT_FALSE(w.table()->canDrop(data.get(), c.source, c.row)) << count << ": " << c.why;
            // The drop is tried even though canDrop() has refused, because drop() has to hold the
            // rules by itself.
            EXPECT_FALSE(w.table()->drop(data.get(), c.source, c.row)) << count << ": " << c.why;
        }
        // Plain text with the right words is not a layer drag.
        QMimeData text;
        // setText() stores the words as plain text, so the private type is absent although source
        // and position are valid.
        text.setText(QStringLiteral("_com.layer.index:1"));
        EXPECT_FALSE(w.table()->drop(&text, w.table(), 0));
        EXPECT_EQ(w.names(), before) << "nothing moved";
        EXPECT_EQ(w.stack.undo.undoCount(), 0u);
    }
}

TEST(QBLayersPanel, DraggingTheTopRowAboveTheBaseMovesItWithOneUndoStep) {
    LayersPanel w(3);
    const Names before = w.names();
    ASSERT_EQ(before, (Names{"Layer 0", "Layer 1", "Layer 2"}));
    // Row 0 of three is layer 2, which is the index expected in the payload. The caller owns the
    // returned data.
    std::unique_ptr<QMimeData> data(w.table()->mimeDataForRow(0));
    ASSERT_TRUE(data);
    EXPECT_EQ(QString::fromUtf8(data->data(QString::fromLatin1(QBLayerTableModel::kDragMimeType))),
              QStringLiteral("_com.layer.index:2"));
    EXPECT_FALSE(data->hasText()) << "only the private type is written";
    // Gap 2 lies between row 1 and the base row, so layer 2 lands directly above layer 0 and the
    // stack reads 0, 2, 1 from the bottom.
    ASSERT_TRUE(w.table()->drop(data.get(), w.table(), 2));
    uitest::settle();
    EXPECT_EQ(w.names(), (Names{"Layer 0", "Layer 2", "Layer 1"}));
    EXPECT_EQ(w.rowNames(), (Names{"Layer 1", "Layer 2", "Layer 0"}));
    EXPECT_EQ(w.stack.undo.undoCount(), 1u);
    w.stack.undo.undo();
    EXPECT_EQ(w.names(), before);
    EXPECT_EQ(w.rowNames(), (Names{"Layer 2", "Layer 1", "Layer 0"}));
    w.stack.undo.redo();
    EXPECT_EQ(w.names(), (Names{"Layer 0", "Layer 2", "Layer 1"}));
}

TEST(QBLayersPanel, EveryMoveOfFourLayersIsUndoneAndRedoneThroughTheSameOperation) {
    LayersPanel w(4);
    const Names original = w.names();
    // The base layer does not move, so the moved index starts at 1, while a layer may well go
    // directly above 0.
    for (std::int64_t f = 1; f < 4; ++f)
        for (std::int64_t a = 0; a < 4; ++a) {
            if (QBLayerTableModel::isNoMove(f, a)) {
                w.panel->moveLayerFromIndex(f, a);
                uitest::settle();
                EXPECT_EQ(w.names(), original);
                // This holds because each real move before it was undone at the end of its pass,
                // leaving nothing to undo.
                EXPECT_FALSE(w.stack.undo.canUndo()) << "a move that changes nothing is no undo step";
                continue;
            }
            Names expected = original;
            const std::string moved = expected[std::size_t(f)];
            // The empty name keeps the old place until the insertion is done, so `a` needs no
            // correction. For 1 above 3, the names 0, "", 2, 3 become 0, "", 2, 3, 1 and then 0,
            // 2, 3, 1.
            expected[std::size_t(f)] = "";
            expected.insert(expected.begin() + a + 1, moved);
            expected.erase(std::find(expected.begin(), expected.end(), ""));
            w.panel->moveLayerFromIndex(f, a);
            uitest::settle();
            const Names rowsMoved(expected.rbegin(), expected.rend());
            EXPECT_EQ(w.names(), expected) << f << " above " << a;
            EXPECT_EQ(w.rowNames(), rowsMoved) << f << " above " << a;
            ASSERT_TRUE(w.stack.undo.canUndo());
            w.stack.undo.undo();
            EXPECT_EQ(w.names(), original) << "undo of " << f << " above " << a;
            EXPECT_EQ(w.rowNames(), Names(original.rbegin(), original.rend()));
            w.stack.undo.redo();
            EXPECT_EQ(w.names(), expected) << "redo of " << f << " above " << a;
            // The second undo brings the stack back for the next pair of indexes; without it each
            // move would start from the result of the one before.
            w.stack.undo.undo();
            EXPECT_EQ(w.names(), original);
        }
}

TEST(QBLayersPanel, ALoneBaseLayerIsNeitherSelectedNorRemovableNorDraggable) {
    LayersPanel w(1);
    EXPECT_EQ(w.table()->numberOfRows(), 1);
    // -1 stands for no selected row. The lone base is the active layer all the same, as the click
    // at the end confirms.
    EXPECT_EQ(w.table()->selectedRow(), -1);
    EXPECT_FALSE(w.panel->removeLayerButton()->isEnabled());
    EXPECT_FALSE(w.panel->blendModeButton()->buttonEnabled());
    EXPECT_TRUE(w.panel->addLayerButton()->isEnabled());
    EXPECT_FALSE(w.rowView(0)->drawsSeparator());
    EXPECT_FALSE(w.panel->writeRow(0).has_value());
    // With no payload for the row there is no mime data either, so a drag has nothing to carry.
    EXPECT_EQ(w.table()->mimeDataForRow(0), nullptr);
    // A click on the row selects nothing and keeps the base active.
    QTest::mouseClick(w.rowView(0), Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
    EXPECT_EQ(w.table()->selectedRow(), -1);
    EXPECT_EQ(QBLayerCoordinator::activeLayer(), w.layer(0));
}

// Even the upper of two rows writes no payload, since its single other place would be below the
// base.
TEST(QBLayersPanel, TwoLayersStillRefuseADrag) {
    LayersPanel w(2);
    EXPECT_FALSE(w.panel->writeRow(0).has_value());
    EXPECT_TRUE(w.rowView(0)->drawsSeparator());
    EXPECT_FALSE(w.rowView(1)->drawsSeparator()) << "the base row";
}

TEST(QBLayersPanel, TenLayersTurnAddAndDuplicateOff) {
    LayersPanel w(10);
    ASSERT_EQ(w.layers().size(), 10u);
    EXPECT_FALSE(w.panel->addLayerButton()->isEnabled());
    // Row 3 of ten shows layer 10 - 1 - 3 = 6. The menu is made without a parent, so the test has
    // to own it.
    std::unique_ptr<QBMenu> menu(w.panel->makeRowMenu(3, w.layer(6), nullptr));
    QBMenuItem* duplicate = itemTitled(menu.get(), QStringLiteral("Duplicate Layer"));
    ASSERT_TRUE(duplicate);
    EXPECT_FALSE(w.panel->validateMenuItem(duplicate));
    // Called directly, past the button, so the method itself has to protect the base.
    w.panel->removeLayer();  // the base is active: nothing happens
    EXPECT_EQ(w.layers().size(), 10u);
}

TEST(QBLayersPanel, AddingSelectsTheNewLayerAndRemovingActivatesTheOneBelow) {
    LayersPanel w(3);
    QTest::mouseClick(w.rowView(1), Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
    ASSERT_EQ(QBLayerCoordinator::activeLayer(), w.layer(1));
    EXPECT_EQ(w.table()->selectedRow(), 1);
    EXPECT_TRUE(w.panel->removeLayerButton()->isEnabled());

    QTest::mouseClick(w.panel->addLayerButton(), Qt::LeftButton);
    uitest::settle();
    ASSERT_EQ(w.layers().size(), 4u);
    EXPECT_EQ(QBLayerCoordinator::activeLayer(), w.layer(2)) << "the new layer, above the active one";
    // The new layer is index 2 of four, which is row 4 - 1 - 2 = 1. The selected row number stays
    // the same although another layer is selected.
    EXPECT_EQ(w.table()->selectedRow(), 1);

    // Kept as a reference and not as an index, because the removal shifts the layers above.
    const QBLayerRef below = w.layer(1);
    QTest::mouseClick(w.panel->removeLayerButton(), Qt::LeftButton);
    uitest::settle();
    ASSERT_EQ(w.layers().size(), 3u);
    EXPECT_EQ(QBLayerCoordinator::activeLayer(), below);
    // Three layers are left and layer 1 is active, which is row 3 - 1 - 1 = 1 once more.
    EXPECT_EQ(w.table()->selectedRow(), 1);
    EXPECT_EQ(w.table()->numberOfRows(), 3);
    // One step for the addition and one for the removal; the click that selected a row left none.
    EXPECT_EQ(w.stack.undo.undoCount(), 2u);
}

TEST(QBLayersPanel, ANewStackActivatesItsBaseLayer) {
    LayersPanel w(3);
    // The top layer is made active first, so that the base being active later can only come from
    // the change of stack.
    QTest::mouseClick(w.rowView(0), Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
    ASSERT_EQ(QBLayerCoordinator::activeLayer(), w.layer(2));
    auto other = QBLayerController::create();
    other->setImage(QBTestChart::make());
    other->addLayerAboveLayer(other->layers().front());
    w.panel->setLayerController(other);
    EXPECT_EQ(QBLayerCoordinator::activeLayer(), other->layers().front());
    EXPECT_EQ(w.table()->numberOfRows(), 2);
    // The base of a two-layer stack is row 1 and is shown as selected, unlike the base of a stack
    // with one layer.
    EXPECT_EQ(w.table()->selectedRow(), 1);
    // The old stack's count changes no longer reach the panel.
    w.stack.controller->addLayerAboveLayer(w.layer(2));
    uitest::settle();
    EXPECT_EQ(w.table()->numberOfRows(), 2);
    // `other` is declared after `w` and so is released first; the panel lets go of it here, before
    // that happens.
    w.panel->setLayerController(nullptr);
}

TEST(QBLayersPanel, TheRowMenuHasItsFifteenItemsAndTheirRules) {
    LayersPanel w(3);
    std::unique_ptr<QBMenu> menu(w.panel->makeRowMenu(1, w.layer(1), nullptr));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu.get()),
              (QStringList{"Copy Mask", "Paste Mask", "-", "Copy Settings", "Paste Settings", "-", "Duplicate Layer",
                           "-", "Invert Mask", "Clear Mask", "Fill Mask", "Create Luminosity Mask", "-", "Blend",
                           "Use Original Image"}));
    // Separators and the entry that opens the submenu carry the layer too, not just the items that
    // act on it.
    for (const QAction* a : menu->actions()) EXPECT_EQ(QBLayersViewController::layerOfItem(a), w.layer(1));
    QMenu* blend = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu()) blend = a->menu();
    ASSERT_TRUE(blend);
    EXPECT_EQ(titles(blend), (QStringList{"Normal", "Soft Light", "Overlay", "Multiply", "Screen", "Luminosity",
                                          "Color"}));

    // Enabled states, plain and in gradient mode.
    const QStringList maskItems{"Copy Mask", "Invert Mask", "Clear Mask", "Fill Mask", "Create Luminosity Mask"};
    // Without a copied mask, "Paste Mask" would have nothing to paste; copying first leaves
    // gradient mode as the one thing that decides it below.
    QBLayerCoordinator::copyLayerMaskFromLayer(w.layer(2));
    for (bool gradient : {false, true}) {
        // The same menu is validated in both modes, so the state must be asked for on each
        // validation and not fixed when the menu is built. The five mask items and "Paste Mask" go
        // off in gradient mode; settings, duplication and the source choice do not depend on it.
        w.mainWindow->gradient = gradient;
        for (const QString& t : maskItems)
            EXPECT_EQ(w.panel->validateMenuItem(itemTitled(menu.get(), t)), !gradient) << t.toStdString();
        EXPECT_EQ(w.panel->validateMenuItem(itemTitled(menu.get(), QStringLiteral("Paste Mask"))), !gradient);
        EXPECT_TRUE(w.panel->validateMenuItem(itemTitled(menu.get(), QStringLiteral("Copy Settings"))));
        EXPECT_FALSE(w.panel->validateMenuItem(itemTitled(menu.get(), QStringLiteral("Paste Settings"))))
            << "nothing copied yet";
        EXPECT_TRUE(w.panel->validateMenuItem(itemTitled(menu.get(), QStringLiteral("Duplicate Layer"))));
        EXPECT_TRUE(w.panel->validateMenuItem(itemTitled(menu.get(), QStringLiteral("Use Original Image"))));
    }
    w.mainWindow->gradient = false;

    // "Use Original Image": off on the base row, checked as the layer says.
    std::unique_ptr<QBMenu> baseMenu(w.panel->makeRowMenu(2, w.layer(0), nullptr));
    QBMenuItem* baseOriginal = itemTitled(baseMenu.get(), QStringLiteral("Use Original Image"));
    EXPECT_FALSE(w.panel->validateMenuItem(baseOriginal));
    // The submenu is present on the base row as well, but the entry that opens it is disabled.
    for (QAction* a : baseMenu->actions())
        if (a->menu()) EXPECT_FALSE(a->isEnabled()) << "no blend submenu on the base row";
    QBMenuItem* original = itemTitled(menu.get(), QStringLiteral("Use Original Image"));
    w.layer(1)->setUseOriginalSource(true);
    // The layer was changed behind the menu's back; validation is what brings the check mark in
    // line with it.
    w.panel->validateMenuItem(original);
    EXPECT_TRUE(original->isChecked());
    original->trigger();
    EXPECT_FALSE(w.layer(1)->useOriginalSource());
    EXPECT_FALSE(original->isChecked());

    // Every action goes to the row's layer, not the active one.
    QBMenuItem* copySettings = itemTitled(menu.get(), QStringLiteral("Copy Settings"));
    // Copying the settings is what makes "Paste Settings" available, which was refused in both
    // modes above.
    copySettings->trigger();
    EXPECT_TRUE(w.panel->validateMenuItem(itemTitled(menu.get(), QStringLiteral("Paste Settings"))));
    // No row was clicked in this test, so the base is still the active layer. The copy made from
    // layer 1 shows that the item works on the layer it carries.
    itemTitled(menu.get(), QStringLiteral("Duplicate Layer"))->trigger();
    uitest::settle();
    ASSERT_EQ(w.layers().size(), 4u);
    EXPECT_EQ(w.names()[2], "Layer 1 copy") << "the copy goes directly above its layer";
    EXPECT_EQ(QBLayerCoordinator::activeLayer(), w.layer(2)) << "and becomes the active layer";

    // Controls off: rows carry no menu.
    w.panel->setControlsEnabled(false);
    // The rows lose their menu, and the items of a menu built earlier are refused as well, so one
    // that is still held cannot act.
    EXPECT_EQ(w.rowView(0)->rowMenu(), nullptr);
    EXPECT_FALSE(w.panel->validateMenuItem(itemTitled(menu.get(), QStringLiteral("Duplicate Layer"))));
}

TEST(QBLayersPanel, TheBlendPopUpSetsTheActiveLayersModeInOneStep) {
    LayersPanel w(2);
    // Layer 1 has to be active, since the pop-up works on the active layer and not on a row.
    QTest::mouseClick(w.rowView(0), Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
    ASSERT_EQ(QBLayerCoordinator::activeLayer(), w.layer(1));
    // Starts with an empty history, so the single step counted below is the change of blend mode.
    w.stack.settleAndForget();
    QBPopUpButton* button = w.panel->blendModeButton();
    EXPECT_TRUE(button->buttonEnabled());
    QBMenuItem* overlay = itemTitled(button->popUpMenu(), QStringLiteral("Overlay"));
    ASSERT_TRUE(overlay);
    overlay->trigger();
    uitest::settle();
    EXPECT_EQ(w.layer(1)->blendMode(), 3);
    EXPECT_EQ(w.stack.undo.undoCount(), 1u);
    EXPECT_EQ(button->title(), QStringLiteral("Overlay"));
    // The menu is not opened here, so its check marks are brought up to date by hand.
    w.panel->validateMenu(button->popUpMenu());
    EXPECT_EQ(checkedTitles(button->popUpMenu()), QStringList{QStringLiteral("Overlay")});

    // A mode the menu does not offer: its name, nothing checked.
    w.layer(1)->setBlendMode(2);
    // The layer now has a mode that is missing from the menu. The title still has to follow the
    // layer, and the old check mark on "Overlay" must go.
    uitest::settle();
    EXPECT_EQ(button->title(), QStringLiteral("Hard Light"));
    w.panel->validateMenu(button->popUpMenu());
    EXPECT_TRUE(checkedTitles(button->popUpMenu()).isEmpty());

    // The direct change to 2 left no step of its own, so one undo goes back past it to mode 0,
    // from before "Overlay" was chosen.
    w.stack.undo.undo();
    uitest::settle();
    EXPECT_EQ(w.layer(1)->blendMode(), 0);
    EXPECT_EQ(button->title(), QStringLiteral("Normal"));
}

TEST(QBLayersPanel, TheContainerStopsGrowingAfterFiveRowsAndCollapsesToTheHeader) {
    std::vector<double> heights;
    for (int n : {1, 4, 5, 6, 8}) {
        LayersPanel w(n);
        heights.push_back(w.panel->requiredHeight());
        // The required height can be fractional while the widget's is whole, hence the rounding to
        // the nearest integer.
        EXPECT_EQ(w.panel->height(), int(std::lround(w.panel->requiredHeight())));
        if (n == 6) {
            // Six layers are the first case above the limit: the container keeps the height of
            // five rows plus 2.
            EXPECT_EQ(w.panel->tableViewContainer()->height(), 5 * QBTableView::kRowHeight + 2);
            int calls = 0;
            w.panel->setHeightChangeCallback([&](bool) { ++calls; });
            // Collapsing must report its height change exactly once, leave just the header's
            // height and hide the add button.
            w.panel->toggleExpand();
            EXPECT_FALSE(w.panel->controlsExpanded());
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(w.panel->requiredHeight(), QBLayersViewController::kHeaderHeight);
            EXPECT_FALSE(w.panel->addLayerButton()->isVisible());
            EXPECT_FALSE(w.panel->removeLayerButton()->isEnabled());
            w.panel->setControlsExpanded(true, false);
            EXPECT_TRUE(w.panel->controlsExpanded());
            EXPECT_TRUE(w.panel->addLayerButton()->isVisible());
        }
    }
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
    // The entries belong to 1, 4, 5, 6 and 8 layers. The height grows up to five and is the same
    // from there on.
    EXPECT_EQ(heights[2], heights[3]);
    EXPECT_EQ(heights[3], heights[4]);
}

TEST(QBLayersPanel, DisabledControlsDimTheHeaderAndLockTheRows) {
    LayersPanel w(3);
    w.panel->setControlsEnabled(false);
    EXPECT_FALSE(w.panel->disclosureView()->expandable());
    EXPECT_FALSE(w.table()->isEnabled());
    EXPECT_FALSE(w.panel->addLayerButton()->isEnabled());
    EXPECT_FALSE(w.cell(0)->enabled());
    // The label fades to half opacity. The tolerance is needed because a colour stores its alpha
    // in fixed steps, which need not hit 0.5 exactly.
    EXPECT_NEAR(w.panel->layersTextField()->palette().color(QPalette::WindowText).alphaF(), 0.5, 0.01);
    // Called directly while the controls are off, the toggle must do nothing and leave the panel
    // expanded.
    w.panel->toggleExpand();
    EXPECT_TRUE(w.panel->controlsExpanded()) << "the arrow is not usable";
    // Switching the controls on again has to reach the table and its cells, so that no row stays
    // locked.
    w.panel->setControlsEnabled(true);
    EXPECT_TRUE(w.table()->isEnabled());
    EXPECT_TRUE(w.cell(0)->enabled());
}
