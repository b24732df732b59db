#include "app/QBDistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <iostream>

namespace {

// Whether a session bus is named: the address in the environment, or the
// per-user socket. Without either the D-Bus library would try to start a
// bus of its own, which a program that only posts has no business doing.
bool sessionBusNamed() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

}  // namespace

QBDistributedNotificationCenter& QBDistributedNotificationCenter::defaultCenter() {
    static QBDistributedNotificationCenter center;
    return center;
}

bool QBDistributedNotificationCenter::connected() {
    if (sessionBusNamed() && QDBusConnection::sessionBus().isConnected()) return true;
    if (!saidNoBus_) {
        saidNoBus_ = true;
        std::cerr << "umbrix-rw: no D-Bus session bus; notifications for the host are not sent\n";
    }
    return false;
}

void QBDistributedNotificationCenter::postNotificationName(const QString& name, const QString& object,
                                                           const QVariantMap& userInfo) {
    posted_ << name;
    if (sink_) {
        sink_(name);
        return;
    }
    if (!connected()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QString::fromLatin1(kMember));
    signal << name << object << userInfo << uint(QCoreApplication::applicationPid());
    if (!QDBusConnection::sessionBus().send(signal))
        std::cerr << "umbrix-rw: the notification " << name.toStdString() << " could not be sent\n";
}

bool QBDistributedNotificationCenter::flush() {
    if (sink_) return true;
    if (!connected()) return false;
    // Any call answered by the bus itself will do; the reply comes after
    // every message this connection sent before it.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
