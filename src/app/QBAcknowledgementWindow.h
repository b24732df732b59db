#pragma once
// The acknowledgements: the notices and licences of the libraries and fonts
// the program is built on (the text made at build time from their copyright
// files, "acknowledgements.txt" in the resources), and a Close button.
#include "app/QBOverlayWindow.h"

class QPlainTextEdit;
class QPushButton;

class QBAcknowledgementWindow : public QBOverlayWindow {
    Q_OBJECT
public:
    explicit QBAcknowledgementWindow(QWidget* parent = nullptr);
    static void registerWindow();
    // The text shown: the resources' file, or a short note when it is missing.
    static QString acknowledgementsText();

    QPlainTextEdit* textView() const { return text_; }
    QPushButton* closeButton() const { return close_; }

private:
    QPlainTextEdit* text_ = nullptr;
    QPushButton* close_ = nullptr;
};
