/*
 * Builds a fixed-size overlay with a title, a read-only text box and a Close button, and fills the
 * box once, in the constructor, from a text file in the resource folder. registerWindow supplies
 * the factory that makes a new, parentless window under the class name.
 */
#include "app/QBAcknowledgementWindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/foundation/Localization.h"
#include "ui/common/QBResources.h"

QBAcknowledgementWindow::QBAcknowledgementWindow(QWidget* parent) : QBOverlayWindow(parent) {
    setFixedSize(600, 500);
    // Appends to the sheet already set, so styling from the base window is kept.
    setStyleSheet(styleSheet() + QStringLiteral(
        "QLabel { color: white; font-size: 17px; }"
        "QPlainTextEdit { background: #1e1e1e; color: #d8d8d8; border: 1px solid #444; }"
        "QPushButton { background: #4a4a4a; color: white; border: 1px solid #5c5c5c; border-radius: 5px; }"));
    auto* title = new QLabel(QString::fromStdString(umbrix::localized("Acknowledgements", "Acknowledgements window title")), this);
    title->setGeometry(20, 14, 560, 28);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setGeometry(20, 50, 560, 390);
    text_->setPlainText(acknowledgementsText());
    QFont mono = text_->font();
    // The hint steers Qt to another monospace font when the named family is not installed.
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(11);
    text_->setFont(mono);
    close_ = new QPushButton(QString::fromStdString(umbrix::localized("Close", "Close button")), this);
    close_->setGeometry(480, 452, 100, 30);
    close_->setDefault(true);
    // The cast picks the close overload that takes an object; QWidget::close takes no argument.
    connect(close_, &QPushButton::clicked, this, [this] { close(static_cast<QObject*>(close_)); });
}

void QBAcknowledgementWindow::registerWindow() {
    registerWindowFactory(QString::fromLatin1(staticMetaObject.className()), [] { return new QBAcknowledgementWindow(); });
}

QString QBAcknowledgementWindow::acknowledgementsText() {
    QFile file(QDir(QBResources::directory()).filePath(QStringLiteral("acknowledgements.txt")));
    // If the file cannot be opened, a localized sentence takes its place.
    if (file.open(QIODevice::ReadOnly)) return QString::fromUtf8(file.readAll());
    return QString::fromStdString(umbrix::localized("The acknowledgements could not be found in this installation."));
}
