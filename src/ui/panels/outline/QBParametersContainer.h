#pragma once
// The tab model of a group whose parameters are divided into tabs: the
// group's list split at its tab separators into tab names, the parameters of
// each tab and the loose parameters (those before the first tab or after a
// closing separator, shown under the tabs), the selected tab, and the height
// the tabbed row needs for it.
//
// A separator of the plain separator class opens a tab when it represents
// one (a nameless one opens none: what follows stays loose) and closes the
// current tab otherwise; separators themselves go nowhere. Every other
// parameter, a pictogram separator too, joins the current tab or the loose
// list.
//
// Observable (PropertyNotifier): "selectedTabIndex" and "currentHeight",
// announced on every change of the tab. When the height changes the target
// is told as well (the outline re-measures the row).
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/PropertyNotifier.h"

class QBParameter;
class QObject;

class QBParametersContainer : public umbrix::PropertyNotifier {
public:
    using ParameterList = std::vector<std::shared_ptr<QBParameter>>;
    using Action = std::function<void(QBParametersContainer*)>;

    // `target` is not owned; a destroyed target is not told. With
    // `showAllSection` a last tab holding the whole list is added.
    QBParametersContainer(ParameterList parameters, QObject* target, Action action, bool showAllSection);
    explicit QBParametersContainer(ParameterList parameters)
        : QBParametersContainer(std::move(parameters), nullptr, nullptr, false) {}

    // "    All    " (localized).
    static QString allSectionName();

    const ParameterList& allParameters() const { return allParameters_; }
    const QStringList& tabNames() const { return tabNames_; }
    const std::map<QString, ParameterList>& tabParameters() const { return tabParameters_; }
    // Empty while the All tab is selected.
    ParameterList loseParameters() const;
    // The selected tab's parameters; empty without tabs.
    ParameterList currentTabParameters() const;
    // 50, the selected tab's rows, the loose rows and their separator when
    // there are loose rows, and −3. A custom-cell parameter whose cell class
    // has no factory makes no row.
    double currentHeight() const;
    // Whether a loose parameter makes a row now (then the tabbed row draws a
    // separator above the strip).
    bool hasLooseRows() const;
    static bool makesRow(const QBParameter& parameter);

    int selectedTabIndex() const { return selectedTabIndex_; }
    void setSelectedTabIndex(int index);

    QObject* target() const { return target_; }
    void setTarget(QObject* target, Action action) {
        target_ = target;
        action_ = std::move(action);
    }

    // The strip's height inside the tabbed row before the configurator halves it.
    static constexpr double kStripHeight = 50.0;
    // Points under a group's last row.
    static constexpr double kBottomEdgeOffset = -3.0;

private:
    double rowsHeight(const ParameterList& parameters) const;

    ParameterList allParameters_;
    ParameterList loseParameters_;
    QPointer<QObject> target_;
    Action action_;
    QStringList tabNames_;
    std::map<QString, ParameterList> tabParameters_;
    int selectedTabIndex_ = 0;
};
