/*
 * Ends a host's run by writing the finished picture over the host's file and telling the host
 * through notifications. startHiddenRun checks the launch's preset, applies it, and chains load,
 * render and write as callbacks; a failure in one of these goes to failHiddenRun. The order
 * matters: the file is written before the host is told, and the notifications are flushed before
 * the process may end.
 */
#include "app/QBHostModeRun.h"

#include <iostream>

#include "app/QBDistributedNotificationCenter.h"
#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/ImageExport.h"
#include "imaging/ImageTypes.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/services/QBSPluginModeManager.h"
#include "presets/QBPresetManager.h"

// An extras path decides first, whatever the source's type; without one, a source that names no
// type also falls back to TIFF.
std::string QBHostModeRun::resultType(const QBImage& source) {
    if (QBSPluginModeManager::sharedManager().lightroomExtrasResPath()) return umbrix::kTypeTIFF;
    return source.type().empty() ? std::string(umbrix::kTypeTIFF) : source.type();
}

bool QBHostModeRun::writeResult(const umbrix::PlatformBitmap& image, const QBImage& source, std::string* error) {
    const auto path = QBSPluginModeManager::sharedManager().savePath();
    if (!path) {
        if (error) *error = "the host named no file for the result";
        return false;
    }
    // Done before the writer runs, so that a link at the path is already gone and its target is
    // not written to.
    if (!QBSPluginModeManager::replaceLinkAt(*path, error)) return false;
    const auto properties = source.imageProperties();
    return umbrix::writeImageOfType(image, path->string(), resultType(source),
                                    properties ? *properties : umbrix::ImageProperties{}, error);
}

void QBHostModeRun::postTermination(bool cancelled) {
    auto& center = QBDistributedNotificationCenter::defaultCenter();
    // A cancelled run posts both notifications and a finished one only the second, so the second
    // alone means success.
    if (cancelled) center.postNotificationName(QString::fromLatin1(kTerminationCancelNotification));
    center.postNotificationName(QString::fromLatin1(kTerminationOkNotification));
    // The caller may end the process next, so the notifications have to leave before this returns.
    center.flush();
}

namespace {

// A hidden run that cannot give the host a result: the host hears a cancel
// and the process ends with status 1.
void failHiddenRun(const std::string& why, const std::function<void(int)>& end) {
    std::cerr << "umbrix-rw: no result for the host: " << why << "\n";
    QBHostModeRun::postTermination(true);
    QBSPluginModeManager::sharedManager().cancelPluginMode();
    end(1);
}

}  // namespace

// The checks up to the layer count answer false before the preset is applied and without calling
// `end`. After them the answer is true, and the outcome reaches the caller only through `end`.
bool QBHostModeRun::startHiddenRun(const std::shared_ptr<QBDocument>& document, std::function<void(int)> end) {
    auto& manager = QBSPluginModeManager::sharedManager();
    const auto name = manager.presetName();
    if (!name) {
        std::cerr << "Error: Preset name does not specified.\n";
        return false;
    }
    const auto id = manager.presetID();
    if (!id) {
        std::cerr << "Error: Preset id does not specified.\n";
        return false;
    }
    QBPresetRef preset = QBPresetManager::sharedManager().presetWithName(*name, *id);
    if (!preset) {
        std::cerr << "Error: Could not find preset with name " << *name << ".\n";
        return false;
    }
    const auto layers = document->layerController()->layers();
    if (layers.size() != 1) {
        std::cerr << "Error: number of layers at this state should be 1.\n";
        return false;
    }
    QBLayerCoordinator::applyPresetForLayer(preset, layers.front());
    // The working copy goes with the run, however it ends.
    end = [document, end = std::move(end)](int status) {
        // The lambda holds the document, which keeps it alive through the callbacks, and closes it
        // before the caller's `end` gets the status.
        document->close();
        end(status);
    };
    document->load([document, end](std::shared_ptr<QBImage> source) {
        if (!source) {
            failHiddenRun("the picture could not be read", end);
            return;
        }
        document->generateImageForExport(
            [document, source, end](std::shared_ptr<const umbrix::PlatformBitmap> image) {
                std::string error;
                if (!image || !writeResult(*image, *source, &error)) {
                    // An absent image leaves `error` empty, hence the fixed text.
                    failHiddenRun(error.empty() ? "no export image" : error, end);
                    return;
                }
                postTermination(false);
                QBSPluginModeManager::sharedManager().applyPluginMode();
                end(0);
            },
            true, [end](const std::string& why) { failHiddenRun(why, end); });
    });
    return true;
}
