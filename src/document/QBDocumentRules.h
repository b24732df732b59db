#pragma once
// The document's rules as plain functions the shell applies to its menus,
// save dialog, window title and print layout. No state, any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Geometry.h"

// The menu actions the document rules on; every other item is `Other`.
enum class QBDocumentAction { SaveDocument, SaveDocumentAs, RunPageLayout, PrintDocument, Other };

struct QBDocumentMenuItem {
    QBDocumentAction action = QBDocumentAction::Other;
    // The item belongs to the main window's File menu.
    bool inFileMenu = false;
};

struct QBMenuState {
    bool hostMode = false;
    bool cropMode = false;
    bool gradientMode = false;
};

// Where the picture goes on a printed page, in points from the paper's
// top-left corner. One margin on all four sides, the picture (one point a
// pixel) shrunk to fit inside them when larger, and centred on the paper.
struct QBPrintLayout {
    double margin = 0;
    double scale = 0;        // 0 when nothing fits
    umbrix::Rect imageRect;  // the picture's rectangle on the paper
};

class QBDocumentRules {
public:
    QBDocumentRules() = delete;

    // In host mode every item of the File menu is off; saving, save-as, page
    // setup and printing are off while the crop or gradient tool is active;
    // everything else is on.
    static bool isMenuItemEnabled(const QBDocumentMenuItem& item, const QBMenuState& state);

    // The name the save dialog proposes: the last extension stripped
    // ("photo.jpg" -> "photo"; a name that only starts with a dot keeps it).
    static std::string proposedSaveName(std::string_view name);

    // The window and export name: with a plug-in owner (not 0) the host
    // document's name ("" when the host gave none); otherwise the last
    // component of the document's path, or `untitled` without a path.
    static std::string displayName(const std::optional<std::string>& documentPath, long long pluginOwner,
                                   const std::optional<std::string>& originalImageName,
                                   std::string_view untitled);

    // The margin is the largest inset of the printer's imageable rectangle
    // (top-left origin) on the paper; negative insets count as none.
    static QBPrintLayout printLayout(umbrix::Size paper, umbrix::Rect imageable, umbrix::Size imagePixels);
};
