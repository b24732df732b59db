// umbrix-cli crop drag --rect x,y,w,h --bounds x,y,w,h [--ratio W:H|free|original]
//                      [--rotation RAD] [--min-side N] STEP...
//
// Replays crop-tool gestures on the crop rectangle. STEP is one of
//   --resize ZONE:dx,dy   hold zone 0..8 and grow by dx, dy in the
//                         rectangle's own axes
//   --move dx,dy          move by dx, dy in the rectangle's own axes
//   --rotate RAD          turn to RAD radians about the centre
// and each is followed by the constrain the crop tool makes (the bounds, the
// minimum side). After the start and every step it prints the corners, the
// upright rectangle, the angle and the locked ratio.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "CliNumbers.h"
#include "CliRegistry.h"
#include "document/KVRect.h"

using umbrix::cli::parseNumber;
using umbrix::cli::parseNumbers;
using umbrix::cli::usageError;

namespace {

// One parsed gesture, kept until the replay. The meaning of x and y depends on kind: an offset for
// Resize and Move, while Rotate puts its angle in x and leaves y at 0. Only Resize reads zone.
struct Step {
    enum Kind { Resize, Move, Rotate };
    Kind kind = Resize;
    int zone = 8;
    double x = 0, y = 0;
    // The gesture as the user typed it, for the label print() writes.
    std::string text;
};

std::string number(double v) {
    char buffer[32];
    // Fixed notation with six decimals keeps the columns of every step comparable: 0.5 prints as
    // 0.500000.
    std::snprintf(buffer, sizeof buffer, "%.6f", v);
    return buffer;
}

std::string point(umbrix::Point p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }

void print(const std::string& label, const KVRect& r) {
    umbrix::Rect upright;
    double angle = 0;
    // Fills both the upright rectangle and the angle, so the corners and these two describe the
    // same state of r.
    r.getCGRect(&upright, &angle);
    std::cout << label << "\n"
              << "  corners a " << point(r.a()) << " b " << point(r.b()) << " c " << point(r.c()) << " d "
              << point(r.d()) << "\n"
              << "  rect " << number(upright.origin.x) << " " << number(upright.origin.y) << " "
              << number(upright.size.width) << " " << number(upright.size.height) << "\n"
              << "  angle " << number(angle) << "\n"
              << "  ratio " << number(r.aspectRatio().width) << " " << number(r.aspectRatio().height) << "\n";
}

// "W:H" with two positive numbers, "free" or "original".
std::optional<umbrix::Size> parseRatio(const std::string& text) {
    // The two words map to the constants KVRect takes in place of a real ratio; they are tested
    // first because neither contains a colon.
    if (text == "free") return KVAspectRatioFreeform;
    if (text == "original") return KVAspectRatioOriginal;
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto w = parseNumber(text.substr(0, colon)), h = parseNumber(text.substr(colon + 1));
    // Zero and negative sides are refused: "16:9" gives a size of 16 by 9, "16:0" gives nothing.
    if (!w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
    return umbrix::Size{*w, *h};
}

// "ZONE:dx,dy" with a zone 0..8.
std::optional<Step> parseResize(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    const std::string zone = text.substr(0, colon);
    // Exactly one digit is allowed, which keeps the subtraction below within 0..8. For "3:10,-5"
    // the zone is 3, x is 10 and y is -5; "10:1,1" stops here.
    if (zone.size() != 1 || zone[0] < '0' || zone[0] > '8') return std::nullopt;
    const auto offset = parseNumbers(text.substr(colon + 1), 2);
    if (!offset) return std::nullopt;
    // kind is left at its default, Resize.
    Step s;
    s.zone = zone[0] - '0';
    s.x = (*offset)[0];
    s.y = (*offset)[1];
    return s;
}

// Reads every argument before touching the rectangle, so a usage error returns 2 with no step
// printed. Steps go into one list in command-line order, while the other options apply to the
// whole replay wherever they stand; a repeated one replaces the earlier value.
int run(const std::vector<std::string>& args) {
    std::optional<std::vector<double>> rect, bounds;
    umbrix::Size ratio = KVAspectRatioFreeform;
    // The minimum side is in pixels and applies when --min-side is not given.
    double rotation = 0, minSide = 18;
    std::vector<Step> steps;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Each option takes exactly one value, so a last word without a successor is an error
        // whatever it is. The message tells an option lacking its value from a stray word.
        if (i + 1 >= args.size()) return usageError("crop drag: " + a + (a.rfind("--", 0) == 0 ? " needs a value" : ": unexpected"));
        // The increment consumes the value, even one that begins with a minus sign such as "-5,0",
        // so it is not read as an option.
        const std::string& v = args[++i];
        if (a == "--rect" || a == "--bounds") {
            auto& slot = a == "--rect" ? rect : bounds;
            slot = parseNumbers(v, 4);
            // The empty test has to come first, since the width and height are read through the
            // optional.
            if (!slot || !((*slot)[2] > 0) || !((*slot)[3] > 0))
                return usageError("crop drag: " + a + " wants x,y,w,h with a positive width and height, got '" + v + "'");
        } else if (a == "--ratio") {
            const auto r = parseRatio(v);
            if (!r) return usageError("crop drag: --ratio wants W:H, free or original, got '" + v + "'");
            ratio = *r;
        } else if (a == "--rotation") {
            const auto r = parseNumber(v);
            if (!r) return usageError("crop drag: --rotation wants radians, got '" + v + "'");
            rotation = *r;
        } else if (a == "--min-side") {
            const auto m = parseNumber(v);
            // Zero is accepted here, unlike the sides of --rect and --bounds.
            if (!m || *m < 0) return usageError("crop drag: --min-side wants a number of pixels, got '" + v + "'");
            minSide = *m;
        } else if (a == "--resize") {
            auto s = parseResize(v);
            if (!s) return usageError("crop drag: --resize wants ZONE:dx,dy with a zone 0..8, got '" + v + "'");
            s->text = "resize " + v;
            steps.push_back(*s);
        } else if (a == "--move") {
            const auto o = parseNumbers(v, 2);
            if (!o) return usageError("crop drag: --move wants dx,dy, got '" + v + "'");
            Step s;
            s.kind = Step::Move;
            s.x = (*o)[0];
            s.y = (*o)[1];
            s.text = "move " + v;
            steps.push_back(s);
        } else if (a == "--rotate") {
            const auto r = parseNumber(v);
            if (!r) return usageError("crop drag: --rotate wants radians, got '" + v + "'");
            Step s;
            s.kind = Step::Rotate;
            s.x = *r;
            s.text = "rotate " + v;
            steps.push_back(s);
        } else {
            return usageError("crop drag: unknown argument '" + a + "'");
        }
    }
    // Checked after the loop because the options may come in any order; this also catches an empty
    // argument list.
    if (!rect || !bounds) return usageError("crop drag: --rect and --bounds are required");

    const umbrix::Rect box((*bounds)[0], (*bounds)[1], (*bounds)[2], (*bounds)[3]);
    KVRect r(umbrix::Rect((*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]), ratio);
    // The starting angle is set before the first print but no constrain is made, so "start" shows
    // the rectangle as given, even where it lies outside the bounds.
    r.setRotation(rotation);
    print("start", r);
    int n = 0;
    // r carries over from step to step, so each gesture starts from the constrained result of the
    // one before.
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::Resize:
            // The anchor is chosen before the change is applied. Each case sets its own, so a move
            // after a resize does not depend on the zone that resize held.
            r.setAnchorPoint(s.zone);
            r.addOffset({s.x, s.y});
            break;
        case Step::Move:
            r.setAnchorPoint(8);
            r.addTranslation({s.x, s.y});
            break;
        case Step::Rotate:
            r.setAnchorPoint(8);
            // The angle is set, not added: "--rotate 0.1" given twice asks for 0.1 both times, and
            // it replaces the one from --rotation.
            r.setRotation(s.x);
            break;
        }
        // Runs after all three kinds and before the print, so the output shows the constrained
        // rectangle, not the raw gesture.
        r.constrainByRect(box, minSide);
        // The count is raised before use, so the first label reads like "step 1: move 5,0".
        print("step " + std::to_string(++n) + ": " + s.text, r);
    }
    return 0;
}

// Its constructor adds the command to the shared registry during static initialization; the object
// is not used again here, but without it main() would have no "crop drag" to dispatch to.
umbrix::cli::CliRegistrar registrar(
    {"crop drag",
     "--rect x,y,w,h --bounds x,y,w,h [--ratio W:H|free|original] [--rotation RAD] [--min-side N] "
     "[--resize ZONE:dx,dy | --move dx,dy | --rotate RAD]...",
     "Replays crop-tool drags on the crop rectangle, keeping it inside the bounds, and prints it after each step.",
     run});

}  // namespace
