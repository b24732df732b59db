// The editing extension in this process, linked with its build variant:
// the controller against a real main window, document and picture.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>

#include "app/QBBuildVariant.h"
#include "app/QBMainWindowController.h"
#include "document/QBDocument.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "effects/model/QBGroup.h"
#include "extension/PhotoEditingViewController.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "ui/common/QBAlertPresenter.h"
#include "ui/common/QBButton.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Stands in for modal alerts: the message text is kept and 0 comes back at once, so a test never
// blocks on a dialog and can check afterwards what would have been shown.
class RecordingAlerts : public QBAlertPresenter {
public:
    int runModal(QWidget*, const QBAlertText& alert) override {
        texts << alert.messageText;
        return 0;
    }
    QStringList texts;
};

// What the completion callback of finish() reports. `called` is separate from `output` because an
// answer without output is a valid result and must differ from no answer at all.
struct Finished {
    bool called = false;
    bool onMainThread = false;
    std::unique_ptr<ContentEditingOutput> output;
};

class PhotoEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkpath(QStringLiteral("cache"));
        // Set before the controller is built, so that a cache folder looked up through this
        // variable falls inside the temporary directory.
        qputenv("XDG_CACHE_HOME", dir_.filePath(QStringLiteral("cache")).toLocal8Bit());
        host_ = std::make_unique<QWidget>();
        host_->resize(1400, 900);
        controller_ = std::make_unique<PhotoEditingViewController>(host_.get());
        controller_->view()->resize(host_->size());
        host_->show();
        // Stores the load result for startAndLoad(), which waits until the optional holds a value.
        controller_->setLoadObserver([this](bool ok) { loaded_ = ok; });
    }
    void TearDown() override {
        // The controller was built on the host widget, so it is destroyed while that widget still
        // exists.
        controller_.reset();
        host_.reset();
        uitest::settle();
    }

    // A colour picture of `size` (a gradient with a patch), as PNG.
    QString writePicture(QSize size) {
        QImage image(size, QImage::Format_RGB32);
        // Red follows x, green follows y, and blue wraps at 256. In a 300x200 picture, pixel (150,
        // 100) gets 127, 127, 250, and pixel (299, 199) gets blue 498 % 256 = 242.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), (x + y) % 256));
        const QString path = dir_.filePath(QStringLiteral("picture.png"));
        // EXPECT, not ASSERT: a fatal assertion returns without a value and so compiles only in a
        // void function.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    ContentEditingInput inputFor(const QString& path) {
        ContentEditingInput input;
        input.fullSizeImageURL = QUrl::fromLocalFile(path);
        input.renderedContentURL = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("out/rendered.tiff")));
        // The folder is made ahead of the edit, so a test can list it and find exactly what the
        // edit left there.
        QDir(dir_.path()).mkpath(QStringLiteral("out"));
        return input;
    }

    // Returns false both for a failed load and for no answer within 60 seconds; a caller that must
    // tell them apart checks loaded_.has_value(). The reset comes first, or the result of an
    // earlier load would end the wait at once.
    bool startAndLoad(const QString& path) {
        loaded_.reset();
        controller_->startContentEditing(inputFor(path), QImage());
        return uitest::waitUntil([this] { return loaded_.has_value(); }, 60000) && *loaded_;
    }

    std::shared_ptr<Finished> finish() {
        // Shared with the callback, which may still arrive after the wait below has given up and
        // the test has moved on.
        auto result = std::make_shared<Finished>();
        QThread* main = QThread::currentThread();
        controller_->finishContentEditing([result, main](std::unique_ptr<ContentEditingOutput> output) {
            result->called = true;
            result->onMainThread = QThread::currentThread() == main;
            result->output = std::move(output);
        });
        // On a timeout the failure is recorded, but the result is still returned, with `called`
        // false and no output.
        EXPECT_TRUE(uitest::waitUntil([result] { return result->called; }, 120000));
        return result;
    }

    // Must stay the same path as renderedContentURL in inputFor().
    QString renderedPath() const { return dir_.filePath(QStringLiteral("out/rendered.tiff")); }

    // Declared first and so destroyed last: the folder is removed after the members below it are
    // gone.
    QTemporaryDir dir_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<PhotoEditingViewController> controller_;
    // Empty while no load has reported, then true or false.
    std::optional<bool> loaded_;
};

TEST_F(PhotoEditingTest, TheVariantSourceSwitchesTheSharedCodeToTheExtension) {
    EXPECT_TRUE(QBBuildVariant::isExtensionBuild());
    EXPECT_TRUE(umbrix::UndoContext::extensionBuild());
    EXPECT_EQ(QBMainWindowController::cropBarInterfaceName(), QStringLiteral("QBExtCropBarController"));
    EXPECT_EQ(QBMainWindowController::brushBarInterfaceName(), QStringLiteral("QBExtBrushControlController"));
    EXPECT_EQ(controller_->windowController()->makeBackgroundSelectionMenu(), nullptr);
    EXPECT_EQ(PhotoEditingViewController::mainWindowController(), controller_->windowController());
}

TEST_F(PhotoEditingTest, TheWindowsContentLivesInTheContainerWithTheExtensionsChrome) {
    QBMainWindowController* w = controller_->windowController();
    ASSERT_NE(w, nullptr);
    uitest::settle();
    // The content view sits in the container and its top-level window is the host, while the main
    // window's own window stays hidden.
    EXPECT_EQ(w->contentView()->parentWidget(), controller_->containerView());
    EXPECT_EQ(w->contentView()->window(), host_.get());
    EXPECT_FALSE(w->window()->isVisible());
    EXPECT_EQ(w->cropButton()->x(), 15);
    // isVisibleTo() asks whether the widget would show if the host were shown, so the checks here
    // depend on the hide flags up to the host and not on the host being on screen.
    EXPECT_TRUE(w->cropButton()->isVisibleTo(host_.get()));
    auto* open = w->contentView()->findChild<QBButton*>(QStringLiteral("openImageButton"));
    ASSERT_NE(open, nullptr);
    const std::pair<const char*, QWidget*> hidden[] = {
        {"undo", w->undoButton()},          {"redo", w->redoButton()},
        {"share", w->shareButton()},        {"open", open},
        {"launch tab", w->appCenterButton()}, {"navigator", w->zoomPreviewButton()},
        {"logo", w->logoImageView()},
    };
    for (const auto& [name, widget] : hidden) EXPECT_FALSE(widget->isVisibleTo(host_.get())) << name;
}

TEST_F(PhotoEditingTest, EarlierAdjustmentsAreNeverTakenUp) {
    // Carries the extension's own identifier together with the version and payload that finishing
    // writes, so the refusal cannot come from a mismatch in the record.
    const AdjustmentData own{PhotoEditingViewController::adjustmentFormatIdentifier(), QStringLiteral("1.0"),
                             QByteArray("UmbrixExtentionAdjustData")};
    EXPECT_FALSE(controller_->canHandleAdjustmentData(own));
    EXPECT_FALSE(controller_->canHandleAdjustmentData(AdjustmentData{QStringLiteral("org.other"), {}, {}}));
}

// Finishes once and checks the record and the file, then finishes again without an edit and checks
// that the held export image is used and the file is written anew.
TEST_F(PhotoEditingTest, FinishWritesOneTiffAtTheInputSizeWithTheFixedRecord) {
    ASSERT_TRUE(startAndLoad(writePicture(QSize(300, 200))));
    const auto first = finish();
    ASSERT_TRUE(first->output);
    EXPECT_TRUE(first->onMainThread);
    ASSERT_TRUE(first->output->adjustmentData());
    EXPECT_EQ(first->output->adjustmentData()->formatIdentifier, QStringLiteral("org.umbrix.rw.extension"));
    EXPECT_EQ(first->output->adjustmentData()->formatVersion, QStringLiteral("1.0"));
    EXPECT_EQ(first->output->adjustmentData()->data, QByteArray("UmbrixExtentionAdjustData"));
    EXPECT_EQ(first->output->renderedContentURL().toLocalFile(), renderedPath());

    auto in = OIIO::ImageInput::open(renderedPath().toStdString());
    ASSERT_TRUE(in);
    EXPECT_STREQ(in->format_name(), "tiff");
    EXPECT_EQ(in->spec().width, 300);
    EXPECT_EQ(in->spec().height, 200);
    // There is no subimage at index 1, so the TIFF holds a single picture.
    EXPECT_FALSE(in->seek_subimage(1, 0));
    // Closes the reader before the file is written again and removed below.
    in.reset();
    // Nothing but the picture is left in the output's folder.
    EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("rendered.tiff")});

    // Again without an edit: the held export image, answered on the main
    // thread. (The load's own late state changes may drop the first one
    // made; then the next finish makes the one that is held.)
    for (int i = 0; i < 3 && !controller_->document()->exportImage(); ++i) {
        uitest::settle();
        ASSERT_TRUE(finish()->output);
    }
    const auto held = controller_->document()->exportImage();
    ASSERT_TRUE(held);
    // With the first file gone, the file found after the second finish must have been written by
    // it.
    ASSERT_TRUE(QFile::remove(renderedPath()));
    const auto second = finish();
    ASSERT_TRUE(second->output);
    EXPECT_TRUE(second->onMainThread);
    // The same image as before the second finish shows that no new one took its place.
    EXPECT_EQ(controller_->document()->exportImage(), held);
    EXPECT_TRUE(QFile::exists(renderedPath()));
}

TEST_F(PhotoEditingTest, CancellingAsksForConfirmationAndWritesNothing) {
    ASSERT_TRUE(startAndLoad(writePicture(QSize(120, 80))));
    EXPECT_TRUE(controller_->shouldShowCancelConfirmation());
    controller_->cancelContentEditing();
    uitest::settle();
    // Hidden entries count too, so a leftover temporary file would also fail the test.
    EXPECT_TRUE(QDir(dir_.filePath(QStringLiteral("out"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(PhotoEditingTest, AnUndecodablePictureEndsTheEditWithoutOutput) {
    // Declared before the scope that refers to it, so the recorder outlives its use as presenter.
    RecordingAlerts alerts;
    QBScopedAlertPresenter scope(alerts);
    const QString path = dir_.filePath(QStringLiteral("broken.jpg"));
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Starts like a JPEG, then turns into text. The 26 bytes are the 4 leading ones, 21 characters
    // and the terminating zero of the literal.
    broken.write(QByteArray("\xff\xd8\xff\xe0 not a picture at all", 26));
    broken.close();
    EXPECT_FALSE(startAndLoad(path));
    // Rules out a timeout, which startAndLoad() also reports as false.
    ASSERT_TRUE(loaded_.has_value());
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Unable to open document"))) << alerts.texts.join(QLatin1Char('|')).toStdString();
    // Finishing after a failed load must still call back, on the main thread and with a null
    // output; otherwise a host would wait forever.
    const auto result = finish();
    EXPECT_FALSE(result->output);
    EXPECT_TRUE(result->onMainThread);
    EXPECT_FALSE(QFile::exists(renderedPath()));
}

// Applies one change per row to a loaded document and checks whether it reached the undo manager.
TEST_F(PhotoEditingTest, OnlyCropMaskReplacementOriginalSourceAndMovesAreUndoable) {
    ASSERT_TRUE(startAndLoad(writePicture(QSize(160, 120))));
    umbrix::UndoManager* undo = controller_->undoManager();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(umbrix::UndoContext::current(), undo);
    EXPECT_EQ(QBLayerCoordinator::sharedCoordinator().undoManager(), nullptr);
    auto layers = controller_->document()->layerController();
    std::vector<QBLayerRef> all = layers->layers();
    // Works on the first layer if the document has one and adds a layer otherwise, because the
    // rows below need a layer with a mask.
    const QBLayerRef layer = all.empty() ? layers->addLayerAboveLayer(nullptr) : all.front();
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->mask());
    uitest::settle();

    struct Row {
        const char* change;
        std::function<void()> apply;
        bool undoable;
    };
    // Values are chosen against the current state so that the setters get a different one: blend
    // mode 3 becomes 4 and any other becomes 3, orientation 6 becomes 1 and any other becomes 6.
    const Row rows[] = {
        {"group enabling", [&] { layer->groups()[1]->setEnabled(!layer->groups()[1]->enabled()); }, false},
        {"blend mode", [&] { layer->setBlendMode(layer->blendMode() == 3 ? 4 : 3, true); }, false},
        {"orientation", [&] { layers->setOrientation(layers->orientation() == 6 ? 1 : 6); }, false},
        {"layer insertion", [&] { layers->addLayerAboveLayer(layer); }, false},
        {"mask inversion", [&] { layer->mask()->invert(); }, false},
        {"crop", [&] { layers->resetCropDescription(); }, true},
        {"original source", [&] { layer->setUseOriginalSource(!layer->useOriginalSource(), true); }, true},
        {"mask replacement", [&] { layer->setMask(layer->mask()->copy()); }, true},
    };
    for (const Row& row : rows) {
        // Without this, an action left by an earlier row would make canUndo() true for the next
        // one, whatever that row did.
        undo->removeAllActions();
        row.apply();
        uitest::settle();
        EXPECT_EQ(undo->canUndo(), row.undoable) << row.change;
    }
}

TEST_F(PhotoEditingTest, TheWindowCheckClosesAShownWindowAndStopsAfterFiveSeconds) {
    QBMainWindowController* w = controller_->windowController();
    // Never shown (this build's window does not show itself): the check gives up.
    ASSERT_TRUE(uitest::waitUntil([this] { return !controller_->isCheckingWindow(); }, 20000));
    // Number of checks times interval gives the time covered: it must reach the limit and may pass
    // it by one interval at most.
    EXPECT_GE(controller_->windowChecks() * PhotoEditingViewController::kHideWindowIntervalMs,
              PhotoEditingViewController::kHideWindowLimitMs);
    EXPECT_LE(controller_->windowChecks() * PhotoEditingViewController::kHideWindowIntervalMs,
              PhotoEditingViewController::kHideWindowLimitMs + PhotoEditingViewController::kHideWindowIntervalMs);
    // A window that is on screen is closed at the next check.
    w->window()->show();
    // Called directly, so the check runs now; the periodic one has already stopped at this point.
    controller_->hideWindow();
    EXPECT_FALSE(w->window()->isVisible());
    EXPECT_FALSE(controller_->isCheckingWindow());
}

}  // namespace
