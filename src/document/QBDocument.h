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

#include "document/QBLayerController.h"
#include "platform/foundation/ObserverToken.h"

class QBImage;
namespace umbrix::archive {
class FlatPlist;
}

// Where the engine shows errors to the user: the application installs an
// alert; without one they go to standard error.
class QBUserInteraction {
public:
    virtual ~QBUserInteraction() = default;
    virtual void presentError(const std::string& message) = 0;
    // The installed interaction (a logging one when none was installed).
    static QBUserInteraction& current();
    // Installs `interaction` (null: back to logging); the caller keeps it alive.
    static void setCurrent(QBUserInteraction* interaction);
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
};
