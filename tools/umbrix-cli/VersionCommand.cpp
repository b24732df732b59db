/*
 * A namespace-scope registrar object adds the version command as the program starts, so main needs
 * no mention of it.
 */
#include "CliRegistry.h"

#include <iostream>

namespace {
umbrix::cli::CliRegistrar registrar({"version", "", "Prints the program version.",
                                     [](const std::vector<std::string>&) {
                                         std::cout << "umbrix-cli " << UMBRIX_VERSION << "\n";
                                         return 0;
                                     }});
}
