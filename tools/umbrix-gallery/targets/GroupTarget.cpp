// Gallery target "group": one group of a real layer on the photo as the
// adjustment panel shows it, its header and its rows (slider rows,
// separators, or the tabbed row of a group with tabs), made by the cell
// configurator. `--group NAME` picks the group by title or class name
// (default "Tone"); `--group "Color Filter"` shows the tab strip.
#include <QLabel>
#include <QVBoxLayout>
#include <cstdio>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/model/QBSepparatorParameter.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/cells/QBCellView.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/outline/QBCellConfigurator.h"
#include "ui/panels/outline/QBParametersContainer.h"

namespace {

constexpr int kPanelWidth = 290;

struct GroupGallery {
    std::shared_ptr<QBLayerController> stack;
    std::shared_ptr<QBParametersContainer> container;
};

GroupGallery& groupGallery() {
    static GroupGallery g;
    return g;
}

QBGroupRef findGroup(const QBLayerRef& layer, const QString& wanted) {
    for (const auto& g : layer->groups())
        if (QString::fromStdString(g->name()).compare(wanted, Qt::CaseInsensitive) == 0 ||
            QString::fromStdString(g->identifier()) == wanted)
            return g;
    return nullptr;
}

// The height the panel gives a parameter's row: the cell's own, the first
// row 11 taller, the last one 11 taller (14 − 3) as well.
int rowHeight(const QBGroupRef& group, const QBParameterRef& p, QBCellView* cell) {
    if (dynamic_cast<QBCustomCellParameter*>(p.get())) return cell->height();
    const auto& all = group->parameters();
    const bool first = !all.empty() && all.front() == p, last = !all.empty() && all.back() == p;
    double h = cell->height();
    if (!dynamic_cast<QBSepparatorParameter*>(p.get()) && last) h = QBSliderCellView::cellHeightIfCellIsBottom(true);
    if (first) h += 11.0;
    if (last) h -= 3.0;
    return int(h);
}

QWidget* makeGroup(const QBGalleryContext& ctx) {
    GroupGallery& gallery = groupGallery();
    gallery.stack = QBLayerController::create();
    gallery.stack->setImage(ctx.photo());
    const QBLayerRef layer = gallery.stack->layers().front();
    QBLayerCoordinator::activateLayer(layer);
    const QString wanted = ctx.option(QStringLiteral("group"), QStringLiteral("Tone"));
    const QBGroupRef group = findGroup(layer, wanted);
    if (!group) {
        std::fprintf(stderr, "umbrix-gallery: no group named %s; the groups are:", qUtf8Printable(wanted));
        for (const auto& g : layer->groups()) std::fprintf(stderr, " \"%s\"", g->name().c_str());
        std::fprintf(stderr, "\n");
        return nullptr;
    }

    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(52));
    root->setWindowTitle(QStringLiteral("group"));
    root->setFixedWidth(kPanelWidth);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);
    auto* configurator = new QBCellConfigurator(root);
    configurator->setCompositeCellWidth(kPanelWidth);

    auto add = [&](QBCellView* cell, int height) {
        if (!cell) return;
        cell->setFixedSize(kPanelWidth, height);
        column->addWidget(cell);
    };
    QBCellView* header = configurator->makeCellForItem(QBOutlineItem(group), nullptr);
    add(header, header ? header->height() : 0);
    if (group->hasTabs()) {
        gallery.container = std::make_shared<QBParametersContainer>(group->parameters());
        QBCellView* tabs = configurator->makeCellForItem(QBOutlineItem(gallery.container), group);
        // The tabbed row takes the container's height as the tab changes.
        if (tabs) {
            tabs->setMinimumWidth(kPanelWidth);
            tabs->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            column->addWidget(tabs);
        }
    } else {
        for (const auto& p : group->parameters()) {
            QBCellView* cell = configurator->makeCellForItem(QBOutlineItem(p), group);
            if (cell) add(cell, rowHeight(group, p, cell));
        }
    }
    column->addStretch(1);
    return root;
}

const QBGalleryRegistrar registrar({QStringLiteral("group"),
                                    QStringLiteral("one group's header and rows on a real layer (--group NAME)"),
                                    makeGroup, nullptr, {QStringLiteral("group")}});

}  // namespace
