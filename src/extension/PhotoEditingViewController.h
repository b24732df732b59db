#pragma once
// The extension's principal class: the photo library's editing controller.
//
// view() makes the controller's view on first use (viewDidLoad): a main
// window controller made like the program's, whose window's whole content
// moves into containerView, the window itself kept off screen. An edit makes
// a new document from the input's file and gives it to the main window;
// finishing renders the document's export image into a one-image TIFF at the
// output's rendered-content location, with this extension's fixed
// adjustment record. Earlier edits are never taken up
// (canHandleAdjustmentData answers NO), and the host asks before a cancel.
//
// Finishing: the export image is asked for on the main thread, encoded and
// written (atomically) on a worker, and the completion always comes on the
// main thread: with the output when the file was written, with none when the
// picture could not be read, rendered or written (nothing is left at the
// output's location then).
//
// A finish asked for while the picture still loads waits for the load.
//
// Main thread only.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "extension/qb_content_editing.h"

class QBDocument;
class QBMainWindowController;
namespace umbrix {
class UndoManager;
}

class PhotoEditingViewController : public ContentEditingController {
public:
    // The adjustment record of every result: the extension's identifier (a
    // setting of the build), this version and these bytes.
    static QString adjustmentFormatIdentifier();
    static constexpr const char* kAdjustmentFormatVersion = "1.0";
    static constexpr const char* kAdjustmentDataText = "UmbrixExtentionAdjustData";
    // The window check of viewDidLoad: every 20 ms, at most 5 s.
    static constexpr int kHideWindowIntervalMs = 20;
    static constexpr int kHideWindowLimitMs = 5000;

    explicit PhotoEditingViewController(QWidget* parent = nullptr);
    ~PhotoEditingViewController() override;

    QWidget* view() override;
    bool canHandleAdjustmentData(const AdjustmentData& data) override;
    void startContentEditing(const ContentEditingInput& input, const QImage& placeholder) override;
    void finishContentEditing(Completion completion) override;
    bool shouldShowCancelConfirmation() override { return true; }
    void cancelContentEditing() override {}

    // The process-wide main window controller: the one the newest view was
    // made with (null before any). The shared code reaches the main window
    // through it in this build.
    static QBMainWindowController* mainWindowController();

    // The fields.
    const std::optional<ContentEditingInput>& input() const { return input_; }
    QWidget* containerView() const { return containerView_; }
    QBMainWindowController* windowController() const { return mainWindowController_.get(); }
    std::shared_ptr<QBDocument> document() const { return document_; }
    // The undo manager of the shown document.
    umbrix::UndoManager* undoManager() const { return undoManager_.get(); }

    // Closes the main window once it is visible; checks again every 20 ms
    // while it is not, for at most 5 s.
    void hideWindow();
    bool isCheckingWindow() const { return hideWindowTimer_.isActive(); }
    int windowChecks() const { return windowChecks_; }

private:
    void viewDidLoad();
    void pictureDidLoad(bool loaded);
    void finishLoaded(Completion completion);

    QPointer<QWidget> parent_;
    QPointer<QWidget> view_;
    QPointer<QWidget> containerView_;
    std::unique_ptr<QBMainWindowController> mainWindowController_;
    std::shared_ptr<QBDocument> document_;
    std::unique_ptr<umbrix::UndoManager> undoManager_;
    std::optional<ContentEditingInput> input_;
    // Whether the picture of the current edit was read (unknown while loading).
    std::optional<bool> loaded_;
    // A finish asked for while the picture was still loading.
    Completion pendingFinish_;
    QTimer hideWindowTimer_;
    int windowChecks_ = 0;
};
