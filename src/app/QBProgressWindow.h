#pragma once
// The progress sheet of the interface: a small window-modal panel with a
// spinning indicator and a title ("Processing..." when none is given) that
// drops from under the window's top bar. QBProgressWindowFactory is what the
// program installs as QBProgress's sheet factory.
#include <QDialog>
#include <QPointer>

#include "document/QBProgress.h"

class QLabel;
class QBProgressIndicator;

class QBProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit QBProgressWindow(QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QBProgressIndicator* indicator() const { return indicator_; }
    QLabel* titleField() const { return title_; }

    // Where a sheet of `window` goes: centred, its top on the bottom of the
    // window's top bar (a child named "topBarView"), or on the window's top.
    static QPoint sheetOrigin(const QWidget* window, const QSize& sheet);

    // The sheets now shown, oldest first.
    static QList<QBProgressWindow*> shownSheets();

private:
    QBProgressIndicator* indicator_ = nullptr;
    QLabel* title_ = nullptr;
};

class QBProgressWindowSheet : public QBProgressSheet {
public:
    ~QBProgressWindowSheet() override;
    void begin(QBWindowHandle window, const std::optional<std::string>& title) override;
    void end() override;
    QBProgressWindow* window() const { return sheet_; }

private:
    QPointer<QBProgressWindow> sheet_;
    // The window keeps its size while the sheet shows.
    QPointer<QWidget> frozen_;
    QSize minimum_, maximum_;
};

class QBProgressWindowFactory : public QBProgressSheetFactory {
public:
    std::unique_ptr<QBProgressSheet> makeSheet() override { return std::make_unique<QBProgressWindowSheet>(); }
};
