/*
 * Runs one reusable dialog that asks for a preset name and answers through a callback, with either
 * a cancellation or a trimmed name the preset manager accepts. A run starts in runPanelForWindow
 * and ends in finish, which the buttons, Return, Escape and closing the window reach through ok or
 * cancel. running_ marks an open run and the callback is held only that long, so a run answers at
 * most once. A refused name shows an error and leaves the dialog open.
 */
#include "ui/panels/presets/QBPresetCreationPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "presets/QBPreset.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBText.h"

namespace {
// Null selects the shared manager. The pointer is not owned, so a chosen manager must outlive its
// use here or be reset to null first.
QBPresetManager* chosenManager = nullptr;
}  // namespace

QBPresetCreationPanel& QBPresetCreationPanel::shared() {
    // Kept for the process; made again only when the window it was shown on
    // took it along when it was destroyed.
    static QPointer<QBPresetCreationPanel> panel;
    if (!panel) panel = new QBPresetCreationPanel();
    return *panel;
}

QBPresetManager& QBPresetCreationPanel::presetManager() {
    return chosenManager ? *chosenManager : QBPresetManager::sharedManager();
}

void QBPresetCreationPanel::setPresetManager(QBPresetManager* manager) { chosenManager = manager; }

QBPresetCreationPanel::QBPresetCreationPanel() : QDialog(nullptr, Qt::Dialog) {
    setObjectName(QStringLiteral("QBPresetCreationPanel"));
    setWindowModality(Qt::WindowModal);
    setModal(false);
    titleLabel_ = new QLabel(this);
    textField_ = new QLineEdit(this);
    textField_->setMinimumWidth(260);
    errorLabel_ = new QLabel(this);
    QPalette red = errorLabel_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 40, 40));
    errorLabel_->setPalette(red);
    okButton_ = new QPushButton(this);
    cancelButton_ = new QPushButton(this);
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    // Keeps Cancel from becoming the default button when it gets the focus, so Return stays with
    // OK.
    cancelButton_->setAutoDefault(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(8);
    column->addWidget(titleLabel_);
    column->addWidget(textField_);
    column->addWidget(errorLabel_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);
    column->addLayout(buttons);

    connect(textField_, &QLineEdit::textChanged, this, [this] { textDidChange(); });
    connect(okButton_, &QPushButton::clicked, this, [this] { ok(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
}

void QBPresetCreationPanel::runPanelForWindow(QWidget* window, const QString& title, const QString& text,
                                              const QString& okButtonTitle, Callback callback) {
    QBPresetCreationPanel& panel = shared();
    // Ends the earlier run first, so that its callback hears of the cancellation before it is
    // replaced below.
    if (panel.running_) panel.cancel();
    QWidget* parent = window ? window->window() : nullptr;
    if (panel.parentWidget() != parent) {
        // The flags are passed again because setParent without them resets the window flags, and
        // the panel would become an embedded child instead of a dialog.
        panel.setParent(parent, panel.windowFlags());
        panel.setWindowModality(Qt::WindowModal);
    }
    panel.titleLabel_->setText(title);
    panel.callback_ = std::move(callback);
    panel.textField_->setReadOnly(false);
    panel.textField_->setText(text);
    panel.okButton_->setText(okButtonTitle);
    // QLineEdit signals only a changed text, so a run starting with the same text as the last
    // would not update the OK button without this call.
    panel.textDidChange();
    panel.cancelButton_->setText(QBText::localized(QStringLiteral("Cancel")));
    panel.errorLabel_->setText(QBText::localized(QStringLiteral("This name is already taken")));
    panel.errorLabel_->setVisible(false);
    panel.running_ = true;
    panel.adjustSize();
    panel.open();
    panel.textField_->setFocus(Qt::OtherFocusReason);
}

// Strips only plain spaces at both ends: "  My set " becomes "My set", while inner spaces and tabs
// stay. A text of spaces alone gives an empty name.
QString QBPresetCreationPanel::trimmedName(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == QChar(u' ')) ++begin;
    while (end > begin && text[end - 1] == QChar(u' ')) --end;
    return text.mid(begin, end - begin);
}

QString QBPresetCreationPanel::validatedPresetName() const { return trimmedName(textField_->text()); }

// Enabled exactly when the trimmed name would not be empty; whether the name is usable or taken is
// checked only in ok().
void QBPresetCreationPanel::textDidChange() {
    QString text = textField_->text();
    text.remove(QChar(u' '));
    okButton_->setEnabled(!text.isEmpty());
}

void QBPresetCreationPanel::showError(const QString& text) {
    errorLabel_->setText(text);
    errorLabel_->setVisible(true);
    textField_->setFocus(Qt::OtherFocusReason);
    // With the refused name selected, typing replaces it at once.
    textField_->selectAll();
}

void QBPresetCreationPanel::ok() {
    if (!running_) return;
    const QString name = validatedPresetName();
    // Return reaches here even while the button is disabled.
    if (name.isEmpty()) return;
    const std::string utf8 = name.toStdString();
    if (!QBPreset::isUsableName(utf8)) {
        showError(QBText::localized(QStringLiteral("This name cannot be used for a preset")));
        return;
    }
    // Only asks whether the name is free; no preset is added here, that is left to the callback.
    if (!presetManager().canAddPresetWithName(utf8)) {
        showError(QBText::localized(QStringLiteral("This name is already taken")));
        return;
    }
    finish(false, name);
}

void QBPresetCreationPanel::cancel() {
    if (!running_) return;
    finish(true, QString());
}

void QBPresetCreationPanel::done(int result) {
    // Escape and closing the window land here: both cancel. The buttons go
    // through ok() and cancel(), which end the run before hiding.
    if (running_) {
        if (result == QDialog::Accepted) ok();
        else cancel();
        // The base class is not called here: finish does it itself when the run ends, and a name
        // refused by ok() must keep the dialog open.
        return;
    }
    QDialog::done(result);
}

void QBPresetCreationPanel::finish(bool cancelled, const QString& name) {
    running_ = false;
    // Moved out and cleared before the call, so the callback may start a new run at once without
    // its own callback being wiped afterwards.
    Callback callback = std::move(callback_);
    callback_ = nullptr;
    // Names the base class to bypass the override above; the dialog is already hidden when the
    // callback runs.
    QDialog::done(cancelled ? QDialog::Rejected : QDialog::Accepted);
    if (callback) callback(cancelled, name);
}
