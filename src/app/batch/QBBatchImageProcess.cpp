/*
 * Turns one batch request into a bitmap for writing: it loads the picture, resolves the preset,
 * renders through a private layer stack, then cuts and converts the result. The call operator runs
 * these steps in that order and moves the image from one to the next, so earlier steps keep no
 * reference to it. A null image means failure and is passed on by the later steps without touching
 * the error text, so the message of the step that failed survives. The methods are const and share
 * just the scale factor and the preset lookup.
 */
#include "app/batch/QBBatchImageProcess.h"

#include <algorithm>
#include <new>
#include <optional>

#include "document/QBFaceDetector.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBPresetSource.h"
#include "imaging/ImageProperties.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/foundation/UndoContext.h"
#include "presets/QBPresetManager.h"

namespace {

// A batch centres nothing on faces: the stack's face search is skipped.
class NoFaces : public QBFaceDetector {
public:
    std::optional<umbrix::Rect> firstFace(const QBImage&) override { return std::nullopt; }
};

// An empty ID searches by name alone; otherwise name and ID are both given to the manager.
std::shared_ptr<const QBPresetSource> catalogueLookup(const std::string& name, const std::string& presetID) {
    const QBPresetManager& manager = QBPresetManager::sharedManager();
    return presetID.empty() ? manager.presetWithName(name) : manager.presetWithName(name, presetID);
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

// A zero, negative or NaN scale fails the comparison and becomes 1. An empty lookup is replaced by
// the shared preset catalogue, so resolve can call _lookup without a check.
QBBatchImageProcess::QBBatchImageProcess(double backingScaleFactor, PresetLookup lookup)
    : _backingScaleFactor(backingScaleFactor > 0 ? backingScaleFactor : 1),
      _lookup(lookup ? std::move(lookup) : PresetLookup(catalogueLookup)) {}

// An empty name skips the lookup, so a true missing flag means that a name was looked up and
// nothing came back.
QBBatchResolvedPreset QBBatchImageProcess::resolve(const QBBatchSettings& settings) const {
    QBBatchResolvedPreset out;
    if (settings.presetName.empty()) return out;
    out.preset = _lookup(settings.presetName, settings.presetID);
    out.missing = !out.preset;
    return out;
}

std::shared_ptr<QBImage> QBBatchImageProcess::load(const QBBatchImageProcessRequest& request,
                                                   std::string* error) const {
    std::shared_ptr<QBImage> image;
    try {
        if (request.isThumbnail) {
            // The requested size is in points and the loader gets pixels: 100 x 80 at a scale of 2
            // asks for 200 x 160.
            const umbrix::Size wanted{request.imageSize.width * _backingScaleFactor,
                                      request.imageSize.height * _backingScaleFactor};
            image = QBImage::thumbImageWithURL(request.imageUrl, wanted);
        } else {
            image = QBImage::imageWithURL(request.imageUrl);
        }
    } catch (const std::bad_alloc&) {
        setError(error, "out of memory while reading the picture");
        return nullptr;
    }
    // A picture with a zero side is refused here as unreadable, even if the loader returned an
    // object for it.
    if (!image || !image->hasData() || image->imageWidth() == 0 || image->imageHeight() == 0) {
        const std::string why = QBImage::lastLoadError();
        setError(error, why.empty() ? std::string("the picture cannot be read") : "the picture cannot be read: " + why);
        return nullptr;
    }
    return image;
}

std::shared_ptr<QBImage> QBBatchImageProcess::process(const QBBatchImageProcessRequest& request,
                                                      const QBBatchResolvedPreset& preset,
                                                      std::shared_ptr<QBImage> loaded, std::string* error) const {
    if (!loaded) return nullptr;
    // Without a preset name the loaded picture goes through as it is. A name that was not found
    // still goes on to the stack, where it is rendered with the opacity set but no preset
    // parameters applied.
    if (!request.shouldProcess || request.settings.presetName.empty()) return loaded;

    // The stack belongs to no document: nothing it does may reach the undo
    // stack of the document open in the window (edits registered on this
    // thread are dropped; the calls below register none anyway).
    const umbrix::ScopedUndoSuppression noUndo;
    try {
        auto stack = QBLayerController::create();
        stack->setShouldPostNotifications(false);
        stack->setFaceDetector(std::make_shared<NoFaces>());
        stack->setImage(std::move(loaded));
        // front() needs a non-empty list, so the layer is taken after setImage and the code relies
        // on the stack having one by then.
        const QBLayerRef layer = stack->layers().front();
        // Out-of-range percentages are pulled to the nearest end: 140 becomes 100 and -5 becomes
        // 0.
        const double opacity = std::clamp(request.settings.presetOpacity, 0.0, 100.0);
        layer->setOpacity(float(opacity), false);
        if (preset.preset) {
            // Keep the values alive while they are applied.
            const std::shared_ptr<const QBPresetParameters> values = preset.preset->parameters();
            static const QBPresetParameters kNone;
            // A preset that has no parameters applies a default-constructed set instead of passing
            // null.
            layer->activateParameters(values ? values.get() : &kNone, false);
        }
        std::string why;
        std::shared_ptr<QBImage> result = stack->getFullsizeOutputImage(true, &why);
        if (!result) setError(error, why.empty() ? std::string("nothing was rendered") : why);
        return result;
    } catch (const std::bad_alloc&) {
        setError(error, "out of memory while rendering");
        return nullptr;
    }
}

// A full-size request takes the whole picture and leaves scaling to the requested size to the cut.
// A thumbnail takes a centred piece, never larger than the picture, at its own pixel size. With a
// request of 100 x 100, a scale of 2 and a loaded 300 x 200, both sides become 200 and the piece
// starts at (50, 0).
void QBBatchImageProcess::targetRect(const QBBatchImageProcessRequest& request, umbrix::Size loadedSize,
                                     double backingScaleFactor, umbrix::Rect* rect, umbrix::Size* size) {
    if (!request.isThumbnail) {
        *rect = umbrix::Rect(0, 0, loadedSize.width, loadedSize.height);
        *size = request.imageSize;
        return;
    }
    const double w = std::min(request.imageSize.width * backingScaleFactor, loadedSize.width);
    const double h = std::min(request.imageSize.height * backingScaleFactor, loadedSize.height);
    *rect = umbrix::Rect((loadedSize.width - w) * 0.5, (loadedSize.height - h) * 0.5, w, h);
    *size = umbrix::Size{w, h};
}

std::shared_ptr<umbrix::PlatformBitmap> QBBatchImageProcess::finish(
    const QBBatchImageProcessRequest& request, umbrix::Size loadedSize,
    const std::shared_ptr<const umbrix::ImageProperties>& loadedProperties, std::shared_ptr<QBImage> result,
    std::shared_ptr<const umbrix::ImageProperties>* properties, int depth, std::string* error) const {
    if (!result) return nullptr;
    umbrix::Rect rect;
    umbrix::Size size;
    targetRect(request, loadedSize, _backingScaleFactor, &rect, &size);
    // The caller gets its own copy of the properties, or null if the picture had none. This is set
    // before the conversion, so it is filled in even when a later step here fails.
    if (properties)
        *properties = loadedProperties ? std::make_shared<const umbrix::ImageProperties>(*loadedProperties) : nullptr;
    try {
        result->convertToPreviewMode();
        std::shared_ptr<QBImage> cut;
        const double w = double(result->imageWidth()), h = double(result->imageHeight());
        // The rectangle comes from the loaded size and is compared with the rendered size, so a
        // render that changed the dimensions takes the cutting path.
        if (rect == umbrix::Rect(0, 0, w, h) && size.width == w && size.height == h) {
            // The whole picture at its own size: the cut would be a copy of
            // it brought back to export gamma; do that in place instead.
            cut = std::move(result);
            cut->convertToExportMode();
        } else {
            cut = result->QBImageFromRect(rect, size, true);
            // Dropping this reference before the export bitmap is made lets the rendered picture
            // be freed first, if nothing else holds it.
            result.reset();
        }
        if (!cut) {
            setError(error, "the picture could not be scaled");
            return nullptr;
        }
        // A depth of zero or less leaves the image's export depth as it is.
        if (depth > 0) cut->setExportDepth(depth);
        std::shared_ptr<umbrix::PlatformBitmap> bitmap = cut->newCGImageForExport();
        if (!bitmap) setError(error, "the picture could not be converted for writing");
        return bitmap;
    } catch (const std::bad_alloc&) {
        setError(error, "out of memory while converting the picture");
        return nullptr;
    }
}

std::shared_ptr<umbrix::PlatformBitmap> QBBatchImageProcess::operator()(
    const QBBatchImageProcessRequest& request, std::shared_ptr<const umbrix::ImageProperties>* properties,
    std::string* error, int depth) const {
    std::shared_ptr<QBImage> loaded = load(request, error);
    if (!loaded) return nullptr;
    // Size and properties must be read before the image is moved into process, since loaded is
    // null afterwards.
    const umbrix::Size loadedSize{double(loaded->imageWidth()), double(loaded->imageHeight())};
    const std::shared_ptr<const umbrix::ImageProperties> loadedProperties = loaded->imageProperties();
    std::shared_ptr<QBImage> result = process(request, resolve(request.settings), std::move(loaded), error);
    return finish(request, loadedSize, loadedProperties, std::move(result), properties, depth, error);
}
