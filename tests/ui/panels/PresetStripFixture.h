#pragma once
// The preset strip on a real layer stack of the chart, over a preset catalogue
// in a temporary folder: a built-in group "Basic" (Bright, Dark) and the
// user's group (Mine, Other), each preset a real file written by the preset
// archiver. Alerts and save panels are answered by recorders.
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LayerOnChart.h"
#include "document/QBLayerCoordinator.h"
#include "effects/tone/QBExposureEffect.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBAlertPresenter.h"
#include "ui/common/QBSavePanel.h"
#include "ui/panels/presets/QBPresetCreationPanel.h"
#include "ui/panels/strip/QBPresetCellController.h"
#include "ui/panels/strip/QBPresetCollectionController.h"
#include "ui/support/UiTestSupport.h"

namespace presetstrip {

// Records every alert and answers with a chosen button.
class AlertAnswers : public QBAlertPresenter {
public:
    int runModal(QWidget*, const QBAlertText& alert) override {
        messages.push_back(alert.messageText);
        buttons.push_back(alert.buttons);
        return answer;
    }
    std::vector<QString> messages;
    std::vector<QStringList> buttons;
    int answer = 0;
};

// Answers every save panel with one path (none: cancelled) and records the asks.
class SaveAnswers : public QBSavePanel {
public:
    std::optional<QString> runSave(QWidget*, const QString& suggestedName, const QString& fileType) override {
        asked.push_back(suggestedName + QStringLiteral(".") + fileType);
        return answer;
    }
    std::optional<QString> answer;
    std::vector<QString> asked;
};

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct StripOnChart {
    StripOnChart() {
        root = std::filesystem::path(dir.path().toStdString());
        QBLayerCoordinator::activateLayer(stack.layer);
        writePreset(root / "builtin" / "Basic" / "Bright.qbp", 20);
        writePreset(root / "builtin" / "Basic" / "Dark.qbp", -20);
        manager = std::make_unique<QBPresetManager>(QBPresetManager::Roots{root / "builtin", root / "user"});
        manager->reloadData();
        QBPresetError error;
        manager->createPresetWithName("Mine", parametersWithExposure(35), &error);
        manager->createPresetWithName("Other", parametersWithExposure(-35), &error);
        manager->reloadData();
        QBPresetCreationPanel::setPresetManager(manager.get());
        strip = std::make_unique<QBPresetCollectionController>();
        strip->setPresetManager(manager.get());
        stack.settleAndForget();
    }
    ~StripOnChart() {
        strip.reset();
        // Favourite marks live in the settings, keyed by preset hash: the
        // next test's equal presets start unmarked.
        for (std::size_t g = 0; g < manager->presetGroupsCount(); ++g)
            for (const QBPresetRef& p : manager->presetsForGroupIndex(g)) p->setFavorite(false);
        if (QBPresetCreationPanel::shared().isVisible()) QBPresetCreationPanel::shared().cancel();
        QBPresetCreationPanel::setPresetManager(nullptr);
    }

    QBParameterRef exposure() const { return stack.layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier()); }

    // The active layer's preset form with exposure at `value` (the layer is left as it was).
    QBPresetParameters parametersWithExposure(float value) const {
        const QBParameterRef e = exposure();
        const float before = e->value();
        e->setValue(value);
        // The preset form may hold the live parameters: copies are kept.
        QBPresetParameters parameters = QBLayerCoordinator::preparePresetParameters();
        for (auto& [group, stored] : parameters)
            for (auto& [identifier, parameter] : stored) parameter = parameter->copy();
        e->setValue(before);
        return parameters;
    }

    void writePreset(const std::filesystem::path& path, float exposureValue) const {
        std::filesystem::create_directories(path.parent_path());
        const auto preset = QBPreset::initWithPath(path);
        preset->setParameters(parametersWithExposure(exposureValue));
        preset->save();
    }

    std::size_t builtInIndex() const { return 0; }
    std::size_t userIndex() const { return manager->customPresetsGroupIndex(); }
    std::size_t favoritesIndex() const { return manager->favoritePresetsGroupIndex(); }
    QBPresetRef preset(std::size_t group, const std::string& name) const {
        for (const QBPresetRef& p : manager->presetsForGroupIndex(group))
            if (p->name() == name) return p;
        return nullptr;
    }

    // Shows the strip over `presets` of `group` on the chart's stack.
    void show(const std::vector<QBPresetRef>& presets, std::size_t group, bool attach = true) {
        QWidget* view = strip->view();
        view->resize(600, QBPresetCollectionController::kStripHeight);
        view->show();
        if (attach) strip->setLayerController(stack.controller);
        strip->setPresetGroupIndex(std::int64_t(group));
        strip->setVisiblePresets(presets);
    }

    // Runs the loop until every cell shows a thumbnail (false when one never came).
    bool waitForThumbnails() {
        return uitest::waitUntil(
            [&] {
                for (QBPresetCellController* cell : strip->cells())
                    if (cell->thumbnailOpacity() < 1.0) return false;
                return true;
            },
            60000);
    }

    QTemporaryDir dir;
    std::filesystem::path root;
    LayerOnChart stack;
    std::unique_ptr<QBPresetManager> manager;
    std::unique_ptr<QBPresetCollectionController> strip;
    AlertAnswers alerts;
    QBScopedAlertPresenter alertScope{alerts};
    SaveAnswers saves;
    QBScopedSavePanel saveScope{saves};
};

}  // namespace presetstrip
