/*
 * Builds a menu action with a translated title and an optional handler. Tag and represented object
 * share one map in QAction::data(). Each setter reads the map, changes its own key and writes it
 * back, so neither loses the other's value; replacing data() directly would lose both.
 */
#include "ui/common/QBMenuItem.h"

#include "ui/common/QBText.h"

namespace {
const char* const kTagKey = "tag";
const char* const kObjectKey = "representedObject";
}  // namespace

QBMenuItem::QBMenuItem(const QString& title, Handler action, const QKeySequence& keyEquivalent, QObject* parent)
    : QAction(parent) {
    setTitle(title);
    if (!keyEquivalent.isEmpty()) setShortcut(keyEquivalent);
    // Connected only when set, because calling an empty std::function throws.
    if (action) connect(this, &QAction::triggered, this, [this, action] { action(this); });
    setData(QVariantMap{{QString::fromLatin1(kTagKey), 0}});
}

void QBMenuItem::setTitle(const QString& title) {
    // A plain title ends any attributed one, though a font set by it remains.
    attributedTitle_.reset();
    setText(QBText::localized(title, QStringLiteral("LocalizedMenuItem")));
}

void QBMenuItem::setAttributedTitle(const QBAttributedString& title) {
    attributedTitle_ = title;
    setText(title.text);
    if (title.font) setFont(*title.font);
}

// A missing key reads as 0.
int QBMenuItem::tag() const { return data().toMap().value(QString::fromLatin1(kTagKey)).toInt(); }

void QBMenuItem::setTag(int tag) {
    QVariantMap m = data().toMap();
    m.insert(QString::fromLatin1(kTagKey), tag);
    setData(m);
}

QVariant QBMenuItem::representedObject() const { return data().toMap().value(QString::fromLatin1(kObjectKey)); }

void QBMenuItem::setRepresentedObject(const QVariant& object) {
    QVariantMap m = data().toMap();
    m.insert(QString::fromLatin1(kObjectKey), object);
    setData(m);
}
