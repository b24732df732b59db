#pragma once
// The start-up window shown when there is no picture to open: the recent
// pictures (a double click or "Open" answers that file), "Browse…" (answers
// no file, not cancelled: the caller shows the standard open panel) and
// closing the window or "Cancel" (cancelled).
//
// runWithReturnURL runs the window modally through ModalSession. Tests
// install a runner that answers without any window.
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

class QBSOpenWindow : public QWidget {
    Q_OBJECT
public:
    struct Result {
        std::optional<QString> path;
        bool canceled = false;
    };
    using Runner = std::function<Result(const QStringList& recentFiles)>;

    explicit QBSOpenWindow(const QStringList& recentFiles, QWidget* parent = nullptr);
    ~QBSOpenWindow() override;

    // Runs the window (or the installed runner) and answers the choice.
    static Result run(const QStringList& recentFiles);
    // The same, in the out-parameters the shell uses.
    static void runWithReturnURL(const QStringList& recentFiles, std::optional<QString>* path, bool* canceled);
    // Installs a runner used in place of the window (null: the window again).
    static Runner setRunner(Runner runner);
    // The window now shown; null when none is.
    static QBSOpenWindow* shown();
    // Closes the shown window, as cancelled; nothing when none is shown.
    static void closeShown();

    const Result& result() const { return result_; }
    QListWidget* recentList() const { return list_; }
    QPushButton* browseButton() const { return browse_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* cancelButton() const { return cancel_; }

    // The window's choices, as its buttons make them.
    void chooseRecent(int row);
    void chooseBrowse();
    void chooseCancel();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finish(Result result);

    QListWidget* list_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* cancel_ = nullptr;
    Result result_{std::nullopt, true};
    bool finished_ = false;
};
