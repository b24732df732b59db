/*
 * Keeps the shown document, words the alert for a file that could not be opened, and finds the
 * File and Open Recent menus through the shared document controller. Questions about visibility
 * and sheets go through the virtual window(), and a null window counts as hidden and without a
 * sheet. The registry at the end maps names to factories in one table, so a name has to be
 * registered before make can build a controller for it.
 */
#include "app/QBMainWindowControllerBase.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

#include "app/QBDocumentController.h"
#include "document/QBProgress.h"
#include "document/QBUserInteraction.h"
#include "platform/foundation/Localization.h"

QBMainWindowControllerBase::QBMainWindowControllerBase(QObject* parent) : QObject(parent) {}

QBMainWindowControllerBase::~QBMainWindowControllerBase() = default;

void QBMainWindowControllerBase::setDocument(std::shared_ptr<QBDocument> document) { document_ = std::move(document); }

void QBMainWindowControllerBase::showWindow() {
    if (QWidget* w = window()) w->show();
}

bool QBMainWindowControllerBase::isWindowVisible() {
    QWidget* w = window();
    return w && w->isVisible();
}

void QBMainWindowControllerBase::showBrokenImageAlertWithImagePath(const QString& path) {
    QBAlert alert;
    // The placeholder is filled after the lookup, because the literal with %@ is the localization
    // key. For "/a/b/photo.tif" only "photo.tif" appears in the message.
    alert.messageText = QString::fromStdString(umbrix::localized("The file \u201c%@\u201d could not be opened."))
                            .replace(QStringLiteral("%@"), QFileInfo(path).fileName())
                            .toStdString();
    alert.informativeText =
        QString::fromStdString(umbrix::localized("It may be damaged or use a file format that %@ doesn\u2019t recognize."))
            .replace(QStringLiteral("%@"), QCoreApplication::applicationName())
            .toStdString();
    alert.buttons = {umbrix::localized("OK")};
    QBUserInteraction::current().runModalAlert(alert);
}

bool QBMainWindowControllerBase::hasSheet() {
    QWidget* w = window();
    return w && QBProgress::isProgressActive(w);
}

QMenu* QBMainWindowControllerBase::fileMenu() const {
    QBDocumentController* c = QBDocumentController::shared();
    return c ? c->mainMenu().fileMenu() : nullptr;
}

QMenu* QBMainWindowControllerBase::openRecentMenu() const {
    QBDocumentController* c = QBDocumentController::shared();
    return c ? c->mainMenu().openRecentMenu() : nullptr;
}

namespace {
// Built on the first call, so a registration made during static initialization still finds a
// constructed table.
QHash<QString, QBWindowControllerRegistry::Factory>& factories() {
    static QHash<QString, QBWindowControllerRegistry::Factory> table;
    return table;
}
}  // namespace

void QBWindowControllerRegistry::registerFactory(const QString& name, Factory factory) {
    // An empty factory is never stored, as calling one in make would throw.
    if (factory) factories().insert(name, std::move(factory));
    else factories().remove(name);
}

std::unique_ptr<QBMainWindowControllerBase> QBWindowControllerRegistry::make(const QString& name) {
    auto it = factories().constFind(name);
    return it == factories().constEnd() ? nullptr : (*it)();
}
