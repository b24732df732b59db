#pragma once
// Which object answers for a menu item, and the main window controller's
// answer.
//
// Every action belongs to one owner, which alone decides whether its item is
// enabled: the document controller (opening, the recent list, closing,
// quitting, help), the document (save, save as, page setup, print) or the
// main window controller (everything else). Their host-mode rules differ:
// the window controller keeps export, sharing, revert and the presets folder
// on in host mode while the others switch their File items off.
//
// The window controller's answer reads a snapshot of the window (State): in
// host mode a File item is on exactly for showPresetsFolder:, export:,
// shareTo: and revertDocument:, and the crop item is off; then the action
// decides, and the items with a state get it (checked).
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QAction;

class QBMenuValidation {
public:
    enum class Owner { DocumentController, Document, WindowController };
    static Owner ownerOf(const QString& action);

    struct State {
        bool hostMode = false;
        bool cropMode = false;      // the crop button is pushed
        bool gradientMode = false;  // the brush bar's gradient mode is active
        signed char actionState = 0;
        bool navigatorButtonEnabled = true;
        bool navigatorShown = false;
        bool brushBarShown = false;
        bool detailedCompareEnabled = true;
        bool detailedCompareOn = false;
        bool maskIsDrawing = false;  // the active layer's mask takes a stroke
        bool canUndo = false;
        bool canRedo = false;
        bool singleViewMode = false;
        bool stylesShown = false;
        bool canAddLayer = false;
        std::int64_t activeLayerIndex = -1;  // -1: no active layer
        bool activeLayerUsesOriginalSource = false;
        std::int32_t activeLayerBlendMode = 0;
        bool shadowsClipping = false;
        bool showMask = false;
        bool canPasteMask = false;
        bool canPasteSettings = false;
        // Whether an application with the bundle identifier is installed.
        std::function<bool(const std::string& bundleIdentifier)> isInstalled;
    };

    struct Answer {
        bool enabled = true;
        // The item's state, for the items that have one.
        bool hasState = false;
        bool on = false;
    };
    // The window controller's answer for an item with `action` and `tag`.
    static Answer validate(const QString& action, qint64 tag, bool inFileMenu, const State& state);
    // The same for a real item: its enabled flag and state are set; answers
    // whether it is enabled.
    static bool apply(QAction* item, bool inFileMenu, const State& state);
};
