#pragma once
// What panels need to know of the running application: the layer stack of
// the current document and the main window. The application sets both as
// documents and windows come and go; tests set their own. Neither is owned:
// both are held weakly, so a closed document or window reads as none.
// Main thread only.
#include <memory>

class QBLayer;
class QBLayerController;
class QBMainWindowServices;

class QBAppContext {
public:
    static std::shared_ptr<QBLayerController> currentLayerController();
    static void setCurrentLayerController(const std::shared_ptr<QBLayerController>& controller);

    static std::shared_ptr<QBMainWindowServices> mainWindow();
    static void setMainWindow(const std::shared_ptr<QBMainWindowServices>& window);

    // Whether `layer` is the bottom layer of the current document's stack
    // (index 0). A layer not in the stack, or no stack, is not the bottom one.
    static bool isBottomLayer(const std::shared_ptr<QBLayer>& layer);
};
