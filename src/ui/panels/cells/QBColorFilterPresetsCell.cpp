/*
 * Shows a parameter's colour presets as a row of toggle buttons and keeps them in step with the
 * effect's values. A click writes the preset's values to the effect; observers of those values
 * then run selectCorrespondingPreset, which marks the matching presets as selected, and each
 * "selected" change sets its button one event-loop turn later. setItem rebuilds the row through
 * tearDown and build, and the generation number makes callbacks queued for an older row do
 * nothing. Buttons and presets are matched by index, so both lists must keep the same order.
 */
#include "ui/panels/cells/QBColorFilterPresetsCell.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include "document/QBLayerCoordinator.h"
#include "effects/colorfilter/QBColorFilterPreset.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBEffect.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBCoordinates.h"

namespace {

std::vector<std::shared_ptr<QBColorFilterPreset>> swatchPresetsOf(const std::shared_ptr<QBParameter>& parameter) {
    std::vector<std::shared_ptr<QBColorFilterPreset>> out;
    auto custom = std::dynamic_pointer_cast<QBCustomCellParameter>(parameter);
    if (!custom) return out;
    const QBCustomCellParameter::Values values = custom->values();
    if (!values) return out;
    // Entries of another type are skipped, so a swatch's index counts presets only, not positions
    // in the parameter's own list.
    for (const auto& item : *values)
        if (auto preset = item.as<QBColorFilterPreset>()) out.push_back(std::move(preset));
    return out;
}

}  // namespace

QColor QBColorFilterPresetsCell::swatchColour(const QBColor& c) {
    return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha);
}

QBColorFilterPresetsCell::QBColorFilterPresetsCell(QWidget* parent)
    : QBColorFilterPresetsCell(Geometry{}, kCellHeight, parent) {}

QBColorFilterPresetsCell::QBColorFilterPresetsCell(const Geometry& geometry, int cellHeight, QWidget* parent)
    : QBCellView(parent), geometry_(geometry) {
    // The size has to be set before build runs, since swatches are placed from height().
    resize(kCellWidth, cellHeight);
    connect(this, &QBCellView::enabledChanged, this, &QBColorFilterPresetsCell::updateButtonsEnabled);
}

QBColorFilterPresetsCell::~QBColorFilterPresetsCell() { tearDown(); }

QRectF QBColorFilterPresetsCell::swatchFrame(const Geometry& g, int index, double cellHeight) {
    // Here y counts from the cell's bottom edge; build converts it to widget coordinates. With
    // left margin 10, width 30 and gap 5, index 2 starts at 10 + 2 * 35 = 80. With cell height 50,
    // top margin 8 and swatch height 30, y is 12.
    return QRectF(g.leftMargin + index * (g.width + g.gap), cellHeight - g.topMargin - g.height, g.width, g.height);
}

double QBColorFilterPresetsCell::rowExtent(const Geometry& g, int count) {
    if (count <= 0) return g.leftMargin;
    // The right edge of the last swatch, with one gap fewer than swatches: margin 10, width 30 and
    // gap 5 give 10 + 90 + 10 = 110 for three.
    return g.leftMargin + count * g.width + (count - 1) * g.gap;
}

// ---- Item ----

void QBColorFilterPresetsCell::setItem(QBCellItem item) {
    // Taken out before the item is moved into the base class below. An item that is not a
    // parameter gives null, and build then makes no buttons.
    const std::shared_ptr<QBParameter> next =
        std::holds_alternative<std::shared_ptr<QBParameter>>(item) ? std::get<std::shared_ptr<QBParameter>>(item)
                                                                   : nullptr;
    // values() copies the list: the same item holding the same swatch
    // objects counts as the same list, and the row stays as it is.
    const std::shared_ptr<QBParameter> current = itemParameter();
    if (next == current && swatchPresetsOf(next) == presets_) return;
    tearDown();
    QBCellView::setItem(std::move(item));
    build();
}

void QBColorFilterPresetsCell::tearDown() {
    // Raised first, so work already queued for the old row finds a different number and returns.
    ++generation_;
    // Observations go before the parameters and presets they watch are released.
    observations_.clear();
    observingParams_.clear();
    presets_.clear();
    for (QBButton* button : buttons_) delete button;
    buttons_.clear();
}

void QBColorFilterPresetsCell::build() {
    const std::shared_ptr<QBParameter> parameter = itemParameter();
    if (!parameter) return;
    presets_ = swatchPresetsOf(parameter);
    // Read after tearDown raised it: if that went from 4 to 5, this row's callbacks carry 5 and
    // leftovers with 4 are ignored.
    const std::uint64_t generation = generation_;
    QPointer<QBColorFilterPresetsCell> self(this);
    // The watched parameters come from the last preset's effect alone, so the row relies on its
    // presets sharing one effect.
    if (!presets_.empty())
        if (auto effect = presets_.back()->effect()) observingParams_ = effect->parameters();
    for (const auto& p : observingParams_) {
        if (!p) continue;
        observations_.push_back(p->observe("value", [self, generation](std::string_view,
                                                                       umbrix::PropertyNotifier::Phase phase) {
            // Only the phase after the change counts, because the comparison reads the new values.
            if (phase != umbrix::PropertyNotifier::Phase::Did) return;
            deliverOnMainThread([self, generation] {
                if (self && self->generation_ == generation) self->selectCorrespondingPreset();
            });
        }));
    }
    // The swatches follow the item's own switch as well as the cell's.
    observations_.push_back(parameter->observe("enabled", [self, generation](std::string_view,
                                                                             umbrix::PropertyNotifier::Phase phase) {
        if (phase != umbrix::PropertyNotifier::Phase::Did) return;
        deliverOnMainThread([self, generation] {
            if (self && self->generation_ == generation) self->updateButtonsEnabled();
        });
    }));

    const qreal ratio = devicePixelRatioF();
    for (int i = 0; i < int(presets_.size()); ++i) {
        const auto& preset = presets_[std::size_t(i)];
        // The observer is stored with the cell and should not keep a preset alive by itself.
        std::weak_ptr<QBColorFilterPreset> weak = preset;
        observations_.push_back(preset->observe("selected", [self, generation, weak](
                                                                std::string_view, umbrix::PropertyNotifier::Phase phase) {
            if (phase != umbrix::PropertyNotifier::Phase::Did || !self) return;
            // The pushed state is read one main-queue turn later, so the
            // changes of one gesture settle first.
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, weak] {
                    if (self && self->generation_ == generation) self->presetSelectionChanged(weak);
                },
                Qt::QueuedConnection);
        }));
        auto* button = new QBButton(this);
        const QRectF frame = swatchFrame(geometry_, i, height());
        button->setGeometry(QBCoordinates::toWidgetRect({frame.x(), frame.y(), frame.width(), frame.height()},
                                                        height()));
        button->setNormalStateImage(QPixmap::fromImage(imageForPreset(*preset, false, ratio)));
        button->setPushedStateImage(QPixmap::fromImage(imageForPreset(*preset, true, ratio)));
        button->setBehavior(QBAbstractButton::Toggle);
        button->setAction([this](QBAbstractButton* sender) { presetClick(sender); });
        // Starts from the preset's stored state; the selection pass at the end may correct it a
        // turn later.
        button->setPushed(preset->selected());
        button->show();
        buttons_.append(button);
    }
    updateButtonsEnabled();
    // Done last, when the observers and buttons exist, so that a selection changed here reaches
    // its button.
    selectCorrespondingPreset();
}

void QBColorFilterPresetsCell::updateButtonsEnabled() {
    const std::shared_ptr<QBParameter> parameter = itemParameter();
    // Without a parameter the item counts as off. Item and cell states go to the button as two
    // separate flags, so neither overwrites the other.
    const bool itemOn = parameter && parameter->enabled();
    const bool cellOn = enabled();
    for (QBButton* button : buttons_) {
        button->setButtonEnabled(itemOn);
        button->setButtonEnabled2(cellOn);
    }
}

// ---- Swatches ----

void QBColorFilterPresetsCell::presetClick(QBAbstractButton* sender) {
    const int tag = buttons_.indexOf(static_cast<QBButton*>(sender));
    // This local list keeps the preset alive while its values are set, even if observers change
    // the row meanwhile. It is read afresh, so the index is checked against its size.
    const auto presets = swatchPresetsOf(itemParameter());
    if (tag < 0 || tag >= int(presets.size())) return;
    const auto& preset = presets[std::size_t(tag)];
    if (auto effect = preset->effect())
        for (const auto& [identifier, value] : preset->parametersWithValues())
            // An entry naming no parameter of the effect sets nothing.
            if (auto p = effect->parameterWithIdentifier(identifier)) p->setUndoableValue(float(value));
    // The buttons toggle, so a click on a swatch already pushed could release it; this keeps it
    // pushed until the real match is known.
    sender->setPushed(true);
    QBLayerCoordinator::activatePreset(nullptr);
    // The pushed swatch then shows whether it really matches (a preset
    // naming a missing parameter does not), one turn later like every
    // other change of "selected".
    QPointer<QBColorFilterPresetsCell> self(this);
    const std::uint64_t generation = generation_;
    std::weak_ptr<QBColorFilterPreset> weak = preset;
    QMetaObject::invokeMethod(
        this,
        [self, generation, weak] {
            if (self && self->generation_ == generation) self->presetSelectionChanged(weak);
        },
        Qt::QueuedConnection);
}

void QBColorFilterPresetsCell::selectCorrespondingPreset() {
    if (!itemParameter()) return;
    for (const auto& preset : swatchPresetsOf(itemParameter())) {
        // Starting from false means a preset without entries never matches. For entries a = 1 and
        // b = 2 against current values 1 and 3, the match is true after a, false after b, and the
        // loop stops. Presets with equal values can all be selected together.
        bool match = false;
        const auto effect = preset->effect();
        for (const auto& [identifier, value] : preset->parametersWithValues()) {
            const auto p = effect ? effect->parameterWithIdentifier(identifier) : nullptr;
            // An exact comparison works because presetClick narrows to float in the same way; 0.1
            // stored as a float does not equal the double 0.1.
            match = p && p->value() == float(value);
            if (!match) break;
        }
        preset->setSelected(match);
    }
}

void QBColorFilterPresetsCell::presetSelectionChanged(const std::weak_ptr<QBColorFilterPreset>& weak) {
    // The preset may have gone during the turn the call spent in the queue.
    const auto preset = weak.lock();
    if (!preset) return;
    const auto presets = swatchPresetsOf(itemParameter());
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i] == preset) {
            // The list is read again and may have more entries than there are buttons.
            if (int(i) < buttons_.size()) buttons_[int(i)]->setPushed(preset->selected());
            return;
        }
}

// ---- Drawing ----

QImage QBColorFilterPresetsCell::swatchBase(bool pushed, qreal ratio, QRectF* colourRect) const {
    const double w = geometry_.width, h = geometry_.height;
    if (ratio <= 0) ratio = 1.0;
    // Sizes are rounded to whole pixels, so 20.3 points at ratio 2 give 41. The minimum of 1
    // avoids a null image, on which QPainter cannot draw.
    QImage image(qMax(1, qRound(w * ratio)), qMax(1, qRound(h * ratio)), QImage::Format_ARGB32_Premultiplied);
    // From here the painter works in points, whatever the ratio.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // The highlight shows as a two-point frame around the black one.
    if (pushed) p.fillRect(QRectF(0, 0, w, h), highlightColor());
    // Starts two points in, while the colour starts three in, which leaves a one-point black ring.
    // For a width of 30 the black is 26 wide and the colour 24. Unpushed, the outer two points
    // stay transparent.
    p.fillRect(QRectF(2, 2, w - 4, h - 4), Qt::black);
    if (colourRect) *colourRect = QRectF(3, 3, w - 6, h - 6);
    return image;
}

QImage QBColorFilterPresetsCell::imageForPreset(const QBColorFilterPreset& preset, bool pushed, qreal ratio) const {
    QRectF inner;
    QImage image = swatchBase(pushed, ratio, &inner);
    const double w = geometry_.width, h = geometry_.height;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Source mode replaces the black below, so a translucent preset colour keeps its own alpha and
    // is not darkened.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(inner, swatchColour(preset.color()));
    // Back to blending, so the lines tint the colour; in Source mode they would replace it with
    // translucent white and black.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // One-point lines on the colour's first and last rows: lighter at the
    // top, darker at the bottom.
    p.fillRect(QRectF(3, 3, w - 6, 1), QColor::fromRgbF(1, 1, 1, 0.36));
    p.fillRect(QRectF(3, h - 4, w - 6, 1), QColor::fromRgbF(0, 0, 0, 0.36));
    return image;
}
