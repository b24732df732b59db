#pragma once
// The editing window as sharing sees it, and the one call that gives a
// window its sharing: fillFileMenu builds (or re-points) the File menu's
// export and share items for `controller` and answers the window's sharing
// part, made on first use as a child of the controller.
#include "app/share/QBMainWindowShare.h"

class QBMainWindowController;

class QBWindowShareHost : public QObject, public QBShareHost {
    Q_OBJECT
public:
    explicit QBWindowShareHost(QBMainWindowController* controller);

    // The sharing part of `controller` (made on first use).
    static QBMainWindowShare* shareFor(QBMainWindowController* controller);
    // Fills `fileMenu` at its tag-8 anchor (tags 1 and 5) for `controller`.
    static QBMainWindowShare* fillFileMenu(QBMainWindowController* controller, QMenu* fileMenu);

    QWidget* shareWindow() override;
    bool sharePluginMode() const override;
    void requestExportImage(std::function<void(Bitmap)> done) override;
    std::shared_ptr<const umbrix::ImageProperties> sourceImageProperties() override;
    std::string documentDisplayName() override;
    // Runs the main menu's "export:" item (the save dialog).
    void exportFromShare(QObject* sender) override;
    // What the window's menu table answers for "shareTo:" in the File menu.
    bool shareItemsAllowed() override;

private:
    QBMainWindowController* controller_;
};
