// umbrix-cli: drives the Umbrix RW engine from the command line.
#include "CliRegistry.h"
#include "CliServer.h"

#include <iostream>
#include <sstream>

using umbrix::cli::CliCommand;
using umbrix::cli::CliRegistry;

namespace {

// Splits on whitespace, and runs of blanks give no empty words: "textures list" becomes two words,
// to be compared with two arguments.
std::vector<std::string> splitWords(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

void printHelp(std::ostream& out) {
    out << "usage: umbrix-cli <command> [arguments]\n\ncommands:\n";
    for (const CliCommand& c : CliRegistry::shared().commands()) {
        out << "  " << c.name;
        if (!c.usage.empty()) out << " " << c.usage;
        out << "\n      " << c.summary << "\n";
    }
    out << "\nExit status: 0 success, 1 failure, 2 bad usage or unreadable input.\n";
    out << "\numbrix-cli --serve SOCKET\n"
           "      Serves commands from umbrix-cli-client (which finds SOCKET in UMBRIX_CLI_SOCKET) until\n"
           "      terminated: each runs in a child forked from the loaded program, with the client's\n"
           "      arguments, directory, environment, streams, limits and signals, and the client exits as\n"
           "      it did. For scripts that run many commands: it saves loading the libraries every time.\n";
}

// Declared ahead because main both calls it and hands it to the server; the definition below
// belongs to the same unnamed namespace.
int runCommandLine(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    // Recognised only as the first argument and before any command lookup, so --serve never
    // reaches the registry.
    if (argc >= 2 && std::string(argv[1]) == "--serve") {
        if (argc != 3) {
            std::cerr << "usage: umbrix-cli --serve SOCKET\n";
            return 2;
        }
        return umbrix::cli::CliServer(argv[2], argv[0], runCommandLine).serve();
    }
    return runCommandLine(argc, argv);
}

namespace {

int runCommandLine(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(std::cout);
        // Both cases print the help, but a call without arguments counts as bad usage.
        return args.empty() ? 2 : 0;
    }
    const CliCommand* best = nullptr;
    size_t bestWords = 0;
    for (const CliCommand& c : CliRegistry::shared().commands()) {
        const auto words = splitWords(c.name);
        // The longest matching name wins, whatever the registration order. For "textures list x",
        // a command "textures" would score 1 and "textures list" 2, leaving "x" as the rest. The
        // first size test also keeps args[i] below within bounds.
        if (words.size() > args.size() || words.size() <= bestWords) continue;
        bool match = true;
        for (size_t i = 0; i < words.size(); ++i) match = match && words[i] == args[i];
        if (match) {
            best = &c;
            bestWords = words.size();
        }
    }
    if (!best) {
        std::cerr << "umbrix-cli: unknown command '" << args[0] << "'\n";
        printHelp(std::cerr);
        return 2;
    }
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(bestWords), args.end());
    // Help is caught only directly after the command name; further along, the command receives it
    // as an ordinary argument.
    if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
        std::cout << "usage: umbrix-cli " << best->name << " " << best->usage << "\n" << best->summary << "\n";
        return 0;
    }
    // Set before the command runs, so the name is already in place while its code executes.
    umbrix::cli::setRunningCommand(best->name);
    try {
        return best->run(rest);
    } catch (const std::exception& e) {
        // An exception from the command ends as one line on stderr and exit status 1.
        std::cerr << "umbrix-cli: " << best->name << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace
