#pragma once
// Whether the application runs in host mode (editing a picture for another
// application that opened it as a filter), which application owns the
// session and the name of the host's document. The host-mode start-up sets
// these; the document and the shell read them.
//
// Thread-safe: read from the export render's queue as well as the main thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class QBSPluginModeManager {
public:
    // The process-wide manager.
    static QBSPluginModeManager& sharedInstance();

    bool isPluginMode() const;
    void setPluginMode(bool pluginMode);
    // Not 0 while a host application owns the session.
    std::int64_t pluginOwner() const;
    void setPluginOwner(std::int64_t owner);
    // The host document's name; none when the host gave none.
    std::optional<std::string> originalImageName() const;
    void setOriginalImageName(std::optional<std::string> name);

    // Back to a plain session: no host mode, no owner, no name.
    void reset();

private:
    mutable std::mutex _lock;
    bool _pluginMode = false;
    std::int64_t _pluginOwner = 0;
    std::optional<std::string> _originalImageName;
};
