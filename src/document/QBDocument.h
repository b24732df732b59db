#pragma once
// The native document (".qbd"): the layer stack with every layer's settings
// and mask, the crop and the orientation, together with the bytes of the
// original image file, so an edit can be reopened and continued.
//
// The file is a binary property list holding one dictionary:
//   "QBArchiveControllerKey"    data    keyed archive of the QBLayerController (always)
//   "imageSize"                 string  "{W, H}" of the saved (turned) thumbnail, "{0, 0}" without one
//   "thumbnail"                 data    TIFF of the thumbnail turned upright by the orientation
//   "QBArchiveOriginalImageKey" data    the original image file's bytes
//   "QBArchiveExtentionKey"     string  its extension, without the dot
// "imageSize" and "thumbnail" are for readers outside the program and are
// never read back.
//
// The original image lives in a working copy in the caches folder
// ($XDG_CACHE_HOME or ~/.cache, then the application's identifier), named
// "<seconds since 1970>_tmp.<extension>", created exclusively and without
// following links, held under a shared advisory lock while the document is
// open and removed by close.
//
// Reading is strict: every node is type-checked, the extension must be empty
// or 1-16 ASCII letters and digits, and a failed read removes the working copy
// it wrote. Errors are readable sentences; they are shown through
// QBUserInteraction (logged by default).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/QBDocumentRules.h"
#include "document/QBLayerController.h"
#include "document/QBProgress.h"
#include "document/QBUserInteraction.h"
#include "platform/foundation/ObserverToken.h"

class QBImage;
namespace umbrix {
struct PlatformBitmap;
}
namespace umbrix::archive {
class FlatPlist;
}

// An error the shell reports: the application's error domain, a code and the
// text shown to the user.
struct QBError {
    std::string domain;
    long long code = 0;
    std::string localizedDescription;
};

// The printer's page as the shell's print settings give it, in points: the
// paper and its imageable rectangle (origin at the paper's top-left corner).
struct QBPrintInfo {
    umbrix::Size paperSize;
    umbrix::Rect imageableRect;
};

// What the shell prints: the export image placed by the layout, with the
// orientation control shown in its print dialog.
struct QBPrintOperation {
    std::shared_ptr<const umbrix::PlatformBitmap> image;
    QBPrintLayout layout;
    bool showsOrientation = true;
};

class QBDocument : public std::enable_shared_from_this<QBDocument> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    // The native document type and the application identifier that names the
    // caches folder.
    static constexpr const char* kDocumentType = "org.umbrix-rw.document";
    static constexpr const char* kApplicationIdentifier = "umbrix-rw";

    static std::shared_ptr<QBDocument> create();
    explicit QBDocument(PrivateTag);
    ~QBDocument();
    QBDocument(const QBDocument&) = delete;
    QBDocument& operator=(const QBDocument&) = delete;

    // The layer stack, made on first use; replaced when a file or host data is read.
    std::shared_ptr<QBLayerController> layerController();

    // The file's bytes. Fails (with `error`) when the working copy cannot be
    // read or the file would pass the property-list limit of 4 GiB.
    bool dataOfType(std::string_view type, std::vector<std::uint8_t>& out, std::string* error);
    // A file of the native type: the working copy written from it, the stack
    // replaced. Another type answers true and changes nothing.
    bool readFromData(const std::vector<std::uint8_t>& data, std::string_view type, std::string* error);

    // The stack's archive alone (host mode). setDocumentData keeps the stack
    // when the data cannot be read, and logs why.
    std::vector<std::uint8_t> documentData();
    void setDocumentData(const std::vector<std::uint8_t>& data);

    // An image to edit: its bytes are kept and a working-copy location made.
    bool setURL(const std::filesystem::path& path, std::string* error);
    // Writes the kept bytes to the working copy (exclusively, no links followed).
    bool writeWorkingCopy(std::string* error);
    // Loads the document image: on the global queue the kept bytes go to the
    // working copy (a failure is presented and loading goes on) and the image
    // is decoded from it; then, on the main queue, the layer stack gets it
    // and `done` (when given) is called with it, or with none when nothing
    // could be decoded.
    void load(std::function<void(std::shared_ptr<QBImage>)> done);

    // Saving and opening through the atomic writer, with readable errors.
    bool writeToPath(const std::filesystem::path& path, std::string* error);
    bool readFromPath(const std::filesystem::path& path, std::string* error);

    static std::filesystem::path cachesPath();
    // Removes working copies left by earlier runs: only regular files named
    // like ours, no link followed, none another instance holds open.
    static void clearCaches();
    // Makes the caches folder when missing and a new working-copy location.
    bool generateTempURLWithExtention(const std::string& extension, std::string* error);
    // Removes the working copy.
    void close();

    std::optional<std::filesystem::path> originalImageLocation() const;
    std::optional<std::filesystem::path> filePath() const;
    std::optional<std::filesystem::path> documentPath() const;
    std::shared_ptr<QBImage> thumbnail() const;
    void setThumbnail(std::shared_ptr<QBImage> thumbnail);
    // QBLayerControllerDidGenerateImagesNotification of the document's stack.
    void thumbChanged(const umbrix::Notification& notification);

    // ---- Export image, printing and the saving rules (main thread) ----------
    // The application's error domain.
    static constexpr const char* kErrorDomain = "org.umbrix-rw.error";
    // Settings key: true once the save warning was shown to this user.
    static constexpr const char* kSaveWarningWasShowKey = "QBSaveWarningWasShowKey";

    using ExportCallback = std::function<void(std::shared_ptr<const umbrix::PlatformBitmap>)>;
    // The full-size export image (every enabled layer, cropped). The held one
    // is answered at once, on the calling thread, while the document image's
    // export depth is the one it was made at; otherwise it is rendered on the
    // high-priority global queue behind a "Processing..." sheet on the main
    // window (none when silent), held, and handed to `callback` on the next
    // main-queue turn. A failed render shows an alert, holds nothing and
    // never calls back.
    void generateImageForExport(ExportCallback callback);
    void generateImageForExport(ExportCallback callback, bool silent);
    // The same; a failed render also calls `failed` (after the alert, on the
    // main queue) with what went wrong.
    using FailureCallback = std::function<void(const std::string&)>;
    void generateImageForExport(ExportCallback callback, bool silent, FailureCallback failed);
    // The held export image (none until made, or after a change).
    std::shared_ptr<const umbrix::PlatformBitmap> exportImage() const;
    // A state change or a new crop of the stack: drops the held export image.
    void stateChanged(const umbrix::Notification& notification);

    // Makes the export image, then calls `runPrinting` (the shell's printing,
    // which asks printOperationWithSettings for the operation).
    void printDocument(std::function<void()> runPrinting);
    bool shouldChangePrintInfo() const { return true; }
    // The operation printing the held export image on `page`; none and the
    // "Print error" error (code -1) without a held export image.
    std::optional<QBPrintOperation> printOperationWithSettings(const QBPrintInfo& page, QBError* error);

    // The shell's save and save-as, run only when the save warning lets them.
    void saveDocument(const std::function<void()>& standardSave);
    void saveDocumentAs(const std::function<void()>& standardSave);
    // The one-time warning that the native format is not an export format:
    // true at once once shown; otherwise the flag is stored (and on disk)
    // first, then the alert runs; true exactly when "Continue" was pressed.
    bool showAlertBeforeSaving();
    // A save: a native one is counted in the usage statistics, then written.
    bool saveToPath(const std::filesystem::path& path, std::string_view type, std::string* error);
    // The save dialog's proposed name without its extension.
    static std::string prepareSavePanelName(std::string_view proposedName);
    // The menu rules, with host mode and the shell's tools as they are now.
    bool validateMenuItem(const QBDocumentMenuItem& item) const;
    // The window and export name.
    std::string displayName() const;
    // Closing: in host mode the document closes and the application ends
    // without asking; otherwise `standardClose` runs.
    void canCloseDocument(const std::function<void()>& standardClose);
    // True for a native document; otherwise whether its image file decodes.
    bool canReadOriginalImage() const;
    // The shell shows the document in its main window; nothing to do here.
    void showWindows() {}

private:
    // The file's dictionary (see dataOfType).
    bool documentPlist(umbrix::archive::FlatPlist& plist, std::string* error);
    void subscribe();
    bool readFromDataChecked(const std::vector<std::uint8_t>& data, std::string* error);
    bool readFromPlist(umbrix::archive::FlatPlist& plist, std::string* error);
    void removeWorkingCopy();

    mutable std::mutex _lock;
    std::shared_ptr<QBLayerController> _layerController;
    std::optional<std::vector<std::uint8_t>> _originalImageData;
    std::optional<std::filesystem::path> _originalImageLocation;
    int _workingCopyDescriptor = -1;  // holds the shared lock
    std::shared_ptr<QBImage> _thumbnail;
    std::optional<std::filesystem::path> _filePath;
    std::optional<std::filesystem::path> _documentPath;
    umbrix::ObserverToken _thumbObservation;
    umbrix::ObserverToken _stateObservation;
    umbrix::ObserverToken _cropObservation;

    void dropExportImage();
    void finishExport(std::shared_ptr<const umbrix::PlatformBitmap> bitmap, std::int64_t depth, std::string error,
                      std::uint64_t generation, bool silent, QBWindowHandle window, ExportCallback callback,
                      FailureCallback failed);
    // Guarded by _lock; the generation counts drops, so a render that
    // overlapped a change is handed on but not held.
    std::shared_ptr<const umbrix::PlatformBitmap> _exportImage;
    std::int64_t _exportImageDepth = 0;
    std::uint64_t _exportGeneration = 0;
};
