// umbrix-cli archive dump FILE: prints the object graph of a keyed archive, a
// native document (its layer archive) or a preset file.
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "CliRegistry.h"
#include "platform/archive/ArchiveDump.h"

namespace {

int dump(const std::vector<std::string>& args) {
    if (args.size() != 1) return umbrix::cli::usageError("usage: umbrix-cli archive dump FILE");
    std::ifstream f(args[0], std::ios::binary);
    if (!f) return umbrix::cli::usageError("cannot read " + args[0]);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) return umbrix::cli::usageError("cannot read " + args[0]);
    auto text = umbrix::archive::dumpArchive(bytes);
    if (!text) return umbrix::cli::usageError(args[0] + ": " + text.error().message);
    std::cout << *text;
    return 0;
}

umbrix::cli::CliRegistrar registrar({"archive dump", "FILE",
                                     "Prints the object graph of a keyed archive, document or preset.", dump});

}  // namespace
