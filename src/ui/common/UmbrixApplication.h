#pragma once
// The interface's application object. It installs the Qt main queue as the
// engine's main queue, loads the application font, and ends the main loop's
// turns: when an outermost event delivery returns (also the events that
// QTest's input functions deliver) and when an event loop is about to wait.
// The end of a turn runs the main queue's end-of-turn callbacks, which close
// the undo manager's implicit group: one click, drag or key press is one undo
// step however many edits it makes.
#include <QApplication>
#include <memory>

#include "platform/dispatch/MainQueue.h"

class QtMainQueue;

class UmbrixApplication : public QApplication {
    Q_OBJECT
public:
    UmbrixApplication(int& argc, char** argv);
    ~UmbrixApplication() override;

    static UmbrixApplication* instance();
    QtMainQueue& mainQueue() { return *queue_; }

    bool notify(QObject* receiver, QEvent* event) override;

    // The depth of event deliveries now running on the interface thread.
    int deliveryDepth() const { return depth_; }

private:
    std::unique_ptr<QtMainQueue> queue_;
    umbrix::MainQueue* previousQueue_ = nullptr;
    int depth_ = 0;
};
