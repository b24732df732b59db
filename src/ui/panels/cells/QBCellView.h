#pragma once
// The base of every row of the adjustment outline and of the compact value
// controls.
//
// Cells are made by class name (`cell("QBOutlineHeaderView")`): each class
// registers a factory, and the class's row height is measured once, from one
// cell made for the purpose, and then kept for the life of the process. A
// class without a factory makes no cell and has height 0 (warned once).
//
// Enabled state: the cell's own flag ("enabled"), AND the panel-wide flag
// ("enabled2") only while "enabled2" is bound. Bindings are observations of a
// model property (PropertyNotifier) that write the bound value into the cell;
// a change announced on another thread reaches the cell through the main
// queue. `unbindAllExposedBindings` ends every binding of the cell.
//
// Gestures go to `target` as the left and the right action: names of slots
// (or Q_INVOKABLE methods) taking one `QBCellView*`, called with the cell. An
// empty action or a missing target does nothing.
//
// Inline rename of the title field: `rename` starts editing; an outside
// click, or Return in the field, ends it. The rename callback may change the
// proposed name or refuse it (accept flag cleared): on an outside click a
// refused name gives the text saved when the rename began back; on Return it
// keeps the editor open. The callback runs once per rename.
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/PropertyNotifier.h"

class QBGroup;
class QBParameter;
class QBPreset;
class QLineEdit;
class QMenu;

// What a cell shows: a group (headers), a parameter (slider rows, custom
// cells) or a preset (the preset row); nothing for separators.
using QBCellItem = std::variant<std::monostate, std::shared_ptr<QBGroup>, std::shared_ptr<QBParameter>,
                                std::shared_ptr<QBPreset>>;

class QBCellView : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QBCellView*()>;
    // (proposed name in and out, accept flag out)
    using RenameCallback = std::function<void(QString& name, bool& accept)>;

    explicit QBCellView(QWidget* parent = nullptr);
    ~QBCellView() override;

    // ---- Classes ----
    // Registers (or replaces) the factory of a class. A replaced factory does
    // not change a height already kept. `fixedHeight` >= 0 gives the class's
    // height without making a cell.
    static void registerCellClass(const QString& className, Factory factory, double fixedHeight = -1);
    static bool hasCellClass(const QString& className);
    // A new cell of the class, or null (warned once per class).
    static QBCellView* cell(const QString& className);
    // The class's row height in points: measured on the first request, kept.
    static double cellHeight(const QString& className);
    template <class T>
    static T* cellOf() { return qobject_cast<T*>(cell(QString::fromLatin1(T::kClassName))); }
    template <class T>
    static double cellHeightOf() { return cellHeight(QString::fromLatin1(T::kClassName)); }

    // ---- Item ----
    const QBCellItem& item() const { return item_; }
    // Subclasses move their observations to the new item, then call the base.
    virtual void setItem(QBCellItem item) { item_ = std::move(item); }
    std::shared_ptr<QBGroup> itemGroup() const;
    std::shared_ptr<QBParameter> itemParameter() const;

    // ---- Enabled state ----
    // The effective state (own flag, and the panel-wide one while bound).
    virtual bool enabled() const;
    // Hides the widget's own: stores the cell's flag and announces "enabled".
    virtual void setEnabled(bool enabled);
    bool ownEnabled() const { return enabled_; }
    bool enabled2() const { return enabled2_; }
    // Stores the panel-wide flag and announces "enabled", changed or not.
    void setEnabled2(bool enabled2);

    // ---- Bindings ----
    // Binds `binding` to `key` of `model`: the value is read now and after
    // every change the model announces. Replaces an earlier binding of that
    // name. The model must outlive the binding or be held by a shared_ptr
    // captured in `read`.
    void bind(const QString& binding, const umbrix::PropertyNotifier& model, const std::string& key,
              std::function<bool()> read);
    template <class Model>
    void bind(const QString& binding, const std::shared_ptr<Model>& model, const std::string& key,
              bool (Model::*getter)() const) {
        std::weak_ptr<Model> weak = model;
        bind(binding, *model, key, [weak, getter] {
            auto m = weak.lock();
            return m ? ((*m).*getter)() : false;
        });
    }
    void unbind(const QString& binding);
    bool isBound(const QString& binding) const;
    // The names bound now, sorted.
    QStringList exposedBindings() const;
    void unbindAllExposedBindings();

    // ---- Target and actions ----
    QObject* target() const { return target_; }
    void setTarget(QObject* target) { target_ = target; }
    QByteArray leftItemAction() const { return leftItemAction_; }
    void setLeftItemAction(const QByteArray& action) { leftItemAction_ = action; }
    QByteArray rightItemAction() const { return rightItemAction_; }
    void setRightItemAction(const QByteArray& action) { rightItemAction_ = action; }
    void sendLeftAction();
    void sendRightAction();
    // Calls `action` on `target` with this cell (nothing without either).
    void performAction(const QByteArray& action);

    // ---- Title and rename ----
    QLineEdit* textField() const { return textField_; }
    void setTextField(QLineEdit* field);
    // Black while editing, white otherwise.
    virtual QColor textColor() const;
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    void rename();
    bool isRenaming() const { return renaming_; }
    QString savedName() const { return savedName_; }
    RenameCallback renameCallback() const { return renameCallback_; }
    void setRenameCallback(RenameCallback callback) { renameCallback_ = std::move(callback); }

    // The cell's context menu (not owned); none while the title is edited.
    QMenu* menu() const { return menu_; }
    void setMenu(QMenu* menu) { menu_ = menu; }
    virtual QMenu* menuForEvent(QContextMenuEvent* event) const;

Q_SIGNALS:
    // "enabled" was set (the own or the panel-wide flag), changed or not.
    void enabledChanged();

protected:
    // Runs `fn` now on the interface thread, else through the main queue.
    static void deliverOnMainThread(std::function<void()> fn);
    // Writes a bound value; subclasses add their own binding names and call
    // the base for the others ("enabled", "enabled2").
    virtual void setBoundValue(const QString& binding, bool value);
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Binding {
        umbrix::ObserverToken token;
        std::uint64_t generation = 0;
    };
    bool bindingIsCurrent(const QString& binding, std::uint64_t generation) const;
    void textFieldReturn();
    void endRename();

    QBCellItem item_;
    bool enabled_ = true;
    bool enabled2_ = true;
    QHash<QString, std::shared_ptr<Binding>> bindings_;
    std::uint64_t nextGeneration_ = 0;
    QPointer<QObject> target_;
    QByteArray leftItemAction_, rightItemAction_;
    QLineEdit* textField_ = nullptr;
    bool editing_ = false;
    bool renaming_ = false;
    bool monitorInstalled_ = false;
    QString savedName_;
    RenameCallback renameCallback_;
    QMenu* menu_ = nullptr;
};
