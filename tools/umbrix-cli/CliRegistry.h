#pragma once
// Sub-commands of umbrix-cli. Every command file defines one static
// CliRegistrar; main() dispatches on the longest matching command name.
//
// Exit codes: 0 success, 1 the work failed, 2 bad usage or unreadable input.
#include <functional>
#include <string>
#include <vector>

namespace umbrix::cli {

struct CliCommand {
    std::string name;     // one or more words, e.g. "image info"
    std::string usage;    // argument synopsis shown by --help
    std::string summary;  // one line
    std::function<int(const std::vector<std::string>& args)> run;
};

class CliRegistry {
public:
    static CliRegistry& shared();
    void add(CliCommand command);
    const std::vector<CliCommand>& commands() const { return commands_; }

private:
    std::vector<CliCommand> commands_;
};

struct CliRegistrar {
    explicit CliRegistrar(CliCommand command) { CliRegistry::shared().add(std::move(command)); }
};

// The command main() is running ("render", "document set"): option parsers
// shared by several commands start their messages with commandTag(), the
// running command's name and ": " ("" before any command runs).
void setRunningCommand(std::string name);
std::string commandTag();

// Prints "umbrix-cli: <message>" to standard error and returns exit code 2.
int usageError(const std::string& message);
// Prints "umbrix-cli: <message>" to standard error and returns exit code 1.
int failure(const std::string& message);

}  // namespace umbrix::cli
