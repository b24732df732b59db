#pragma once
// The program's main window until the full editing window takes its place:
// the shown document's picture, fitted into a plain window with the main menu.
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "app/QBMainWindowControllerBase.h"

class QBImage;

class QBPictureWindowController : public QBMainWindowControllerBase {
    Q_OBJECT
public:
    QBPictureWindowController();
    ~QBPictureWindowController() override;

    QWidget* window() override { return window_; }
    void setDocument(std::shared_ptr<QBDocument> document) override;

private:
    QPointer<QMainWindow> window_;
    QPointer<QLabel> picture_;
};
