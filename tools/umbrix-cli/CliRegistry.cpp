#include "CliRegistry.h"

#include <algorithm>
#include <iostream>

namespace umbrix::cli {

CliRegistry& CliRegistry::shared() {
    static CliRegistry registry;
    return registry;
}

void CliRegistry::add(CliCommand command) {
    commands_.push_back(std::move(command));
    std::sort(commands_.begin(), commands_.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
}

int usageError(const std::string& message) {
    std::cerr << "umbrix-cli: " << message << "\n";
    return 2;
}

int failure(const std::string& message) {
    std::cerr << "umbrix-cli: " << message << "\n";
    return 1;
}

}  // namespace umbrix::cli
