/*
 * Holds the command table, the running command's name and the two error printers that supply the
 * exit codes.
 */
#include "CliRegistry.h"

#include <algorithm>
#include <iostream>

namespace umbrix::cli {

CliRegistry& CliRegistry::shared() {
    // Built on the first call, so registrars in other files can add commands during static
    // initialization, whatever order those files are initialized in.
    static CliRegistry registry;
    return registry;
}

void CliRegistry::add(CliCommand command) {
    commands_.push_back(std::move(command));
    // Sorting after each add keeps commands() in name order, independent of registration order.
    std::sort(commands_.begin(), commands_.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
}

namespace {
std::string& runningCommand() {
    static std::string name;
    return name;
}
}  // namespace

void setRunningCommand(std::string name) { runningCommand() = std::move(name); }

std::string commandTag() { return runningCommand().empty() ? std::string() : runningCommand() + ": "; }

int usageError(const std::string& message) {
    std::cerr << "umbrix-cli: " << message << "\n";
    return 2;
}

int failure(const std::string& message) {
    std::cerr << "umbrix-cli: " << message << "\n";
    return 1;
}

}  // namespace umbrix::cli
