#pragma once
// The image-process block of batch processing: one source file in, one
// picture out, according to the batch settings. It runs on whatever thread
// the batch engine uses and touches no interface state: the main window's
// backing scale factor is read on the main thread and given to it, and the
// preset is looked up once, before the work starts (`resolve`).
//
// The block is the three stages below called in turn; the batch runner calls
// them apart so that the decoding and encoding of neighbouring files overlap
// the render of one.
//   load     the source, full size, or a thumbnail fitting the
//            requested size times the backing scale factor (never a raw
//            decode);
//   process  a fresh layer controller that belongs to no
//            document (no undo is registered anywhere, notifications off):
//            no preset name -> the loaded picture; otherwise the first
//            layer at the settings' opacity, the preset's values applied
//            (a preset that matches nothing keeps the defaults) and the
//            full-size render of the uncropped picture;
//   finish   the rectangle (the whole picture; for a thumbnail
//            the target size, at most the loaded one, centred), the
//            properties copied, display gamma, cut and scaled, and the
//            platform image at the export depth.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/batch/QBBatchSettings.h"
#include "platform/foundation/Geometry.h"

class QBImage;
class QBPresetSource;
namespace umbrix {
struct PlatformBitmap;
class ImageProperties;
}  // namespace umbrix

// What the batch engine asks for one picture.
struct QBBatchImageProcessRequest {
    bool isThumbnail = false;   // a small preview instead of the full-size result
    bool shouldProcess = true;  // apply the settings (else the picture as loaded)
    umbrix::Size imageSize;     // the wanted size (a thumbnail's in points of the main window's screen)
    std::filesystem::path imageUrl;
    QBBatchSettings settings;
};

// The preset the settings name, looked up once.
struct QBBatchResolvedPreset {
    std::shared_ptr<const QBPresetSource> preset;  // null: none asked for, or none matched
    bool missing = false;                          // a name was given and matched nothing
};

class QBBatchImageProcess {
public:
    // Looks a preset up by name and identifier (an empty identifier: by
    // name alone). The default asks the process's preset catalogue.
    using PresetLookup =
        std::function<std::shared_ptr<const QBPresetSource>(const std::string& name, const std::string& presetID)>;

    explicit QBBatchImageProcess(double backingScaleFactor = 1, PresetLookup lookup = {});

    double backingScaleFactor() const { return _backingScaleFactor; }

    // The preset of the settings (call on the thread that owns the catalogue).
    QBBatchResolvedPreset resolve(const QBBatchSettings& settings) const;

    // The whole block: null when the source cannot be loaded or rendered
    // (`error` says why). `properties`, when given, receives a copy of the
    // loaded picture's properties. Depth 0 exports at the picture's own
    // export depth.
    std::shared_ptr<umbrix::PlatformBitmap> operator()(const QBBatchImageProcessRequest& request,
                                                       std::shared_ptr<const umbrix::ImageProperties>* properties,
                                                       std::string* error = nullptr, int depth = 0) const;

    // The stages. Each answers null with a reason in `error` on failure.
    std::shared_ptr<QBImage> load(const QBBatchImageProcessRequest& request, std::string* error) const;
    std::shared_ptr<QBImage> process(const QBBatchImageProcessRequest& request, const QBBatchResolvedPreset& preset,
                                     std::shared_ptr<QBImage> loaded, std::string* error) const;
    // `loadedSize` is the loaded picture's size in pixels and `loadedProperties`
    // its properties; `result` may be changed in place (display gamma).
    std::shared_ptr<umbrix::PlatformBitmap> finish(const QBBatchImageProcessRequest& request, umbrix::Size loadedSize,
                                                   const std::shared_ptr<const umbrix::ImageProperties>& loadedProperties,
                                                   std::shared_ptr<QBImage> result,
                                                   std::shared_ptr<const umbrix::ImageProperties>* properties,
                                                   int depth, std::string* error) const;

    // The rectangle of the loaded picture to keep and the size to
    // bring it to.
    static void targetRect(const QBBatchImageProcessRequest& request, umbrix::Size loadedSize,
                           double backingScaleFactor, umbrix::Rect* rect, umbrix::Size* size);

private:
    double _backingScaleFactor;
    PresetLookup _lookup;
};
