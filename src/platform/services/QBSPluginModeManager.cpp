#include "platform/services/QBSPluginModeManager.h"

QBSPluginModeManager& QBSPluginModeManager::sharedInstance() {
    static QBSPluginModeManager manager;
    return manager;
}

bool QBSPluginModeManager::isPluginMode() const {
    std::lock_guard lock(_lock);
    return _pluginMode;
}

void QBSPluginModeManager::setPluginMode(bool pluginMode) {
    std::lock_guard lock(_lock);
    _pluginMode = pluginMode;
}

std::int64_t QBSPluginModeManager::pluginOwner() const {
    std::lock_guard lock(_lock);
    return _pluginOwner;
}

void QBSPluginModeManager::setPluginOwner(std::int64_t owner) {
    std::lock_guard lock(_lock);
    _pluginOwner = owner;
}

std::optional<std::string> QBSPluginModeManager::originalImageName() const {
    std::lock_guard lock(_lock);
    return _originalImageName;
}

void QBSPluginModeManager::setOriginalImageName(std::optional<std::string> name) {
    std::lock_guard lock(_lock);
    _originalImageName = std::move(name);
}

void QBSPluginModeManager::reset() {
    std::lock_guard lock(_lock);
    _pluginMode = false;
    _pluginOwner = 0;
    _originalImageName.reset();
}
