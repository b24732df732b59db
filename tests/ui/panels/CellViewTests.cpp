// The cell base: classes by name with kept heights, the two enabled flags and
// their bindings, target and actions, and the inline rename.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <memory>
#include <thread>

#include "CellActionRecorder.h"
#include "platform/foundation/PropertyNotifier.h"
#include "ui/panels/cells/QBCellView.h"
#include "ui/panels/cells/QBOutlineHeaderView.h"
#include "ui/panels/cells/QBOutlineHeaderWithIcon.h"
#include "ui/panels/cells/QBPicWithTitleSeparatorCellView.h"
#include "ui/panels/cells/QBSepparatorCellView.h"
#include "ui/support/UiTestSupport.h"

// An observable flag standing in for a model's "enabled".
struct ModelFlag : umbrix::PropertyNotifier {
    // Public, so that a test can choose the starting value without announcing a change.
    bool value = true;
    bool get() const { return value; }
    void set(bool v) {
        // The scope opens before the write, and its key is the one the tests pass to bind(); with
        // another key the bound cells would not hear of the change.
        ChangeScope scope(*this, "value");
        value = v;
    }
};

TEST(QBCellViewClasses, EachClassKeepsItsOwnMeasuredHeight) {
    int baseMade = 0, aMade = 0, bMade = 0;
    // Builds a factory that counts the cells it makes and gives them a fixed height, so a test can
    // tell which factory ran and how often.
    auto maker = [](int* counter, int height) {
        return [counter, height] {
            ++*counter;
            auto* c = new QBCellView;
            c->resize(100, height);
            return c;
        };
    };
    // The base gets a height of its own, 99, so a subclass that fell back on it would show up in
    // the height as well as in the counter.
    QBCellView::registerCellClass(QStringLiteral("QBCellView"), maker(&baseMade, 99));
    QBCellView::registerCellClass(QStringLiteral("TestCellA"), maker(&aMade, 31));
    QBCellView::registerCellClass(QStringLiteral("TestCellB"), maker(&bMade, 47));

    // The first request for a height makes one cell to measure it, which is why each counter
    // stands at 1 afterwards.
    EXPECT_EQ(QBCellView::cellHeight(QStringLiteral("TestCellA")), 31);
    EXPECT_EQ(QBCellView::cellHeight(QStringLiteral("TestCellB")), 47);
    EXPECT_EQ(baseMade, 0) << "a subclass's height never comes from the base";
    EXPECT_EQ(aMade, 1);
    EXPECT_EQ(bMade, 1);

    // A second request answers the kept height, even after the class changed.
    int newAMade = 0;
    // Registering again replaces the factory but not the kept height: cellHeight() still says 31,
    // and no cell is made to measure the new 60.
    QBCellView::registerCellClass(QStringLiteral("TestCellA"), maker(&newAMade, 60));
    EXPECT_EQ(QBCellView::cellHeight(QStringLiteral("TestCellA")), 31);
    EXPECT_EQ(newAMade, 0);
    // Cells themselves are new each time.
    std::unique_ptr<QBCellView> one(QBCellView::cell(QStringLiteral("TestCellA")));
    std::unique_ptr<QBCellView> two(QBCellView::cell(QStringLiteral("TestCellA")));
    ASSERT_TRUE(one && two);
    EXPECT_NE(one.get(), two.get());
    // New cells do come from the new factory, so this one is 60 high while the kept height for the
    // class is 31.
    EXPECT_EQ(one->height(), 60);
}

TEST(QBCellViewClasses, TheApplicationsCellsAndAnUnknownClass) {
    EXPECT_EQ(QBSepparatorCellView::cellHeight(), 24);
    EXPECT_EQ(QBPicWithTitleSeparatorCellView::cellHeight(), 28);
    EXPECT_EQ(QBOutlineHeaderView::cellHeight(), QBOutlineHeaderView::kDesignHeight);
    EXPECT_EQ(QBOutlineHeaderWithIcon::cellHeight(), QBOutlineHeaderView::kDesignHeight);
    std::unique_ptr<QBSepparatorCellView> separator(QBSepparatorCellView::cell());
    ASSERT_TRUE(separator);
    EXPECT_EQ(separator->size(), QSize(100, 24));
    std::unique_ptr<QBPicWithTitleSeparatorCellView> pic(QBPicWithTitleSeparatorCellView::cell());
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->size(), QSize(100, 28));

    uitest::WarningCatcher warnings;
    EXPECT_EQ(QBCellView::cell(QStringLiteral("QBNoSuchCell")), nullptr);
    EXPECT_EQ(QBCellView::cell(QStringLiteral("QBNoSuchCell")), nullptr);
    // An unknown class has height 0, where a request for a cell gives null.
    EXPECT_EQ(QBCellView::cellHeight(QStringLiteral("QBNoSuchCell")), 0);
    // Two requests for a cell and one for its height share a single warning.
    EXPECT_EQ(warnings.count(QStringLiteral("QBNoSuchCell")), 1);
}

// The panel flag counts only while "enabled2" is bound; the cell's own flag counts in either case.
TEST(QBCellViewEnabled, EffectiveStateFollowsThePanelFlagOnlyWhileBound) {
    struct Row {
        bool enabled2Bound;
        bool own;
        bool panel;
        bool expected;
    };
    // Rows one and five differ only in the binding: own on and panel off gives an enabled cell
    // when unbound and a disabled one when bound.
    const Row rows[] = {
        {false, true, false, true}, {false, false, true, false}, {false, false, false, false},
        {true, true, true, true},   {true, true, false, false},  {true, false, true, false},
        {true, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "bound " << row.enabled2Bound << " own " << row.own << " panel "
                                        << row.panel);
        auto own = std::make_shared<ModelFlag>();
        auto panel = std::make_shared<ModelFlag>();
        // The values are in place before bind(), so the rows check that binding takes over the
        // current value without waiting for a change.
        own->value = row.own;
        panel->value = row.panel;
        QBCellView cell;
        cell.bind(QStringLiteral("enabled"), own, "value", &ModelFlag::get);
        // An unbound row still hands its panel value to the cell, so that the missing binding, not
        // a missing value, explains the result.
        if (row.enabled2Bound)
            cell.bind(QStringLiteral("enabled2"), panel, "value", &ModelFlag::get);
        else
            cell.setEnabled2(row.panel);
        EXPECT_EQ(cell.enabled(), row.expected);
        EXPECT_EQ(cell.isBound(QStringLiteral("enabled2")), row.enabled2Bound);
    }
}

TEST(QBCellViewEnabled, BindingsFollowTheModelUntilUnbound) {
    auto own = std::make_shared<ModelFlag>();
    auto panel = std::make_shared<ModelFlag>();
    QBCellView cell;
    cell.bind(QStringLiteral("enabled"), own, "value", &ModelFlag::get);
    cell.bind(QStringLiteral("enabled2"), panel, "value", &ModelFlag::get);
    EXPECT_EQ(cell.exposedBindings(), (QStringList{QStringLiteral("enabled"), QStringLiteral("enabled2")}));
    // Each flag goes off while the other is on, so each false has exactly one cause.
    panel->set(false);
    EXPECT_FALSE(cell.enabled());
    panel->set(true);
    own->set(false);
    EXPECT_FALSE(cell.enabled());
    own->set(true);
    EXPECT_TRUE(cell.enabled());

    cell.unbindAllExposedBindings();
    EXPECT_TRUE(cell.exposedBindings().isEmpty());
    // Both models go off after the unbinding. The cell keeps the last value it was given, which
    // was true.
    own->set(false);
    panel->set(false);
    EXPECT_TRUE(cell.ownEnabled()) << "an ended binding writes nothing";
    EXPECT_TRUE(cell.enabled()) << "the panel flag no longer counts once unbound";
}

TEST(QBCellViewEnabled, SettingThePanelFlagAlwaysAnnouncesEnabled) {
    QBCellView cell;
    int announced = 0;
    QObject::connect(&cell, &QBCellView::enabledChanged, [&] { ++announced; });
    // Nothing is bound here, so the panel flag cannot change the effective state, yet each call
    // sends the signal, even when it repeats the same value.
    cell.setEnabled2(true);
    cell.setEnabled2(true);
    EXPECT_EQ(announced, 2) << "announced even though the effective state stayed";
    cell.setEnabled(true);
    EXPECT_EQ(announced, 3);
}

TEST(QBCellViewEnabled, AChangeOnAnotherThreadArrivesThroughTheMainQueue) {
    auto own = std::make_shared<ModelFlag>();
    QBCellView cell;
    cell.bind(QStringLiteral("enabled"), own, "value", &ModelFlag::get);
    // The thread captures its own share of the flag and is joined before the checks, so the model
    // has certainly changed when the cell is looked at.
    std::thread worker([own] { own->set(false); });
    worker.join();
    EXPECT_TRUE(cell.ownEnabled()) << "not touched from the worker";
    // The cell is written later on its own thread, so the test has to wait for the value instead
    // of reading it at once.
    EXPECT_TRUE(uitest::waitUntil([&] { return !cell.ownEnabled(); }));
}

TEST(QBCellViewActions, ActionsGoToTheTargetWithTheCell) {
    QBCellView cell;
    CellActionRecorder target;
    cell.setTarget(&target);
    // The target is set but the actions are not; further down it is the other way round. A send
    // needs both.
    cell.sendLeftAction();
    cell.sendRightAction();
    EXPECT_TRUE(target.calls.empty()) << "no action set: nothing happens";

    cell.setLeftItemAction("left");
    cell.setRightItemAction("right");
    cell.sendLeftAction();
    cell.sendRightAction();
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].action, QStringLiteral("left"));
    EXPECT_EQ(target.calls[0].sender, &cell);
    EXPECT_EQ(target.calls[1].action, QStringLiteral("right"));

    cell.setTarget(nullptr);
    cell.sendLeftAction();
    EXPECT_EQ(target.calls.size(), 2u) << "no target: nothing happens";
}

// A cell with a title field in a window, beside another widget.
class RenameFixture : public ::testing::Test {
protected:
    // The cell covers x 10 to 210 of the window and the other widget starts at 250, so a click on
    // the latter is outside the cell. Both are children of the window, which deletes them.
    void SetUp() override {
        window.resize(400, 120);
        cell = new QBCellView(&window);
        cell->setGeometry(10, 10, 200, 30);
        field = new QLineEdit(cell);
        field->setGeometry(20, 5, 150, 20);
        field->setText(QStringLiteral("Old"));
        cell->setTextField(field);
        cell->setEditing(false);
        other = new QWidget(&window);
        other->setGeometry(250, 10, 100, 80);
        // Name and acceptance are passed by reference and carry the answer back to the cell. The
        // offered name is noted before it may be replaced, so "seen" holds what the user typed.
        cell->setRenameCallback([this](QString& name, bool& accept) {
            ++callbacks;
            seen.push_back(name);
            if (refuse) accept = false;
            // Applied even after a refusal, so a test can refuse a name and suggest another in the
            // same call.
            if (!replacement.isEmpty()) name = replacement;
        });
        window.show();
        window.activateWindow();
        // The clicks need a window that is really on screen. If it does not appear, the failure
        // here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    QBCellView* cell = nullptr;
    QLineEdit* field = nullptr;
    QWidget* other = nullptr;
    int callbacks = 0;
    QStringList seen;
    bool refuse = false;
    // Empty means that the callback leaves the name as it was offered.
    QString replacement;
};

TEST_F(RenameFixture, AnInsideClickKeepsEditingAndARightClickOutsideEndsIt) {
    cell->rename();
    EXPECT_TRUE(cell->isEditing());
    EXPECT_EQ(cell->savedName(), QStringLiteral("Old"));
    EXPECT_EQ(cell->textColor(), QColor(Qt::black));
    // The field ends at x 170 and the cell at 200, so this click misses the field but still hits
    // the cell: the whole cell counts as inside.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(190, 15));
    EXPECT_TRUE(cell->isEditing());
    EXPECT_EQ(callbacks, 0);

    field->setText(QStringLiteral("New"));
    QTest::mouseClick(other, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_FALSE(cell->isEditing());
    EXPECT_EQ(cell->textColor(), QColor(Qt::white));
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(field->text(), QStringLiteral("New"));
    // Later clicks outside run nothing more.
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(callbacks, 1);
}

TEST_F(RenameFixture, ARefusedNameGivesTheSavedNameBack) {
    refuse = true;
    cell->rename();
    field->setText(QStringLiteral("Taken"));
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(cell->isEditing());
    EXPECT_EQ(seen, QStringList{QStringLiteral("Taken")});
    // After a refused click outside, editing ends and the text falls back to the name saved when
    // the rename began.
    EXPECT_EQ(field->text(), QStringLiteral("Old"));
}

TEST_F(RenameFixture, ReturnCommitsOnceAndALaterClickDoesNotRenameAgain) {
    replacement = QStringLiteral("Name 2");
    cell->rename();
    field->setText(QStringLiteral("Name"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(cell->isEditing());
    // The cell shows the name as the callback left it, not the one typed.
    EXPECT_EQ(field->text(), QStringLiteral("Name 2"));
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(callbacks, 1) << "one rename, one callback";
    EXPECT_EQ(field->text(), QStringLiteral("Name 2"));
}

// Return and a click outside treat a refusal differently: the click closes the editor and restores
// the old name, while Return leaves it open with the callback's suggestion in it.
TEST_F(RenameFixture, ARefusalOnReturnKeepsTheEditorOpen) {
    refuse = true;
    replacement = QStringLiteral("Suggested");
    cell->rename();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(cell->isEditing());
    EXPECT_EQ(field->text(), QStringLiteral("Suggested"));
    // Now the callback accepts and changes nothing, so the second Return commits the suggestion as
    // it stands and makes the second callback.
    refuse = false;
    replacement.clear();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(cell->isEditing());
    EXPECT_EQ(callbacks, 2);
}

TEST_F(RenameFixture, NoContextMenuWhileRenaming) {
    QMenu menu;
    menu.addAction(QStringLiteral("Delete"));
    cell->setMenu(&menu);
    EXPECT_EQ(cell->menuForEvent(nullptr), &menu);
    cell->rename();
    EXPECT_EQ(cell->menuForEvent(nullptr), nullptr);
    // Sent straight to the field, because a QLineEdit has a standard context menu of its own that
    // must stay away as well.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 10), field->mapToGlobal(QPoint(30, 10)));
    QApplication::sendEvent(field, &event);
    // Gives a menu that opens late the chance to appear before the check for a popup.
    uitest::settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Ending the rename brings the cell's menu back.
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(cell->menuForEvent(nullptr), &menu);
}
