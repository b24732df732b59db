#pragma once
// A menu whose title is translated (comment "LocalizedMenuTitle").
#include <QMenu>

class QBMenu : public QMenu {
    Q_OBJECT
public:
    explicit QBMenu(const QString& title = QString(), QWidget* parent = nullptr);
    void setTitle(const QString& title);
};
