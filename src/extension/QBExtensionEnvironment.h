#pragma once
// What the shared sources expect of the program they run in, set up once in
// the host's process when the extension makes its first controller: the
// engine's main queue on the host's Qt event loop (unless one is installed
// already), the application fonts and look, the shell (the extension's main window,
// its tool modes, no progress sheet for the export image), alerts over the
// extension's view, and the undo manager of the edit being shown.
//
// Main thread only, except undoManager (any thread).
namespace umbrix {
class UndoManager;
}

class QBExtensionEnvironment {
public:
    // Installs everything once; later calls do nothing.
    static void install();
    // The undo manager the shared code registers with (crop, mask
    // replacement, original source and layer moves in this build); null:
    // none.
    static void setUndoManager(umbrix::UndoManager* manager);
    static umbrix::UndoManager* undoManager();
};
