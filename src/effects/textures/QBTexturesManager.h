#pragma once
// The catalogue of the textures shipped as resources: the folder
// "UmbrixTextures" of the resources directory, walked recursively, and the
// default parameters of each texture from the property list "<plistFileName>.plist"
// in the resources directory (identifier -> {"DefaultBlendMode": name}).
//
// Resources directory: umbrix::foundation::resourcesDirectory() ($UMBRIX_RESOURCES_DIR
// when set and not empty, else the installation's, else the build tree's).
//
// Every entry met by the walk (folders and files, as paths relative to the
// root) is a key of textures(); a folder lists every image anywhere below it
// (entries sorted by name), a file lists nothing. The identifier map is built
// from allTextures(); an identifier met a second time logs
// "Warning: Duplicate textures" and the later texture replaces the earlier.
//
// The lazy builds are guarded by a lock: the picker and the image-processing
// queue may both ask first.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive/Archivable.h"

class QBTexture;

class QBTexturesManager {
public:
    using TextureLists = std::map<std::string, std::vector<std::shared_ptr<QBTexture>>>;
    using TextureMap = std::map<std::string, std::shared_ptr<QBTexture>>;
    static constexpr const char* kFolderName = "UmbrixTextures";
    static constexpr const char* kTextureDefaultParamKeyBlendMode = "DefaultBlendMode";

    static std::shared_ptr<QBTexturesManager> defaultManager();
    // Replaces the process-wide catalogue (tests, tools); null restores the default.
    static void setDefaultManager(std::shared_ptr<QBTexturesManager> manager);
    static std::filesystem::path resourcesDirectory();

    QBTexturesManager();  // over resourcesDirectory()
    explicit QBTexturesManager(std::filesystem::path resourcesDir);

    const std::filesystem::path& resourcesDir() const { return _resourcesDir; }
    std::filesystem::path texturesRoot() const { return _resourcesDir / kFolderName; }

    const TextureLists& textures();
    const TextureLists& allTextures();
    const TextureMap& textureIDtoTextureMap();
    // Number of "Warning: Duplicate textures" met while building the map.
    std::size_t duplicateWarnings();

    std::optional<std::string> pathForTextureWithID(const std::string& textureID);
    bool hasTextureWithID(const std::string& textureID);
    std::shared_ptr<QBTexture> defaultTexture();

    std::string plistFileName();
    void setPlistFileName(const std::string& name);
    umbrix::archive::Dictionary defaultTexturesParams();
    void setDefaultTexturesParams(umbrix::archive::Dictionary params);
    // A copy of the identifier's entry with "DefaultBlendMode" turned into a
    // number: "Normal" 0, "Soft Light" 1, "Overlay" 3, "Multiply" 4,
    // "Screen" 5; any other name removes the key. None without an entry.
    std::optional<umbrix::archive::Dictionary> defaultParamsForTexture(const std::optional<std::string>& textureID);
    // The blend index of a default blend name; none for unknown names.
    static std::optional<int32_t> blendModeForName(const std::string& name);

private:
    TextureLists walk() const;
    void loadParamsLocked();

    std::filesystem::path _resourcesDir;
    std::recursive_mutex _lock;
    std::optional<TextureLists> _textures;
    std::optional<TextureLists> _allTextures;
    std::optional<TextureMap> _idMap;
    std::size_t _duplicates = 0;
    std::shared_ptr<QBTexture> _defaultTexture;
    std::string _plistFileName = "DefaultTextureParameters";
    std::optional<umbrix::archive::Dictionary> _params;
};
