#pragma once
// The pieces of a host-mode run that Apply, Cancel and the run without a
// window share: where and how the result is written, the notifications that
// tell the host the run has ended, and the run without a window itself.
//
// The result goes over the host's file (the launch's save path) in the
// source picture's own type, or as TIFF when the host gave an extras path,
// through the atomic writer; a symbolic link at that path is replaced, never
// followed.
//
// Main thread only.
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QBDocument;
class QBImage;
namespace umbrix {
struct PlatformBitmap;
}

class QBHostModeRun {
public:
    static constexpr const char* kTerminationOkNotification = "app_termination_ok";
    static constexpr const char* kTerminationCancelNotification = "app_termination_cancel";

    // The type identifier the result is written in.
    static std::string resultType(const QBImage& source);
    // Writes `image` to the save path with the source's properties. False,
    // with `error`, when there is no save path or the write fails (the file
    // at the path is then as it was).
    static bool writeResult(const umbrix::PlatformBitmap& image, const QBImage& source, std::string* error);

    // Tells the host the run has ended: "app_termination_cancel" first when
    // `cancelled`, then "app_termination_ok"; returns once they have left.
    static void postTermination(bool cancelled);

    // The run without a window for a host naming a preset (the launch asked
    // for no window, owner 0). When the preset name or identifier is missing,
    // the preset is unknown or the stack has other than one layer, it logs
    // why on standard error and answers false: the window shows as usual.
    // Otherwise it applies the preset, loads the picture, renders and writes
    // the result, and calls `end` with the exit status: 0 after
    // "app_termination_ok"; 1 after "app_termination_cancel" and
    // "app_termination_ok" when the picture, the render or the write failed.
    static bool startHiddenRun(const std::shared_ptr<QBDocument>& document, std::function<void(int status)> end);
};
