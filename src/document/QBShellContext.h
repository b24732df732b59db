#pragma once
// What the document needs of the application shell: the main window (for its
// progress sheets), whether the crop or the gradient tool is active (for the
// menu rules) and how to quit. The application's document controller answers
// it; tests install a fake; without any installed, there is no window, no
// tool is active and terminating does nothing.
#include "document/QBProgress.h"

class QBShellContext {
public:
    virtual ~QBShellContext() = default;

    // The main window controller's window; null when there is none.
    virtual QBWindowHandle mainWindow() = 0;
    // True while the main window's crop tool is active.
    virtual bool isCropMode() = 0;
    // True while the brush tool bar's gradient tools are active.
    virtual bool isGradientMode() = 0;
    // Ends the application.
    virtual void terminate() = 0;
    // True in the photo-library extension build, where the export image is
    // made without a progress sheet.
    virtual bool isLibraryExtension() { return false; }

    // The installed shell; null when none is.
    static QBShellContext* current();
    // Installs `shell` (null: none); the caller keeps it alive. Answers the previous one.
    static QBShellContext* setCurrent(QBShellContext* shell);
};

// Installs a shell for the lifetime of this object and puts the previous one back afterwards.
class QBScopedShellContext {
public:
    explicit QBScopedShellContext(QBShellContext& shell) : _previous(QBShellContext::setCurrent(&shell)) {}
    ~QBScopedShellContext() { QBShellContext::setCurrent(_previous); }
    QBScopedShellContext(const QBScopedShellContext&) = delete;
    QBScopedShellContext& operator=(const QBScopedShellContext&) = delete;

private:
    QBShellContext* _previous;
};
