// umbrix-cli document edit: edits of a document's layer stack, one main-loop
// turn each (so each is one undo step), as the layers panel makes them.
//
//   umbrix-cli document edit PHOTO|DOC [EDIT]... [--save OUT]
//     PHOTO starts a new document, DOC (a native document) continues one;
//     --save OUT writes the document after the edits (atomically).
//     --add [ABOVE]          a new layer above layer ABOVE (default: the top)
//     --copy N [--above M]   a copy of layer N above layer M (default: N)
//     --move N:ABOVE         layer N directly above the layer at ABOVE (-1: bottom)
//     --remove N             remove layer N
//     --crop x,y,w,h[,angle] crop (pixels of the picture, y up; angle in degrees)
//     --orientation N        EXIF orientation 1 ... 8
//     --undo, --redo
//
// After each edit, standard output shows the edit, the notifications the
// stack posted (with QBChangedIndexKey when present) and the layer list:
// index, name, enabled, source (original or below) and the camera data the
// layer renders with (raw or default).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "DocumentSession.h"
#include "document/QBLayerController.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using umbrix::cli::failure;
using umbrix::cli::usageError;

// Turns the command line into a list of edits, then replays them in order on an open document and
// prints the resulting stack after each. parse sorts words into Edit records and leaves their
// values as text; apply checks them when their edit comes up, because valid indexes depend on the
// stack at that moment. run opens the session, starts collecting notifications, and for each edit
// calls apply, ends the turn and prints. parse and apply return -1 to carry on and an exit code
// otherwise, so the first failing edit ends the run before anything is saved.
struct Edit {
    std::string option;
    // Unconverted text: none or one value for --add, one or two for --copy (the second from
    // --above), none for --undo and --redo, one for the rest.
    std::vector<std::string> values;
};

bool parseInt(const std::string& s, long& v) {
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    // An empty string needs its own test because strtol leaves end on the terminator there too, as
    // after a complete number.
    return !s.empty() && *end == '\0';
}

bool isInt(const std::string& s) {
    long v = 0;
    return parseInt(s, v);
}

std::string camDataName(const CamData& c) {
    CamData zero;
    // memset clears padding bytes as well, which matters because memcmp below compares the raw
    // bytes of the whole struct.
    std::memset(&zero, 0, sizeof zero);
    if (std::memcmp(&c, &zero, sizeof c) == 0) return "none";
    return CamDataIsRaw(c) ? "raw" : "default";
}

void printLayers(QBLayerController& controller) {
    const auto list = controller.layers();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QBLayer& l = *list[i];
        CamData data{};
        runSynchronouslyOnImageProcessingQueue([&] { data = l.camData(); });
        std::cout << "  " << i << "\t" << l.name().value_or("") << "\t" << (l.enabled() ? "enabled" : "disabled")
                  << "\t" << (l.useOriginalSource() ? "original" : "below") << "\t" << camDataName(data) << "\n";
    }
}

std::string describe(const umbrix::Notification& n) {
    std::ostringstream s;
    s << n.name;
    if (const auto* v = n.userInfo.find(QBChangedIndexKey)) {
        s << " " << QBChangedIndexKey << "=";
        if (const auto* u = std::get_if<std::uint64_t>(v)) s << *u;
        else if (const auto* i = std::get_if<std::int64_t>(v)) s << *i;
    }
    return s.str();
}

// Parses the edits; an exit code (2) after a usage error, or -1.
int parse(const std::vector<std::string>& args, std::string& photo, std::vector<Edit>& edits,
          std::optional<std::string>& save) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the value it returns, so the loop continues after it. The pointer refers
        // into args; null means the usage error has been reported and the caller only has to
        // return 2.
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                usageError("document edit: " + a + " needs " + what);
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--add") {
            Edit e{a, {}};
            // The index is optional, so the next word is taken only when it is wholly a number: in
            // "--add 2 photo" 2 is ABOVE, in "--add photo" the word is left to become the
            // document. -1 counts as a number here.
            if (i + 1 < args.size() && isInt(args[i + 1])) e.values.push_back(args[++i]);
            edits.push_back(e);
        } else if (a == "--copy") {
            const std::string* n = value("a layer index");
            if (!n) return 2;
            Edit e{a, {*n}};
            // --above is looked for only here, directly after the index; it has no branch of its
            // own in the chain.
            if (i + 1 < args.size() && args[i + 1] == "--above") {
                ++i;
                const std::string* m = value("a layer index");
                if (!m) return 2;
                e.values.push_back(*m);
            }
            edits.push_back(e);
        } else if (a == "--move" || a == "--remove" || a == "--crop" || a == "--orientation") {
            const std::string* v = value("a value");
            if (!v) return 2;
            edits.push_back({a, {*v}});
        } else if (a == "--undo" || a == "--redo") {
            edits.push_back({a, {}});
        } else if (a == "--save") {
            const std::string* v = value("a file name");
            if (!v) return 2;
            save = *v;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("document edit: unknown option '" + a + "'");
        } else if (photo.empty()) {
            photo = a;
        } else {
            return usageError("document edit: expected one PHOTO, got '" + a + "' as well");
        }
    }
    if (photo.empty()) return usageError("document edit: expected PHOTO or DOC");
    return -1;
}

// The layer at `text`; null after reporting a usage error.
QBLayerRef layerAt(QBLayerController& controller, const std::string& text, const std::string& option) {
    long n = 0;
    const auto list = controller.layers();
    // The sign is tested before the cast, then the value against the current size: a stack of 3
    // accepts 0, 1 and 2.
    if (!parseInt(text, n) || n < 0 || std::size_t(n) >= list.size()) {
        usageError("document edit: " + option + " expects a layer index 0 ... " + std::to_string(list.size() - 1) +
                   ", got '" + text + "'");
        return nullptr;
    }
    return list[std::size_t(n)];
}

// Carries out one edit; an exit code or -1.
int apply(QBLayerController& controller, umbrix::UndoManager& undo, const Edit& e) {
    const auto list = controller.layers();
    if (e.option == "--add") {
        QBLayerRef above = list.back();
        if (!e.values.empty()) {
            long n = 0;
            // The result can be ignored: parse stores a value for --add only if isInt accepted it.
            parseInt(e.values[0], n);
            // -1 does not go to layerAt, which would refuse it; a null layer is passed on instead.
            if (n == -1) above = nullptr;
            else if (!(above = layerAt(controller, e.values[0], e.option))) return 2;
        }
        if (!controller.canAddLayer())
            return failure("document edit: the stack holds " + std::to_string(list.size()) + " layers, the most it can");
        controller.addLayerAboveLayer(above);
    } else if (e.option == "--copy") {
        QBLayerRef layer = layerAt(controller, e.values[0], e.option);
        if (!layer) return 2;
        QBLayerRef above = e.values.size() > 1 ? layerAt(controller, e.values[1], "--above") : layer;
        if (!above) return 2;
        if (!controller.canAddLayer())
            return failure("document edit: the stack holds " + std::to_string(list.size()) + " layers, the most it can");
        if (!controller.insertCopiedLayer(layer, above)) return failure("document edit: the layer cannot be copied");
    } else if (e.option == "--move") {
        const std::string& v = e.values[0];
        const auto colon = v.find(':');
        long above = 0;
        // above stays an index because -1 is a legal target with no layer behind it. In "2:-1" the
        // text after the colon gives -1, and the part before it goes to layerAt.
        if (colon == std::string::npos || !parseInt(v.substr(colon + 1), above) || above < -1 ||
            above >= long(list.size()))
            return usageError("document edit: --move expects N:ABOVE (ABOVE -1 ... " +
                              std::to_string(list.size() - 1) + "), got '" + v + "'");
        QBLayerRef layer = layerAt(controller, v.substr(0, colon), e.option);
        if (!layer) return 2;
        controller.moveLayer(layer, above);
    } else if (e.option == "--remove") {
        QBLayerRef layer = layerAt(controller, e.values[0], e.option);
        if (!layer) return 2;
        controller.removeLayer(layer);
    } else if (e.option == "--crop") {
        double v[5] = {0, 0, 0, 0, 0};
        int count = 0;
        std::stringstream s(e.values[0]);
        std::string item;
        bool ok = true;
        while (std::getline(s, item, ',')) {
            char* end = nullptr;
            const double d = std::strtod(item.c_str(), &end);
            // The count test comes first, so a sixth item marks the text as bad and is not written
            // past the array. An empty item, as in "1,,3,4", needs its own test because strtod
            // would end on its terminator.
            if (count >= 5 || item.empty() || *end != '\0' || !std::isfinite(d)) ok = false;
            else v[count] = d;
            ++count;
        }
        // The angle may be left out and then stays 0; x and y may be negative, but the rectangle
        // needs a positive width and height.
        if (!ok || count < 4 || count > 5 || v[2] <= 0 || v[3] <= 0)
            return usageError("document edit: --crop expects x,y,w,h[,angle], got '" + e.values[0] + "'");
        auto img = controller.image();
        auto d = QBCropDescription::descriptionForImageSize(
            {double(img->imageWidth()), double(img->imageHeight())});
        d->setCropRect({v[0], v[1], v[2], v[3]});
        // The angle is converted from degrees to radians: 90 becomes about 1.5708.
        d->setRotation(v[4] * M_PI / 180.0);
        controller.setCropDescription(d->validatedForImageSize(d->imageSize()));
    } else if (e.option == "--orientation") {
        long n = 0;
        if (!parseInt(e.values[0], n) || n < 1 || n > 8)
            return usageError("document edit: --orientation expects 1 ... 8, got '" + e.values[0] + "'");
        controller.setOrientation(std::int32_t(n));
    } else if (e.option == "--undo") {
        // Asked first so that a surplus --undo ends the run with an error and does not pass as an
        // edit without effect.
        if (!undo.canUndo()) return failure("document edit: nothing to undo");
        undo.undo();
    } else if (e.option == "--redo") {
        if (!undo.canRedo()) return failure("document edit: nothing to redo");
        undo.redo();
    }
    return -1;
}

int run(const std::vector<std::string>& args) {
    std::string photo;
    std::vector<Edit> edits;
    std::optional<std::string> save;
    // Parsing finishes before a session exists, so a misspelt option costs no document load.
    if (int code = parse(args, photo, edits, save); code >= 0) return code;

    umbrix::cli::DocumentSession session("document edit");
    if (int code = session.open(photo); code >= 0) return code;
    QBLayerController& controller = session.controller();
    auto image = session.image();
    std::vector<std::string> posted;
    // posted is declared ahead of the observer that refers to it, so it outlives token.
    auto token = umbrix::NotificationCenter::defaultCenter().addObserver(
        "", &controller, [&](const umbrix::Notification& n) { posted.push_back(describe(n)); });
    std::cout << "open " << photo << " (" << image->imageWidth() << " x " << image->imageHeight() << ")\n";
    printLayers(controller);
    for (const Edit& e : edits) {
        // Cleared for each edit and printed only after endTurn, so the list also holds what is
        // posted while the turn ends.
        posted.clear();
        if (int code = apply(controller, session.undoManager(), e); code >= 0) return code;
        session.endTurn();
        std::cout << e.option;
        for (const std::string& v : e.values) std::cout << " " << v;
        std::cout << "\n";
        for (const std::string& p : posted) std::cout << "  posted " << p << "\n";
        printLayers(controller);
    }
    // Reached only when every edit succeeded; an error above returns first and leaves OUT
    // unwritten.
    if (save) {
        if (int code = session.save(*save); code >= 0) return code;
        std::cout << "saved " << *save << "\n";
    }
    return 0;
}

umbrix::cli::CliRegistrar registrar(
    {"document edit",
     "PHOTO|DOC [--add [ABOVE]] [--copy N [--above M]] [--move N:ABOVE] [--remove N] [--crop x,y,w,h[,angle]] "
     "[--orientation N] [--undo] [--redo]... [--save OUT]",
     "Edits the layer stack of a new document for PHOTO (or of the document DOC), one edit a main-loop turn, shows "
     "the layers and the notifications after each, and with --save writes the document to OUT.",
     run});

}  // namespace
