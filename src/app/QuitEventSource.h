#pragma once
// The request to quit from outside the application: SIGTERM, turned into
// the quitRequested signal on the interface thread (a self-pipe written by
// the signal handler, read by a socket notifier).
#include <QObject>

class QSocketNotifier;

class QuitEventSource : public QObject {
    Q_OBJECT
public:
    // Installs the SIGTERM handler; one source at a time (the previous
    // handler comes back when it is destroyed).
    explicit QuitEventSource(QObject* parent = nullptr);
    ~QuitEventSource() override;

    bool isInstalled() const { return installed_; }

Q_SIGNALS:
    void quitRequested();

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};
