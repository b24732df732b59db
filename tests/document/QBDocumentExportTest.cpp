// The document's export image, printing, saving rules, menu rules, name,
// host-mode close and readable original, with a fake shell, fake alerts and
// recorded progress sheets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "document/DocumentShellFakes.h"
#include "document/DocumentTestPictures.h"
#include "document/QBDocument.h"
#include "document/QBProgress.h"
#include "document/QBShellContext.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UndoContext.h"
#include "platform/services/QBSPluginModeManager.h"
#include "platform/services/QBStatistics.h"

namespace {

namespace fs = std::filesystem;
using Bitmap = std::shared_ptr<const umbrix::PlatformBitmap>;

// Drives one QBDocument through export, printing, saving, menus, naming and closing, with the
// shell, alerts, progress sheets, settings file and cache folder all replaced by test ones. A
// render runs on worker queues and hands its result back through a main queue that moves when the
// test turns it, so a test waits for the workers first and turns main afterwards. The fixture
// counts full-size layer renders through a hook on the layer controller, and the tests tell a
// reused export image from a fresh one by that count. The hook belongs to the controller, so a
// test that replaces the stack has to install it again.
std::shared_ptr<QBImage> picture(std::size_t w, std::size_t h) {
    return umbrix::test::gradientPicture(w, h, 0.5f);
}

using umbrix::test::FakeInteraction;
using umbrix::test::FakeShell;
using umbrix::test::RecordingFactory;
using umbrix::test::SheetLog;

class QBDocumentExportTest : public ::testing::Test {
protected:
    // Declared ahead of the scoped installer that refers to it, so it is built first and destroyed
    // last; the undo manager and the shell stand before their installers for the same reason.
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};
    FakeShell shell;
    QBScopedShellContext installedShell{shell};
    FakeInteraction interaction;
    SheetLog sheets;
    // The factory in force before the test, kept so that TearDown can put it back.
    std::shared_ptr<QBProgressSheetFactory> previousSheets;
    fs::path folder;
    std::shared_ptr<QBDocument> doc;
    // Atomic, so the count holds whichever thread the render hook runs on.
    std::atomic<int> renders{0};
    // Runs inside each counted render when set. Tests throw or post a notification from it, and
    // change it only while no render is under way.
    std::function<void()> duringRender;

    void SetUp() override {
        // The process id keeps test processes that run side by side apart; a folder left by an
        // earlier process with the same id is emptied first.
        folder = fs::temp_directory_path() / ("umbrix-export-test-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        // Points the shared settings at the temporary folder, so flags written by a test stay out
        // of the user's own file.
        umbrix::Settings::standard().setFile(folder / "settings.conf");
        QBUserInteraction::setCurrent(&interaction);
        previousSheets = QBProgress::setSheetFactory(std::make_shared<RecordingFactory>(&sheets));
        QBSPluginModeManager::sharedInstance().reset();
        QBStatistics::reset();
        // Created once the environment, settings and fakes are in place, so that whatever it looks
        // up meets those.
        doc = QBDocument::create();
        auto c = doc->layerController();
        c->setImage(picture(48, 32));
        settle();
        // Installed after the picture has settled, so work started by setImage is not counted and
        // renders still stands at 0 when a test begins.
        c->setFullsizeLayerHook([this](std::size_t) {
            ++renders;
            if (duringRender) duringRender();
        });
    }
    void TearDown() override {
        // Renders still under way use the hook, which captures this fixture, so they must end
        // before the hook and the document go.
        finish();
        doc->layerController()->setFullsizeLayerHook(nullptr);
        doc->close();
        doc.reset();
        QBProgress::setSheetFactory(previousSheets);
        QBUserInteraction::setCurrent(nullptr);
        QBSPluginModeManager::sharedInstance().reset();
        // The shared settings outlive the fixture and must leave the temporary file before its
        // folder is deleted.
        umbrix::Settings::standard().setFile(umbrix::Settings::defaultFile());
        ::unsetenv("XDG_CACHE_HOME");
        fs::remove_all(folder);
    }
    void settle() {
        // A block run on main can queue more image work, whose answer comes back a turn later, so
        // one pass is not enough. Four passes cover the chains used here; a longer chain would
        // need more.
        for (int i = 0; i < 4; ++i) {
            umbrix::imageProcessingQueue().sync([] {});
            main.runOnce();
        }
    }
    // Every render done and everything it posted delivered.
    void finish() {
        // The workers go first: a render that finished after the last turn of main would leave its
        // answer undelivered.
        umbrix::GlobalQueue::waitUntilIdle();
        settle();
    }
    // The count shows a callback that came twice or not at all, which the image alone would not.
    struct Answer {
        int calls = 0;
        Bitmap image;
    };
    // Asks for the export image; `atOnce` tells whether it was answered before the call returned.
    Answer exportImage(bool silent = false, bool* atOnce = nullptr) {
        // Shared with the callback, so an answer that came after this function returned would
        // still write to live memory.
        auto answer = std::make_shared<Answer>();
        doc->generateImageForExport(
            [answer](Bitmap image) {
                ++answer->calls;
                answer->image = std::move(image);
            },
            silent);
        // Read before finish() turns main, so a count of 1 here means the callback ran inside
        // generateImageForExport.
        if (atOnce) *atOnce = answer->calls == 1;
        finish();
        return *answer;
    }
};

// The first export takes two turns of main: one stores the image in the document, the next calls
// back. The second export finds the stored image and calls back before it returns, with the render
// count still at 1.
TEST_F(QBDocumentExportTest, TwoExportsWithoutAChangeRenderOnceAndTheSecondAnswersAtOnce) {
    int calls = 0;
    Bitmap first;
    doc->generateImageForExport([&](Bitmap image) {
        ++calls;
        first = std::move(image);
    });
    umbrix::GlobalQueue::waitUntilIdle();
    main.runOnce();  // the image is held; the callback waits for the next turn
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(doc->exportImage());
    main.runOnce();
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 48u);
    EXPECT_EQ(first->height, 32u);
    EXPECT_EQ(renders, 1);

    bool atOnce = false;
    const Answer second = exportImage(false, &atOnce);
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(second.calls, 1);
    // Compares pointers: the second caller gets the same bitmap object, not an equal copy.
    EXPECT_EQ(second.image, first);
    EXPECT_EQ(renders, 1);
}

// Each case exports, makes one change, and expects exactly one more render. The cases share one
// document and their order matters: the 40-wide crop of the fourth case is still in force in the
// fifth, which therefore expects 40 rather than 48.
TEST_F(QBDocumentExportTest, ADepthAStateChangeOrANewCropRendersAgain) {
    struct Case {
        const char* name;
        std::function<void(QBDocument&)> change;
        std::size_t width, bits;
    };
    const std::vector<Case> cases = {
        {"export depth", [](QBDocument& d) { d.layerController()->image()->setExportDepth(16); }, 48, 16},
        {"state notification",
         [](QBDocument& d) {
             // Nothing in the controller changes here, so the notification alone has to make the
             // document drop its held image.
             umbrix::NotificationCenter::defaultCenter().post(QBLayerControllerDidChangeStateNotification,
                                                              d.layerController().get());
         },
         48, 8},
        {"another stack", [](QBDocument& d) { d.setDocumentData(d.documentData()); }, 48, 8},
        {"new crop",
         [](QBDocument& d) {
             auto crop = QBCropDescription::descriptionForImageSize({48, 32});
             crop->setCropRect({2, 2, 40, 26});
             d.layerController()->setCropDescription(crop);
         },
         40, 8},
        // The working image was cut before the depth changed: the export still takes the new depth.
        {"export depth of a cropped picture", [](QBDocument& d) { d.layerController()->image()->setExportDepth(16); },
         40, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the 16 bits left by an earlier case, so that each case starts from an 8-bit
        // export.
        doc->layerController()->image()->setExportDepth(8);
        const Answer before = exportImage();
        ASSERT_TRUE(before.image);
        const int rendered = renders;
        c.change(*doc);
        settle();  // a new crop is applied on the main queue
        // A new depth keeps the held image, which no longer matches it.
        EXPECT_EQ(bool(doc->exportImage()), std::string(c.name).find("export depth") == 0);
        if (c.name == std::string("another stack")) {
            // The new stack needs the image and the counting hook again.
            doc->layerController()->setImage(picture(48, 32));
            // The counting hook went with the old controller; without it this case would see no
            // render at all. The short form is enough, as this test leaves duringRender unset.
            doc->layerController()->setFullsizeLayerHook([this](std::size_t) { ++renders; });
            settle();
        }
        // Starts as true, so the check below fails unless exportImage really stored false.
        bool atOnce = true;
        const Answer after = exportImage(false, &atOnce);
        EXPECT_FALSE(atOnce);
        EXPECT_EQ(renders, rendered + 1);
        ASSERT_EQ(after.calls, 1);
        ASSERT_TRUE(after.image);
        // A new object is required even where the pixels may be equal, as after the bare state
        // notification.
        EXPECT_NE(after.image, before.image);
        EXPECT_EQ(after.image->width, c.width);
        EXPECT_EQ(std::size_t(after.image->bitsPerComponent), c.bits);
        // Held again: the next one answers at once.
        exportImage(false, &atOnce);
        EXPECT_TRUE(atOnce);
    }
}

// Either the silent flag or a shell that reports the extension is enough to suppress the sheet.
// Where a sheet does begin it must also end, so begun and ended are compared with the same number.
TEST_F(QBDocumentExportTest, TheProgressSheetShowsUnlessSilentOrInTheExtension) {
    struct Case {
        const char* name;
        bool silent, extension;
        int sheets;
    };
    for (const Case& c : std::vector<Case>{{"plain", false, false, 1}, {"silent", true, false, 0},
                                           {"extension", false, true, 0}}) {
        SCOPED_TRACE(c.name);
        // Cleared in place, because the recording factory keeps a pointer to this log.
        sheets = {};
        shell.extension = c.extension;
        // Drops the image held from the previous case; otherwise the export would be answered from
        // it without a render.
        doc->stateChanged({});
        doc->generateImageForExport([](Bitmap) {}, c.silent);
        // Checked before main is turned, so the sheet is still up even if the worker has already
        // finished.
        EXPECT_EQ(QBProgress::isProgressActive(shell.mainWindow()), c.sheets == 1);
        finish();
        EXPECT_EQ(sheets.begun, c.sheets);
        EXPECT_EQ(sheets.ended, c.sheets);
        if (c.sheets) EXPECT_EQ(sheets.titles, std::vector<std::string>{"Processing..."});
        EXPECT_FALSE(QBProgress::isProgressActive(shell.mainWindow()));
    }
}

// An exception thrown in the render must end in one alert and a closed sheet, with nothing held.
// The caller's callback stays uncalled, so code that follows an export cannot count on it running.
TEST_F(QBDocumentExportTest, AFailingRenderShowsOneAlertAndNeverCallsBack) {
    duringRender = [] { throw std::bad_alloc(); };
    const Answer failed = exportImage();
    EXPECT_EQ(failed.calls, 0);
    ASSERT_EQ(interaction.errors.size(), 1u);
    // Checks a single word, which leaves the rest of the message free to change.
    EXPECT_NE(interaction.errors[0].find("memory"), std::string::npos) << interaction.errors[0];
    EXPECT_FALSE(doc->exportImage());
    EXPECT_EQ(sheets.begun, 1);
    EXPECT_EQ(sheets.ended, 1);

    // The failure must not block later exports: the next one renders once more, calls back, and
    // adds no second alert.
    duringRender = nullptr;
    const int rendered = renders;
    const Answer next = exportImage();
    EXPECT_EQ(renders, rendered + 1);
    EXPECT_EQ(next.calls, 1);
    EXPECT_TRUE(next.image);
    EXPECT_EQ(interaction.errors.size(), 1u);
}

// The caller still receives the image it asked for, but the document does not hold it, since it
// may show the state before the change. The next export therefore renders again.
TEST_F(QBDocumentExportTest, ARenderOverlappingAChangeIsHandedOnButNotHeld) {
    // Posted from inside the render, which puts the change between its start and its end without
    // any timing in the test.
    duringRender = [this] {
        umbrix::NotificationCenter::defaultCenter().post(QBLayerControllerDidChangeStateNotification,
                                                         doc->layerController().get());
    };
    const Answer overlapped = exportImage();
    EXPECT_EQ(overlapped.calls, 1);
    EXPECT_TRUE(overlapped.image);
    EXPECT_FALSE(doc->exportImage());
    duringRender = nullptr;
    bool atOnce = true;
    exportImage(false, &atOnce);
    EXPECT_FALSE(atOnce);
    // One render for each of the two exports, counted from the 0 left by SetUp.
    EXPECT_EQ(renders, 2);
}

// In host mode the result takes the depth and alpha recorded for the original, giving 16 bits and
// 4 components; outside it the same picture comes out with 3 components.
TEST_F(QBDocumentExportTest, HostModeExportKeepsTheOriginalLayout) {
    auto image = doc->layerController()->image();
    image->setOriginalBitsPerComponent(16);
    image->setOriginalAlphaInfo(umbrix::kAlphaInfoPremultipliedLast);
    QBSPluginModeManager::sharedInstance().setPluginMode(true);
    const Answer host = exportImage();
    ASSERT_TRUE(host.image);
    EXPECT_EQ(host.image->bitsPerComponent, 16);
    EXPECT_EQ(host.image->components, 4);
    QBSPluginModeManager::sharedInstance().setPluginMode(false);
    // The held image was made for host mode, so it is dropped before the plain export is asked
    // for.
    doc->stateChanged({});
    const Answer plain = exportImage();
    ASSERT_TRUE(plain.image);
    EXPECT_EQ(plain.image->components, 3);
}

TEST_F(QBDocumentExportTest, PrintingNeedsTheExportImage) {
    // Paper of 612 x 792 with an imageable area at (18, 24) of 570 x 740. The insets are 18, 24,
    // 612 - 18 - 570 = 24 and 792 - 24 - 740 = 28.
    const QBPrintInfo page{{612, 792}, {18, 24, 570, 740}};
    QBError error;
    // Nothing has been exported yet, so there is no image to print: the result is empty and the
    // error is filled in. The call further down shows that a null error pointer is accepted too.
    EXPECT_FALSE(doc->printOperationWithSettings(page, &error));
    EXPECT_EQ(error.domain, QBDocument::kErrorDomain);
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.localizedDescription, "Print error");
    EXPECT_FALSE(doc->printOperationWithSettings(page, nullptr));

    int printed = 0;
    // printDocument makes the export image first and runs the block once it is held, so the same
    // call that failed above succeeds inside it.
    doc->printDocument([&] {
        ++printed;
        auto operation = doc->printOperationWithSettings(page, nullptr);
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->image, doc->exportImage());
        EXPECT_TRUE(operation->showsOrientation);
        EXPECT_EQ(operation->layout.margin, 28);  // 792 - 24 - 740
        EXPECT_EQ(operation->layout.scale, 1);
        // A margin of 28 leaves 556 x 736, so the 48 x 32 picture keeps its size and is centred:
        // (612 - 48) / 2 = 282 and (792 - 32) / 2 = 380.
        EXPECT_EQ(operation->layout.imageRect, (umbrix::Rect{282, 380, 48, 32}));
    });
    finish();
    // The checks inside the block prove nothing if it did not run, so its runs are counted.
    EXPECT_EQ(printed, 1);
}

// The flag is stored before the alert is answered, so cancelling uses up the warning just as
// continuing does. The answer is the index of the button: 0 continues and saves, 1 cancels that
// save.
TEST_F(QBDocumentExportTest, TheSaveWarningShowsOncePerUserEvenWhenCancelled) {
    const fs::path settingsFile = umbrix::Settings::standard().file();
    for (std::size_t answer : {std::size_t(1), std::size_t(0)}) {
        SCOPED_TRACE(answer == 0 ? "Continue" : "Cancel");
        // Without the key the document behaves as on its first save, so the second answer gets its
        // alert as well.
        umbrix::Settings::standard().remove(QBDocument::kSaveWarningWasShowKey);
        interaction.alerts.clear();
        interaction.answer = answer;
        bool flagOnDisk = false;
        // Runs while the alert is up and reads the file through a separate Settings object, so a
        // flag kept in memory alone would not pass.
        interaction.onAlert = [&] { flagOnDisk = umbrix::Settings(settingsFile).boolValue("QBSaveWarningWasShowKey"); };
        int saves = 0;
        doc->saveDocument([&] { ++saves; });
        ASSERT_EQ(interaction.alerts.size(), 1u);
        EXPECT_TRUE(flagOnDisk);
        EXPECT_EQ(saves, answer == 0 ? 1 : 0);
        const QBAlert& alert = interaction.alerts[0];
        EXPECT_EQ(alert.messageText, "Important notice!");
        EXPECT_EQ(alert.informativeText,
                  "\"Save As...\" will save your image as .qbd (Umbrix native format). This will save the progress, "
                  "all layers separately and will let you continue editing the same image.\n\nIf you are finished "
                  "with editing and want to keep the file as it is, go to \"Export\" and save image in traditional "
                  "format (.png, .tiff, .jpeg, etc).");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Continue", "Cancel"}));

        // Shown once: the next saves run without asking, whatever the answer was.
        doc->saveDocumentAs([&] { ++saves; });
        doc->saveDocument([&] { ++saves; });
        EXPECT_EQ(interaction.alerts.size(), 1u);
        // The two later saves both run, on top of the 1 or 0 from the first: 1 + 2 = 3 after
        // Continue, 0 + 2 = 2 after Cancel.
        EXPECT_EQ(saves, answer == 0 ? 3 : 2);
    }
}

// The count follows the type asked for, not the outcome: a save as public.tiff leaves it at 1,
// while a native save into a folder that does not exist fails and still raises it to 2.
TEST_F(QBDocumentExportTest, NativeSavesAreCounted) {
    const fs::path photo = folder / "photo.jpg";
    std::ofstream(photo) << "bytes of a photo";
    std::string error;
    ASSERT_TRUE(doc->setURL(photo, &error)) << error;
    // Saving takes the original's bytes from the working copy, so this must come before the saves.
    ASSERT_TRUE(doc->writeWorkingCopy(&error)) << error;
    EXPECT_TRUE(doc->saveToPath(folder / "a.qbd", QBDocument::kDocumentType, &error)) << error;
    EXPECT_TRUE(doc->saveToPath(folder / "b.qbd", "public.tiff", &error)) << error;
    EXPECT_EQ(QBStatistics::savedToDocumentCount(), 1u);
    EXPECT_FALSE(doc->saveToPath(folder / "missing" / "c.qbd", QBDocument::kDocumentType, &error));
    EXPECT_EQ(QBStatistics::savedToDocumentCount(), 2u);
}

// Checks that the document passes the current mode and the shell's tools on to the menu rules; the
// fuller table of those rules is in the rules tests.
TEST_F(QBDocumentExportTest, TheMenuFollowsHostModeAndTheShellsTools) {
    struct Case {
        bool host, crop, gradient;
        QBDocumentAction action;
        bool inFileMenu, enabled;
    };
    using A = QBDocumentAction;
    // The fields are host, crop, gradient, action, in the File menu, enabled. The last case is
    // outside the File menu, so it is the gradient tool and not host mode that turns it off.
    const std::vector<Case> cases = {
        {false, false, false, A::SaveDocument, true, true},   {false, true, false, A::SaveDocument, true, false},
        {false, false, true, A::PrintDocument, true, false},  {false, true, false, A::Other, true, true},
        {true, false, false, A::Other, true, false},          {true, false, false, A::Other, false, true},
        {true, false, false, A::RunPageLayout, false, true},  {true, false, true, A::SaveDocumentAs, false, false},
    };
    for (const Case& c : cases) {
        QBSPluginModeManager::sharedInstance().setPluginMode(c.host);
        shell.crop = c.crop;
        shell.gradient = c.gradient;
        EXPECT_EQ(doc->validateMenuItem({c.action, c.inFileMenu}), c.enabled)
            << c.host << c.crop << c.gradient << int(c.action) << c.inFileMenu;
    }
}

// With a plugin owner set, the name comes from the host and the document's own file name is
// ignored.
TEST_F(QBDocumentExportTest, HostModeNamesTheWindowAfterTheHostsDocumentAndClosingQuits) {
    auto& manager = QBSPluginModeManager::sharedInstance();
    EXPECT_EQ(doc->displayName(), "Untitled");
    std::string error;
    ASSERT_TRUE(doc->writeToPath(folder / "trip.qbd", &error)) << error;
    EXPECT_EQ(doc->displayName(), "trip.qbd");
    manager.setPluginMode(true);
    manager.setPluginOwner(3);
    // No host name has been set yet, and the result is empty rather than falling back to trip.qbd.
    EXPECT_EQ(doc->displayName(), "");
    manager.setOriginalImageName("Harbour at dusk");
    EXPECT_EQ(doc->displayName(), "Harbour at dusk");

    // Closing in host mode: the working copy goes and the application ends, nobody asked.
    const fs::path photo = folder / "photo.jpg";
    std::ofstream(photo) << "bytes of a photo";
    ASSERT_TRUE(doc->setURL(photo, &error)) << error;
    ASSERT_TRUE(doc->writeWorkingCopy(&error)) << error;
    // Copied out, because the path is still needed after closing has removed the file.
    const fs::path copy = *doc->originalImageLocation();
    ASSERT_TRUE(fs::exists(copy));
    int asked = 0;
    // In host mode the block given here is not run: the document removes its working copy and asks
    // the shell to terminate.
    doc->canCloseDocument([&] { ++asked; });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(shell.terminated, 1);
    EXPECT_FALSE(fs::exists(copy));

    // Back outside host mode the same call runs the block, and the count of terminations stays at
    // 1.
    manager.reset();
    doc->canCloseDocument([&] { ++asked; });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shell.terminated, 1);
}

// The answer has to come from the file's content: notes.jpg has a picture's extension but holds
// text, and is reported as unreadable.
TEST_F(QBDocumentExportTest, CanReadOriginalImage) {
    const fs::path photo = folder / "photo.png";
    std::string error;
    ASSERT_TRUE(picture(8, 6)->CGImage()->writeToFile(photo.string(), nullptr, &error)) << error;
    const fs::path text = folder / "notes.jpg";
    std::ofstream(text) << "not a picture at all";

    struct Case {
        const char* name;
        fs::path photo;  // empty: a native document
        bool readable;
    };
    for (const Case& c : std::vector<Case>{{"native document", {}, true}, {"photo", photo, true},
                                           {"unreadable file", text, false}}) {
        SCOPED_TRACE(c.name);
        // A fresh document for each case, so no URL or stack carries over from the one before.
        auto d = QBDocument::create();
        if (c.photo.empty()) {
            // The fixture's document has a picture but no URL, so it is saved without an original
            // file; the document read back still answers true.
            ASSERT_TRUE(doc->writeToPath(folder / "n.qbd", &error)) << error;
            ASSERT_TRUE(d->readFromPath(folder / "n.qbd", &error)) << error;
        } else {
            ASSERT_TRUE(d->setURL(c.photo, &error)) << error;
        }
        EXPECT_EQ(d->canReadOriginalImage(), c.readable);
        d->close();
    }
}

}  // namespace
