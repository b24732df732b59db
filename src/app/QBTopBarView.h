#pragma once
// The main window's top bar: a background view tiled with "top_bar".
//
// topBarViewWithOwner makes the bar from the interface registered under
// "QBTopBarView" ("QBTopBarViewExt" in the library-extension build), with
// the owner as its parent when the owner is a view; null when no interface
// of that name makes a top bar. Both names have a plain bar until the main
// window registers its own.
#include <QString>
#include <functional>

#include "ui/common/QBBackgroundView.h"

class QBTopBarView : public QBBackgroundView {
    Q_OBJECT
public:
    using Interface = std::function<QBTopBarView*(QObject* owner)>;

    explicit QBTopBarView(QWidget* parent = nullptr);

    static QBTopBarView* topBarViewWithOwner(QObject* owner);
    // The interface name the current build loads.
    static QString interfaceName();
    // Registers (or replaces; null: the plain bar again) an interface.
    static void registerInterface(const QString& name, Interface make);

    // Whether this is the library-extension build (off in the program).
    static bool extensionBuild();
    static void setExtensionBuild(bool on);
};
