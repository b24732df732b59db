/*
 * Builds the histogram panel on first request and carries values between it and the layer
 * controllers. Renders, new images and clipping changes come in through three observers and go to
 * the histogram or the buttons; clicks and zone reports go out to the current layer controller.
 * The accessors call view() first, so asking for a part also builds the panel, whereas
 * setHistogramEnabled and validateClipping leave an unbuilt panel alone. Widgets are held in
 * QPointers because the panel may be deleted by its parent while this object lives on.
 */
#include "ui/panels/histogram/QBHistogramViewController.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include "document/QBLayerController.h"
#include "document/QBNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/histogram/QBHistogramView.h"
#include "ui/panels/histogram/QBNumbersBarView.h"

namespace {

// Where things sit in the panel (points, top-down).
constexpr int kHistogramX = 17, kHistogramY = 8, kHistogramWidth = 256, kHistogramHeight = 100;
constexpr int kBarHeight = 20;
// 8 + 100 + 6 = 114, so the 16-point buttons end at 130 and leave 8 of the panel's 138 points
// below them.
constexpr int kButtonSide = 16, kButtonY = kHistogramY + kHistogramHeight + 6;

// The clipping switches: a small plate with a wedge pointing to its end of
// the histogram, lit in the warning's colour when on.
void paintClipButton(QPainter& p, const QSizeF& s, bool highlights, bool on) {
    p.setRenderHint(QPainter::Antialiasing, true);
    // Inset by half a point so that the 1-point outline, centred on the path, stays inside the
    // image.
    const QRectF plate(0.5, 0.5, s.width() - 1, s.height() - 1);
    p.setPen(QPen(QBColors::white(on ? 120 : 90), 1));
    p.setBrush(QBColors::white(on ? 58 : 40));
    p.drawRoundedRect(plate, 3, 3);
    QPainterPath wedge;
    // On a 16-point button the wedge spans 4 to 12 both ways, with its right angle at the bottom
    // corner nearest its end of the histogram.
    const qreal m = 4, w = s.width(), h = s.height();
    if (highlights) {
        wedge.moveTo(m, h - m);
        wedge.lineTo(w - m, h - m);
        wedge.lineTo(w - m, m);
    } else {
        wedge.moveTo(m, m);
        wedge.lineTo(m, h - m);
        wedge.lineTo(w - m, h - m);
    }
    wedge.closeSubpath();
    p.setPen(Qt::NoPen);
    const QColor lit = highlights ? QColor(235, 64, 52) : QColor(52, 120, 235);
    p.setBrush(on ? lit : QBColors::white(150));
    p.drawPath(wedge);
}

void registerButtonImages() {
    // The image names are shared by every panel, so the four painters are registered once per
    // process.
    static bool done = false;
    if (done) return;
    done = true;
    for (bool highlights : {false, true})
        for (bool on : {false, true}) {
            // Gives names such as "histogram_highlights_clip_on". loadView puts the same names
            // together from a base and "_on", so the two must change together.
            const QString name = QStringLiteral("histogram_%1_clip%2")
                                     .arg(highlights ? QStringLiteral("highlights") : QStringLiteral("shadows"),
                                          on ? QStringLiteral("_on") : QString());
            QBImageStore::registerPainter(name, QSizeF(kButtonSide, kButtonSide),
                                          [highlights, on](QPainter& p, const QSizeF& s) {
                                              paintClipButton(p, s, highlights, on);
                                          });
        }
}

}  // namespace

QBHistogramViewController::QBHistogramViewController(QObject* parent) : QObject(parent) {
    auto& center = umbrix::NotificationCenter::defaultCenter();
    // A queued handler may run after the panel object is gone; this pointer is null by then, where
    // a raw one would dangle.
    QPointer<QBHistogramViewController> self(this);
    // Notifications may be posted on any thread: the panel handles them on
    // its own.
    auto route = [this, self](std::function<void(QBHistogramViewController*, const umbrix::Notification&)> handle) {
        return [this, self, handle](const umbrix::Notification& n) {
            // On the panel's own thread the handler runs at once, inside the post. From any other
            // thread it is queued with a copy of the notification, as the poster's may be gone
            // when the call runs.
            if (QThread::currentThread() == thread()) {
                handle(this, n);
                return;
            }
            QMetaObject::invokeMethod(
                this,
                [self, handle, n] {
                    if (self) handle(self.data(), n);
                },
                Qt::QueuedConnection);
        };
    };
    observers_.push_back(center.addObserver(
        QBLayerControllerDidGenerateImagesNotification, nullptr,
        route([](QBHistogramViewController* c, const umbrix::Notification& n) { c->imageChanged(n); })));
    observers_.push_back(center.addObserver(
        QBLayerControllerClippingModeChangedNotification, nullptr,
        route([](QBHistogramViewController* c, const umbrix::Notification&) { c->validateClipping(); })));
    observers_.push_back(center.addObserver(
        QBLayerControllerNewImageIsSetNotification, nullptr,
        route([](QBHistogramViewController* c, const umbrix::Notification&) { c->newImageDidSet(); })));
}

QBHistogramViewController::~QBHistogramViewController() {
    // The observer callbacks use a raw this, so they are dropped before the rest is torn down.
    observers_.clear();
    // A panel with a parent belongs to that parent. Only one that was never placed, or was taken
    // out again, is deleted here.
    if (view_ && !view_->parent()) delete view_.data();
}

// loaded_ is never reset, so a panel deleted by its parent is not built again and this returns
// null from then on.
QWidget* QBHistogramViewController::view() {
    if (!loaded_) loadView();
    return view_;
}

QBHistogramView* QBHistogramViewController::histogramView() {
    view();
    return histogramView_;
}

QBNumbersBarView* QBHistogramViewController::numbersBarView() {
    view();
    return numbersBarView_;
}

QBButton* QBHistogramViewController::shadowsClipButton() {
    view();
    return shadowsClipButton_;
}

QBButton* QBHistogramViewController::highlightsClipButton() {
    view();
    return highlightsClipButton_;
}

// Kept as a number when the panel is built, so it can be asked for even after the widget is gone.
double QBHistogramViewController::requiredHeight() {
    view();
    return requiredHeight_;
}

void QBHistogramViewController::loadView() {
    // Set before anything is built, so an accessor called on the way does not start a second
    // build, and the validateClipping call at the end gets past its check.
    loaded_ = true;
    registerButtonImages();
    auto* panel = new QBBackgroundView;
    panel->setObjectName(QStringLiteral("QBHistogramPanel"));
    panel->setBackgroundColor(QBColors::white(52));
    panel->resize(kWidth, kHeight);
    view_ = panel;

    auto* plate = new QBBackgroundView(panel);
    plate->setBackgroundColor(QBColors::white(30));
    // One point larger than the histogram on each side, which leaves a thin frame. The plate is
    // made first so that it lies beneath.
    plate->setGeometry(kHistogramX - 1, kHistogramY - 1, kHistogramWidth + 2, kHistogramHeight + 2);

    auto* histogram = new QBHistogramView(panel);
    histogram->setObjectName(QStringLiteral("QBHistogramView"));
    histogram->setGeometry(kHistogramX, kHistogramY, kHistogramWidth, kHistogramHeight);
    // The flag may have been changed before the panel existed; setHistogramEnabled only stored it
    // then, and it is applied here and to the bar and buttons below.
    histogram->setHistogramEnabled(histogramEnabled_);
    histogramView_ = histogram;
    // The pointer over the histogram (its zone picker included) shows the
    // whole picker.
    histogram->installEventFilter(this);

    // The bar is a child of the histogram, so its position counts from the histogram's corner: y =
    // 100 - 20 = 80. Being a child also means the histogram gets no Leave event when the pointer
    // moves on to the cells.
    auto* bar = new QBNumbersBarView(QSize(kHistogramWidth, kBarHeight), histogram);
    bar->move(0, kHistogramHeight - kBarHeight);
    // The cast holds because this action is set on the bar alone.
    bar->setAction([this](QBControl* sender) { intensityLevelsChanged(static_cast<QBNumbersBarView*>(sender)); });
    bar->setVisible(histogramEnabled_);
    numbersBarView_ = bar;

    auto makeButton = [&](const char* base, int x, void (QBHistogramViewController::*action)(QBAbstractButton*)) {
        auto* button = new QBButton(panel);
        const qreal ratio = panel->devicePixelRatioF();
        // Both lookups rely on registerButtonImages having run at the top of loadView.
        button->setNormalStateImage(QBImageStore::named(QString::fromLatin1(base), ratio));
        button->setPushedStateImage(QBImageStore::named(QString::fromLatin1(base) + QStringLiteral("_on"), ratio));
        button->setGeometry(x, kButtonY, kButtonSide, kButtonSide);
        button->setButtonEnabled(histogramEnabled_);
        button->setAction([this, action](QBAbstractButton* sender) { (this->*action)(sender); });
        return button;
    };
    shadowsClipButton_ = makeButton("histogram_shadows_clip", kHistogramX, &QBHistogramViewController::toggleShadowsPeak);
    shadowsClipButton_->setObjectName(QStringLiteral("shadowsClipButton"));
    // 17 + 256 - 16 = 257 lines the button's right edge up with the histogram's at 273.
    highlightsClipButton_ = makeButton("histogram_highlights_clip", kHistogramX + kHistogramWidth - kButtonSide,
                                       &QBHistogramViewController::toggleHighlightsPeak);
    highlightsClipButton_->setObjectName(QStringLiteral("highlightsClipButton"));

    // The pointer is not known to be over the histogram yet, so the picker starts faded out; the
    // next Enter event brings it in.
    bar->hideUnactiveNumbersBarCells();
    requiredHeight_ = panel->height();
    // Last, because it writes to both buttons. It picks up clipping flags that were changed before
    // the panel was built.
    validateClipping();
}

bool QBHistogramViewController::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed before the bar is made, hence the check for a null bar. The event is
    // only observed: the base call returns false, so the histogram still handles it.
    if (watched == histogramView_ && histogramEnabled_ && numbersBarView_) {
        if (event->type() == QEvent::Enter) numbersBarView_->showUnactiveNumbersBarCells();
        else if (event->type() == QEvent::Leave) numbersBarView_->hideUnactiveNumbersBarCells();
    }
    return QObject::eventFilter(watched, event);
}

void QBHistogramViewController::setHistogramEnabled(bool on) {
    if (on == histogramEnabled_) return;
    histogramEnabled_ = on;
    // Before the panel is built the stored flag is enough, as loadView reads it.
    if (!loaded_) return;
    shadowsClipButton_->setButtonEnabled(on);
    highlightsClipButton_->setButtonEnabled(on);
    histogramView_->setHistogramEnabled(on);
    numbersBarView_->setVisible(on);
}

void QBHistogramViewController::resetHistogram() {
    if (auto* bar = numbersBarView()) bar->resetCells();
}

// Sends the state the button shows instead of inverting the controller's flag, so the two end up
// equal even if they differed before. Without a document nothing is sent.
void QBHistogramViewController::toggleShadowsPeak(QBAbstractButton* sender) {
    if (const auto controller = QBAppContext::currentLayerController(); controller && sender)
        controller->setShowShadowsClipping(sender->isPushed());
}

void QBHistogramViewController::toggleHighlightsPeak(QBAbstractButton* sender) {
    if (const auto controller = QBAppContext::currentLayerController(); controller && sender)
        controller->setShowHighlightsClipping(sender->isPushed());
}

void QBHistogramViewController::intensityLevelsChanged(QBNumbersBarView* sender) {
    const auto controller = QBAppContext::currentLayerController();
    if (!controller || !sender) return;
    std::vector<QBColor> colors;
    // The whole palette goes with each report and ahead of the zone list, so there is a colour for
    // every number in that list. Components are fractions: 176, 90, 33 becomes about 0.69, 0.35,
    // 0.13.
    for (const QColor& c : QBNumbersBarView::contentColors())
        colors.push_back(QBColor{float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())});
    controller->setIntensityZoneColors(std::move(colors));
    controller->setVisibleIntensityZones(sender->activeNumbers());
}

void QBHistogramViewController::imageChanged(const umbrix::Notification& notification) {
    // The histogram is always that of the rendered thumbnail, never of the
    // preview; a report without both is not a finished render.
    auto thumbnail = notification.userInfo.object<QBImage>(QBLayerControllerThumbnailKey);
    const auto image = notification.userInfo.object<QBImage>(QBLayerControllerImageKey);
    if (!thumbnail || !image) return;
    // Going through histogramView() builds the panel if needed, so a render that finishes before
    // the panel is first shown is kept.
    if (auto* histogram = histogramView()) histogram->setImage(std::move(thumbnail));
}

void QBHistogramViewController::newImageDidSet() {
    if (auto* histogram = histogramView()) histogram->setImage(nullptr);
}

// Reads the current document's controller, not the sender of the notification, so a change in
// another document just sets the same states again.
void QBHistogramViewController::validateClipping() {
    const auto controller = QBAppContext::currentLayerController();
    // With no document the buttons keep their last state. An unbuilt panel needs nothing here,
    // since loadView ends with this call.
    if (!controller || !loaded_) return;
    highlightsClipButton_->setPushed(controller->showHighlightsClipping());
    shadowsClipButton_->setPushed(controller->showShadowsClipping());
}
