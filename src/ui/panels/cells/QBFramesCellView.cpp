/*
 * The row keeps no copy of the chosen frame. setItem subscribes to the item, a notification leads
 * to adjustUI on the main thread, and adjustUI reads the parameter again and passes the result to
 * the button, the prompt and the picker. A choice runs the other way, from the picker's callback
 * through pick to the parameter, and pick touches no widget of the row.
 */
#include "ui/panels/cells/QBFramesCellView.h"

#include <QLabel>
#include <QPointer>

#include "effects/frames/QBFrame.h"
#include "effects/model/QBCustomCellParameter.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBText.h"
#include "ui/panels/pickers/QBFrameImages.h"
#include "ui/panels/pickers/QBFramesSelectionViewController.h"
#include "ui/panels/pickers/QBPickerOpening.h"

namespace {
constexpr int kFrameButtonX = 18;
constexpr int kFrameButtonY = 6;
constexpr int kFrameButtonWidth = 80;
constexpr int kFrameButtonHeight = 52;
}  // namespace

QBFramesCellView::QBFramesCellView(QWidget* parent) : QBCellView(parent) {
    resize(kDesignWidth, kDesignHeight);
    setMinimumHeight(kDesignHeight);
    button_ = new QBButton(this);
    button_->setGeometry(kFrameButtonX, kFrameButtonY, kFrameButtonWidth, kFrameButtonHeight);
    button_->setNormalStateThreeImageName(QStringLiteral("button_default"));
    button_->setPictogramPosition(QBAbstractButton::PictogramCentered);
    button_->setAction([this](QBAbstractButton* sender) { showFrameSelectionController(sender); });
    selectFrameView_ = new QLabel(QBText::localized(QStringLiteral("Choose a frame")), this);
    selectFrameView_->setFont(QBFonts::roboto(12));
    selectFrameView_->setStyleSheet(QStringLiteral("color: rgb(114, 114, 114); background: transparent;"));
    selectFrameView_->setGeometry(kFrameButtonX + kFrameButtonWidth + 12, kFrameButtonY, 160, kFrameButtonHeight);
    // adjustUI combines the cell's own enabled state with the item's, so it has to run again when
    // either changes.
    connect(this, &QBCellView::enabledChanged, this, &QBFramesCellView::adjustUI);
    adjustUI();
}

QBFramesCellView::~QBFramesCellView() {
    observations_.clear();
    // The picker is created without a parent, so no QObject tree frees it. A controller handed to
    // setSelectionController is owned by the cell in the same way.
    delete selectionController_;
}

std::shared_ptr<QBCustomCellParameter> QBFramesCellView::parameter() const {
    // Null when the item's parameter is of another type. selectedFrame is then null too, and pick
    // drops the choice.
    return std::dynamic_pointer_cast<QBCustomCellParameter>(itemParameter());
}

std::shared_ptr<QBFrame> QBFramesCellView::selectedFrame() const {
    if (auto p = parameter())
        if (auto values = p->values(); values && !values->empty()) return values->front().as<QBFrame>();
    return nullptr;
}

void QBFramesCellView::setItem(QBCellItem item) {
    // Setting the same item again still reaches the base class, but the subscriptions and the
    // generation stay as they are.
    if (item == this->item()) {
        QBCellView::setItem(std::move(item));
        return;
    }
    observations_.clear();
    // Clearing the tokens does not recall updates already queued for the main thread. One queued
    // under generation 3 finds 4 here and does nothing.
    ++itemGeneration_;
    QBCellView::setItem(std::move(item));
    // Has to follow the base call, because it subscribes to whatever itemParameter() returns now.
    observeItem();
    adjustUI();
}

void QBFramesCellView::observeItem() {
    const auto p = itemParameter();
    if (!p) return;
    QPointer<QBFramesCellView> self(this);
    const std::uint64_t generation = itemGeneration_;
    for (const char* key : {"value", "enabled"}) {
        observations_.push_back(p->observe(key, [self, generation](std::string_view, umbrix::PropertyNotifier::Phase phase) {
            if (phase != umbrix::PropertyNotifier::Phase::Did) return;
            deliverOnMainThread([self, generation] {
                if (self && self->itemGeneration_ == generation) self->adjustUI();
            });
        }));
    }
}

void QBFramesCellView::setSelectionController(QBFramesSelectionViewController* controller) {
    // Without this test, passing the present controller would delete it and then store the
    // dangling pointer.
    if (controller == selectionController_) return;
    delete selectionController_;
    selectionController_ = controller;
}

void QBFramesCellView::adjustUI() {
    if (!selectionController_) selectionController_ = new QBFramesSelectionViewController;
    const auto p = itemParameter();
    button_->setEnabled(p && p->enabled() && enabled());
    const std::shared_ptr<QBFrame> frame = selectedFrame();
    const bool empty = !frame || frame->isEmpty();
    button_->setPictogramPosition(QBAbstractButton::PictogramCentered);
    // Without a choice the button shows the picture of the empty frame.
    button_->setPictogram(QBFrameImages::frameImage(frame ? *frame : *QBFrame::emptyFrame(), devicePixelRatioF()));
    selectionController_->setSelectedFrame(frame);
    // A frame that is present but empty counts as no choice, so the prompt shows for it as well.
    selectFrameView_->setVisible(empty);
}

void QBFramesCellView::showFrameSelectionController(QBAbstractButton* sender) {
    // The picker is null after setSelectionController(nullptr); adjustUI makes a new one.
    if (!selectionController_) adjustUI();
    QPointer<QBFramesCellView> self(this);
    // The lambda may run after the cell or this picker is gone, so both are held weakly and tested
    // first.
    QPointer<QBFramesSelectionViewController> picker(selectionController_);
    QBPickerOpening::openFromButton(sender, selectionController_, [self, picker] {
        if (!self || !picker) return;
        picker->setCallback([self](const std::shared_ptr<QBFrame>& frame) {
            if (self) self->pick(frame);
        });
    });
}

void QBFramesCellView::pick(const std::shared_ptr<QBFrame>& frame) {
    if (!frame) {
        QBPickerOpening::closeFromButton(button_);
        return;
    }
    if (const auto p = parameter()) QBPickerOpening::applyChoice(*p, umbrix::archive::Object(frame->copyValue()));
}
