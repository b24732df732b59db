#pragma once
// The about box: the application's name, version and a line about where it
// comes from, shown over a window; `completion` runs when it closes.
#include <QWidget>
#include <functional>

class QBSAboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit QBSAboutWindow(QWidget* parent = nullptr);

    // Shows the about box centred over `window` (on the screen without one).
    static QBSAboutWindow* showInWindow(QWidget* window, std::function<void()> completion = {});

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> completion_;
};
