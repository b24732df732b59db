// The document's plain rules: print layout, menu items, the proposed save
// name and the display name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "document/QBDocumentRules.h"

namespace {

// Feeds plain values to the static functions of QBDocumentRules and compares the results with
// tables. No document, queue or shell is set up, so a failure here points at a rule itself and not
// at the state a document passes to it. The functions do not depend on one another, so the cases
// can be reordered or extended freely. The print margin is the largest of the four insets, and the
// picture is shrunk to fit inside it or left at its size, then centred on the paper.
TEST(QBDocumentRulesTest, ThePrintMarginIsTheLargestImageableInsetOnEverySide) {
    struct Case {
        const char* name;
        umbrix::Size paper;
        umbrix::Rect imageable;
        umbrix::Size image;
        double margin, scale;
        umbrix::Rect placed;
    };
    // An inset below zero counts as 0: 600 + 10 - 620 = -10 gives margin 0. In "shrunk to the
    // height" the room is 576 x 756 and the smaller of 576 / 1000 and 756 / 3780 wins, so the
    // scale is 0.2, the size 200 x 756 and x = (612 - 200) / 2 = 206. With no room or no picture
    // the scale is 0 and an empty rectangle sits at the centre of the paper.
    const std::vector<Case> cases = {
        {"even insets", {612, 792}, {18, 18, 576, 756}, {300, 200}, 18, 1, {156, 296, 300, 200}},
        {"largest is the left", {612, 792}, {40, 10, 560, 770}, {100, 100}, 40, 1, {256, 346, 100, 100}},
        {"largest is the bottom", {612, 792}, {12, 10, 590, 730}, {100, 100}, 52, 1, {256, 346, 100, 100}},
        {"largest is the right", {612, 792}, {0, 0, 580, 792}, {100, 100}, 32, 1, {256, 346, 100, 100}},
        {"borderless", {612, 792}, {0, 0, 612, 792}, {1224, 792}, 0, 0.5, {0, 198, 612, 396}},
        {"imageable past the paper", {600, 800}, {-10, -10, 620, 820}, {600, 800}, 0, 1, {0, 0, 600, 800}},
        {"shrunk to the height", {612, 792}, {18, 18, 576, 756}, {1000, 3780}, 18, 0.2, {206, 18, 200, 756}},
        {"no room", {100, 100}, {50, 50, 0, 0}, {10, 10}, 50, 0, {50, 50, 0, 0}},
        {"no picture", {612, 792}, {18, 18, 576, 756}, {0, 0}, 18, 0, {306, 396, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QBPrintLayout layout = QBDocumentRules::printLayout(c.paper, c.imageable, c.image);
        EXPECT_DOUBLE_EQ(layout.margin, c.margin);
        EXPECT_DOUBLE_EQ(layout.scale, c.scale);
        // The placement comes from products and halved differences, so it gets a small tolerance
        // against rounding.
        EXPECT_NEAR(layout.imageRect.origin.x, c.placed.origin.x, 1e-9);
        EXPECT_NEAR(layout.imageRect.origin.y, c.placed.origin.y, 1e-9);
        EXPECT_NEAR(layout.imageRect.size.width, c.placed.size.width, 1e-9);
        EXPECT_NEAR(layout.imageRect.size.height, c.placed.size.height, 1e-9);
    }
}

// Two rules apply together. Crop or gradient turns off the save, page layout and print actions in
// whichever menu they stand; host mode turns off what is in the File menu, whatever the action.
TEST(QBDocumentRulesTest, MenuRules) {
    using A = QBDocumentAction;
    struct Case {
        bool host, crop, gradient;
        A action;
        bool inFileMenu, enabled;
    };
    const std::vector<Case> cases = {
        // No mode: everything on.
        {false, false, false, A::SaveDocument, true, true},
        {false, false, false, A::SaveDocumentAs, true, true},
        {false, false, false, A::RunPageLayout, true, true},
        {false, false, false, A::PrintDocument, true, true},
        {false, false, false, A::Other, true, true},
        // Crop or gradient: the four document actions off, the rest on.
        {false, true, false, A::SaveDocument, true, false},
        {false, true, false, A::SaveDocumentAs, true, false},
        {false, false, true, A::RunPageLayout, true, false},
        {false, false, true, A::PrintDocument, true, false},
        {false, true, true, A::Other, true, true},
        {false, true, false, A::Other, false, true},
        // Host mode: the whole File menu off, other menus as usual.
        {true, false, false, A::Other, true, false},
        {true, false, false, A::SaveDocument, true, false},
        {true, false, false, A::Other, false, true},
        {true, false, false, A::PrintDocument, false, true},
        {true, true, false, A::PrintDocument, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QBDocumentRules::isMenuItemEnabled({c.action, c.inFileMenu}, {c.host, c.crop, c.gradient}),
                  c.enabled)
            << "host " << c.host << " crop " << c.crop << " gradient " << c.gradient << " action "
            << int(c.action) << " file menu " << c.inFileMenu;
}

// The part from the last dot goes, but only within the last path component and not when that dot
// opens the name: dir.x/photo and .hidden stay whole, my.trip.tiff keeps its first dot, and a bare
// dot at the end is dropped.
TEST(QBDocumentRulesTest, TheProposedSaveNameLosesItsExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"photo.jpg", "photo"},     {"photo", "photo"},         {"my.trip.tiff", "my.trip"},
        {".hidden", ".hidden"},     {"photo.", "photo"},        {"dir.x/photo", "dir.x/photo"},
        {"dir/photo.CR2", "dir/photo"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(QBDocumentRules::proposedSaveName(in), out) << in;
}

// An owner other than 0, negative ones included, selects the host's name, and a missing one gives
// an empty string. With owner 0 a host name is ignored, and the last path component or the given
// untitled text is used.
TEST(QBDocumentRulesTest, TheDisplayName) {
    struct Case {
        std::optional<std::string> path;
        long long owner;
        std::optional<std::string> hostName;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"/home/a/trip.qbd", 0, std::nullopt, "trip.qbd"},
        {"/home/a/trip.qbd", 0, "Host picture", "trip.qbd"},
        {std::nullopt, 0, std::nullopt, "Untitled"},
        {"/home/a/trip.qbd", 5, "Host picture", "Host picture"},
        {"/home/a/trip.qbd", 5, std::nullopt, ""},
        {std::nullopt, -1, "Host picture", "Host picture"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QBDocumentRules::displayName(c.path, c.owner, c.hostName, "Untitled"), c.name)
            << c.path.value_or("(none)") << " " << c.owner;
}

}  // namespace
