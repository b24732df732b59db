// Gallery target "slider": the slider idle, hovered, typing, disabled, in
// quarters, maximized, with the tick scale, and a colour slider given the
// white-balance temperature parameter of a real layer chain.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "../GalleryCaption.h"
#include "effects/chain/QBEffectChain.h"
#include "effects/model/QBParameter.h"
#include "effects/tone/QBExposureEffect.h"
#include "effects/whitebalance/QBWhiteBalanceEffect.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"

namespace {

// Builds a column of captioned sliders, each set up for a different state, with two of them tied
// to parameters of an effect chain. The chain sits in a heap object that lives as long as the
// window, because those sliders are handed its parameters. makeSliders sets ranges, labels and
// values; afterShow then adds the hovered and typing states, finding its two sliders by object
// name, so the names must match in both functions.
struct SliderGallery {
    std::unique_ptr<QBEffectChain> chain = QBEffectChain::defaultChain();
};

QWidget* makeSliders(const QBGalleryContext&) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(52));
    root->setWindowTitle(QStringLiteral("slider"));
    root->setFixedWidth(320);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(4);
    auto* models = new SliderGallery;
    // The window's destructor deletes the child sliders before destroyed is emitted, so the chain
    // outlives the sliders that refer to its parameters.
    QObject::connect(root, &QObject::destroyed, [models] { delete models; });

    // Puts the caption above the slider and returns the slider for further set-up. The layout
    // makes both children of root. The width of 280 fits the 292 left by a 320 window with margins
    // of 14.
    auto add = [&](const QString& caption, QBSlider* slider) {
        column->addWidget(galleryCaption(caption));
        slider->setFixedWidth(280);
        column->addWidget(slider);
        return slider;
    };
    QBParameterRef exposure = models->chain->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    auto* idle = add(QStringLiteral("idle (Exposure of a real chain, +35)"), new QBSlider);
    idle->setLabel(QStringLiteral("Exposure"));
    // If the chain has no such parameter, the slider keeps its own initial range and represents
    // nothing.
    if (exposure) {
        idle->setMinValue(exposure->minValue());
        idle->setMaxValue(exposure->maxValue());
        idle->setDefaultValue(exposure->defaultValue());
        idle->setRepresentedObject(exposure);
    }
    idle->setShowsValueWithColor(true);
    // Set last, once the limits, the default and the represented object are in place.
    idle->setValue(35);

    auto* hovered = add(QStringLiteral("hovered, -60"), new QBSlider);
    hovered->setObjectName(QStringLiteral("hovered"));
    hovered->setLabel(QStringLiteral("Contrast"));
    hovered->setShowsValueWithColor(true);
    hovered->setValue(-60);

    auto* typing = add(QStringLiteral("typing a value"), new QBSlider);
    // afterShow opens the text editor of the slider with this name.
    typing->setObjectName(QStringLiteral("typing"));
    typing->setLabel(QStringLiteral("Highlights"));
    typing->setValue(12);

    auto* disabled = add(QStringLiteral("disabled"), new QBSlider);
    disabled->setLabel(QStringLiteral("Shadows"));
    disabled->setShowsValueWithColor(true);
    disabled->setValue(20);
    disabled->setSliderEnabled(false);

    auto* quarters = add(QStringLiteral("quarters, 0..10, default 0"), new QBSlider);
    quarters->setLabel(QStringLiteral("Radius"));
    quarters->setMinValue(0);
    quarters->setMaxValue(10);
    quarters->setDefaultValue(0);
    quarters->setValueFormat(1);
    quarters->setShowsValueWithColor(true);
    // 3.3 is no multiple of a quarter (3.25 is the nearest), so this row shows how the value
    // format chosen above treats a value between steps.
    quarters->setValue(3.3);

    auto* maximized = add(QStringLiteral("maximized, with tick scale"), new QBSlider);
    maximized->setLabel(QStringLiteral("Size"));
    maximized->setMinValue(0);
    maximized->setMaxValue(100);
    maximized->setDefaultValue(50);
    maximized->setShowGrade(true);
    maximized->setShowsValueWithColor(true);
    // Called after the full range of 0 to 100 is set and before the value; 70 then lies 20 above
    // the default of 50.
    maximized->maximizeSliderRange();
    maximized->setValue(70);

    QBParameterRef temperature = models->chain->parameterWithIdentifier(QBWhiteBalanceEffect::temperatureIdentifier());
    auto* colour = add(QStringLiteral("colour slider (white-balance temperature)"), new QBSlider);
    colour->setLabel(QStringLiteral("Temperature"));
    // The parameter supplies the gradient and the represented object, but its limits are not
    // copied here as they are for Exposure.
    colour->setGradientColors(QBSlider::colorsFromModel(temperature));
    colour->setShowsValueWithColor(true);
    colour->setRepresentedObject(temperature);
    colour->setValue(-25);
    // Takes up spare height, so the sliders stay together at the top of a taller window.
    column->addStretch(1);
    return root;
}

// Sets both states directly on the inner slider views, so neither the pointer nor a click is
// needed.
void afterShow(QWidget* root) {
    if (auto* hovered = root->findChild<QBSlider*>(QStringLiteral("hovered")))
        hovered->sliderView()->setHighlighted(true);
    if (auto* typing = root->findChild<QBSlider*>(QStringLiteral("typing"))) typing->sliderView()->beginTextEditing();
}

const QBGalleryRegistrar registrar({QStringLiteral("slider"),
                                    QStringLiteral("sliders: idle, hovered, typing, disabled, quarters, maximized, colour"),
                                    makeSliders, afterShow});

}  // namespace
