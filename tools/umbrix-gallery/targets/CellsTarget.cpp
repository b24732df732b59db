// Gallery target "cells": group headers of a real layer on the photo (normal,
// changed, under the pointer, switched off, disabled, and the layer-properties
// header with its icon) and the separator rows (untitled, titled, pictogram).
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGridLayout>
#include <QVBoxLayout>

#include "../GalleryCaption.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "effects/model/QBGroup.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/cells/QBOutlineHeaderView.h"
#include "ui/panels/cells/QBOutlineHeaderWithIcon.h"
#include "ui/panels/cells/QBPicWithTitleSeparatorCellView.h"
#include "ui/panels/cells/QBSepparatorCellView.h"

namespace {

// Builds a grid of captioned header and separator cells over the first layer of a fresh layer
// controller, then puts one header into its hovered look. makeCells prepares the groups' state
// first, wires a header to each through headerFor, and stacks the separator rows on a background
// of their own. Two pieces of state outlive it: the controller held by galleryStack() and the
// header kept in gHovered. hoverOne reads gHovered, so it has to run after makeCells, once the
// window has a place on the screen.
constexpr int kRowWidth = 290;

// Keeps a reference to the layer controller after makeCells returns, when its local pointer is
// gone. Another call of makeCells replaces the held controller and drops this reference to the
// earlier one.
std::shared_ptr<QBLayerController>& galleryStack() {
    static std::shared_ptr<QBLayerController> stack;
    return stack;
}

// Not owned here: the header belongs to the widget tree makeCells returns. It stays null until
// makeCells sets it and is not cleared afterwards, so it may be used only while that tree is
// alive.
QBOutlineHeaderView* gHovered = nullptr;

// Returns null when no group has the identifier. makeCells uses the results without a check, so
// the names it passes must exist in the layer.
QBGroupRef groupNamed(const QBLayerRef& layer, const std::string& identifier) {
    for (const auto& g : layer->groups())
        if (g->identifier() == identifier) return g;
    return nullptr;
}

// A header wired as the outline wires one: checkbox bound to the group.
QBOutlineHeaderView* headerFor(const QBGroupRef& group, QBOutlineHeaderView* header = nullptr) {
    // A caller can pass in a header of a derived kind, as makeCells does with the one that has an
    // icon, and get the same wiring and size as a plain one.
    if (!header) header = QBOutlineHeaderView::cell();
    header->bind(QStringLiteral("checked"), group, "enabled", &QBGroup::enabled);
    header->setItem(group);
    header->setTitle(QString::fromStdString(group->name()));
    header->setFixedSize(kRowWidth, int(QBOutlineHeaderView::cellHeight()));
    return header;
}

// Makes a group count as changed by moving one parameter a third of the way from its default to
// its maximum: default 0 and maximum 100 give about 33. Parameters whose default is already the
// maximum are skipped, and a group with no others stays as it was.
void raiseFirstValue(const QBGroupRef& group) {
    for (const auto& p : group->parameters())
        if (p->maxValue() > p->defaultValue()) {
            p->setValue(p->defaultValue() + (p->maxValue() - p->defaultValue()) / 3);
            return;
        }
}

QWidget* makeCells(const QBGalleryContext& ctx) {
    auto stack = QBLayerController::create();
    stack->setImage(ctx.photo());
    galleryStack() = stack;
    const QBLayerRef layer = stack->layers().front();

    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("cells"));
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    int row = 0;
    // Both widgets must land in the same row, so the row number advances only with the second one.
    // After the last call it names the first free row, which the stretch below relies on.
    auto add = [&](const QString& caption, QWidget* cell) {
        grid->addWidget(galleryCaption(caption), row, 0);
        grid->addWidget(cell, row++, 1);
    };

    const QBGroupRef tone = groupNamed(layer, "QBBasicTuneGroup");
    const QBGroupRef structure = groupNamed(layer, "QBStructureAndDetailsGroup");
    const QBGroupRef glow = groupNamed(layer, "QBGlowGroup");
    const QBGroupRef vignette = groupNamed(layer, "QBVignetteGroup");
    const QBGroupRef grain = groupNamed(layer, "QBGrainGroup");
    const QBGroupRef final = groupNamed(layer, "QBFinalGroup");
    raiseFirstValue(structure);
    raiseFirstValue(glow);
    // Switches off the group itself after its value was raised, so its header shows both states at
    // once while the widget stays enabled.
    glow->setEnabled(false);
    grain->setExpanded(false);

    add(QStringLiteral("header"), headerFor(tone));
    add(QStringLiteral("header, group changed"), headerFor(structure));
    gHovered = headerFor(vignette);
    add(QStringLiteral("header under the pointer"), gHovered);
    add(QStringLiteral("header, group off (changed)"), headerFor(glow));
    auto* disabled = headerFor(grain);
    // Disables only the widget; the group keeps its own enabled state, which is what the checkbox
    // is bound to.
    disabled->setEnabled(false);
    add(QStringLiteral("header disabled (collapsed)"), disabled);
    auto* icon = QBOutlineHeaderWithIcon::cell();
    icon->setIconImage(QBImageStore::named(QStringLiteral("layers_icon"), 2.0));
    add(QStringLiteral("header with icon"), headerFor(final, icon));

    auto separator = [&](const QString& title, bool enabled, int height) {
        auto* s = QBSepparatorCellView::cell();
        // QString() is null, so an untitled separator never gets a setTitle call, while an empty
        // but non-null string would.
        if (!title.isNull()) s->setTitle(title);
        s->setEnabled(enabled);
        s->setFixedSize(kRowWidth, height);
        return s;
    };
    auto* rowsBackground = [&] {
        auto* w = new QBBackgroundView;
        w->setBackgroundColor(QBColors::white(52));
        return w;
    }();
    auto* rows = new QVBoxLayout(rowsBackground);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(separator(QString(), true, 24));
    rows->addWidget(separator(QStringLiteral("Details"), true, 24));
    rows->addWidget(separator(QStringLiteral("Details (disabled)"), false, 24));
    rows->addWidget(separator(QStringLiteral("first row, 11 taller"), true, 35));
    auto* pic = QBPicWithTitleSeparatorCellView::cell();
    pic->setTitle(QStringLiteral("Exposure"));
    pic->setPictogramImageName(QStringLiteral("exposure_icon"));
    pic->setFixedSize(kRowWidth, 28);
    rows->addWidget(pic);
    auto* pic2 = QBPicWithTitleSeparatorCellView::cell();
    pic2->setTitle(QStringLiteral("Shadows"));
    pic2->setPictogramImageName(QStringLiteral("shadows_icon"));
    pic2->setFixedSize(kRowWidth, 28);
    rows->addWidget(pic2);
    add(QStringLiteral("separators: untitled, titled,\ndisabled, taller row,\npictograms"), rowsBackground);
    // Seven rows were added, 0 to 6, so this is row 7. It takes up spare height and keeps the
    // cells packed at the top.
    grid->setRowStretch(row, 1);
    return root;
}

void hoverOne(QWidget*) {
    if (!gHovered) return;
    const QPoint local(kRowWidth / 2, gHovered->height() / 2);
    // The mapping gives the real screen position only once the window is placed, which is why this
    // is not done in makeCells.
    const QPoint global = gHovered->mapToGlobal(local);
    QCursor::setPos(global);
    const QPointF at(local);
    // sendEvent delivers the enter event before it returns, so the hovered look does not depend on
    // the platform honouring the cursor move.
    QEnterEvent enter(at, at, QPointF(global));
    QApplication::sendEvent(gHovered, &enter);
}

const QBGalleryRegistrar registrar({QStringLiteral("cells"),
                                    QStringLiteral("group headers and separator rows on a real layer"), makeCells,
                                    hoverOne});

}  // namespace
