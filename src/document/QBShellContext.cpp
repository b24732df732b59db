/*
 * Keeps the process-wide shell pointer in an atomic, so installing and reading need no lock.
 */
#include "document/QBShellContext.h"

#include <atomic>

namespace {
std::atomic<QBShellContext*> gShell{nullptr};
}

QBShellContext* QBShellContext::current() { return gShell.load(); }

QBShellContext* QBShellContext::setCurrent(QBShellContext* shell) { return gShell.exchange(shell); }
