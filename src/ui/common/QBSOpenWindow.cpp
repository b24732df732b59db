/*
 * Asks the user which image to open and blocks until there is an answer. run() either hands the
 * question to an installed runner or shows a window on its own stack through a modal session.
 * Buttons, list activation, the close box and closeShown() all end in finish(), which keeps the
 * first answer, stops the session and hides the window. run() then reads that answer from the
 * window before it is destroyed.
 */
#include "ui/common/QBSOpenWindow.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/foundation/Localization.h"
#include "ui/common/ModalSession.h"

namespace {

// A function-local static is built on first use, so a runner can be installed without depending on
// the order of static initialisation.
QBSOpenWindow::Runner& runnerSlot() {
    static QBSOpenWindow::Runner runner;
    return runner;
}

// QPointer resets itself to null if the window is destroyed, so shown() can't return a dangling
// pointer.
QPointer<QBSOpenWindow>& shownSlot() {
    static QPointer<QBSOpenWindow> window;
    return window;
}

QString openWindowText(const char* key) { return QString::fromStdString(umbrix::localized(key)); }

}  // namespace

QBSOpenWindow::QBSOpenWindow(const QStringList& recentFiles, QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName(QStringLiteral("QBSOpenWindow"));
    setWindowTitle(QCoreApplication::applicationName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(openWindowText("Open an image to start"), this);
    QFont font = title->font();
    // Qt reports a point size of -1 for a font sized in pixels, so the scaling uses whichever unit
    // is set: 10 points become 14.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.4);
    else font.setPixelSize(int(font.pixelSize() * 1.4));
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* hint = new QLabel(recentFiles.isEmpty() ? openWindowText("No recent images.") : openWindowText("Recent images:"), this);
    layout->addWidget(hint);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("recentList"));
    for (const QString& path : recentFiles) {
        auto* item = new QListWidgetItem(QFileInfo(path).fileName(), list_);
        item->setToolTip(path);
        // The row shows only the file name, so the full path travels with the item; two files of
        // the same name in different folders stay distinct.
        item->setData(Qt::UserRole, path);
    }
    // Gives Open a row to act on from the start.
    if (list_->count() > 0) list_->setCurrentRow(0);
    list_->setVisible(!recentFiles.isEmpty());
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    browse_ = new QPushButton(openWindowText("Browse\u2026"), this);
    cancel_ = new QPushButton(openWindowText("Cancel"), this);
    open_ = new QPushButton(openWindowText("Open"), this);
    open_->setEnabled(list_->count() > 0);
    open_->setDefault(list_->count() > 0);
    buttons->addWidget(browse_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(open_);
    layout->addLayout(buttons);
    connect(browse_, &QPushButton::clicked, this, [this] { chooseBrowse(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { chooseCancel(); });
    connect(open_, &QPushButton::clicked, this, [this] { chooseRecent(list_->currentRow()); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { chooseRecent(list_->row(item)); });
    resize(460, recentFiles.isEmpty() ? 160 : 340);
}

QBSOpenWindow::~QBSOpenWindow() = default;

void QBSOpenWindow::chooseRecent(int row) {
    // item() is null for a row outside the list, including the -1 of an empty selection; the
    // window then stays open without an answer.
    QListWidgetItem* item = list_->item(row);
    if (!item) return;
    finish({item->data(Qt::UserRole).toString(), false});
}

void QBSOpenWindow::chooseBrowse() { finish({std::nullopt, false}); }

void QBSOpenWindow::chooseCancel() { finish({std::nullopt, true}); }

void QBSOpenWindow::closeEvent(QCloseEvent* event) {
    // Closing counts as cancelling unless a choice was already recorded.
    if (!finished_) finish({std::nullopt, true});
    event->accept();
}

void QBSOpenWindow::finish(Result result) {
    if (finished_) return;
    finished_ = true;
    result_ = std::move(result);
    // stopModal() takes no window, so the check keeps a window that is not the current modal one
    // from ending another's session.
    if (ModalSession::currentModalWindow() == this) ModalSession::stopModal();
    hide();
}

QBSOpenWindow::Result QBSOpenWindow::run(const QStringList& recentFiles) {
    if (runnerSlot()) return runnerSlot()(recentFiles);
    QBSOpenWindow window(recentFiles);
    // Set before runModal() because that call blocks; closeShown() needs the pointer while the
    // session is running.
    shownSlot() = &window;
    ModalSession::runModal(&window);
    shownSlot() = nullptr;
    // Aborted (the application quits): as cancelled.
    return window.finished_ ? window.result_ : Result{std::nullopt, true};
}

void QBSOpenWindow::runWithReturnURL(const QStringList& recentFiles, std::optional<QString>* path, bool* canceled) {
    Result r = run(recentFiles);
    // Either out-parameter may be null when the caller doesn't need it.
    if (path) *path = r.path;
    if (canceled) *canceled = r.canceled;
}

QBSOpenWindow::Runner QBSOpenWindow::setRunner(Runner runner) {
    // The old runner is handed back so that a caller can restore it later.
    Runner previous = std::move(runnerSlot());
    runnerSlot() = std::move(runner);
    return previous;
}

QBSOpenWindow* QBSOpenWindow::shown() { return shownSlot().data(); }

void QBSOpenWindow::closeShown() {
    // Goes through the normal cancel path, which also makes the blocked run() return.
    if (QBSOpenWindow* w = shown()) w->chooseCancel();
}
