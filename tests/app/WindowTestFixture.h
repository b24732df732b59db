#pragma once
// The set-up the window tests share: a private cache folder, fresh recent
// files and host flags, a document controller whose alerts, open window and
// quitting are recorded instead of shown, and the main window it makes
// (the real one, composed, unless a test makes its own).
#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "app/QBDocumentController.h"
#include "ui/common/QBSOpenWindow.h"

class QBDocument;
class QBMainWindowController;
class QBMainWindowControllerBase;

namespace apptest {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window the document controller asks for; by default the real
    // window, composed (`beforeAwake` runs first), its exits recorded.
    virtual std::unique_ptr<QBMainWindowControllerBase> makeWindow();

    // A plain picture of one colour in the test's folder.
    QString picture(const char* name, Qt::GlobalColor color, int width = 64, int height = 48);
    // The window, made through the document controller.
    QBMainWindowController* window();
    // Shows `path` and waits until its picture is loaded.
    std::shared_ptr<QBDocument> showLoaded(const QString& path);

    QTemporaryDir dir;
    std::unique_ptr<QBDocumentController> controller;
    QBMainWindowController* mainWindow = nullptr;
    std::function<void(QBMainWindowController*)> beforeAwake;
    std::vector<QBAlert> alerts;
    QList<int> exits;
    int terminations = 0;
    int openWindowCalls = 0;
    QStringList openWindowRecent;
    QBSOpenWindow::Result openWindowAnswer{std::nullopt, true};
};

// The path of a document's file, empty without one.
QString documentFile(const std::shared_ptr<QBDocument>& document);

}  // namespace apptest
