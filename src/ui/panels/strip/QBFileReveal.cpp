/*
 * Reveals a file through a D-Bus call, with opening its folder as the fallback for a missing bus,
 * an error reply or a timeout.
 */
#include "ui/panels/strip/QBFileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

QUrl QBFileReveal::fallbackUrl(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

void QBFileReveal::reveal(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Blocks the calling thread until the answer comes, for at most 3000 ms. Anything but a
        // normal reply, a timeout included, falls through to the folder.
        const QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
        if (answer.type() == QDBusMessage::ReplyMessage) return;
    }
    QDesktopServices::openUrl(fallbackUrl(file));
}
