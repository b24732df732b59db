/*
 * Builds a grid of toggle buttons, one for each crop item, and keeps their pushed state in step
 * with a crop description. The first call of view() creates the items and buttons, lays them out
 * in rows and fixes the view's size around them. Each button carries only an index into
 * buttonItems_, which itemOf() turns back into an item for matching, for reading the selection and
 * for handling a press. The view type and column count are read while the grid is built, so they
 * have to be set before that first call.
 */
#include "ui/canvas/crop/QBCropRatioViewController.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cmath>

#include "imaging/QBCropDescription.h"
#include "ui/canvas/crop/QBCropRatioItem.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/common/QBText.h"

namespace {

constexpr QSize kGuidesItemSize{100, 85};
constexpr QSize kRatioItemSize{67, 65};

// A flat rounded plate; the pushed one darker with an orange edge.
void paintItemPlate(QPainter& p, const QSizeF& s, bool on) {
    p.setRenderHint(QPainter::Antialiasing, true);
    // The inset is half of the thicker pen, so the 1.5-point orange edge reaches exactly to the
    // plate's border and isn't cut off.
    const QRectF r(0.75, 0.75, s.width() - 1.5, s.height() - 1.5);
    p.setPen(QPen(on ? QBColors::orange() : QBColors::white(78), on ? 1.5 : 1.0));
    p.setBrush(on ? QBColors::white(36) : QBColors::white(56));
    p.drawRoundedRect(r, 4, 4);
}

// The item's constructor has already given it a description of its own, so callers can write the
// value straight into it without affecting other items.
std::shared_ptr<QBCropRatioItem> makeItem(int type, const QString& title) {
    auto item = std::make_shared<QBCropRatioItem>();
    item->cropRatioType = type;
    item->title = title;
    return item;
}

}  // namespace

void QBCropRatioViewController::registerImages() {
    // The initializer of a function-local static runs a single time, so each further controller
    // skips the registration.
    static const bool once = [] {
        const std::pair<const char*, QSize> plates[] = {{"crop_guides_btn", kGuidesItemSize},
                                                        {"crop_ratio_btn", kRatioItemSize}};
        for (const auto& [name, size] : plates)
            for (bool on : {false, true})
                QBImageStore::registerPainter(QString::fromLatin1(name) + (on ? QStringLiteral("_on") : QString()),
                                              QSizeF(size), [on](QPainter& p, const QSizeF& s) {
                                                  paintItemPlate(p, s, on);
                                              });
        return true;
    }();
    (void)once;
}

QBCropRatioViewController::QBCropRatioViewController(QObject* parent) : QObject(parent) { registerImages(); }

// The pointer is guarded: if the view was never built or has already been destroyed elsewhere, it
// is null and the delete does nothing. Otherwise the button container, a child of the view, goes
// with it.
QBCropRatioViewController::~QBCropRatioViewController() { delete view_.data(); }

QBCropRatioViewController* QBCropRatioViewController::cropViewControllerForGuidesWithHadler(Handler handler,
                                                                                           QObject* parent) {
    auto* c = new QBCropRatioViewController(parent);
    // Set here, before anyone can call view(), since the type decides the items, the button size
    // and the background images.
    c->cropViewType_ = GuidesView;
    c->maxColumnCount_ = 2;
    c->cropRatioSelectionHandler = std::move(handler);
    return c;
}

QBCropRatioViewController* QBCropRatioViewController::cropViewControllerForRatioWithHadler(Handler handler,
                                                                                          QObject* parent) {
    auto* c = new QBCropRatioViewController(parent);
    c->cropViewType_ = RatioView;
    c->maxColumnCount_ = 3;
    c->cropRatioSelectionHandler = std::move(handler);
    return c;
}

// The order of the list is the order of the buttons and gives each item its index.
std::vector<std::shared_ptr<QBCropRatioItem>> QBCropRatioViewController::itemsForGuidesPopover() {
    auto golden = makeItem(QBCropRatioItem::GuidesItem, QBText::localized(QStringLiteral("Golden Ratio")));
    golden->cropDescription->setGuidesType(1);
    auto thirds = makeItem(QBCropRatioItem::GuidesItem, QBText::localized(QStringLiteral("Rule of Thirds")));
    thirds->cropDescription->setGuidesType(0);
    return {golden, thirds};
}

std::vector<std::shared_ptr<QBCropRatioItem>> QBCropRatioViewController::itemsForRatioPopover() {
    std::vector<std::shared_ptr<QBCropRatioItem>> items;
    const umbrix::Size ratios[] = {{1, 1}, {3, 2}, {4, 3}, {16, 9}};
    for (const umbrix::Size r : ratios) {
        // The title is made from the same numbers as the value, so the two can't drift apart. The
        // casts lose nothing because the listed ratios are whole.
        auto item = makeItem(QBCropRatioItem::RatioItem,
                             QString::asprintf("%i : %i", int(r.width), int(r.height)));
        item->cropDescription->setAspectRatio(r);
        items.push_back(item);
    }
    auto free = makeItem(QBCropRatioItem::RatioItem, QBText::localized(QStringLiteral("Free")));
    free->cropDescription->setAspectRatio(QBAspectRatioFreeform);
    items.push_back(free);
    auto original = makeItem(QBCropRatioItem::RatioItem, QBText::localized(QStringLiteral("Original")));
    original->cropDescription->setAspectRatio(QBAspectRatioOriginal);
    items.push_back(original);
    return items;
}

std::vector<std::shared_ptr<QBCropRatioItem>> QBCropRatioViewController::items() const {
    return cropViewType_ == GuidesView ? itemsForGuidesPopover() : itemsForRatioPopover();
}

QSize QBCropRatioViewController::itemSize() const {
    return cropViewType_ == GuidesView ? kGuidesItemSize : kRatioItemSize;
}

QString QBCropRatioViewController::itemImagePushed(bool pushed) const {
    const QString base = cropViewType_ == GuidesView ? QStringLiteral("crop_guides_btn") : QStringLiteral("crop_ratio_btn");
    return pushed ? base + QStringLiteral("_on") : base;
}

QWidget* QBCropRatioViewController::view() {
    // Once the grid exists it is returned as it stands; a later change of type or column count
    // doesn't rebuild it.
    if (view_) return view_;
    view_ = new QWidget;
    view_->setObjectName(cropViewType_ == GuidesView ? QStringLiteral("cropGuidesView")
                                                     : QStringLiteral("cropRatioView"));
    buttonsView_ = new QWidget(view_);
    buttonsView_->setObjectName(QStringLiteral("buttonsView"));
    // The order of these steps matters: resizeButtonsView() takes the margins from this position
    // and the extent from the buttons, so the container has to be placed and filled before it is
    // measured.
    buttonsView_->move(kButtonsOffset);
    fillButtonsView();
    resizeButtonsView();
    return view_;
}

void QBCropRatioViewController::fillButtonsView() {
    // Icons and backgrounds are fetched for the application's pixel ratio at build time, with 1 as
    // the fallback when there is no application object.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QSize size = itemSize();
    const QPixmap normal = QBImageStore::named(itemImagePushed(false), ratio);
    const QPixmap pushed = QBImageStore::named(itemImagePushed(true), ratio);
    // At least one column, because an unset count of 0 would make the remainder below divide by
    // zero. Such a controller gets a single column.
    const qint64 columns = std::max<qint64>(1, maxColumnCount_);
    int y = 0;
    // Kept as a member because the buttons refer to these items by index; the list must keep its
    // order for as long as the buttons exist.
    buttonItems_ = items();
    for (std::size_t i = 0; i < buttonItems_.size(); ++i) {
        const auto& item = buttonItems_[i];
        auto* b = new QBButton(buttonsView_);
        b->setObjectName(QStringLiteral("item%1").arg(i));
        b->setTitle(item->title);
        const QImage icon = item->image(ratio);
        // The icon sits above the title; a title alone is centred.
        b->setAlignment(icon.isNull() ? Qt::AlignCenter : Qt::AlignHCenter | Qt::AlignBottom);
        // Moves the title only when there is an icon to make room for; Free and Original keep
        // theirs in the middle.
        if (!icon.isNull()) b->setTextOffset(QPointF(0, 6));
        b->setPictogramPosition(QBAbstractButton::PictogramAbove);
        b->setPictogram(QPixmap::fromImage(icon));
        b->setBehavior(QBAbstractButton::Toggle);
        // The index, not the item, is stored, in the unsigned type that itemOf() reads back.
        b->setRepresentedObject(QVariant::fromValue(qulonglong(i)));
        b->setAction([this](QBAbstractButton* sender) { buttonPressed(sender); });
        b->setNormalStateImage(normal);
        b->setPushedStateImage(pushed);
        const qint64 column = qint64(i) % columns;
        // With three columns of 67 x 65 and a gap of 5, item 4 falls in column 1 of the second
        // row, at x = 72 and y = 70.
        b->setGeometry(int((size.width() + kGap) * column), y, size.width(), size.height());
        // The row advances after its last column, so a partly filled last row needs no special
        // case.
        if (column == columns - 1) y += size.height() + kGap;
        buttons_.push_back(b);
    }
}

void QBCropRatioViewController::resizeButtonsView() {
    int right = 0, bottom = 0;
    for (QBButton* b : buttons_) {
        // Taking the farthest edges leaves out the gap after the last column and row. Six ratio
        // buttons reach 211 x 135, and with the 4-point offset on both sides the view becomes 219
        // x 143.
        right = std::max(right, b->geometry().x() + b->geometry().width());
        bottom = std::max(bottom, b->geometry().y() + b->geometry().height());
    }
    buttonsView_->resize(right, bottom);
    const QPoint o = buttonsView_->pos();
    // Fixed, so the popover's frame takes the view as it is.
    view_->setFixedSize(right + 2 * o.x(), bottom + 2 * o.y());
}

std::shared_ptr<QBCropRatioItem> QBCropRatioViewController::itemOf(const QBAbstractButton* button) const {
    if (!button) return nullptr;
    bool ok = false;
    const qulonglong i = button->representedObject().toULongLong(&ok);
    // A button whose represented object is no number, or is an index past the list, gives no item
    // rather than a wrong one.
    return ok && i < buttonItems_.size() ? buttonItems_[i] : nullptr;
}

void QBCropRatioViewController::selectItemAccordingToCropDescription(const QBCropDescription& description) {
    // Forces the grid to exist, as buttons_ is empty until then and there would be nothing to
    // push.
    view();
    for (QBButton* b : buttons_) {
        const auto item = itemOf(b);
        bool on = false;
        if (item && item->cropDescription) {
            on = cropViewType_ == RatioView
                     ? QBCropDescription::cropRatio(item->cropDescription->aspectRatio(), description.aspectRatio())
                     : item->cropDescription->guidesType() == description.guidesType();
        }
        // Assigned to every button, not just the matching ones, so that an earlier selection is
        // released; a description that matches no item leaves them all released.
        b->setPushed(on);
    }
}

// Doesn't load the view, so before the first view() call the answer is null.
std::shared_ptr<QBCropRatioItem> QBCropRatioViewController::selectedItem() const {
    for (QBButton* b : buttons_)
        if (b->isPushed()) return itemOf(b);
    return nullptr;
}

void QBCropRatioViewController::buttonPressed(QBAbstractButton* button) {
    // Held as a shared pointer, so the item stays alive through the dismissal and the handler
    // call.
    const auto item = itemOf(button);
    QBPopoverManager::sharedManager().dismissPopover();
    if (!item) return;
    // States are set anew from the item's value, so the outcome doesn't depend on what the press
    // did to the toggle: pressing the selected button leaves it selected.
    selectItemAccordingToCropDescription(*item->cropDescription);
    // Called last, so a handler that asks for selectedItem() already sees the new choice.
    if (cropRatioSelectionHandler) cropRatioSelectionHandler(item);
}
