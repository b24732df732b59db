/*
 * Keeps one process-wide pointer to the installed interaction and falls back to a logger on
 * standard error while that pointer is null, so current() answers a usable object before anything
 * is installed. The pointer is borrowed, never deleted here.
 */
#include "document/QBUserInteraction.h"

#include <cstdio>

namespace {

struct LoggingInteraction : QBUserInteraction {
    void presentError(const std::string& message) override { std::fprintf(stderr, "umbrix: %s\n", message.c_str()); }
};

QBUserInteraction* gInteraction = nullptr;

}  // namespace

std::size_t QBUserInteraction::runModalAlert(const QBAlert& alert) {
    presentError(alert.informativeText.empty() ? alert.messageText : alert.messageText + " " + alert.informativeText);
    return 0;
}

QBUserInteraction& QBUserInteraction::current() {
    static LoggingInteraction logging;
    return gInteraction ? *gInteraction : logging;
}

void QBUserInteraction::setCurrent(QBUserInteraction* interaction) { gInteraction = interaction; }
