#pragma once
// The sheet that asks for a preset's name, when a preset is saved from the
// current settings ("Enter preset name:", "Untitled", "Add") and when a
// preset gets a new name ("Rename preset:", its name, "Rename").
//
// One dialog serves the whole process, window-modal over the window it runs
// on. The confirming button is enabled while the text without its spaces is
// not empty. Confirming trims spaces (U+0020 only) from both ends and refuses
// a name that cannot name a preset file ("This name cannot be used for a
// preset") or that some preset already has, letters compared without regard
// to case ("This name is already taken"): the message shows, the whole text
// is selected and the sheet stays open. The callback runs exactly once per
// run: (false, name) on confirmation, (true, empty) on cancellation (Cancel,
// Escape or closing the sheet).
#include <QDialog>
#include <QPointer>
#include <functional>

class QBPresetManager;
class QLabel;
class QLineEdit;
class QPushButton;

class QBPresetCreationPanel : public QDialog {
    Q_OBJECT
public:
    using Callback = std::function<void(bool cancelled, const QString& name)>;

    // The one panel, made on first use.
    static QBPresetCreationPanel& shared();
    // Shows the sheet over `window`'s window; a run still open is cancelled
    // first. `callback` may be empty.
    static void runPanelForWindow(QWidget* window, const QString& title, const QString& text,
                                  const QString& okButtonTitle, Callback callback);

    // The catalogue whose names are taken (the shared manager when none is set).
    static QBPresetManager& presetManager();
    static void setPresetManager(QBPresetManager* manager);

    // The text without leading and trailing U+0020.
    static QString trimmedName(const QString& text);
    QString validatedPresetName() const;

    QLineEdit* textField() const { return textField_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    void ok();
    void cancel();

    void done(int result) override;

private:
    QBPresetCreationPanel();
    void textDidChange();
    void showError(const QString& text);
    void finish(bool cancelled, const QString& name);

    QLineEdit* textField_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    Callback callback_;
    bool running_ = false;
};
