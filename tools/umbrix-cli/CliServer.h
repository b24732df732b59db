#pragma once
// `umbrix-cli --serve SOCKET`: runs commands sent by `umbrix-cli-client`
// without paying the program's start-up (loading the image libraries) for
// each one. Every request runs in a fresh child forked from the server, set up
// as an ordinary start of umbrix-cli by the client would be: the client's
// arguments, working directory, environment, standard streams, umask,
// resource limits, ignored signals and signal mask. The client forwards the
// signals it receives to that child and ends as the child ended (exit code or
// signal), so scripts see the same behaviour as with the program itself.
//
// The wire format is shared with tools/umbrix-cli/client/umbrix-cli-client.c
// (CliServerWire.h).

#include <functional>

namespace umbrix::cli {

class CliServer {
public:
    // `run` is the program's own command dispatch (argc/argv as for main);
    // `programName` becomes argv[0] of every command.
    CliServer(const char* socketPath, const char* programName, std::function<int(int, char**)> run);

    // Serves until SIGTERM, SIGINT or SIGHUP; returns the exit status for the
    // server itself (0, or 1 when it cannot start: the socket cannot be
    // made, or a library keeps threads of its own that a fork would lose).
    int serve();

private:
    const char* _socketPath;
    const char* _programName;
    std::function<int(int, char**)> _run;
};

}  // namespace umbrix::cli
