/*
 * Carries SIGTERM from the signal handler to the Qt event loop through a pipe held in file-level
 * variables, because a plain handler receives no object. The constructor sets up pipe and notifier
 * before the handler, and the destructor undoes this in reverse.
 */
#include "app/QuitEventSource.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
struct sigaction gPrevious;

void onSignal(int) {
    // The write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 1;
    if (gPipe[1] >= 0) (void)!::write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitEventSource::QuitEventSource(QObject* parent) : QObject(parent) {
    if (gPipe[0] >= 0) return;  // another source is installed
    // Non-blocking mode keeps the handler from stalling on a full pipe and lets the loop in
    // readPipe end once it is empty.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitEventSource::readPipe);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &gPrevious);
    installed_ = true;
}

QuitEventSource::~QuitEventSource() {
    if (!installed_) return;
    ::sigaction(SIGTERM, &gPrevious, nullptr);
    delete notifier_;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void QuitEventSource::readPipe() {
    char buffer[64];
    bool any = false;
    while (::read(gPipe[0], buffer, sizeof buffer) > 0) any = true;
    if (any) Q_EMIT quitRequested();
}
