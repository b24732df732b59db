/*
 * Builds a small dialog from translated labels and an OK button, and runs a stored callback when
 * it closes. OK goes through close(), so the button and the window frame both end in closeEvent().
 * The window deletes itself after closing, so the pointer from showInWindow() must not be used
 * beyond that.
 */
#include "ui/common/QBSAboutWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/foundation/Localization.h"

QBSAboutWindow::QBSAboutWindow(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName(QStringLiteral("QBSAboutWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(umbrix::localized("About")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 20);
    auto* name = new QLabel(QCoreApplication::applicationName(), this);
    QFont font = name->font();
    // A font set in pixels reports a point size of -1, so its pixel size is scaled instead; 10
    // points become 16.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.6);
    else font.setPixelSize(int(font.pixelSize() * 1.6));
    font.setBold(true);
    name->setFont(font);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    const QString version = QCoreApplication::applicationVersion();
    auto* line = new QLabel(
        QString::fromStdString(umbrix::localized("Version %1")).arg(version.isEmpty() ? QStringLiteral("0.1") : version),
        this);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
    auto* blurb = new QLabel(
        QString::fromStdString(umbrix::localized("Black-and-white photographs from colour pictures and raws.")), this);
    blurb->setAlignment(Qt::AlignCenter);
    blurb->setWordWrap(true);
    layout->addWidget(blurb);
    auto* ok = new QPushButton(QString::fromStdString(umbrix::localized("OK")), this);
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
}

QBSAboutWindow* QBSAboutWindow::showInWindow(QWidget* window, std::function<void()> completion) {
    auto* about = new QBSAboutWindow(window);
    about->completion_ = std::move(completion);
    // Modality has to be set before show() to take effect. Without a window to block, the whole
    // application is blocked.
    about->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    about->adjustSize();
    if (window) about->move(window->geometry().center() - about->rect().center());
    about->show();
    return about;
}

void QBSAboutWindow::closeEvent(QCloseEvent* event) {
    // The callback is moved out and the member cleared before the call, so another close event
    // cannot run it twice. It runs while the dialog still exists.
    if (auto done = std::move(completion_)) {
        completion_ = nullptr;
        done();
    }
    event->accept();
}
