#include "ui/common/ModalSession.h"

#include <QEventLoop>
#include <vector>

namespace {

struct Level {
    QEventLoop* loop;
    QPointer<QWidget> window;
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
    levels().push_back({&loop, window});
    const int code = loop.exec(QEventLoop::DialogExec);
    levels().pop_back();
    if (window) {
        window->hide();
        window->setWindowModality(previous);
    }
    return code;
}

void ModalSession::stopModal(int code) {
    if (!levels().empty()) levels().back().loop->exit(code);
}

void ModalSession::abortModal() { stopModal(kAborted); }

QWidget* ModalSession::currentModalWindow() { return levels().empty() ? nullptr : levels().back().window.data(); }

bool ModalSession::isRunning() { return !levels().empty(); }

int ModalSession::depth() { return int(levels().size()); }
