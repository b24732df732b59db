/*
 * Works out from a menu item's action name and a snapshot of the window whether the item is
 * enabled and whether it is checked. ownerOf sorts actions by owner, but validate and apply never
 * consult it, so the caller has to route an item first. validate depends only on its arguments,
 * including the isInstalled callback, and apply copies the answer onto a real QAction. Names are
 * matched exactly, colon included; an unknown one comes out enabled, except in the File menu in
 * host mode.
 */
#include "app/QBMenuValidation.h"

#include <QAction>
#include <QSet>

namespace {
bool actionIsOneOf(const QString& action, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (action == QLatin1String(name)) return true;
    return false;
}
}  // namespace

// Whatever is not listed falls to the window controller, so a new document or application action
// has to be added here, or validate would answer for it. An item without an action goes to the
// document controller.
QBMenuValidation::Owner QBMenuValidation::ownerOf(const QString& action) {
    if (actionIsOneOf(action, {"saveDocument:", "saveDocumentAs:", "runPageLayout:", "printDocument:"})) return Owner::Document;
    if (actionIsOneOf(action, {"openDocument:", "newDocument:", "openRecentDocument:", "clearRecentDocuments:",
                         "submenuAction:", "performClose:", "terminate:", "checkForUpdates:", "showHelp:",
                         "showWelcome:", "showTips:", "showRavenwoodSetHelp:", "showWatchVideoTutorials:",
                         "showCustomerSupport:", "orderFrontStandardAboutPanel:"}) ||
        action.isEmpty())
        return Owner::DocumentController;
    return Owner::WindowController;
}

QBMenuValidation::Answer QBMenuValidation::validate(const QString& action, qint64 tag, bool inFileMenu,
                                                    const State& s) {
    Answer a;
    const bool crop = s.cropMode, gradient = s.gradientMode;
    if (s.hostMode) {
        // Host mode settles File items before the crop and gradient rules are reached: export:
        // stays on here even in crop mode, where the last branch below would switch it off. No
        // item gets a state on this path.
        if (inFileMenu) {
            a.enabled = actionIsOneOf(action, {"showPresetsFolder:", "export:", "shareTo:", "revertDocument:"});
            return a;
        }
        if (action == QLatin1String("onCropButton:")) {
            a.enabled = false;
            return a;
        }
    }
    // One installed identifier is enough. Without a callback the answer is false, because calling
    // an empty std::function throws.
    auto installed = [&](std::initializer_list<const char*> ids) {
        if (!s.isInstalled) return false;
        for (const char* id : ids)
            if (s.isInstalled(id)) return true;
        return false;
    };
    auto state = [&](bool on) {
        a.hasState = true;
        a.on = on;
    };
    // Action states 3 and 4 block both undo and redo, whatever canUndo and canRedo say.
    const bool notSpecial = s.actionState != 3 && s.actionState != 4;
    // Index -1 (no active layer) counts like the base layer 0, so the items that test this need an
    // index of at least 1.
    const bool baseLayer = s.activeLayerIndex <= 0;
    if (action == QLatin1String("exportToiPhoto:")) a.enabled = installed({"com.apple.iPhoto"});
    else if (action == QLatin1String("exportToAperture:")) a.enabled = installed({"com.apple.Aperture"});
    else if (action == QLatin1String("exportToPhotoshop:")) a.enabled = installed({"com.adobe.Photoshop"});
    else if (action == QLatin1String("exportToPhotoshopElements:")) a.enabled = installed({"com.adobe.PhotoshopElements"});
    else if (action == QLatin1String("exportToLightroom:"))
        a.enabled = installed({"com.adobe.Lightroom5", "com.adobe.Lightroom4", "com.adobe.Lightroom3"});
    else if (actionIsOneOf(action, {"zoomIn:", "zoomOut:", "actualSize:", "fitToScreen:"})) a.enabled = !gradient && !crop;
    else if (action == QLatin1String("showNavigator:")) {
        a.enabled = s.navigatorButtonEnabled;
        state(s.navigatorShown);
    } else if (actionIsOneOf(action, {"increaseBrushSize:", "decreaseBrushSize:", "increaseBrushSoftness:",
                                "decreaseBrushSoftness:"}))
        a.enabled = s.brushBarShown && !gradient;
    else if (actionIsOneOf(action, {"invertMask:", "clearMask:", "fillMask:", "fillLuminance:", "copyLayerMask:"}))
        a.enabled = !crop && !gradient;
    else if (action == QLatin1String("showMask:")) {
        a.enabled = !crop;
        state(s.showMask);
    } else if (action == QLatin1String("toggleDetailedCompare:")) {
        a.enabled = s.detailedCompareEnabled;
        state(s.detailedCompareOn);
    } else if (action == QLatin1String("doUndo:")) a.enabled = !s.maskIsDrawing && s.canUndo && notSpecial;
    else if (action == QLatin1String("doRedo:")) a.enabled = !s.maskIsDrawing && s.canRedo && notSpecial;
    else if (action == QLatin1String("pasteLayerMask:")) a.enabled = !gradient && !crop && s.canPasteMask;
    else if (action == QLatin1String("pasteLayerSettings:")) a.enabled = s.canPasteSettings;
    else if (action == QLatin1String("toggleSingleViewMode:")) state(s.singleViewMode);
    else if (action == QLatin1String("toggleStyles:")) {
        a.enabled = !crop;
        state(s.stylesShown);
    } else if (action == QLatin1String("duplicateLayer:")) a.enabled = s.canAddLayer && !crop && !gradient;
    else if (action == QLatin1String("useOriginalSource:")) {
        a.enabled = !baseLayer;
        state(s.activeLayerUsesOriginalSource);
    } else if (action == QLatin1String("selectBlendMode:")) {
        a.enabled = !baseLayer;
        // The item's tag holds its blend mode: with activeLayerBlendMode 5, an item tagged 5 is
        // checked and one tagged 4 is not.
        state(tag == s.activeLayerBlendMode);
    } else if (action == QLatin1String("onShowColorTemperature:")) a.enabled = !crop;
    else if (action == QLatin1String("showClipping:")) {
        a.enabled = !crop && !gradient;
        state(s.shadowsClipping);
    } else if (actionIsOneOf(action, {"openIn:", "shareTo:", "copyLayerSettings:", "export:"}))
        a.enabled = !crop && !gradient;
    return a;
}

bool QBMenuValidation::apply(QAction* item, bool inFileMenu, const State& state) {
    // A property that was never set reads as an empty action or as tag 0.
    const Answer a = validate(item->property("action").toString(), item->property("tag").toLongLong(), inFileMenu, state);
    item->setEnabled(a.enabled);
    if (a.hasState) {
        // QAction ignores setChecked unless it is checkable, so this comes first. An answer
        // without a state leaves both flags as they were.
        item->setCheckable(true);
        item->setChecked(a.on);
    }
    return a.enabled;
}
