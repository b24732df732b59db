#pragma once
// Where the interface shows alerts. Every panel runs its alerts through the
// installed presenter; the application's shows message boxes, tests install
// one that records the alert and answers at once, so no nested event loop
// waits for a click that never comes.
#include <QString>
#include <QStringList>

class QWidget;

// One alert: a message, a longer informative text and its buttons, the
// default one first ("OK" when none are given).
struct QBAlertText {
    QString messageText;
    QString informativeText;
    QStringList buttons;
};

class QBAlertPresenter {
public:
    virtual ~QBAlertPresenter() = default;
    // Runs `alert` modally over `window` (null: over the application) and
    // answers the index of the pressed button.
    virtual int runModal(QWidget* window, const QBAlertText& alert) = 0;

    // The installed presenter; message boxes when none is installed.
    static QBAlertPresenter& current();
    // Installs `presenter` (null: message boxes again); the caller keeps it
    // alive. Answers the previous one (null for the message boxes).
    static QBAlertPresenter* setCurrent(QBAlertPresenter* presenter);

    // An alert made from an error's description, with one "OK" button, run modally.
    static void presentError(QWidget* window, const QString& description);
};

// Installs a presenter for the lifetime of this object, then puts the previous one back.
class QBScopedAlertPresenter {
public:
    explicit QBScopedAlertPresenter(QBAlertPresenter& presenter)
        : previous_(QBAlertPresenter::setCurrent(&presenter)) {}
    ~QBScopedAlertPresenter() { QBAlertPresenter::setCurrent(previous_); }
    QBScopedAlertPresenter(const QBScopedAlertPresenter&) = delete;
    QBScopedAlertPresenter& operator=(const QBScopedAlertPresenter&) = delete;

private:
    QBAlertPresenter* previous_;
};
