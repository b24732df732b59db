/*
 * Runs the share popover: builds its rows, shows it at an anchor and carries out the chosen row.
 * showFromView rebuilds the content from the registry each time, then passes it to the shared
 * QBPopoverManager with a callback for closing. shown_ follows that cycle and guards each
 * dismissal. A chosen row closes the popover first, then calls the export callback or starts the
 * preparation block, whose completion sends the files through the service.
 */
#include "app/share/QBShareViewController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "app/share/QBShareImages.h"
#include "app/share/QBSharingService.h"
#include "platform/foundation/Localization.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBPopoverManager.h"

QBShareViewController* QBShareViewController::shareViewControllerWithType(int type, QObject* parent) {
    return new QBShareViewController(type, parent);
}

QBShareViewController::QBShareViewController(int type, QObject* parent) : QObject(parent), type_(type) {
    QBShareImages::registerImages();
}

// The popover is dismissed before the view it displays is deleted. view_ is a QPointer, so it is
// null here, and the delete harmless, if the widget was already destroyed elsewhere.
QBShareViewController::~QBShareViewController() {
    if (shown_) QBPopoverManager::sharedManager().dismissPopover();
    delete view_.data();
}

QWidget* QBShareViewController::view() {
    if (!view_) {
        view_ = new QWidget();
        view_->setObjectName(QStringLiteral("shareView"));
        // Without this a child widget does not paint its palette's Window colour, and the dark
        // background would be missing.
        view_->setAutoFillBackground(true);
        QPalette palette = view_->palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(0.12, 0.12, 0.12));
        view_->setPalette(palette);
        // Installs itself as the view's layout; rebuild relies on it being a QVBoxLayout when it
        // casts.
        new QVBoxLayout(view_);
    }
    return view_;
}

void QBShareViewController::rebuild() {
    QWidget* v = view();
    auto* layout = static_cast<QVBoxLayout*>(v->layout());
    // takeAt hands the item over to the caller, so both it and its button must be deleted. The
    // button takes its icon and title labels with it.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    auto addRow = [&](const QString& title, const QString& icon, std::function<void()> action) {
        auto* button = new QBButton(v);
        button->setBehavior(QBAbstractButton::Momentary);
        button->setFixedSize(180, 28);
        button->setAction([action](QBAbstractButton*) { action(); });
        // The disc at the left, the title after it.
        if (!icon.isEmpty()) {
            auto* disc = new QLabel(button);
            // scaled() counts device pixels, so at a pixel ratio of 2 the 20-unit disc is asked
            // for at 40 by 40.
            disc->setPixmap(QBImageStore::named(icon, v->devicePixelRatioF())
                                .scaled(QSize(20, 20) * v->devicePixelRatioF(), Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation));
            disc->setGeometry(6, 4, 20, 20);
            // Lets clicks on the icon reach the button underneath; the title label needs the same.
            disc->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        auto* label = new QLabel(title, button);
        label->setFont(QBFonts::roboto(13));
        label->setStyleSheet(QStringLiteral("color: rgb(217,217,217); background: transparent;"));
        // The title starts 8 units after the disc (6 + 20 + 8 = 34) and stays there when a row has
        // no icon, so titles line up.
        label->setGeometry(34, 0, 140, 28);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(button);
    };
    QPointer<QBShareViewController> self(this);
    addRow(QString::fromStdString(umbrix::localized("Export...")), QStringLiteral("share_export"), [self] {
        if (self) self->exportToImage(self);
    });
    for (const auto& service : QBSharingServiceRegistry::shared().services()) {
        const std::string id = service->identifier();
        addRow(QString::fromStdString(umbrix::localized(service->title())),
               QString::fromStdString(service->shareViewImageName()), [self, id] {
                   if (self) self->shareThrough(id);
               });
    }
    v->adjustSize();
}

void QBShareViewController::showFromView(QWidget* anchor) {
    if (!anchor) return;
    rebuild();
    // Set before the popover is shown, so a close callback that runs during the call still leaves
    // it false.
    shown_ = true;
    QPointer<QBShareViewController> self(this);
    QBPopoverManager::sharedManager().showPopoverView(view(), anchor, popoverPosition_, 3.0, [self] {
        if (!self) return;
        // Cleared before the close handler runs, so the handler already sees isShown() as false.
        self->shown_ = false;
        if (self->closeHandler_) self->closeHandler_();
    });
}

// The manager is shared and dismissPopover names no popover, so the check avoids closing one that
// another part of the program opened.
void QBShareViewController::dismiss() {
    if (shown_) QBPopoverManager::sharedManager().dismissPopover();
}

void QBShareViewController::exportToImage(QObject* sender) {
    dismiss();
    if (exportCallback_) exportCallback_(sender);
}

// On false the popover stays open and nothing is prepared.
bool QBShareViewController::shareThrough(const std::string& identifier) {
    auto service = QBSharingServiceRegistry::shared().service(identifier);
    if (!service || !prepare_) return false;
    dismiss();
    // The completion holds the service but not this controller, so it can finish after the
    // controller is gone.
    prepare_([service](const QBShareManager::Paths& paths) {
        std::string error;
        if (!service->perform(paths, &error))
            qWarning("Sharing through %s failed: %s", service->title().c_str(), error.c_str());
    });
    return true;
}
