/*
 * Shows alerts through a replaceable presenter. current() answers the installed one or else a
 * built-in presenter that runs a QMessageBox, and presentError goes through the same path.
 */
#include "ui/common/QBAlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

#include "ui/common/QBText.h"

namespace {

class MessageBoxPresenter final : public QBAlertPresenter {
public:
    int runModal(QWidget* window, const QBAlertText& alert) override {
        QMessageBox box(window ? window->window() : nullptr);
        box.setIcon(QMessageBox::Warning);
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        const QStringList titles = alert.buttons.isEmpty() ? QStringList{QBText::localized(QStringLiteral("OK"))}
                                                           : alert.buttons;
        QList<QAbstractButton*> buttons;
        for (int i = 0; i < titles.size(); ++i) {
            // The first title becomes the accepting default button and the others reject; their
            // order in the list gives the answered index.
            QPushButton* b = box.addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
            if (i == 0) box.setDefaultButton(b);
            buttons.append(b);
        }
        box.exec();
        const int index = int(buttons.indexOf(box.clickedButton()));
        // indexOf gives -1 when the box ended without one of these buttons, and this is answered
        // as 0, the first button.
        return index < 0 ? 0 : index;
    }
};

// Not owned: it is never deleted here, and null selects the message boxes.
QBAlertPresenter* installed = nullptr;

}  // namespace

QBAlertPresenter& QBAlertPresenter::current() {
    static MessageBoxPresenter messageBoxes;
    return installed ? *installed : messageBoxes;
}

QBAlertPresenter* QBAlertPresenter::setCurrent(QBAlertPresenter* presenter) {
    QBAlertPresenter* previous = installed;
    installed = presenter;
    return previous;
}

void QBAlertPresenter::presentError(QWidget* window, const QString& description) {
    current().runModal(window, QBAlertText{description, QString(), {QBText::localized(QStringLiteral("OK"))}});
}
