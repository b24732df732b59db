/*
 * Shows one layer as a row with mask thumbnail, name, opacity slider and check box, and writes
 * edits back to it. setCellLayer moves a row to another layer: it drops the old mask observers,
 * closes any edit, fills the controls and subscribes again. Outside changes arrive as
 * notifications, cross to the interface thread and end in scheduleMaskUpdate or
 * validateSliderValue. Callbacks hold weak pointers, since the row or the layer may be gone when a
 * queued call runs. Renames pass through the static renameLayer, which updates every row showing
 * that layer.
 */
#include "ui/panels/layers/QBLayerTableCellView.h"

#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <cmath>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBMask.h"
#include "imaging/Bitmap8.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/layers/QBLayerRenameMonitor.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"

namespace {

constexpr int kLayerRowCheckBoxX = 8;
constexpr int kLayerRowThumbnailX = 28;
constexpr int kLayerRowNameX = 76;
constexpr int kLayerRowNameTop = 4;
constexpr int kLayerRowNameHeight = 16;
constexpr int kLayerRowSliderX = 72;
constexpr int kLayerRowSliderTop = 20;
constexpr int kLayerRowRightMargin = 10;

// Runs `fn` on the interface thread: now when called there, else queued
// (and dropped when `context` is gone by then).
void layerRowOnInterfaceThread(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::AutoConnection);
}

// A layer without a name gives an empty string.
QString layerRowLayerName(const QBLayer& layer) { return QString::fromStdString(layer.name().value_or(std::string())); }

}  // namespace

QBLayerTableCellView::QBLayerTableCellView(QWidget* parent) : QWidget(parent) {
    // A widget not yet shown gets its resize event only when it is shown, so resizeEvent does not
    // run before the children below exist.
    resize(kWidth, kHeight);

    imageView_ = new QLabel(this);
    imageView_->setAlignment(Qt::AlignCenter);

    textField_ = new QLabel(this);
    textField_->setFont(QBFonts::roboto(12));
    QPalette labelPalette = textField_->palette();
    labelPalette.setColor(QPalette::WindowText, QBColors::white(220));
    textField_->setPalette(labelPalette);
    auto* shadow = new QGraphicsDropShadowEffect(textField_);
    shadow->setColor(Qt::black);
    shadow->setOffset(QBCoordinates::offsetToWidget({1, 1}));
    shadow->setBlurRadius(0);
    textField_->setGraphicsEffect(shadow);

    checkBox_ = new QBButton(this);
    checkBox_->setNormalStateImage(QBImageStore::named(QStringLiteral("checkbox"), devicePixelRatioF()));
    checkBox_->setPushedStateImage(QBImageStore::named(QStringLiteral("checkbox_on"), devicePixelRatioF()));
    checkBox_->setAction([this](QBAbstractButton*) { checkboxPushed(); });

    slider_ = new QBSlider(QRect(kLayerRowSliderX, kLayerRowSliderTop, kWidth - kLayerRowSliderX - kLayerRowRightMargin, QBSliderView::kHeight), this);
    slider_->setTarget(this, &QBLayerTableCellView::sliderChanged);
    // The slider and the layer use the same opacity scale: values cross unscaled in both
    // directions.
    slider_->setMinValue(0);
    slider_->setMaxValue(100);
    slider_->setDefaultValue(100);
    slider_->setValue(100);
    slider_->setShowsPlusSign(false);
    slider_->setShowGrade(false);
    slider_->maximizeSliderRange();

    // The editing field lies over the label: 2 points further left, 1 point
    // higher and 2 points taller. An empty text never commits.
    editTextField_ = new QLineEdit(this);
    editTextField_->setFont(textField_->font());
    // QLineEdit emits returnPressed only for text its validator accepts, so Return in an empty
    // field does not reach endTextEditing.
    editTextField_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral(".+"), QRegularExpression::DotMatchesEverythingOption), editTextField_));
    editTextField_->hide();
    editTextField_->setReadOnly(true);
    connect(editTextField_, &QLineEdit::returnPressed, this, &QBLayerTableCellView::endTextEditing);

    auto& center = umbrix::NotificationCenter::defaultCenter();
    QPointer<QBLayerTableCellView> self(this);
    // The thumbnail is drawn with the document's crop and orientation, so a change of either makes
    // it stale.
    const auto redraw = [self](const umbrix::Notification&) {
        if (!self) return;
        layerRowOnInterfaceThread(self, [self] {
            if (self) self->scheduleMaskUpdate();
        });
    };
    orientationObservation_ = center.addObserver(QBLayerControllerDidChangeOrientationNotification, nullptr, redraw);
    cropObservation_ = center.addObserver(QBLayerControllerNewCroppedImageIsSetNotification, nullptr, redraw);
    opacityObservation_ =
        center.addObserver(kQBLayerDidChangeOpacityNotification, nullptr, [self](const umbrix::Notification& n) {
            if (!self) return;
            // Only the address is kept, to be compared later and never followed, as the sender may
            // no longer exist.
            const void* sender = n.sender;
            layerRowOnInterfaceThread(self, [self, sender] {
                // cellLayer_ is compared when the call runs, not when it was posted, so a row
                // given another layer meanwhile ignores its former one.
                if (self && self->cellLayer_ && sender == self->cellLayer_.get()) self->validateSliderValue();
            });
        });

    QBLayerRenameMonitor::addCell(this);
    setCanDisableLayer(canDisableLayer_);
    applyActive();
}

QBLayerTableCellView::~QBLayerTableCellView() {
    // Leaves the list first, so neither a mouse-down nor a rename reaches a row being torn down.
    QBLayerRenameMonitor::removeCell(this);
    unsubscribeMask();
}

void QBLayerTableCellView::resizeEvent(QResizeEvent*) {
    const int h = height();
    checkBox_->setGeometry(kLayerRowCheckBoxX, (h - 14) / 2, 14, 14);
    imageView_->setGeometry(kLayerRowThumbnailX, (h - kThumbnailSize.height()) / 2, kThumbnailSize.width(),
                            kThumbnailSize.height());
    textField_->setGeometry(kLayerRowNameX, kLayerRowNameTop, width() - kLayerRowNameX - kLayerRowRightMargin, kLayerRowNameHeight);
    // Both side edges move by 2, so the width stays the same: a label at (76, 4) and 16 high gives
    // a field at (74, 3) and 18 high.
    editTextField_->setGeometry(textField_->geometry().adjusted(-2, -1, -2, 1));
    slider_->setGeometry(kLayerRowSliderX, kLayerRowSliderTop, width() - kLayerRowSliderX - kLayerRowRightMargin, QBSliderView::kHeight);
    // The shortened name depends on the label's width, so it is worked out again from the full
    // text.
    setLabelText(labelText_);
}

void QBLayerTableCellView::setCellLayer(const std::shared_ptr<QBLayer>& layer) {
    // Setting the same layer again changes nothing, so an open edit survives it.
    if (layer == cellLayer_) return;
    unsubscribeMask();
    // Closed while the old layer is still set. Left open, the field could commit its text to the
    // new layer.
    setEditingEnabled(false);
    cellLayer_ = layer;
    if (layer) {
        slider_->setValue(layer->opacity());
        setLabelText(layerRowLayerName(*layer));
        checkBox_->setPushed(active_ && layer->enabled());
        QPointer<QBLayerTableCellView> self(this);
        // Weak, so the observer placed on the layer does not itself keep the layer alive.
        std::weak_ptr<QBLayer> weak = layer;
        maskKeyObservation_ = layer->observe("mask", [self, weak](std::string_view, umbrix::PropertyNotifier::Phase phase) {
            // One phase per change is enough; acting on others would subscribe and redraw again
            // for the same mask.
            if (phase != umbrix::PropertyNotifier::Phase::Did) return;
            layerRowOnInterfaceThread(self, [self, weak] {
                const auto l = weak.lock();
                // The row may have been given another layer while the call waited; observing the
                // old layer's mask would then redraw for the wrong one.
                if (!self || !l || self->cellLayer_ != l) return;
                self->observeMask(l->currentMask());
                self->scheduleMaskUpdate();
            });
        });
        observeMask(layer->mask());
    } else {
        setLabelText(QString());
    }
    // Drawn at once and not scheduled, so a reused row does not show its former layer's mask in
    // the meantime.
    maskUpdate();
}

void QBLayerTableCellView::observeMask(const std::shared_ptr<QBMask>& mask) {
    // Dropped before the new one is made, so a row follows one mask at most, and none when the
    // layer has no mask.
    maskObservation_.reset();
    if (!mask) return;
    QPointer<QBLayerTableCellView> self(this);
    maskObservation_ = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBMaskDidChangeNotification, mask.get(), [self](const umbrix::Notification&) {
            if (!self) return;
            layerRowOnInterfaceThread(self, [self] {
                if (self) self->scheduleMaskUpdate();
            });
        });
}

void QBLayerTableCellView::unsubscribeMask() {
    maskKeyObservation_.reset();
    maskObservation_.reset();
}

void QBLayerTableCellView::setCanDisableLayer(bool on) {
    canDisableLayer_ = on;
    // Both flags must hold. setEnabled ends by calling this method so that the two are combined
    // anew.
    checkBox_->setButtonEnabled(on && enabled_);
}

// The flag goes to the controls one by one; the row widget's own Qt enabled state is not touched.
void QBLayerTableCellView::setEnabled(bool on) {
    if (on != enabled_) {
        enabled_ = on;
        textField_->setEnabled(on);
        editTextField_->setEnabled(on);
        slider_->setSliderEnabled(on);
        imageView_->setEnabled(on);
        if (!on) setEditingEnabled(false);
    }
    setCanDisableLayer(canDisableLayer_);
}

void QBLayerTableCellView::setActive(bool on) {
    active_ = on;
    applyActive();
}

void QBLayerTableCellView::applyActive() {
    // An inactive row shows its box unticked even if the layer is enabled; the layer's own flag is
    // not written here.
    checkBox_->setPushed(active_ && cellLayer_ && cellLayer_->enabled());
    // An inactive row's controls take no clicks: they reach the row, which
    // selects it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !active_);
    if (!active_) setEditingEnabled(false);
}

void QBLayerTableCellView::checkboxPushed() {
    if (cellLayer_) cellLayer_->setEnabled(checkBox_->isPushed());
}

void QBLayerTableCellView::sliderChanged(QBSlider* slider) {
    if (!cellLayer_ || !slider) return;
    cellLayer_->setOpacity(float(slider->value()), slider->state() == 2);
}

void QBLayerTableCellView::validateSliderValue() {
    // In any other state the slider keeps its own value, so an opacity notification does not move
    // it.
    if (cellLayer_ && slider_->state() == 0) slider_->setValue(cellLayer_->opacity());
}

// ---- Renaming -----------------------------------------------------------------------------

bool QBLayerTableCellView::isEditing() const { return textField_->isHidden(); }

void QBLayerTableCellView::mouseDownAt(QPointF globalPosition, bool doubleClick) {
    const QPointF local = mapFromGlobal(globalPosition);
    // A hidden label keeps its geometry, so a click in the open field where it covers the label
    // counts as inside and the edit goes on.
    if (textField_->geometry().contains(local.toPoint()) && isVisible()) {
        // The monitor forwards clicks whatever the row's mouse attribute says, so an inactive or
        // disabled row has to be turned away here.
        if (doubleClick && active_ && enabled_ && cellLayer_) setEditingEnabled(true);
        return;
    }
    setEditingEnabled(false);
}

// The label's hidden flag is the editing state: hiding it begins an edit and showing it ends one.
// A call that asks for the present state returns early, so mouseDownAt can end edits freely.
void QBLayerTableCellView::setEditingEnabled(bool on) {
    if (on) {
        if (isEditing()) return;
        textField_->hide();
        // Taken from labelText_, because the label itself may hold a shortened name.
        editTextField_->setText(labelText_);
        editTextField_->show();
        editTextField_->selectAll();
        // Writes the present text straight to the layer, not through renameLayer, so this method
        // registers no undo step for it.
        if (cellLayer_) cellLayer_->setName(labelText_.toStdString());
        editTextField_->setReadOnly(false);
        editTextField_->setFocus();
        return;
    }
    if (!isEditing()) return;
    textField_->show();
    editTextField_->hide();
    editTextField_->clearFocus();
    editTextField_->setText(labelText_);
    editTextField_->setReadOnly(true);
}

void QBLayerTableCellView::endTextEditing() {
    const QString text = editTextField_->text();
    // The field stays open on an empty text.
    if (text.isEmpty()) return;
    // The name has to be set before the field is closed, since closing drops the typed text and
    // puts labelText_ back.
    setLayerName(text);
    setEditingEnabled(false);
}

void QBLayerTableCellView::setLayerName(const QString& name) {
    if (!cellLayer_) {
        setLabelText(name);
        return;
    }
    renameLayer(cellLayer_, name);
}

void QBLayerTableCellView::renameLayer(const std::shared_ptr<QBLayer>& layer, const QString& name) {
    if (!layer) return;
    // The inverse names the layer, not a row: rows are reused by reloads.
    std::weak_ptr<QBLayer> weak = layer;
    // Read before setName, or the undo step would hold the new name.
    const QString previous = layerRowLayerName(*layer);
    // Undoing runs this method again, which registers the opposite step. Renaming "A" to "B"
    // registers a return to "A", and undoing that registers a return to "B". If the layer is gone
    // by then, the step does nothing.
    umbrix::registerUndo([weak, previous] {
        if (const auto l = weak.lock()) renameLayer(l, previous);
    });
    layer->setName(name.toStdString());
    // Several rows can show the same layer, so every live row is checked, not just the one that
    // was edited.
    for (QBLayerTableCellView* cell : QBLayerRenameMonitor::cells())
        if (cell->cellLayer_ == layer) cell->setLabelText(name);
}

void QBLayerTableCellView::setLabelText(const QString& text) {
    labelText_ = text;
    // A long name is shown shortened; the layer keeps it whole.
    textField_->setText(textField_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, textField_->width())));
    // Only a shortened name gets a tool tip, which then holds the full text.
    textField_->setToolTip(text.size() > 0 && textField_->text() != text ? text : QString());
    // Text being typed is not overwritten when the name changes elsewhere.
    if (!isEditing()) editTextField_->setText(text);
}

// ---- Thumbnail ------------------------------------------------------------------------------

void QBLayerTableCellView::scheduleMaskUpdate() {
    // Masks report every brush step: one redraw a main-loop turn.
    if (maskUpdatePending_) return;
    maskUpdatePending_ = true;
    // The row is the timer's context, so the call is dropped if the row is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the redraw, so a change reported during it schedules another.
        maskUpdatePending_ = false;
        maskUpdate();
    });
}

void QBLayerTableCellView::maskUpdate() {
    ++thumbnailRedraws_;
    // Cleared first: with no layer, no mask or no snapshot it stays null, and the image view ends
    // up empty.
    thumbnail_ = QImage();
    const std::shared_ptr<QBMask> mask = cellLayer_ ? cellLayer_->mask() : nullptr;
    if (mask) {
        const auto controller = QBAppContext::currentLayerController();
        const std::int32_t orientation = controller ? controller->orientation() : 1;
        const double degrees = orientation == 3 ? 180.0 : orientation == 6 ? 270.0 : orientation == 8 ? 90.0 : 0.0;
        // Without a current document the layer's own crop is used, and the orientation counts as
        // 1, which turns nothing.
        const auto crop = controller ? controller->cropDescription() : cellLayer_->cropDescription();
        const qreal ratio = devicePixelRatioF();
        // In device pixels, so the thumbnail stays sharp: at ratio 2 both sides double.
        const umbrix::Size target{std::round(kThumbnailSize.width() * ratio), std::round(kThumbnailSize.height() * ratio)};
        if (const auto snapshot = mask->snapshotScaledToSize(target, degrees, crop)) {
            // Gray in R, G and B: the red byte of each X,R,G,B pixel.
            QImage image(int(snapshot->width), int(snapshot->height), QImage::Format_Grayscale8);
            // Copied row by row, because a QImage pads its lines to 4 bytes and the source has its
            // own row layout.
            for (std::size_t y = 0; y < snapshot->height; ++y) {
                const std::uint8_t* in = snapshot->row(y);
                std::uint8_t* out = image.scanLine(int(y));
                // Four bytes come in for each one that goes out: pixel 2 is read from byte 4 * 2 +
                // 1 = 9.
                for (std::size_t x = 0; x < snapshot->width; ++x) out[x] = in[4 * x + 1];
            }
            // Brings the larger image back to the thumbnail's size in points when it is shown.
            image.setDevicePixelRatio(ratio);
            thumbnail_ = std::move(image);
        }
    }
    imageView_->setPixmap(thumbnail_.isNull() ? QPixmap() : QPixmap::fromImage(thumbnail_));
}
