#pragma once
// The photo-sharing upload. The uploader takes a picture file and its name;
// the one built in puts them into a local outbox folder, from which a
// separate tool (or the user) sends them on. No network here.
//
// The service's key and secret come from a configuration file that only the
// user can read:
//   $XDG_CONFIG_HOME/umbrix-rw/photo-sharing.conf   (else ~/.config/...)
//     key = 32 letters and digits
//     secret = 32 hexadecimal digits
// A file that is a link, is not ours, or can be read by the group or others
// (any mode bit beyond 0600) is refused, and so is the upload. The values are
// never logged, shown, written into the settings or into the outbox, and no
// error message quotes them.
#include <filesystem>
#include <optional>
#include <string>

struct QBUploaderCredentials {
    std::string key;
    std::string secret;
};

class QBPhotoUploader {
public:
    virtual ~QBPhotoUploader();
    // Uploads `image` under `name`; false with the reason in `error`.
    virtual bool upload(const std::filesystem::path& image, const std::string& name, std::string* error) = 0;

    // The default uploader's configuration file.
    static std::filesystem::path credentialsFile();
    // The credentials in `file`; none with the reason in `error` (see above).
    static std::optional<QBUploaderCredentials> readCredentials(const std::filesystem::path& file,
                                                                std::string* error = nullptr);
};

class QBOutboxUploader : public QBPhotoUploader {
public:
    // Puts pictures into `outbox` (made private, 0700) once the credentials
    // in `credentialsFile` were accepted.
    QBOutboxUploader(std::filesystem::path outbox, std::filesystem::path credentialsFile);
    // The default outbox: $XDG_DATA_HOME/umbrix-rw/outbox (else ~/.local/share/...).
    static std::filesystem::path defaultOutbox();

    // The picture lands as "<name>.<its extension>" ("<name> 2..." when taken).
    bool upload(const std::filesystem::path& image, const std::string& name, std::string* error) override;
    // Where the last upload went.
    const std::filesystem::path& lastUpload() const { return lastUpload_; }

private:
    std::filesystem::path outbox_;
    std::filesystem::path credentialsFile_;
    std::filesystem::path lastUpload_;
};
