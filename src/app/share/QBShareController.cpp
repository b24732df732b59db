/*
 * Builds the grid as a child of the view's window, watches the whole application's events while it
 * is open, and hands the choice to the caller's callback. showFromView stores the callbacks, lays
 * out both sections, and installs the event filter last. Button presses and outside events both
 * end in dismiss, which clears the shared pointer to the open grid at once and deletes the widget
 * later, after a fade when animations are on. A closing grid therefore no longer counts as open.
 */
#include "app/share/QBShareController.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <cmath>

#include "app/share/QBShareImages.h"
#include "platform/foundation/Localization.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"

namespace {

// The open grid, from showFromView until dismiss begins. Being a QPointer, it turns null by itself
// if the parent window is destroyed first.
QPointer<QBShareController> gridShown;

QString gridLocalized(const QString& text) { return QString::fromStdString(umbrix::localized(text.toStdString())); }

// A plate with the item's disc; it reports the pointer entering and leaving.
class ShareGridButton : public QBButton {
public:
    ShareGridButton(QWidget* parent, const QString& name) : QBButton(parent), name_(name) {}
    // Called on every enter and leave, also while the button is disabled, so the section title can
    // still name an item that cannot be picked.
    std::function<void(bool inside)> hover;

    // Composes the three plates once for the given pixel ratio. The normal and hover ones are kept
    // because the pointer events swap between them.
    void setPlates(qreal ratio) {
        normal_ = plate(QStringLiteral("share_btn"), ratio);
        over_ = plate(QStringLiteral("share_btn_over"), ratio);
        setNormalStateImage(normal_);
        setPushedStateImage(plate(QStringLiteral("share_btn_on"), ratio));
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        if (isEnabled()) setNormalStateImage(over_);
        if (hover) hover(true);
        QBButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        // Restored without checking the enabled state, so a button disabled under the pointer does
        // not keep its hover plate.
        setNormalStateImage(normal_);
        if (hover) hover(false);
        QBButton::leaveEvent(event);
    }

private:
    // The plate with the item's icon drawn centred on top.
    QPixmap plate(const QString& base, qreal ratio) const {
        // A separate copy, so that drawing the icon leaves the stored plate image untouched.
        QPixmap out = QBImageStore::named(base, ratio).copy();
        const QPixmap icon = QBImageStore::named(QStringLiteral("share_") + name_, ratio);
        QPainter p(&out);
        // Sizes are in points, the unit the painter uses on a pixmap with a pixel ratio, so the
        // centring holds at any ratio: a 40-point icon on a 60-point plate starts at 10.
        const QSizeF size = out.deviceIndependentSize();
        const QSizeF iconSize = icon.deviceIndependentSize();
        p.drawPixmap(QPointF((size.width() - iconSize.width()) / 2, (size.height() - iconSize.height()) / 2), icon);
        return out;
    }

    QString name_;
    QPixmap normal_;
    QPixmap over_;
};

QSize gridButtonSize() {
    const QSizeF s = QBImageStore::sizeOfImageNamed(QStringLiteral("share_btn"));
    return QSize(qRound(s.width()), qRound(s.height()));
}

// Rounds the rows up: 6 items give (6 + 2) / 3 = 2 rows, 9 give 3. With 60-point buttons, 2 rows
// need 2 + 40 + 120 + 9 + 14 = 185 points. The max keeps an empty section from subtracting a gap.
int gridSectionHeight(int items) {
    const int rows = (items + QBShareController::kColumns - 1) / QBShareController::kColumns;
    return QBShareController::kDivider + QBShareController::kTitleBand + rows * gridButtonSize().height() +
           std::max(0, rows - 1) * QBShareController::kGap + 14;
}

}  // namespace

// Each name serves as the icon's suffix after "share_", the key of the title map, the key for
// buttonNamed and the answer given to the callbacks, so a change must be made in all of these. The
// order is the grid's order, row by row.
const QStringList& QBShareController::shareItems() {
    static const QStringList items{"flickr", "facebook", "twitter", "mail", "messages", "smugmug"};
    return items;
}

const QStringList& QBShareController::exportItems() {
    static const QStringList items{"vivora",   "mendix",   "prismatelier", "brisa",    "iphoto",
                                   "aperture", "photoshop", "elements",    "lightroom"};
    return items;
}

// Titles before translation; fillView localizes them and shows the bare name for an item that has
// no entry.
const QHash<QString, QString>& QBShareController::shareItemToTitleMap() {
    static const QHash<QString, QString> map{
        {"flickr", "Flickr"},       {"facebook", "Facebook"},   {"twitter", "Twitter"},
        {"mail", "Email"},          {"messages", "Messages"},   {"airdrop", "AirDrop"},
        {"brisa", "Brisa 2"},       {"mendix", "Mendix"},       {"prismatelier", "Prism Atelier"},
        {"iphoto", "iPhoto"},       {"aperture", "Aperture"},   {"elements", "Elements"},
        {"photoshop", "Photoshop"}, {"lightroom", "Lightroom"}, {"smugmug", "SmugMug"},
        {"vivora", "Vivora"}};
    return map;
}

QBShareController* QBShareController::current() { return gridShown; }

void QBShareController::showFromView(QWidget* view, NameCallback serviceNameCallback,
                                     ValidationCallback validationCallback) {
    // A view that is itself a window is refused too, since the grid has to be placed inside the
    // window that holds the view.
    if (!view || !view->window() || view->window() == view || gridShown) return;
    QWidget* window = view->window();
    auto* controller = new QBShareController(window);
    // Both callbacks must be set before loadView, which asks the validation callback about each
    // button as it makes it.
    controller->nameCallback_ = std::move(serviceNameCallback);
    controller->validationCallback_ = std::move(validationCallback);
    controller->loadView();
    // Centred under the view, 5 points below its bottom edge.
    const QPoint origin = view->mapTo(window, QPoint(0, 0));
    // The offset is negative when the view is narrower than the grid: a view 50 wide at x = 300
    // gives (50 - 250) / 2 = -100, so the grid starts at 200.
    const int x = origin.x() + int(std::lround((view->width() - controller->width()) / 2.0));
    const int y = origin.y() + view->height() + 5;
    controller->move(x, y);
    gridShown = controller;
    auto* fade = new QGraphicsOpacityEffect(controller);
    // Transparent before show, so the first painted frame does not flash at full opacity.
    fade->setOpacity(0.0);
    controller->setGraphicsEffect(fade);
    controller->show();
    controller->raise();
    if (QBAnimations::enabled()) {
        auto* animation = new QPropertyAnimation(fade, "opacity", controller);
        animation->setDuration(150);
        animation->setEndValue(1.0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        fade->setOpacity(1.0);
    }
    // Installed on the application, because the clicks, keys and menus that close the grid go to
    // other objects. Coming after show, it does not see the grid's own opening.
    qApp->installEventFilter(controller);
}

void QBShareController::dismiss() {
    QBShareController* controller = gridShown;
    if (!controller || controller->closing_) return;
    // The flag and the cleared pointer take effect before the fade, so a second dismiss does
    // nothing and a new grid may open while this one fades out.
    controller->closing_ = true;
    qApp->removeEventFilter(controller);
    gridShown = nullptr;
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(controller->graphicsEffect());
    if (!fade || !QBAnimations::enabled()) {
        controller->remove();
        return;
    }
    // No start value is given, so the fade runs from the current opacity and closing during the
    // fade-in does not jump.
    auto* animation = new QPropertyAnimation(fade, "opacity", controller);
    animation->setDuration(150);
    animation->setEndValue(0.0);
    QPointer<QBShareController> weak(controller);
    QObject::connect(animation, &QPropertyAnimation::finished, controller, [weak] {
        if (weak) weak->remove();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Deletion is deferred because this can run inside a button's own action or the animation's
// finished signal, whose sender must outlive the call.
void QBShareController::remove() {
    hide();
    deleteLater();
}

QBShareController::QBShareController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QBShareController"));
    // Must come before loadView, which takes the button size and the plates from these images.
    QBShareImages::registerImages();
}

void QBShareController::loadView() {
    shareView_ = new QWidget(this);
    shareView_->setObjectName(QStringLiteral("shareView"));
    exportView_ = new QWidget(this);
    exportView_->setObjectName(QStringLiteral("exportView"));
    const int shareHeight = gridSectionHeight(int(shareItems().size()));
    const int exportHeight = gridSectionHeight(int(exportItems().size()));
    // The sections are stacked, the second starting where the first ends. Their geometry is set
    // before fillView, which derives its margins from the view's width.
    resize(kWidth, shareHeight + exportHeight);
    shareView_->setGeometry(0, 0, kWidth, shareHeight);
    exportView_->setGeometry(0, shareHeight, kWidth, exportHeight);
    fillView(shareView_, shareItems(), gridLocalized(QStringLiteral("Share To:")));
    fillView(exportView_, exportItems(), gridLocalized(QStringLiteral("Open In:")));
}

QLabel* QBShareController::titleLabel(QWidget* section) const { return titles_.value(section); }

QBAbstractButton* QBShareController::buttonNamed(const QString& name) const { return buttons_.value(name); }

void QBShareController::fillView(QWidget* view, const QStringList& buttonNames, const QString& title) {
    // The divider: two one-point lines, the darker one above.
    auto* upper = new QWidget(view);
    upper->setGeometry(0, 0, view->width(), 1);
    upper->setStyleSheet(QStringLiteral("background: rgb(13,13,13);"));
    auto* lower = new QWidget(view);
    lower->setGeometry(0, 1, view->width(), 1);
    lower->setStyleSheet(QStringLiteral("background: rgb(38,38,38);"));

    const QSize button = gridButtonSize();
    // Centres three buttons and the two gaps between them: with 60-point buttons, (250 - 180 - 18)
    // / 2 = 26.
    const int margin = int(std::lround((view->width() - kColumns * button.width() - 2 * kGap) / 2.0));
    auto* label = new QLabel(view);
    label->setGeometry(margin, kDivider, view->width() - 2 * margin, kTitleBand);
    label->setFont(QBFonts::roboto(14));
    const int white = qRound(0.761 * 255);
    label->setStyleSheet(QStringLiteral("color: rgb(%1,%1,%1); background: transparent;").arg(white));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles_[view] = label;
    baseTitles_[view] = title;
    // Captures the label by value, since the hover handlers keep copies of this function after
    // fillView returns. Text too long for the label is cut with an ellipsis.
    auto setTitle = [label](const QString& text) {
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    };
    setTitle(title);

    const qreal ratio = devicePixelRatioF();
    for (int i = 0; i < buttonNames.size(); ++i) {
        const QString& name = buttonNames[i];
        auto* b = new ShareGridButton(view, name);
        b->setObjectName(QStringLiteral("share_") + name);
        b->setBehavior(QBAbstractButton::Momentary);
        b->setRepresentedObject(name);
        b->setPlates(ratio);
        // Column is i % 3 and row is i / 3. With 60-point buttons, item 4 is in column 1, row 1,
        // at x = 26 + 69 = 95 and y = 42 + 69 = 111.
        b->setGeometry(margin + (i % kColumns) * (button.width() + kGap),
                       kDivider + kTitleBand + (i / kColumns) * (button.height() + kGap), button.width(),
                       button.height());
        // Asked once, when the grid is built; later changes do not reach an open grid. Without a
        // validation callback every button is enabled.
        b->setEnabled(!validationCallback_ || validationCallback_(name));
        b->setAction([this](QBAbstractButton* sender) { buttonPressed(sender); });
        const QString itemTitle = gridLocalized(shareItemToTitleMap().value(name, name));
        // While the pointer is over a button the heading reads, for example, "Share To: Flickr";
        // leaving restores the plain title.
        b->hover = [setTitle, title, itemTitle](bool inside) {
            setTitle(inside ? title + QStringLiteral(" %1").arg(itemTitle) : title);
        };
        // One table holds both sections, so a name must not appear in both lists or the later
        // button would replace the earlier one.
        buttons_[name] = b;
    }
}

// The name and callback are copied first and the grid is dismissed before the callback runs, so
// the callback can open another grid. A null sender answers with an empty name.
void QBShareController::buttonPressed(QBAbstractButton* sender) {
    const QString name = sender ? sender->representedObject().toString() : QString();
    NameCallback callback = nameCallback_;
    dismiss();
    if (callback) callback(name);
}

// Here the callback runs before the dismissal, so the grid is still the current one and
// showFromView called from it does nothing.
void QBShareController::answerNoneAndDismiss() {
    NameCallback callback = nameCallback_;
    if (callback) callback(QStringLiteral("shareNone"));
    dismiss();
}

bool QBShareController::eventFilter(QObject* watched, QEvent* event) {
    if (closing_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            // A press also passes here addressed to the native window object, which is not a
            // QWidget; it is let through, and the later delivery to the actual widget decides.
            if (mouse->button() != Qt::LeftButton || !widget || !window()->isActiveWindow()) break;
            // Presses in other windows, and below those on the grid or its children, go on to
            // their targets without closing anything.
            if (widget->window() != window()) break;
            if (widget == this || isAncestorOf(widget)) break;
            answerNoneAndDismiss();
            return true;  // swallowed
        }
        case QEvent::MouseMove: {
            auto* widget = qobject_cast<QWidget*>(watched);
            // A widget without its own cursor shows its parent's, so the arrow is set explicitly
            // to keep the window's tool cursor from showing over the grid.
            if (widget && (widget == this || isAncestorOf(widget))) widget->setCursor(Qt::ArrowCursor);
            break;
        }
        case QEvent::KeyPress:
            // Dismissing removes the filter, so the same key passed on to further objects is not
            // answered twice.
            answerNoneAndDismiss();
            break;  // the key goes on
        case QEvent::Show:
            if (qobject_cast<QMenu*>(watched)) answerNoneAndDismiss();
            break;
        default: break;
    }
    return false;
}

void QBShareController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 0.051 of 255 is 13, the same grey as the divider's upper line.
    p.setPen(QColor::fromRgbF(0.051, 0.051, 0.051));
    p.setBrush(QColor::fromRgbF(0.125, 0.125, 0.125));
    // The half-point inset centres the one-point outline inside the widget's edge; on the edge
    // itself, half of it would be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}
