#pragma once
// A menu item whose title is translated (comment "LocalizedMenuItem"). An
// attributed title is shown as given, untranslated. Items carry their tag and
// represented object in `data()`.
#include <QAction>
#include <QKeySequence>
#include <QVariant>
#include <functional>

#include "ui/common/QBAttributedString.h"

class QBMenuItem : public QAction {
    Q_OBJECT
public:
    using Handler = std::function<void(QBMenuItem*)>;

    explicit QBMenuItem(const QString& title = QString(), Handler action = {},
                        const QKeySequence& keyEquivalent = QKeySequence(), QObject* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return text(); }
    void setAttributedTitle(const QBAttributedString& title);
    const std::optional<QBAttributedString>& attributedTitle() const { return attributedTitle_; }

    int tag() const;
    void setTag(int tag);
    QVariant representedObject() const;
    void setRepresentedObject(const QVariant& object);

private:
    std::optional<QBAttributedString> attributedTitle_;
};
