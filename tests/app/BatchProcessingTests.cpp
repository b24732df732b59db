// The batch window and its settings view with their real widgets: the
// settings rules, adding pictures, a run, a cancelled run (with a picture of
// the window taken while it works) and the main window's batch action.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "app/QBBatchProcessing.h"
#include "app/QBBatchSettingsController.h"
#include "app/QBMainWindowController.h"
#include "app/QBProgressIndicator.h"
#include "document/QBLayerCoordinator.h"
#include "presets/QBPresetGroup.h"
#include "ui/common/QBLocalizedTextField.h"
#include "ui/support/UiTestSupport.h"

namespace {

const QString kPresets = QStringLiteral(UMBRIX_BINARY_DIR "/resources/Presets");

// Two built-in groups of the build and an empty one between them.
QBBatchSettingsController::GroupSource testGroups(const QString& emptyFolder) {
    return [emptyFolder](std::vector<QBBatchSettingsController::GroupRef>* defaults,
                         std::vector<QBBatchSettingsController::GroupRef>* customs) {
        defaults->push_back(QBPresetGroup::initWithPath((kPresets + "/Basic").toStdString()));
        defaults->push_back(QBPresetGroup::initWithPath(emptyFolder.toStdString()));
        customs->push_back(QBPresetGroup::initWithPath((kPresets + "/Dramatic").toStdString()));
    };
}

bool presetControlsHidden(QBBatchSettingsController& c) {
    return c.presetsPopupButton()->isHidden() && c.presetsTextField()->isHidden() &&
           c.opacityTextField()->isHidden() && c.opacitySlider()->isHidden();
}

void writePicture(const QString& path, int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor((colour.red() + x) % 256, (colour.green() + y) % 256, colour.blue()));
    ASSERT_TRUE(image.save(path));
}

int countFiles(const QString& folder) { return int(QDir(folder).entryList(QDir::Files | QDir::Hidden).size()); }

}  // namespace

TEST(QBBatchSettingsController, GroupsPresetsAndStaleSettings) {
    QTemporaryDir dir;
    QBBatchSettingsController c(nullptr, testGroups(dir.filePath(QStringLiteral("Empty"))));
    QSignalSpy changed(&c, &QBAbstractBatchSettingsController::settingsChanged);

    // Defaults: "None", the preset controls hidden; empty groups are not offered.
    ASSERT_EQ(c.presetsGroups().size(), 2u);
    EXPECT_EQ(c.presetsGroupPopupButton()->count(), 3);
    EXPECT_EQ(c.presetsGroupPopupButton()->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(c.presetsGroupPopupButton()->currentIndex(), 0);
    EXPECT_TRUE(presetControlsHidden(c));
    EXPECT_EQ(c.batchSettings(), QBBatchSettings{});

    // A group selects its first preset and shows the controls.
    const auto& dramatic = c.presetsGroups()[1]->presetList();
    c.presetsGroupPopupButton()->setCurrentIndex(2);
    Q_EMIT c.presetsGroupPopupButton()->activated(2);
    EXPECT_EQ(c.batchSettings().presetGroup, "Dramatic");
    EXPECT_EQ(c.batchSettings().presetName, dramatic.front()->name());
    EXPECT_EQ(c.batchSettings().presetID, dramatic.front()->presetID());
    EXPECT_FALSE(presetControlsHidden(c));
    EXPECT_EQ(c.presetsPopupButton()->count(), int(dramatic.size()));
    EXPECT_GE(changed.count(), 1);

    // Another preset of the group, then the opacity.
    changed.clear();
    c.presetsPopupButton()->setCurrentIndex(1);
    Q_EMIT c.presetsPopupButton()->activated(1);
    EXPECT_EQ(c.batchSettings().presetID, dramatic[1]->presetID());
    c.opacitySlider()->setValue(35);
    EXPECT_EQ(c.batchSettings().presetOpacity, 35);
    EXPECT_EQ(changed.count(), 2);

    // "None" clears group, name and identifier and hides the controls.
    c.presetsGroupPopupButton()->setCurrentIndex(0);
    Q_EMIT c.presetsGroupPopupButton()->activated(0);
    EXPECT_EQ(c.batchSettings().presetGroup, "");
    EXPECT_EQ(c.batchSettings().presetName, "");
    EXPECT_EQ(c.batchSettings().presetID, "");
    EXPECT_TRUE(presetControlsHidden(c));

    // Earlier settings whose preset still exists come back as they were.
    c.setBatchSettings({"Dramatic", dramatic[2]->name(), dramatic[2]->presetID(), 40});
    EXPECT_EQ(c.presetsGroupPopupButton()->currentIndex(), 2);
    EXPECT_EQ(c.presetsPopupButton()->currentIndex(), 2);
    EXPECT_EQ(c.opacitySlider()->value(), 40);

    // A stale identifier gives the defaults.
    c.setBatchSettings({"Dramatic", dramatic[2]->name(), "0123456789abcdef", 40});
    EXPECT_EQ(c.batchSettings(), QBBatchSettings{});
    EXPECT_EQ(c.presetsGroupPopupButton()->currentIndex(), 0);
    EXPECT_TRUE(presetControlsHidden(c));
}

class QBBatchProcessingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        in = dir.filePath(QStringLiteral("in"));
        out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(in);
        window = QBBatchProcessing::sharedBatchProcessing();
        window->setBatchSettingsController(new QBBatchSettingsController(nullptr, testGroups(dir.filePath("Empty"))));
        QBBatchProcessing::setImageProcessBlock(QBBatchImageProcess());
        window->fileList()->clear();
        window->show();
    }
    void TearDown() override {
        window->cancel();
        uitest::waitUntil([&] { return !window->isRunning(); }, 60000);
        window->close();
    }

    QTemporaryDir dir;
    QString in, out;
    QBBatchProcessing* window = nullptr;
};

TEST_F(QBBatchProcessingTest, AddsPicturesAndRunsThem) {
    writePicture(in + "/a.png", 40, 30, Qt::red);
    writePicture(in + "/b.png", 30, 40, Qt::blue);
    QFile notes(in + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    writePicture(dir.filePath("c.png"), 20, 20, Qt::green);

    window->addFiles({in, dir.filePath("c.png"), in + "/a.png"});  // a folder, a file, a repeat
    ASSERT_EQ(window->files().size(), 3);
    EXPECT_FALSE(window->replaceCheckBox()->isChecked());
    window->setOutputFolder(out);
    QSignalSpy finished(window, &QBBatchProcessing::runFinished);
    window->run();
    ASSERT_TRUE(window->isRunning());
    ASSERT_TRUE(uitest::waitUntil([&] { return finished.count() == 1; }, 60000));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(window->statusOfFile(i).startsWith("Done")) << window->statusOfFile(i).toStdString();
    EXPECT_EQ(window->progressIndicator()->doubleValue(), 3.0);
    EXPECT_EQ(window->progressIndicator()->maxValue(), 3.0);
    EXPECT_EQ(QImage(out + "/a.jpg").size(), QSize(40, 30));
    EXPECT_EQ(QImage(out + "/c.jpg").size(), QSize(20, 20));

    // Again without "Replace existing files": every picture is skipped.
    window->run();
    ASSERT_TRUE(uitest::waitUntil([&] { return finished.count() == 2; }, 60000));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(window->statusOfFile(i).startsWith("Skipped"));

    // The selected picture's preview comes through the block.
    QSignalSpy preview(window, &QBBatchProcessing::previewReady);
    window->fileList()->setCurrentItem(window->fileList()->topLevelItem(1));
    window->updatePreview();
    ASSERT_TRUE(uitest::waitUntil([&] { return preview.count() > 0; }, 30000));
    EXPECT_FALSE(window->previewLabel()->pixmap().isNull());
}

TEST_F(QBBatchProcessingTest, CancelStopsTheRunAndLeavesNoPartialFiles) {
    QStringList files;
    for (int i = 0; i < 8; ++i) {
        files << in + QStringLiteral("/p%1.png").arg(i);
        writePicture(files.back(), 900, 600, QColor(i * 30, 90, 160));
    }
    const auto& dramatic = static_cast<QBBatchSettingsController*>(window->batchSettingsController())->presetsGroups()[1]->presetList();
    QSignalSpy finished(window, &QBBatchProcessing::runFinished);
    window->run(files, {"Dramatic", dramatic[0]->name(), dramatic[0]->presetID(), 80}, out);
    ASSERT_TRUE(window->isRunning());
    EXPECT_FALSE(window->runButton()->isEnabled());
    EXPECT_TRUE(window->cancelButton()->isEnabled());
    // A picture of the window at work (looked at by hand: bench of statuses and the progress pie).
    ASSERT_TRUE(uitest::waitUntil([&] { return window->finishedCount() >= 1; }, 120000));
    // Beside the test program, so a run from the source folder leaves nothing there.
    window->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/batch-window-running.png"));
    window->cancelButton()->click();
    ASSERT_TRUE(uitest::waitUntil([&] { return finished.count() == 1; }, 120000));
    int done = 0, cancelled = 0;
    for (int i = 0; i < files.size(); ++i) {
        done += window->statusOfFile(i).startsWith("Done");
        cancelled += window->statusOfFile(i).startsWith("Cancelled");
    }
    EXPECT_GE(done, 1);
    EXPECT_GE(cancelled, 1);
    EXPECT_EQ(done + cancelled, files.size());
    // Only the finished pictures are there: no partial or temporary file.
    EXPECT_EQ(countFiles(out), done);
    EXPECT_TRUE(window->runButton()->isEnabled());
}

TEST(QBMainWindowBatch, TheCoordinatorIsQuietWhileTheBatchWindowIsOpen) {
    QBLayerCoordinator::setShouldPostNotifications(true);
    auto controller = std::make_unique<QBMainWindowController>();
    controller->awakeFromNib();
    controller->openBatchProcessingWindow();
    QBBatchProcessing* window = QBBatchProcessing::sharedBatchProcessing();
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(dynamic_cast<QBBatchSettingsController*>(window->batchSettingsController()), nullptr);
    EXPECT_FALSE(QBLayerCoordinator::shouldPostNotifications());
    window->close();
    EXPECT_TRUE(QBLayerCoordinator::shouldPostNotifications());
}
