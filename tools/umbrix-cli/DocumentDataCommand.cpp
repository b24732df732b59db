// umbrix-cli document data DOC OUT
//
// Writes the layer stack of DOC alone (its keyed archive, without the
// picture: what a host keeps between two runs of the editor and hands back
// through -QBPresetPath) to OUT, through the atomic writer. DOC is a native
// document or a picture (then the stack is a fresh one); its picture is
// loaded first, as the editor does before it hands the stack back.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "CliRegistry.h"
#include "DocumentCoordinatorScope.h"
#include "DocumentSession.h"
#include "platform/files/AtomicFile.h"

namespace {

int runData(const std::vector<std::string>& args) {
    const std::string command = "document data";
    std::vector<std::string> positional;
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-') return umbrix::cli::usageError(command + ": unknown option '" + a + "'");
        positional.push_back(a);
    }
    if (positional.size() != 2) return umbrix::cli::usageError(command + ": expected DOC OUT");
    const std::string &path = positional[0], &out = positional[1];

    umbrix::cli::DocumentSession session(command);
    umbrix::cli::DocumentCoordinatorScope coordinator;
    if (int code = session.open(path); code >= 0) return code;
    session.endTurn();
    const std::vector<std::uint8_t> data = session.document().documentData();
    if (data.empty()) return session.failure("the layer stack could not be archived");
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (!umbrix::writeFileAtomically(out, bytes, &error)) return session.failure("cannot write '" + out + "': " + error);
    std::cout << out << ": " << data.size() << " bytes, " << session.controller().layerCount() << " layers\n";
    return 0;
}

umbrix::cli::CliRegistrar dataRegistrar(
    {"document data", "DOC OUT",
     "Writes the layer stack of document DOC alone (the archive a host keeps between runs, no picture) to OUT.",
     runData});

}  // namespace
