/*
 * Makes cells by class name and gives each one its enabled state, model bindings, actions and
 * inline rename. A process-wide table holds the factories and the heights already measured. A
 * bound model change travels from the observer to the main thread, is checked against the
 * binding's generation, and then reaches setBoundValue, which sets a flag and emits
 * enabledChanged. A rename installs an application-wide event filter, and both ways of ending it,
 * an outside click or Return, finish in endRename, which removes the filter.
 */
#include "ui/panels/cells/QBCellView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <algorithm>

#include "platform/dispatch/MainQueue.h"
#include "ui/panels/cells/QBCellClasses.h"

namespace {

struct CellClasses {
    struct Entry {
        QBCellView::Factory factory;
        // Any value below zero means the height must be measured; 0 is a valid fixed height.
        double fixedHeight = -1;
    };
    QHash<QString, Entry> entries;
    QHash<QString, double> heights;
    // Names already reported as missing, so repeated requests log one warning.
    QSet<QString> warned;
};

CellClasses& classes() {
    // The table is never deleted, so it stays usable while other static objects are destroyed at
    // exit.
    static CellClasses* shared = [] {
        auto* c = new CellClasses;
        return c;
    }();
    static bool builtIns = false;
    if (!builtIns) {
        // Set before the call because registerCellClass comes back into classes(); set afterwards,
        // the two would recurse without end.
        builtIns = true;
        QBCellClasses::registerBuiltIns();
    }
    return *shared;
}

}  // namespace

QBCellView::QBCellView(QWidget* parent) : QWidget(parent) {}

void QBCellView::deliverOnMainThread(std::function<void()> fn) {
    // Without a main queue there is nowhere to post, so the function runs at once on the calling
    // thread.
    if (!umbrix::MainQueue::current() || umbrix::isMainThread())
        fn();
    else
        umbrix::postToMainQueue(std::move(fn));
}

QBCellView::~QBCellView() {
    // qApp is null once the application object is gone, and then there is no filter to remove.
    if (monitorInstalled_ && qApp) qApp->removeEventFilter(this);
    bindings_.clear();
}

// ---- Classes ----

void QBCellView::registerCellClass(const QString& className, Factory factory, double fixedHeight) {
    CellClasses& c = classes();
    c.entries.insert(className, CellClasses::Entry{std::move(factory), fixedHeight});
    // Forgetting the earlier warning lets a class registered again with an empty factory be
    // reported anew.
    c.warned.remove(className);
}

bool QBCellView::hasCellClass(const QString& className) { return classes().entries.contains(className); }

QBCellView* QBCellView::cell(const QString& className) {
    CellClasses& c = classes();
    auto it = c.entries.constFind(className);
    if (it == c.entries.constEnd() || !it->factory) {
        if (!c.warned.contains(className)) {
            c.warned.insert(className);
            qWarning("No cell class named %s: no cell is made for it", qPrintable(className));
        }
        return nullptr;
    }
    return it->factory();
}

double QBCellView::cellHeight(const QString& className) {
    CellClasses& c = classes();
    auto kept = c.heights.constFind(className);
    if (kept != c.heights.constEnd()) return *kept;
    double height = 0;
    auto it = c.entries.constFind(className);
    if (it != c.entries.constEnd() && it->fixedHeight >= 0) {
        height = it->fixedHeight;
    } else if (QBCellView* made = cell(className)) {
        height = made->height();
        delete made;
    }
    // A class that makes no cell keeps 0 as well, so a class has to be registered before its
    // height is first asked for.
    c.heights.insert(className, height);
    return height;
}

// ---- Item ----

std::shared_ptr<QBGroup> QBCellView::itemGroup() const {
    if (auto* g = std::get_if<std::shared_ptr<QBGroup>>(&item_)) return *g;
    return nullptr;
}

std::shared_ptr<QBParameter> QBCellView::itemParameter() const {
    if (auto* p = std::get_if<std::shared_ptr<QBParameter>>(&item_)) return *p;
    return nullptr;
}

// ---- Enabled state ----

bool QBCellView::enabled() const { return isBound(QStringLiteral("enabled2")) ? (enabled_ && enabled2_) : enabled_; }

void QBCellView::setEnabled(bool enabled) {
    enabled_ = enabled;
    Q_EMIT enabledChanged();
}

// The flag counts only while "enabled2" is bound: with the own flag true and this one false,
// enabled() is true when unbound and false when bound.
void QBCellView::setEnabled2(bool enabled2) {
    enabled2_ = enabled2;
    Q_EMIT enabledChanged();
}

// ---- Bindings ----

void QBCellView::bind(const QString& binding, const umbrix::PropertyNotifier& model, const std::string& key,
                      std::function<bool()> read) {
    unbind(binding);
    auto entry = std::make_shared<Binding>();
    // Tells this binding from an earlier one of the same name. If "enabled" was bound as 1 and is
    // bound again as 2, a delivery still queued for 1 no longer matches and is dropped.
    entry->generation = ++nextGeneration_;
    const std::uint64_t generation = entry->generation;
    // Entered before the first value is written, since enabled() asks whether "enabled2" is bound
    // and listeners may call it during that write.
    bindings_.insert(binding, entry);
    QPointer<QBCellView> self(this);
    // The observer holds a QPointer because a queued delivery can run after the cell is deleted.
    entry->token = model.observe(key, [self, binding, read, generation](std::string_view,
                                                                        umbrix::PropertyNotifier::Phase phase) {
        if (phase != umbrix::PropertyNotifier::Phase::Did) return;
        deliverOnMainThread([self, binding, read, generation] {
            if (!self || !self->bindingIsCurrent(binding, generation)) return;
            // The value is read at delivery, not when the change was announced, so a late delivery
            // still writes the current state.
            self->setBoundValue(binding, read());
        });
    });
    // Reading after the observation has started picks up a change made just before it.
    setBoundValue(binding, read());
}

bool QBCellView::bindingIsCurrent(const QString& binding, std::uint64_t generation) const {
    auto it = bindings_.constFind(binding);
    return it != bindings_.constEnd() && (*it)->generation == generation;
}

void QBCellView::unbind(const QString& binding) {
    auto it = bindings_.find(binding);
    if (it == bindings_.end()) return;
    // Keeps the entry alive past the erase, so the name is already unbound when the token is
    // released.
    std::shared_ptr<Binding> entry = *it;
    bindings_.erase(it);
    entry->token.reset();
}

bool QBCellView::isBound(const QString& binding) const { return bindings_.contains(binding); }

QStringList QBCellView::exposedBindings() const {
    QStringList names = bindings_.keys();
    std::sort(names.begin(), names.end());
    return names;
}

void QBCellView::unbindAllExposedBindings() {
    // The loop runs over a copy of the names, since unbind erases from the table.
    for (const QString& name : exposedBindings()) unbind(name);
}

void QBCellView::setBoundValue(const QString& binding, bool value) {
    if (binding == QLatin1String("enabled"))
        setEnabled(value);
    else if (binding == QLatin1String("enabled2"))
        setEnabled2(value);
}

// ---- Target and actions ----

void QBCellView::sendLeftAction() { performAction(leftItemAction_); }
void QBCellView::sendRightAction() { performAction(rightItemAction_); }

void QBCellView::performAction(const QByteArray& action) {
    if (action.isEmpty() || !target_) return;
    // A direct call: the slot has finished when this returns. A deleted target reads as null
    // above, because target_ is a QPointer.
    QMetaObject::invokeMethod(target_, action.constData(), Qt::DirectConnection, Q_ARG(QBCellView*, this));
}

// ---- Title and rename ----

void QBCellView::setTextField(QLineEdit* field) {
    if (textField_ == field) return;
    if (textField_) disconnect(textField_, nullptr, this, nullptr);
    textField_ = field;
    if (!textField_) return;
    // The field passes right clicks to the cell, which decides on a menu.
    textField_->setContextMenuPolicy(Qt::NoContextMenu);
    // Return, or focus leaving the field while renaming (a click outside is
    // handled first by the monitor): one signal a Return, whatever the focus.
    connect(textField_, &QLineEdit::editingFinished, this, &QBCellView::textFieldReturn);
}

QColor QBCellView::textColor() const { return editing_ ? QColor(Qt::black) : QColor(Qt::white); }

void QBCellView::setEditing(bool editing) {
    // Taken before the user types; eventFilter puts it back when the callback refuses a name.
    if (editing && textField_) savedName_ = textField_->text();
    editing_ = editing;
    if (!textField_) return;
    textField_->setReadOnly(!editing);
    // While not editing, presses on the title pass through the field to the cell.
    textField_->setAttribute(Qt::WA_TransparentForMouseEvents, !editing);
    textField_->setFocusPolicy(editing ? Qt::StrongFocus : Qt::NoFocus);
    QPalette pal = textField_->palette();
    pal.setColor(QPalette::Text, textColor());
    pal.setColor(QPalette::Base, editing ? QColor(Qt::white) : QColor(Qt::transparent));
    textField_->setPalette(pal);
    textField_->setAutoFillBackground(editing);
    if (editing) {
        textField_->setFocus(Qt::OtherFocusReason);
        textField_->selectAll();
    } else {
        textField_->deselect();
        textField_->clearFocus();
    }
}

void QBCellView::rename() {
    // A second call during a rename would overwrite savedName_ with half-typed text.
    if (renaming_) return;
    renaming_ = true;
    setEditing(true);
    // The outside-click monitor: left and right presses anywhere in the
    // application, passed on unchanged.
    qApp->installEventFilter(this);
    monitorInstalled_ = true;
}

bool QBCellView::eventFilter(QObject* watched, QEvent* event) {
    // An application filter sees a press for the native window object as well as for the widget;
    // only the widget's is handled.
    if (monitorInstalled_ && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton) {
            // The watched widget has its own coordinates, so the test goes through global ones.
            // For a cell at (100, 200) a press at (50, 210) becomes (-50, 10), which is outside. A
            // press elsewhere in the cell leaves the editor open.
            const QPoint local = mapFromGlobal(me->globalPosition().toPoint());
            if (!rect().contains(local) && renaming_) {
                // Without a callback the typed text simply stays.
                if (textField_ && renameCallback_) {
                    QString proposed = textField_->text();
                    bool accept = true;
                    renameCallback_(proposed, accept);
                    textField_->setText(accept ? proposed : savedName_);
                }
                endRename();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QBCellView::textFieldReturn() {
    if (!renaming_ || !textField_) return;
    QString proposed = textField_->text();
    bool accept = true;
    if (renameCallback_) {
        renameCallback_(proposed, accept);
        // The callback's version is shown even when refused, so the user goes on editing from it
        // and not from savedName_.
        textField_->setText(proposed);
    }
    if (accept)
        endRename();
    else
        textField_->setFocus(Qt::OtherFocusReason);
}

void QBCellView::endRename() {
    // Cleared first because setEditing(false) takes the focus away, which can emit
    // editingFinished; textFieldReturn must then find no rename running.
    renaming_ = false;
    // The monitor goes with the rename, so a later click never runs the
    // callback again with the committed text.
    if (monitorInstalled_) {
        qApp->removeEventFilter(this);
        monitorInstalled_ = false;
    }
    setEditing(false);
}

QMenu* QBCellView::menuForEvent(QContextMenuEvent*) const {
    if (editing_) return nullptr;
    return menu_;
}

void QBCellView::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* m = menuForEvent(event)) {
        m->popup(event->globalPos());
        event->accept();
        return;
    }
    // Accepted without a menu too, so the request does not travel on to the parent widget.
    event->accept();
}
