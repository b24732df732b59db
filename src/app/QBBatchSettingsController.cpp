/*
 * Lets the user choose a preset group, a preset in it and an opacity, and keeps the choice in
 * _settings. Changes come from two sides: setBatchSettings() stores a value and adjustUI() brings
 * the controls into line, while the three changed handlers copy a user's choice from the controls
 * into _settings. Both ends call settingsDidChange(). Signals are blocked while the code itself
 * moves the controls, so that an update from one side does not come back as an edit from the
 * other.
 */
#include "app/QBBatchSettingsController.h"

#include <QComboBox>
#include <cmath>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QSlider>

#include "presets/QBPresetGroup.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBLocalizedTextField.h"
#include "ui/common/QBText.h"

namespace {

// The source used when the constructor is given none. Another function of the same shape can
// supply the groups without the shared manager.
void catalogueGroups(std::vector<QBBatchSettingsController::GroupRef>* defaults,
                     std::vector<QBBatchSettingsController::GroupRef>* customs) {
    const QBPresetManager& manager = QBPresetManager::sharedManager();
    *defaults = manager.defaultPresetGroups();
    *customs = manager.customPresetGroups();
}

QString localizedName(const std::string& name) { return QBText::localized(QString::fromStdString(name)); }

}  // namespace

QBBatchSettingsController::QBBatchSettingsController(QWidget* parent, GroupSource groups)
    : QBAbstractBatchSettingsController(parent), _groupSource(groups ? std::move(groups) : GroupSource(catalogueGroups)) {
    setObjectName(QStringLiteral("QBBatchSettingsController"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* groupLabel = new QBLocalizedTextField(QStringLiteral("Preset group:"), this);
    _groupPopup = new QComboBox(this);
    _groupPopup->setObjectName(QStringLiteral("presetsGroupPopupButton"));
    _presetsLabel = new QBLocalizedTextField(QStringLiteral("Preset:"), this);
    _presetsLabel->setObjectName(QStringLiteral("presetsTextField"));
    _presetPopup = new QComboBox(this);
    _presetPopup->setObjectName(QStringLiteral("presetsPopupButton"));
    _opacityLabel = new QBLocalizedTextField(QStringLiteral("Opacity:"), this);
    _opacityLabel->setObjectName(QStringLiteral("opacityTextField"));
    _opacitySlider = new QSlider(Qt::Horizontal, this);
    _opacitySlider->setObjectName(QStringLiteral("opacitySlider"));
    _opacitySlider->setRange(0, 100);
    grid->addWidget(groupLabel, 0, 0);
    grid->addWidget(_groupPopup, 0, 1);
    grid->addWidget(_presetsLabel, 1, 0);
    grid->addWidget(_presetPopup, 1, 1);
    grid->addWidget(_opacityLabel, 2, 0);
    grid->addWidget(_opacitySlider, 2, 1);
    grid->setColumnStretch(1, 1);
    // activated is sent for a user's choice only, not when code changes the index. The slider's
    // valueChanged is sent for both, which is why adjustUI() has to block it.
    connect(_groupPopup, &QComboBox::activated, this, [this] { presetGroupChanged(); });
    connect(_presetPopup, &QComboBox::activated, this, [this] { presetChanged(); });
    connect(_opacitySlider, &QSlider::valueChanged, this, [this] { opacityChanged(); });

    // No groups are loaded yet, so this stores the default settings; the second adjustUI() below
    // fills the popup once the groups are there.
    setBatchSettings(QBBatchSettings{});
    setupPresetsGroups();
    adjustUI();
}

// Default groups come first, then custom ones. Null and empty groups are left out, so the handlers
// find at least one preset in a listed group. Popup row 0 is "None", which shifts the rest by one:
// row 3 is _presetsGroups[2].
void QBBatchSettingsController::setupPresetsGroups() {
    std::vector<GroupRef> defaults, customs;
    _groupSource(&defaults, &customs);
    _presetsGroups.clear();
    for (const auto* list : {&defaults, &customs})
        for (const GroupRef& g : *list)
            if (g && !g->presetList().empty()) _presetsGroups.push_back(g);
}

// Compares the ID alone; the group and preset names in the settings play no part.
bool QBBatchSettingsController::isInputBatchPresetExist(const QBBatchSettings& settings) const {
    for (const GroupRef& g : _presetsGroups)
        for (const auto& p : g->presetList())
            if (p && p->presetID() == settings.presetID) return true;
    return false;
}

void QBBatchSettingsController::setBatchSettings(const QBBatchSettings& settings) {
    // An unknown preset discards the whole value, opacity included, instead of keeping parts that
    // belong to a preset not on offer.
    _settings = isInputBatchPresetExist(settings) ? settings : QBBatchSettings{};
    adjustUI();
    settingsDidChange();
}

void QBBatchSettingsController::updatePresetsGroupPopup() {
    const QSignalBlocker block(_groupPopup);
    _groupPopup->clear();
    _groupPopup->addItem(QBText::localized(QStringLiteral("None")));
    for (const GroupRef& g : _presetsGroups) _groupPopup->addItem(localizedName(g->name()));
}

// Works from the group popup's current row, so that row has to be set first; adjustUI() keeps this
// order. Settings without a preset name take the name and ID of the group's first preset.
void QBBatchSettingsController::updatePresetPopup() {
    const int index = _groupPopup->currentIndex();
    if (index <= 0 || std::size_t(index - 1) >= _presetsGroups.size()) return;
    const QSignalBlocker block(_presetPopup);
    _presetPopup->clear();
    const auto& presets = _presetsGroups[std::size_t(index - 1)]->presetList();
    if (presets.empty()) return;
    for (const auto& p : presets) _presetPopup->addItem(localizedName(p->name()));
    if (_settings.presetName.empty()) {
        _settings.presetName = presets.front()->name();
        _settings.presetID = presets.front()->presetID();
    }
}

// Rebuilds the group popup, then selects the group, the preset and the opacity in that order, as
// the preset list depends on the group. Without a group in the settings, the preset and opacity
// controls are hidden.
void QBBatchSettingsController::adjustUI() {
    if (!_groupPopup) return;
    updatePresetsGroupPopup();
    const bool hidden = _settings.presetGroup.empty();
    for (QWidget* w : {static_cast<QWidget*>(_presetPopup), static_cast<QWidget*>(_presetsLabel),
                       static_cast<QWidget*>(_opacityLabel), static_cast<QWidget*>(_opacitySlider)})
        w->setHidden(hidden);
    if (!_presetsGroups.empty()) {
        int selected = 0;
        for (std::size_t i = 0; i < _presetsGroups.size(); ++i)
            if (_presetsGroups[i]->name() == _settings.presetGroup) {
                // One more than the vector index, to step over "None"; 0 means no group matched.
                selected = int(i) + 1;
                break;
            }
        {
            const QSignalBlocker block(_groupPopup);
            _groupPopup->setCurrentIndex(selected);
        }
        if (selected == 0) return;
        updatePresetPopup();
        // Falls back to the first row when the ID is not in this group.
        int preset = 0;
        const auto& presets = _presetsGroups[std::size_t(selected - 1)]->presetList();
        for (std::size_t i = 0; i < presets.size(); ++i)
            if (presets[i]->presetID() == _settings.presetID) {
                preset = int(i);
                break;
            }
        const QSignalBlocker block(_presetPopup);
        _presetPopup->setCurrentIndex(preset);
    }
    // Without the block, opacityChanged() would write the rounded value back: a stored 62.5 shows
    // as 63 and would then become 63.
    const QSignalBlocker block(_opacitySlider);
    _opacitySlider->setValue(int(std::lround(_settings.presetOpacity)));
}

// A new group starts at its first preset, so the name and ID match the group at once. "None"
// clears all three but keeps the opacity for the next choice.
void QBBatchSettingsController::presetGroupChanged() {
    const int index = _groupPopup->currentIndex();
    if (index <= 0 || std::size_t(index - 1) >= _presetsGroups.size()) {
        _settings.presetGroup.clear();
        _settings.presetName.clear();
        _settings.presetID.clear();
    } else {
        const GroupRef& g = _presetsGroups[std::size_t(index - 1)];
        _settings.presetGroup = g->name();
        const auto& presets = g->presetList();
        _settings.presetName = presets.empty() ? std::string() : presets.front()->name();
        _settings.presetID = presets.empty() ? std::string() : presets.front()->presetID();
        updatePresetPopup();
    }
    adjustUI();
    settingsDidChange();
}

void QBBatchSettingsController::presetChanged() {
    const int index = _groupPopup->currentIndex();
    if (index <= 0 || std::size_t(index - 1) >= _presetsGroups.size()) return;
    const auto& presets = _presetsGroups[std::size_t(index - 1)]->presetList();
    // Preset rows have no "None" entry, so the row is the index itself; -1 means nothing is
    // selected.
    const int preset = _presetPopup->currentIndex();
    if (preset < 0 || std::size_t(preset) >= presets.size()) return;
    _settings.presetName = presets[std::size_t(preset)]->name();
    _settings.presetID = presets[std::size_t(preset)]->presetID();
    settingsDidChange();
}

void QBBatchSettingsController::opacityChanged() {
    _settings.presetOpacity = double(_opacitySlider->value());
    settingsDidChange();
}
