#pragma once
// A preset catalogue in a temporary folder (no built-in presets), installed
// as the one the name sheet and the outline use while it lives. An open
// sheet is cancelled when it goes.
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "presets/QBPresetManager.h"
#include "ui/panels/presets/QBPresetCreationPanel.h"

struct TemporaryPresetStore {
    TemporaryPresetStore() {
        const std::filesystem::path root = dir.path().toStdString();
        manager = std::make_unique<QBPresetManager>(QBPresetManager::Roots{root / "builtin", root / "user"});
        manager->reloadData();
        QBPresetCreationPanel::setPresetManager(manager.get());
    }
    ~TemporaryPresetStore() {
        if (QBPresetCreationPanel::shared().isVisible()) QBPresetCreationPanel::shared().cancel();
        QBPresetCreationPanel::setPresetManager(nullptr);
    }
    bool valid() const { return dir.isValid(); }

    QTemporaryDir dir;
    std::unique_ptr<QBPresetManager> manager;
};
