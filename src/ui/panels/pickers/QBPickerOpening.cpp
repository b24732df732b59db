/*
 * Brings a cell's button into view, shows a picker beside it in the shared popover and hands a
 * chosen value to a parameter. Opening pushes the button, then scrolls, then shows, so the popover
 * is placed only once the scroll has ended. Guarded pointers carry the widgets across the
 * animation, because either may be destroyed while it runs. The button is released by the close
 * handler passed along with the picker.
 */
#include "ui/panels/pickers/QBPickerOpening.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "document/QBLayerCoordinator.h"
#include "effects/model/QBCustomCellParameter.h"
#include "ui/common/QBAbstractButton.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBPopoverManager.h"

// A button at 100 with the band starting at 80 lacks its top margin, so the origin becomes 50. A
// button at 400, 20 high, in a band 0 to 300 needs 470 at the bottom, so the origin becomes 170.
// The result may lie outside the scroll range.
double QBPickerOpening::scrollOriginFor(double rectY, double rectHeight, double visibleY, double visibleHeight) {
    if (visibleY > rectY - kMargin) return rectY - kMargin;
    if (rectY + rectHeight + kMargin > visibleY + visibleHeight) return rectY + rectHeight + kMargin - visibleHeight;
    return visibleY;
}

namespace {

QScrollArea* enclosingScrollArea(QWidget* view) {
    // Areas whose content widget does not contain the view are passed over, since the caller maps
    // the button's position into that content widget.
    for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(view))
            return area;
    return nullptr;
}

}  // namespace

void QBPickerOpening::scrollThenShow(QWidget* sender, QWidget* view, std::function<void()> closeHandler,
                                     std::function<void()> shown) {
    QPointer<QWidget> anchor(sender), content(view);
    auto show = [anchor, content, closeHandler = std::move(closeHandler), shown = std::move(shown)] {
        if (!anchor || !content) return;
        QBPopoverManager::sharedManager().showPopoverView(content, anchor, kPopoverPosition, kPopoverOffset,
                                                          closeHandler);
        if (shown) shown();
    };
    QScrollArea* area = enclosingScrollArea(sender);
    if (!area) {
        show();
        return;
    }
    QScrollBar* bar = area->verticalScrollBar();
    const QPoint origin = sender->mapTo(area->widget(), QPoint(0, 0));
    const double target = scrollOriginFor(origin.y(), sender->height(), bar->value(), area->viewport()->height());
    // Near the ends the margin cannot be met: a button at 10 asks for -40 and gets the bar's
    // minimum.
    const int to = std::clamp(int(std::lround(target)), bar->minimum(), bar->maximum());
    const int duration = QBAnimations::duration(kScrollMilliseconds);
    if (to == bar->value() || duration <= 0) {
        bar->setValue(to);
        show();
        return;
    }
    auto* animation = new QVariantAnimation(bar);
    animation->setStartValue(bar->value());
    animation->setEndValue(to);
    animation->setDuration(duration);
    QPointer<QScrollBar> scrollBar(bar);
    QObject::connect(animation, &QVariantAnimation::valueChanged, bar, [scrollBar](const QVariant& v) {
        if (scrollBar) scrollBar->setValue(v.toInt());
    });
    // The bar owns the animation and is the context here, so if it is destroyed during the scroll
    // the picker is not shown.
    QObject::connect(animation, &QVariantAnimation::finished, bar, show);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QBPickerOpening::openFromButton(QBAbstractButton* button, QWidget* picker, std::function<void()> shown) {
    if (!button || !picker) return;
    button->setPushed(true);
    QPointer<QBAbstractButton> guard(button);
    scrollThenShow(
        button, picker,
        [guard] {
            if (guard) guard->setPushed(false);
        },
        [guard, shown = std::move(shown)] {
            if (guard && shown) shown();
        });
}

void QBPickerOpening::closeFromButton(QBAbstractButton* button) {
    if (button) button->setPushed(false);
    QBPopoverManager::sharedManager().dismissPopover();
}

void QBPickerOpening::applyChoice(QBCustomCellParameter& parameter, umbrix::archive::Object value) {
    QBLayerCoordinator::activatePreset(nullptr);
    parameter.updateValues(QBValueList{std::move(value)}, true);
}
