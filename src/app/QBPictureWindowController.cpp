/*
 * Shows one document's picture in a plain window. setDocument updates the title at once and starts
 * the load; the picture follows through a callback, which drops its result if the window or the
 * document has changed by then.
 */
#include "app/QBPictureWindowController.h"

#include <QCoreApplication>
#include <QMenuBar>

#include "app/QBDocumentController.h"
#include "document/QBDocument.h"
#include "imaging/QBImage.h"
#include "ui/common/QBImageConversion.h"

QBPictureWindowController::QBPictureWindowController() {
    window_ = new QMainWindow;
    window_->setObjectName(QStringLiteral("QBMainWindow"));
    window_->setWindowTitle(QCoreApplication::applicationName());
    picture_ = new QLabel(window_);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMinimumSize(320, 240);
    picture_->setStyleSheet(QStringLiteral("background: #202020; color: #bbbbbb;"));
    window_->setCentralWidget(picture_);
    if (QBDocumentController* c = QBDocumentController::shared()) window_->setMenuBar(c->mainMenu().makeMenuBar(window_));
    window_->resize(1000, 700);
}

// Deleting the window takes the label with it, which clears the callback's QPointer.
QBPictureWindowController::~QBPictureWindowController() { delete window_.data(); }

void QBPictureWindowController::setDocument(std::shared_ptr<QBDocument> document) {
    // The callback compares against the base's document, so it has to be set before the load
    // starts.
    QBMainWindowControllerBase::setDocument(document);
    if (!picture_) return;
    picture_->clear();
    if (!document) {
        window_->setWindowTitle(QCoreApplication::applicationName());
        return;
    }
    window_->setWindowTitle(QString::fromStdString(document->displayName()));
    QPointer<QLabel> label = picture_;
    std::weak_ptr<QBDocument> weak = document;
    document->load([this, label, weak](std::shared_ptr<QBImage> image) {
        auto shown = weak.lock();
        // The label is tested first: once the controller is destroyed it is null, and the callback
        // returns before using this. The last test drops the picture of a document that was
        // replaced while loading.
        if (!label || !shown || QBMainWindowControllerBase::document() != shown) return;
        if (!image) {
            label->setText(QStringLiteral("\u2014"));
            return;
        }
        label->setPixmap(QPixmap::fromImage(QBImageConversion::toQImage(*image, label->size())));
    });
}
