// The preset cells on a real layer stack of the chart over presets in
// temporary folders: the context menu, updating a preset from the current
// settings, the amount slider, deleting, renaming and exporting.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>

#include "PresetStripFixture.h"
#include "document/QBLayer.h"
#include "ui/panels/strip/QBFileReveal.h"

using presetstrip::fileBytes;
using presetstrip::StripOnChart;

namespace presetstrip {

// A cell without a context menu gives an empty list, so one EXPECT_EQ covers both kinds of cell.
// The titles come in menu order, which makes the comparison check the order too.
QStringList menuTitlesOf(const QBPresetCellController* cell) {
    QStringList titles;
    if (cell->contextMenu())
        for (const QAction* a : cell->contextMenu()->actions()) titles << a->text();
    return titles;
}

}  // namespace presetstrip

TEST(QBPresetCellController, OnlyUserPresetsHaveTheMenuAlsoAmongTheFavourites) {
    StripOnChart s;
    const QBPresetRef bright = s.preset(s.builtInIndex(), "Bright");
    const QBPresetRef mine = s.preset(s.userIndex(), "Mine");
    bright->setFavorite(true);
    mine->setFavorite(true);
    const QStringList five{"Show in Finder", "Delete", "Rename", "Export...", "Update with Current Settings"};

    // The favourites hold a built-in and a user preset under the same group index, so the menu has
    // to follow from the preset itself and not from the group on show.
    s.show(s.manager->presetsForGroupIndex(s.favoritesIndex()), s.favoritesIndex(), false);
    ASSERT_EQ(s.strip->cells().size(), 2u);
    for (const QBPresetCellController* cell : s.strip->cells()) {
        SCOPED_TRACE(cell->representedObject()->name());
        const bool user = cell->representedObject() == mine;
        EXPECT_EQ(presetstrip::menuTitlesOf(cell), user ? five : QStringList());
        EXPECT_EQ(cell->contextMenuPolicy(), user ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
        EXPECT_TRUE(cell->favoriteButton()->isPushed());
    }
    s.show(s.manager->presetsForGroupIndex(s.builtInIndex()), s.builtInIndex(), false);
    for (const QBPresetCellController* cell : s.strip->cells()) EXPECT_EQ(cell->contextMenu(), nullptr);

    // The host build has no export.
    QBPresetCellController::setExtensionBuild(true);
    EXPECT_EQ(QBPresetCellController::menuTitles(),
              (QStringList{"Show in Finder", "Delete", "Rename", "Update with Current Settings"}));
    // The flag is static and outlives this test; left on, it would take Export out of the menu
    // titles for whatever runs next in the process.
    QBPresetCellController::setExtensionBuild(false);
    EXPECT_EQ(QBPresetCellController::menuTitles(), five);
}

TEST(QBPresetCellController, TheStarMarksTheFavourite) {
    StripOnChart s;
    const QBPresetRef mine = s.preset(s.userIndex(), "Mine");
    s.show({mine}, s.userIndex(), false);
    // The first click sets the mark and the second takes it away. The cell is fetched again for
    // each click, so the test holds no cell pointer across the change of mark.
    QTest::mouseClick(s.strip->cells()[0]->favoriteButton(), Qt::LeftButton);
    EXPECT_TRUE(mine->favorite());
    EXPECT_EQ(s.manager->favoritePresets().size(), 1u);
    QTest::mouseClick(s.strip->cells()[0]->favoriteButton(), Qt::LeftButton);
    EXPECT_FALSE(mine->favorite());
}

// Four passes over one cell, each starting from the state the last one left: nothing changed,
// changed and confirmed, changed and cancelled, confirmed with a failing save. Moving a pass
// changes what the later ones compare against.
TEST(QBPresetCellController, UpdateWithCurrentSettings) {
    StripOnChart s;
    const QBPresetRef mine = s.preset(s.userIndex(), "Mine");
    mine->setFavorite(true);
    s.show({mine}, s.userIndex());
    QBPresetCellController* cell = s.strip->cells()[0];
    const std::string before = fileBytes(mine->path());
    const std::string id = mine->presetID();

    // Nothing changed on the layer: the message, the file untouched.
    cell->itemSelected(QBPresetCellController::UpdateWithCurrentSettings);
    ASSERT_EQ(s.alerts.messages.size(), 1u);
    EXPECT_EQ(s.alerts.messages[0], "No parameters are changed");
    EXPECT_EQ(fileBytes(mine->path()), before);

    // Changed, confirmed: new values, new identifier, the mark kept.
    s.exposure()->setValue(12);
    cell->itemSelected(QBPresetCellController::UpdateWithCurrentSettings);
    ASSERT_EQ(s.alerts.messages.size(), 2u);
    EXPECT_EQ(s.alerts.messages[1], "This action will overwrite \"Mine\" preset settings. Continue?");
    EXPECT_EQ(s.alerts.buttons[1], (QStringList{"OK", "Cancel"}));
    EXPECT_NE(mine->presetID(), id);
    EXPECT_NE(fileBytes(mine->path()), before);
    EXPECT_TRUE(mine->favorite());
    EXPECT_EQ(QBLayerCoordinator::activePreset(), mine);
    // Taken after the successful save: both the cancelled and the failed pass must leave the
    // preset at this identifier.
    const std::string updatedID = mine->presetID();
    const std::string updated = fileBytes(mine->path());

    // Cancelled: nothing.
    s.exposure()->setValue(-5);
    s.alerts.answer = 1;
    cell->itemSelected(QBPresetCellController::UpdateWithCurrentSettings);
    EXPECT_EQ(mine->presetID(), updatedID);
    EXPECT_EQ(fileBytes(mine->path()), updated);

    // The folder gone: the save fails, the old values come back.
    s.alerts.answer = 0;
    // The layer still holds the unsaved -5, so the update is confirmed again and only then meets
    // the missing folder. The identifier must go back to the one from the last good save.
    std::filesystem::remove_all(mine->path().parent_path());
    cell->itemSelected(QBPresetCellController::UpdateWithCurrentSettings);
    // The confirmation is recorded before the failure, so the failure is the last message, not the
    // only one.
    EXPECT_EQ(s.alerts.messages.back(), "Could not save preset.");
    EXPECT_EQ(mine->presetID(), updatedID);
    EXPECT_TRUE(mine->favorite());
}

TEST(QBPresetCellController, AnAmountDragIsOneStepThatAppliesThePresetAndSetsAmountAndOpacity) {
    StripOnChart s;
    const QBPresetRef bright = s.preset(s.builtInIndex(), "Bright");
    const QBPresetRef dark = s.preset(s.builtInIndex(), "Dark");
    s.show({bright, dark}, s.builtInIndex());
    // The undo stack has to be empty here for the count of 1 below to stand for the drag alone.
    s.stack.settleAndForget();
    QSlider* slider = s.strip->cells()[1]->amountSlider();
    ASSERT_EQ(slider->value(), 100);

    // The slider's own gesture: press, moves 100 -> 40, release.
    slider->setSliderDown(true);
    for (int v : {90, 75, 60, 40}) slider->setValue(v);
    slider->setSliderDown(false);
    uitest::settle();
    EXPECT_EQ(QBLayerCoordinator::activePreset(), dark);
    EXPECT_DOUBLE_EQ(dark->amount(), 40.0);
    EXPECT_FLOAT_EQ(s.stack.layer->opacity(), 40.0f);
    EXPECT_FLOAT_EQ(s.exposure()->value(), -20.0f);
    EXPECT_EQ(s.strip->selectedIndex(), 1);
    EXPECT_EQ(s.stack.undo.undoCount(), 1u);
    // The single step has to take back everything the drag did: the opacity from 40 to 100, the
    // exposure from -20 to 0, the active preset to none and the strip's selection to -1.
    s.stack.undo.undo();
    uitest::settle();
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
    EXPECT_FLOAT_EQ(s.stack.layer->opacity(), 100.0f);
    EXPECT_FLOAT_EQ(s.exposure()->value(), 0.0f);
    EXPECT_EQ(s.strip->selectedIndex(), -1);

    // Two gestures are two steps.
    for (int gesture : {70, 50}) {
        slider->setSliderDown(true);
        slider->setValue(gesture + 5);
        slider->setValue(gesture);
        slider->setSliderDown(false);
        uitest::settle();
    }
    EXPECT_EQ(s.stack.undo.undoCount(), 2u);
    // One undo goes from 50 to 70, the end of the first gesture, and not to 55. There is no
    // settling in between: the opacity must be back when undo() returns.
    s.stack.undo.undo();
    EXPECT_FLOAT_EQ(s.stack.layer->opacity(), 70.0f);
}

TEST(QBPresetCellController, AnOpacityChangeElsewhereMovesOnlyTheActivePresetsCell) {
    StripOnChart s;
    const QBPresetRef bright = s.preset(s.builtInIndex(), "Bright");
    const QBPresetRef dark = s.preset(s.builtInIndex(), "Dark");
    s.show({bright, dark}, s.builtInIndex());
    // Selecting makes Bright the active preset and is the first of the two undo steps counted at
    // the end.
    s.strip->setSelectedIndex(0);
    uitest::settle();
    ASSERT_EQ(QBLayerCoordinator::activePreset(), bright);

    s.stack.layer->setOpacity(55.0f, true);
    // The slider follows the layer with a delay, hence the wait. Its result is not checked,
    // because after a timeout the next line fails and prints the value the slider really had.
    uitest::waitUntil([&] { return s.strip->cells()[0]->amountSlider()->value() == 55; }, 2000);
    EXPECT_EQ(s.strip->cells()[0]->amountSlider()->value(), 55);
    EXPECT_DOUBLE_EQ(bright->amount(), 55.0);
    EXPECT_EQ(s.strip->cells()[1]->amountSlider()->value(), 100);
    EXPECT_DOUBLE_EQ(dark->amount(), 100.0);
    // Following the layer is no edit of its own.
    EXPECT_EQ(s.stack.undo.undoCount(), 2u);  // the click and the opacity change
}

TEST(QBPresetCellController, DeleteAsksFirst) {
    StripOnChart s;
    const QBPresetRef mine = s.preset(s.userIndex(), "Mine");
    s.show(s.manager->presetsForGroupIndex(s.userIndex()), s.userIndex(), false);
    QBPresetCellController* cell = s.strip->cells()[0];
    ASSERT_EQ(cell->representedObject(), mine);
    // Copied by value, so the path can still be checked once the preset has been deleted.
    const auto path = mine->path();

    // The answer is an index into the button titles, here Yes and Cancel. Cancelling must keep the
    // file and both user presets; the same cell is then asked again.
    s.alerts.answer = 1;  // Cancel
    cell->itemSelected(QBPresetCellController::Delete);
    EXPECT_EQ(s.alerts.messages.back(), "Remove preset 'Mine'?");
    EXPECT_EQ(s.alerts.buttons.back(), (QStringList{"Yes", "Cancel"}));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(s.manager->presetsForGroupIndex(s.userIndex()).size(), 2u);

    s.alerts.answer = 0;  // Yes
    cell->itemSelected(QBPresetCellController::Delete);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(s.manager->presetsForGroupIndex(s.userIndex()).size(), 1u);
}

TEST(QBPresetCellController, RenameThroughTheSheetRefusesPathsAndKeepsTheFavourite) {
    StripOnChart s;
    const QBPresetRef mine = s.preset(s.userIndex(), "Mine");
    mine->setFavorite(true);
    s.show({mine}, s.userIndex(), false);
    QBPresetCellController* cell = s.strip->cells()[0];
    // A copy of the path from before the rename, needed afterwards to show that the file moved and
    // was not duplicated.
    const auto oldPath = mine->path();
    auto& sheet = QBPresetCreationPanel::shared();

    cell->itemSelected(QBPresetCellController::Rename);
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.titleLabel()->text(), "Rename preset:");
    EXPECT_EQ(sheet.okButton()->text(), "Rename");
    EXPECT_EQ(sheet.textField()->text(), "Mine");
    // Paths, and the name in other letters, are refused by the sheet.
    for (const char* bad : {"a/b", "../x", "MINE"}) {
        SCOPED_TRACE(bad);
        sheet.textField()->setText(bad);
        sheet.ok();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(mine->path(), oldPath);
    }
    // The spaces are trimmed before the name is used, so the preset becomes "Soft" and its file
    // "Soft.qbp". The cell's own text field has to follow.
    sheet.textField()->setText(" Soft ");
    sheet.ok();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(mine->name(), "Soft");
    EXPECT_EQ(cell->textField()->text(), "Soft");
    EXPECT_FALSE(std::filesystem::exists(oldPath));
    EXPECT_EQ(mine->path().filename(), "Soft.qbp");
    EXPECT_TRUE(mine->favorite());

    // A name that reaches the preset unchecked is refused there, shown, and
    // nothing moves.
    for (const char* bad : {"a/b", "../x"}) {
        SCOPED_TRACE(bad);
        // Alerts pile up over the whole test, so each refusal is measured as exactly one more than
        // before it.
        const auto before = s.alerts.messages.size();
        EXPECT_FALSE(cell->renameTo(bad));
        EXPECT_EQ(s.alerts.messages.size(), before + 1);
        EXPECT_EQ(mine->name(), "Soft");
        EXPECT_TRUE(std::filesystem::exists(mine->path()));
        EXPECT_EQ(cell->textField()->text(), "Soft");
        EXPECT_TRUE(mine->favorite());
    }
    // Two places where "../x" could end up: joined to the preset's folder it climbs out of it, and
    // cut down to its last part it stays inside as "x".
    EXPECT_FALSE(std::filesystem::exists(s.root / "x.qbp"));
    EXPECT_FALSE(std::filesystem::exists(s.root / "user" / "x.qbp"));
}

TEST(QBPresetCellController, ExportReplacesAnExistingFileAndReportsAFailure) {
    StripOnChart s;
    const QBPresetRef mine = s.preset(s.userIndex(), "Mine");
    s.show({mine}, s.userIndex(), false);
    QBPresetCellController* cell = s.strip->cells()[0];
    const std::string bytes = fileBytes(mine->path());
    const auto target = s.root / "Exported.qbp";
    {
        // The inner scope closes the stream, so the old content is on disk before the export has
        // to replace it.
        std::ofstream old(target);
        old << "an older file";
    }
    s.saves.answer = QString::fromStdString(target.string());
    cell->itemSelected(QBPresetCellController::Export);
    // The save panel is offered the preset's name with the extension added, and is asked once.
    EXPECT_EQ(s.saves.asked, (std::vector<QString>{"Mine.qbp"}));
    EXPECT_EQ(fileBytes(target), bytes);
    EXPECT_TRUE(s.alerts.messages.empty());

    // A cancelled panel writes nothing.
    s.saves.answer.reset();
    std::filesystem::remove(target);
    cell->itemSelected(QBPresetCellController::Export);
    EXPECT_FALSE(std::filesystem::exists(target));

    // A folder that cannot be written: the alert, nothing left behind.
    const auto blocked = s.root / "blocked";
    {
        // A path below a regular file cannot be created whatever rights the tests run with, which
        // makes this failure more dependable than a read-only folder.
        std::ofstream file(blocked);  // a file where the folder should be
    }
    s.saves.answer = QString::fromStdString((blocked / "Mine.qbp").string());
    cell->itemSelected(QBPresetCellController::Export);
    // A count of exactly one also shows that the cancelled export raised no alert.
    ASSERT_EQ(s.alerts.messages.size(), 1u);
    EXPECT_EQ(s.alerts.messages[0], "Could not export preset.");
    EXPECT_TRUE(std::filesystem::is_regular_file(blocked));
}

TEST(QBFileReveal, WithoutAFileManagerTheFoldersOpenedNeverTheFile) {
    // The parent folder is returned, so "/tmp/presets/My Look.qbp" gives "/tmp/presets". Opening
    // the file's own address would start whichever application handles it.
    EXPECT_EQ(QBFileReveal::fallbackUrl("/tmp/presets/My Look.qbp"), QUrl::fromLocalFile("/tmp/presets"));
}
