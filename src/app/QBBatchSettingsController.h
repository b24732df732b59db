#pragma once
// The batch window's settings view: a preset group (or "None"), a preset of
// that group and the layer opacity. The preset controls show only while a
// group is chosen. Settings naming a preset that no longer exists are
// replaced by the defaults when they are set. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "app/QBAbstractBatchSettingsController.h"

class QBPresetGroup;
class QComboBox;
class QSlider;
class QBLocalizedTextField;

class QBBatchSettingsController : public QBAbstractBatchSettingsController {
    Q_OBJECT
public:
    using GroupRef = std::shared_ptr<QBPresetGroup>;
    // The default groups (in their order) and the custom groups; the default
    // asks the process's preset catalogue.
    using GroupSource = std::function<void(std::vector<GroupRef>* defaults, std::vector<GroupRef>* customs)>;

    // Builds the view, sets the default settings, reads the groups and
    // adjusts the controls (the layout file's load, awakeFromNib and
    // viewDidLoad in one).
    explicit QBBatchSettingsController(QWidget* parent = nullptr, GroupSource groups = {});

    QBBatchSettings batchSettings() const override { return _settings; }
    void setBatchSettings(const QBBatchSettings& settings) override;

    void setupPresetsGroups();
    void updatePresetsGroupPopup();
    void updatePresetPopup();
    void adjustUI();
    bool isInputBatchPresetExist(const QBBatchSettings& settings) const;
    const std::vector<GroupRef>& presetsGroups() const { return _presetsGroups; }

    // The controls' actions.
    void presetGroupChanged();
    void presetChanged();
    void opacityChanged();

    QComboBox* presetsGroupPopupButton() const { return _groupPopup; }
    QComboBox* presetsPopupButton() const { return _presetPopup; }
    QBLocalizedTextField* presetsTextField() const { return _presetsLabel; }
    QBLocalizedTextField* opacityTextField() const { return _opacityLabel; }
    QSlider* opacitySlider() const { return _opacitySlider; }

private:
    GroupSource _groupSource;
    QBBatchSettings _settings;
    std::vector<GroupRef> _presetsGroups;
    QComboBox* _groupPopup = nullptr;
    QComboBox* _presetPopup = nullptr;
    QBLocalizedTextField* _presetsLabel = nullptr;
    QBLocalizedTextField* _opacityLabel = nullptr;
    QSlider* _opacitySlider = nullptr;
};
