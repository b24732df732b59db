#include "app/QBMainMenu.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenuBar>

#include "platform/foundation/Localization.h"

namespace {
QString menuText(const char* key) { return QString::fromStdString(umbrix::localized(key)); }
}  // namespace

QBMainMenu::QBMainMenu(QObject* parent) : QObject(parent) {
    QMenu* app = addTopMenu(QCoreApplication::applicationName(), kApplicationMenuTag);
    addItem(app, menuText("About %1").arg(QCoreApplication::applicationName()), QStringLiteral("orderFrontStandardAboutPanel:"));
    checkForUpdates_ = addItem(app, menuText("Check for Updates\u2026"), QStringLiteral("checkForUpdates:"));
    app->addSeparator();
    addItem(app, menuText("Quit %1").arg(QCoreApplication::applicationName()), QStringLiteral("terminate:"),
            QKeySequence::Quit);

    file_ = addTopMenu(menuText("File"), kFileMenuTag);
    addItem(file_, menuText("Open\u2026"), QStringLiteral("openDocument:"), QKeySequence::Open);
    openRecent_ = file_->addMenu(menuText("Open Recent"));
    openRecent_->setObjectName(QStringLiteral("openRecentMenu"));
    setAction(openRecent_->menuAction(), QStringLiteral("submenuAction:"));
    file_->addSeparator();
    addItem(file_, menuText("Close"), QStringLiteral("performClose:"), QKeySequence::Close);
    addItem(file_, menuText("Save"), QStringLiteral("saveDocument:"), QKeySequence::Save);
    addItem(file_, menuText("Save As\u2026"), QStringLiteral("saveDocumentAs:"), QKeySequence::SaveAs);
    file_->addSeparator();
    addItem(file_, menuText("Page Setup\u2026"), QStringLiteral("runPageLayout:"));
    addItem(file_, menuText("Print\u2026"), QStringLiteral("printDocument:"), QKeySequence::Print);

    links_ = addTopMenu(menuText("Links"), kLinksMenuTag);
    help_ = addTopMenu(menuText("Help"), kHelpMenuTag);
    addItem(help_, menuText("Help"), QStringLiteral("showHelp:"), QKeySequence::HelpContents, kHelpItemTag);
    addItem(help_, menuText("Welcome"), QStringLiteral("showWelcome:"), {}, kWelcomeItemTag);
    addItem(help_, menuText("Tips\u2026"), QStringLiteral("showTips:"));
    setRecentPaths({});
}

QBMainMenu::~QBMainMenu() { qDeleteAll(menus_); }

QMenu* QBMainMenu::addTopMenu(const QString& title, qint64 tag) {
    auto* menu = new QMenu(title);
    menu->setObjectName(title);
    setTag(menu->menuAction(), tag);
    menus_ << menu;
    return menu;
}

QMenu* QBMainMenu::ensureTopMenu(const QString& title, qint64 tag) {
    if (QAction* item = itemWithTag(tag); item && item->menu()) return item->menu();
    QMenu* menu = addTopMenu(title, tag);
    menus_.removeLast();
    qsizetype at = menus_.size();
    for (qsizetype i = 0; i < menus_.size(); ++i)
        if (const qint64 t = tagOf(menus_[i]->menuAction()); t == kLinksMenuTag || t == kHelpMenuTag) {
            at = i;
            break;
        }
    menus_.insert(at, menu);
    return menu;
}

QAction* QBMainMenu::addItem(QMenu* menu, const QString& title, const QString& action, const QKeySequence& shortcut,
                             qint64 tag) {
    QAction* item = menu->addAction(title);
    setAction(item, action);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    if (tag) setTag(item, tag);
    return item;
}

QAction* QBMainMenu::itemWithTag(qint64 tag) const {
    for (QMenu* m : menus_)
        if (tagOf(m->menuAction()) == tag) return m->menuAction();
    return nullptr;
}

QAction* QBMainMenu::itemWithTag(const QMenu* menu, qint64 tag) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (tagOf(a) == tag) return a;
    return nullptr;
}

QAction* QBMainMenu::itemWithAction(const QString& action) const {
    std::function<QAction*(const QMenu*)> find = [&](const QMenu* m) -> QAction* {
        for (QAction* a : m->actions()) {
            if (actionOf(a) == action) return a;
            if (a->menu())
                if (QAction* inner = find(a->menu())) return inner;
        }
        return nullptr;
    };
    for (QMenu* m : menus_)
        if (QAction* a = find(m)) return a;
    return nullptr;
}

void QBMainMenu::setRecentPaths(const QStringList& paths) {
    openRecent_->clear();
    for (const QString& path : paths) {
        QAction* item = addItem(openRecent_, QFileInfo(path).fileName(), QStringLiteral("openRecentDocument:"));
        item->setData(path);
        item->setToolTip(path);
    }
    openRecent_->addSeparator();
    addItem(openRecent_, menuText("Clear Menu"), QStringLiteral("clearRecentDocuments:"));
}

QMenuBar* QBMainMenu::makeMenuBar(QWidget* parent) const {
    auto* bar = new QMenuBar(parent);
    for (QMenu* m : menus_) bar->addMenu(m);
    return bar;
}

qint64 QBMainMenu::tagOf(const QAction* item) { return item ? item->property("tag").toLongLong() : 0; }

void QBMainMenu::setTag(QAction* item, qint64 tag) { item->setProperty("tag", tag); }

QString QBMainMenu::actionOf(const QAction* item) { return item ? item->property("action").toString() : QString(); }

void QBMainMenu::setAction(QAction* item, const QString& action) { item->setProperty("action", action); }

QMenu* QBMainMenu::menuOf(const QAction* item) {
    if (!item) return nullptr;
    for (QObject* o : item->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o)) return m;
    return nullptr;
}
