/*
 * Picks a top bar factory from a process-wide table by interface name and builds a plain bar when
 * that name has no entry. The build flag is read at each call, so it must be set before a bar is
 * requested.
 */
#include "app/QBTopBarView.h"

#include <QHash>

namespace {
bool gExtensionBuild = false;

QHash<QString, QBTopBarView::Interface>& topBarInterfaces() {
    static QHash<QString, QBTopBarView::Interface> interfaces;
    return interfaces;
}

// A null owner, or one that is not a widget, leaves the bar without a parent, so the caller must
// then own it.
QBTopBarView* plainTopBar(QObject* owner) {
    auto* bar = new QBTopBarView(qobject_cast<QWidget*>(owner));
    bar->resize(800, 44);
    return bar;
}
}  // namespace

QBTopBarView::QBTopBarView(QWidget* parent) : QBBackgroundView(parent) {
    setPatternImageName(QStringLiteral("top_bar"));
}

bool QBTopBarView::extensionBuild() { return gExtensionBuild; }
void QBTopBarView::setExtensionBuild(bool on) { gExtensionBuild = on; }

QString QBTopBarView::interfaceName() {
    return gExtensionBuild ? QStringLiteral("QBTopBarViewExt") : QStringLiteral("QBTopBarView");
}

void QBTopBarView::registerInterface(const QString& name, Interface make) {
    if (make) topBarInterfaces().insert(name, std::move(make));
    else topBarInterfaces().remove(name);
}

QBTopBarView* QBTopBarView::topBarViewWithOwner(QObject* owner) {
    const QString name = interfaceName();
    const auto it = topBarInterfaces().constFind(name);
    if (it != topBarInterfaces().constEnd()) return (*it)(owner);
    return plainTopBar(owner);
}
