/*
 * Keeps a stack with one entry per nested modal loop. runModal pushes an entry, blocks in its loop
 * and pops it; the stop and query functions act on the innermost entry that has not been told to
 * stop.
 */
#include "ui/common/ModalSession.h"

#include <QEventLoop>
#include <vector>

namespace {

struct Level {
    QEventLoop* loop;
    QPointer<QWidget> window;
    bool ended = false;  // told to stop, not returned yet
};

std::vector<Level>& levels() {
    static std::vector<Level> stack;
    return stack;
}

}  // namespace

int ModalSession::runModal(QWidget* window) {
    if (!window) return kAborted;
    const Qt::WindowModality previous = window->windowModality();
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    QEventLoop loop;
    levels().push_back({&loop, window, false});
    const int code = loop.exec(QEventLoop::DialogExec);
    // Nested calls return in reverse order, so the last entry is this call's own.
    levels().pop_back();
    if (window) {
        window->hide();
        window->setWindowModality(previous);
    }
    return code;
}

namespace {
// The innermost loop not yet told to stop.
Level* running() {
    // Skipping ended entries lets two stops in a row end the inner loop and then the next outer
    // one.
    for (auto it = levels().rbegin(); it != levels().rend(); ++it)
        if (!it->ended) return &*it;
    return nullptr;
}
}  // namespace

void ModalSession::stopModal(int code) {
    if (Level* level = running()) {
        // exit() only asks the loop to return, so the mark has to be set here for running() to
        // pass over this level meanwhile.
        level->ended = true;
        level->loop->exit(code);
    }
}

void ModalSession::abortModal() { stopModal(kAborted); }

QWidget* ModalSession::currentModalWindow() {
    Level* level = running();
    return level ? level->window.data() : nullptr;
}

bool ModalSession::isRunning() { return running() != nullptr; }

int ModalSession::depth() {
    int n = 0;
    for (const Level& level : levels()) n += level.ended ? 0 : 1;
    return n;
}
