/*
 * Shows a small progress sheet over a window. begin creates the sheet, places it, freezes the size
 * of its parent window and starts the spin; end undoes all of that and may be called again without
 * effect. shown() lists the open sheets without owning them.
 */
#include "app/QBProgressWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>

#include "app/QBProgressIndicator.h"
#include "platform/foundation/Localization.h"
#include "ui/common/QBColors.h"

namespace {
QList<QBProgressWindow*>& shown() {
    static QList<QBProgressWindow*> list;
    return list;
}
}  // namespace

QBProgressWindow::QBProgressWindow(QWidget* parent) : QDialog(parent, Qt::Sheet | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("QBProgressWindow"));
    setWindowModality(Qt::WindowModal);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 22, 12);
    row->setSpacing(12);
    indicator_ = new QBProgressIndicator(this);
    indicator_->setFixedSize(28, 28);
    indicator_->setColor(QColor(230, 230, 230));
    // Stays in spinning mode; the spin itself starts in begin, once the sheet is open.
    indicator_->setIndeterminate(true);
    row->addWidget(indicator_);
    title_ = new QLabel(QString::fromStdString(umbrix::localized(QBProgress::kDefaultTitle)), this);
    title_->setObjectName(QStringLiteral("progressTitle"));
    title_->setStyleSheet(QStringLiteral("color: #e6e6e6; font-size: 14px;"));
    row->addWidget(title_);
    setMinimumWidth(220);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QBColors::white(40));
    setPalette(palette);
    setAutoFillBackground(true);
}

QString QBProgressWindow::title() const { return title_->text(); }

void QBProgressWindow::setTitle(const QString& title) { title_->setText(title); }

// Centres the sheet under the top bar, or at the window's top edge without one. For a window 1000
// wide, a sheet 220 wide and a bar ending at 40, the local point is (390, 40), which is then
// mapped to the screen.
QPoint QBProgressWindow::sheetOrigin(const QWidget* window, const QSize& sheet) {
    if (!window) return {};
    int top = 0;
    if (const QWidget* bar = window->findChild<QWidget*>(QStringLiteral("topBarView")))
        top = bar->mapTo(window, QPoint(0, bar->height())).y();
    const QPoint local((window->width() - sheet.width()) / 2, top);
    return window->mapToGlobal(local);
}

QList<QBProgressWindow*> QBProgressWindow::shownSheets() { return shown(); }

// Closes a sheet that is still open, so the window does not stay frozen.
QBProgressWindowSheet::~QBProgressWindowSheet() { end(); }

void QBProgressWindowSheet::begin(QBWindowHandle window, const std::optional<std::string>& title) {
    // The handle must have been made from a QWidget pointer, since the cast from void cannot check
    // it.
    auto* parent = static_cast<QWidget*>(const_cast<void*>(window));
    sheet_ = new QBProgressWindow(parent);
    QBProgressWindow* sheet = sheet_;
    if (title) sheet->setTitle(QString::fromStdString(*title));
    // The position depends on the sheet's width, so it is sized after the title is set and before
    // it is moved.
    sheet->adjustSize();
    sheet->move(QBProgressWindow::sheetOrigin(parent, sheet->size()));
    shown().append(sheet);
    if (parent && parent->isWindow()) {
        frozen_ = parent;
        // Both limits are saved first because setFixedSize overwrites them. A parent that is not a
        // top-level window is left alone.
        minimum_ = parent->minimumSize();
        maximum_ = parent->maximumSize();
        parent->setFixedSize(parent->size());
    }
    // Modal for its window only; the rest of the application goes on.
    sheet->open();
    sheet->indicator()->startAnimation();
}

void QBProgressWindowSheet::end() {
    if (!sheet_) return;
    QBProgressWindow* sheet = sheet_;
    // Cleared before the teardown, so a second end, such as the one from the destructor, returns
    // at once.
    sheet_ = nullptr;
    shown().removeAll(sheet);
    sheet->indicator()->stopAnimation();
    sheet->hide();
    // The deletion waits for the event loop, while the spin has already been stopped above.
    sheet->deleteLater();
    if (QWidget* w = frozen_) {
        w->setMinimumSize(minimum_);
        w->setMaximumSize(maximum_);
    }
    frozen_ = nullptr;
}
