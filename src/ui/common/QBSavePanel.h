#pragma once
// Where the interface asks for a file to save to. Panels run their save
// dialogs through the installed panel; the application's shows the file
// dialog, tests install one that answers at once.
#include <QString>
#include <optional>

class QWidget;

class QBSavePanel {
public:
    virtual ~QBSavePanel() = default;
    // Asks over `window` for a place to save `suggestedName` with the one file
    // type `fileType` (an extension without the dot); the answer carries that
    // extension. None when the user cancels.
    virtual std::optional<QString> runSave(QWidget* window, const QString& suggestedName,
                                           const QString& fileType) = 0;

    // The installed panel; the file dialog when none is installed.
    static QBSavePanel& current();
    // Installs `panel` (null: the file dialog again); the caller keeps it
    // alive. Answers the previous one (null for the file dialog).
    static QBSavePanel* setCurrent(QBSavePanel* panel);
};

// Installs a save panel for the lifetime of this object, then puts the previous one back.
class QBScopedSavePanel {
public:
    explicit QBScopedSavePanel(QBSavePanel& panel) : previous_(QBSavePanel::setCurrent(&panel)) {}
    ~QBScopedSavePanel() { QBSavePanel::setCurrent(previous_); }
    QBScopedSavePanel(const QBScopedSavePanel&) = delete;
    QBScopedSavePanel& operator=(const QBScopedSavePanel&) = delete;

private:
    QBSavePanel* previous_;
};
