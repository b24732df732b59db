// umbrix-cli document new PHOTO OUT: a new document for the photo (its bytes
// and one default layer), saved atomically to OUT.
#include <iostream>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "DocumentSession.h"
#include "imaging/QBImage.h"

namespace {

int run(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-') return umbrix::cli::usageError("document new: unknown option '" + a + "'");
        positional.push_back(a);
    }
    if (positional.size() != 2) return umbrix::cli::usageError("document new: expected PHOTO OUT");
    umbrix::cli::DocumentSession session("document new");
    if (umbrix::cli::looksLikeDocument(positional[0]))
        return session.usageError("'" + positional[0] + "' is a document, not a photo");
    if (int code = session.open(positional[0]); code >= 0) return code;
    session.controller().layers();  // the first layer, so the file holds it
    if (int code = session.save(positional[1]); code >= 0) return code;
    std::cout << "saved " << positional[1] << " (" << session.image()->imageWidth() << " x "
              << session.image()->imageHeight() << ")\n";
    return 0;
}

umbrix::cli::CliRegistrar registrar({"document new", "PHOTO OUT",
                                     "Makes a new document for PHOTO (its image and one default layer) and saves it "
                                     "to OUT.",
                                     run});

}  // namespace
