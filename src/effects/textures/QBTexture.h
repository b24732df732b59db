#pragma once
// One texture reference: identifier, file path and the blend mode with which
// the texture overlay lays it over a picture. The value of the texture
// overlay's custom cell; archived in documents and presets.
//
// Archive class "QBTexture"; keys "textureId", "texturePath" (strings, or
// absent) and "blendMode" (number, written as unsigned 32-bit).
//
// Resolution (first isEmpty() or image(), once, under a lock; the result is
// then kept):
//   * an identifier the catalogue knows is resolved by that identifier only:
//     the catalogue's file is used and any stored path is ignored, so a
//     document from another machine or an older installation follows the
//     current resources, and a stored path cannot point the catalogue
//     texture anywhere else;
//   * any other texture is a user file: it is read only when it is a regular
//     file with an image extension below kMaxUserFileBytes, opened without
//     blocking (no FIFO, device or socket is ever read);
//   * a file that cannot be read or decoded, or an image smaller than 2
//     pixels a side, makes the texture empty (no identifier, no path, blend
//     mode 0).
// After resolution the texture does not change any more, so one object can be
// shared by the interface and the image-processing queue.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "effects/model/QBValueObject.h"

class QBImage;
class QBTexturesManager;

namespace umbrix::archive {
class Decoder;
}

class QBTexture : public QBValueObject {
public:
    static constexpr const char* kClassName = "QBTexture";
    static constexpr uint64_t kMaxUserFileBytes = 256ull << 20;

    // Identifier and path as given, blend mode from the catalogue's defaults.
    static std::shared_ptr<QBTexture> textureWithID(std::optional<std::string> textureID,
                                                    std::optional<std::string> texturePath);
    // A texture for a file the user chose; identifier = the file name with
    // its extension.
    static std::shared_ptr<QBTexture> textureWithPath(const std::string& path);
    // No identifier, no path.
    static std::shared_ptr<QBTexture> emptyTexture();

    std::optional<std::string> textureID() const;
    std::optional<std::string> texturePath() const;
    int32_t blendMode() const;
    // For a texture not yet handed to others (a picker's choice, a copy).
    void setBlendMode(int32_t mode);

    // The texture's pixels; null for an empty texture. Resolves first.
    std::shared_ptr<QBImage> image();
    // Resolves (see above); true when identifier and path are both none.
    bool isEmpty();
    // True when the catalogue holds this texture's identifier.
    bool isCatalogueTexture() const;

    // Identifier and path present and equal, equal blend modes.
    bool isEqual(const QBTexture& other) const;
    uint64_t hash() const;
    std::shared_ptr<QBTexture> copy() const;

    std::shared_ptr<QBValueObject> copyValue() const override { return copy(); }
    // isEqual, except that two textures without identifier and path (no
    // texture) are the same value: what a cell's modified flag compares.
    bool isEqualToValue(const QBValueObject& other) const override;
    uint64_t valueHash() const override { return hash(); }

    std::string archiveClassName() const override { return kClassName; }
    // Catalogue textures are written without their path: the reader resolves
    // them by identifier, and a shared file does not carry the writer's
    // folders.
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    static bool decodeTexture(QBTexture& texture, umbrix::archive::Decoder& coder);

    // The bytes of a user texture file when it may be read (see above).
    static std::optional<std::vector<uint8_t>> readUserFile(const std::string& path);
    static bool hasImageExtension(const std::string& path);
    // The extensions (lower case, no dot) a user texture file may have.
    static std::vector<std::string> imageExtensions();

    QBTexture() = default;
    QBTexture(const QBTexture&) = delete;
    QBTexture& operator=(const QBTexture&) = delete;

private:
    void initialize();

    mutable std::mutex _lock;
    std::optional<std::string> _textureID;
    std::optional<std::string> _texturePath;
    int32_t _blendMode = 0;
    bool _resolved = false;
    std::shared_ptr<QBImage> _image;
};
