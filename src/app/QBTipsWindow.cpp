/*
 * Shows a fixed-size window that holds two full-size screens, a welcome screen and a browser of
 * tips, of which one is visible at a time. The constructor registers the pictures, builds the
 * widgets and then fills them from the settings, in that order. Arrows and page control all end in
 * setSelectedIndex, which changes picture, page mark and text together. Subscribing works on the
 * field and button of the visible screen, hands the address to a service and takes the answer back
 * on the GUI thread.
 */
#include "app/QBTipsWindow.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <mutex>

#include "app/QBDocumentController.h"
#include "app/QBProgressIndicator.h"
#include "app/QBShellImages.h"
#include "app/QBTipsWindowSettings.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Settings.h"
#include "platform/services/QBServiceUtils.h"
#include "ui/common/QBAlertPresenter.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/views/QBPageControl.h"

namespace {

constexpr int kTipsWindowWidth = 640;
constexpr int kTipsWindowHeight = 560;
// 20 + 600 + 20 fills the window's width, and 600 x 300 is the size at which the tip pictures are
// registered.
constexpr QRect kTipPictureFrame(20, 20, 600, 300);
constexpr int kCrossFadeMs = 500;

QString tipsText(const char* english) { return QString::fromStdString(umbrix::localized(english, english)); }

// "OpenSans" at a size in points (pixels at ratio 1), from the system's fonts.
QFont tipsOpenSans(qreal size) {
    // The static initialiser runs the font lookup once. The font file is loaded only when the
    // system lacks the family, and the name is returned either way, so a failed load leaves the
    // choice of a substitute to Qt.
    static const QString family = [] {
        const QString name = QStringLiteral("Open Sans");
        if (!QFontDatabase::hasFamily(name))
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
        return name;
    }();
    QFont font(family);
    // A pixel size, unlike a point size, does not change with the screen's DPI, so the text keeps
    // fitting the fixed geometry around it.
    font.setPixelSize(qRound(size));
    return font;
}

QPushButton* tipsButton(QWidget* parent, const QString& title, const QRect& frame) {
    auto* button = new QPushButton(title, parent);
    button->setGeometry(frame);
    // A click must not take the keyboard focus away from the e-mail field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLineEdit* tipsEmailField(QWidget* parent, const QRect& frame) {
    auto* field = new QLineEdit(parent);
    field->setGeometry(frame);
    field->setPlaceholderText(tipsText("E-mail Address"));
    return field;
}

// Only the box is returned; its label is a sibling under the same parent. Hiding the box alone
// would leave the label behind, so a caller that wants both gone has to remove the parent.
QBButton* tipsCheckbox(QWidget* parent, const QPoint& at) {
    auto* box = new QBButton(parent);
    box->setGeometry(QRect(at, QSize(16, 16)));
    box->setNormalStateImage(QBImageStore::named(QStringLiteral("checkbox"), 2.0));
    box->setPushedStateImage(QBImageStore::named(QStringLiteral("checkbox_on"), 2.0));
    auto* label = new QLabel(tipsText("Show at startup"), parent);
    label->setObjectName(QStringLiteral("checkboxTitle"));
    label->setGeometry(at.x() + 24, at.y() - 2, 220, 20);
    return box;
}

// The rules after # match object names, so "nav", "title" and "checkboxTitle" have to stay the
// same here and in the setObjectName calls.
const char* const kTipsStyleSheet = R"(
QBTipsWindow { background: #262626; }
QLineEdit { background: #3a3a3a; color: white; border: 1px solid #555; border-radius: 4px; padding: 2px 8px;
            selection-background-color: #777; }
QLineEdit:disabled { color: #bbbbbb; background: #303030; }
QPushButton { background: #4a4a4a; color: white; border: 1px solid #5c5c5c; border-radius: 5px; padding: 0 10px; }
QPushButton:disabled { color: #8a8a8a; }
QPushButton:hover { background: #555555; }
QPushButton#nav { background: rgba(20,20,20,150); border: none; font-size: 22px; border-radius: 14px; }
QLabel#title { color: white; }
QLabel#checkboxTitle { color: #dcdcdc; font-size: 13px; }
)";

}  // namespace

QBTipsWindow::QBTipsWindow(QWidget* parent) : QBAbstractOverlayWindow(parent) {
    // The flag is read first because awakeFromNib chooses the first screen by it. The images are
    // registered before buildInterface, which already asks for "img_4".
    showWelcomeScreen_ = !QBTipsWindowSettings::sharedSettings().shouldHideWelcomeScreen();
    QBShellImages::registerImages();
    buildInterface();
    awakeFromNib();
}

QBTipsWindow::~QBTipsWindow() {
    if (progressIndicator_) progressIndicator_->stopAnimation();
}

void QBTipsWindow::registerWindow() {
    registerWindowFactory(QString::fromLatin1(staticMetaObject.className()), [] { return new QBTipsWindow(); });
}

bool QBTipsWindow::wantsShowAtStartup() {
    // With nothing stored the answer is true, so the tips show until the user turns them off. The
    // welcome screen has a separate setting.
    return umbrix::Settings::standard().boolValue(kShowTipsKey, true);
}

void QBTipsWindow::setWantsShowAtStartup(bool on) { umbrix::Settings::standard().set(kShowTipsKey, on); }

bool QBTipsWindow::hideWelcomeScreen() { return QBTipsWindowSettings::sharedSettings().shouldHideWelcomeScreen(); }

void QBTipsWindow::setHideWelcomeScreen(bool on) { QBTipsWindowSettings::sharedSettings().setShouldHideWelcomeScreen(on); }

QStringList QBTipsWindow::tipsDecriptionTexts() {
    // The order is tied to the pictures: text 0 goes with "img_1", text 1 with "img_2" and so on.
    // Moving a text means moving its painter too.
    static const char* const texts[] = {
        "Saturation Tab in Color Filter menu will let you reveal selected colors on the image for a more dramatic "
        "or creative effect.",
        "Protection slider prevents clarity & structure from applying in highlights zones (like sky), where you "
        "don't usually need them.",
        "If the sum total of your enhancements is too strong, adjust the amount at the bottom of the panel. You can "
        "also control the amount for presets and layers.",
        "Press and hold the \".\" button on  the keyboard to compare your monochrome edit with the color original.",
        "Perform selective editing with adjustable brush. You can customize the size, opacity and softness. Plus "
        "erase the mask from certain parts of the image."};
    QStringList out;
    for (const char* text : texts) out << tipsText(text);
    return out;
}

QStringList QBTipsWindow::screenImageNames() {
    // The names are counted from the texts, so both lists have the same length; a sixth text would
    // also need a registered "img_6". They are built once, while the texts are looked up again at
    // each call.
    static const QStringList names = [] {
        QStringList n;
        const qsizetype count = tipsDecriptionTexts().size();
        for (qsizetype i = 1; i <= count; ++i) n << QStringLiteral("img_%1").arg(i);
        return n;
    }();
    return names;
}

QBParagraphStyle QBTipsWindow::tipTextStyle() { return {tipsOpenSans(14), Qt::white, 15, 4}; }
QBParagraphStyle QBTipsWindow::subscribeTextStyle() { return {tipsOpenSans(14), Qt::white, 15, 3}; }
QString QBTipsWindow::subscribeInvitation() {
    return QStringLiteral("For more great tips & inspiration, sign-up for our newsletter!");
}

// Creates and connects the widgets but leaves their contents that depend on settings to
// awakeFromNib, which therefore must run after it.
void QBTipsWindow::buildInterface() {
    setObjectName(QStringLiteral("QBTipsWindow"));
    // A plain QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kTipsStyleSheet));
    setFixedSize(kTipsWindowWidth, kTipsWindowHeight);

    // The tips.
    tipsScreen_ = new QWidget(this);
    tipsScreen_->setGeometry(rect());
    // Each new picture is raised when it appears. Inside its own container it rises only above
    // other pictures and cannot cover the arrows or the page control.
    tipsContainerView_ = new QWidget(tipsScreen_);
    tipsContainerView_->setGeometry(kTipPictureFrame);
    prevButton_ = tipsButton(tipsScreen_, QStringLiteral("\u2039"), QRect(30, 150, 28, 40));
    nextButton_ = tipsButton(tipsScreen_, QStringLiteral("\u203a"), QRect(582, 150, 28, 40));
    prevButton_->setObjectName(QStringLiteral("nav"));
    nextButton_->setObjectName(QStringLiteral("nav"));
    pageControl_ = new QBPageControl(tipsScreen_);
    pageControl_->setGeometry(220, 326, 200, 18);
    tipsDescription_ = new QBParagraphLabel(tipsScreen_);
    tipsDescription_->setGeometry(24, 352, 592, 60);
    subscribeDescription_ = new QBParagraphLabel(tipsScreen_);
    subscribeDescription_->setGeometry(24, 420, 592, 20);
    emailTextField_ = tipsEmailField(tipsScreen_, QRect(24, 444, 424, 30));
    subscribeButton_ = tipsButton(tipsScreen_, tipsText("Subscribe"), QRect(460, 444, 156, 30));
    showAtStartupCheckbox_ = tipsCheckbox(tipsScreen_, QPoint(24, 512));
    launchButton_ = tipsButton(tipsScreen_, QString(), QRect(436, 504, 180, 32));

    // The welcome screen.
    welcomeScreenContainer_ = new QWidget(this);
    welcomeScreenContainer_->setGeometry(rect());
    auto* picture = new QLabel(welcomeScreenContainer_);
    picture->setGeometry(kTipPictureFrame);
    picture->setScaledContents(true);
    picture->setPixmap(QBImageStore::named(QStringLiteral("img_4"), devicePixelRatioF()));
    auto* title = new QLabel(welcomeScreenContainer_);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(tipsOpenSans(24));
    title->setGeometry(24, 334, 592, 40);
    title->setText(QString::fromStdString(QBServiceUtils::fixedApplicationNameInString(
        umbrix::localized("Welcome to Umbrix RW", "Tips window welcome title"))));
    auto* invitation = new QBParagraphLabel(welcomeScreenContainer_);
    invitation->setGeometry(24, 388, 592, 40);
    invitation->setParagraphStyle(subscribeTextStyle());
    invitation->setText(subscribeInvitation());
    welcomeEmailTextField_ = tipsEmailField(welcomeScreenContainer_, QRect(24, 444, 424, 30));
    welcomeSubscribeButton_ = tipsButton(welcomeScreenContainer_, tipsText("Subscribe"), QRect(460, 444, 156, 30));
    // The box and its label get a container of their own so that awakeFromNib can remove them
    // together.
    welcomeCheckboxContainer_ = new QWidget(welcomeScreenContainer_);
    welcomeCheckboxContainer_->setGeometry(24, 508, 260, 24);
    welcomeShowAtStartupCheckbox_ = tipsCheckbox(welcomeCheckboxContainer_, QPoint(0, 4));
    showTipsButton_ = tipsButton(welcomeScreenContainer_, tipsText("Show Tips"), QRect(436, 504, 180, 32));

    // The indicator belongs to the window and not to a screen, so one serves both; subscribe moves
    // it next to the button in use.
    progressIndicator_ = new QBProgressIndicator(this);
    progressIndicator_->setColor(Qt::white);
    progressIndicator_->setDisplayedWhenStopped(false);
    progressIndicator_->setGeometry(424, 450, 18, 18);

    // Made after both screens, the button lies above them and works on either one.
    auto* closeButton = tipsButton(this, QStringLiteral("\u00d7"), QRect(kTipsWindowWidth - 34, 6, 26, 26));
    closeButton->setObjectName(QStringLiteral("nav"));
    connect(closeButton, &QPushButton::clicked, this, [this] { close(static_cast<QObject*>(this)); });

    connect(prevButton_, &QPushButton::clicked, this, [this] { prevTip(prevButton_); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { nextTip(nextButton_); });
    pageControl_->setAction([this](QBPageControl* sender) { selctedIndexChanged(sender); });
    connect(subscribeButton_, &QPushButton::clicked, this, [this] { subscribe(subscribeButton_); });
    connect(welcomeSubscribeButton_, &QPushButton::clicked, this, [this] { subscribe(welcomeSubscribeButton_); });
    // Return in a field takes the same path as the button beside it, with the same checks.
    connect(emailTextField_, &QLineEdit::returnPressed, this, [this] { subscribe(emailTextField_); });
    connect(welcomeEmailTextField_, &QLineEdit::returnPressed, this, [this] { subscribe(welcomeEmailTextField_); });
    connect(launchButton_, &QPushButton::clicked, this, [this] { close(static_cast<QObject*>(launchButton_)); });
    connect(showTipsButton_, &QPushButton::clicked, this, [this] { showTips(showTipsButton_); });
    showAtStartupCheckbox_->setAction([this](QBAbstractButton* b) { showAtStartup(b); });
    welcomeShowAtStartupCheckbox_->setAction([this](QBAbstractButton* b) { showAtStartup(b); });
}

void QBTipsWindow::awakeFromNib() {
    launchButton_->setText(QString::fromStdString(QBServiceUtils::fixedApplicationNameInString("Launch Umbrix")));
    showAtStartupCheckbox_->setPushed(wantsShowAtStartup());
    const QStringList texts = tipsDecriptionTexts();
    // The page control has to know its number of items before setSelectedIndex marks one of them.
    pageControl_->setNumberOfItems(texts.size());
    auto& settings = umbrix::Settings::standard();
    // The stored count goes up each time a window is built, so the next one opens on the following
    // tip. This happens even when the welcome screen comes first.
    const std::int64_t openings = settings.intValue(kTipIndexKey, 0);
    settings.set(kTipIndexKey, openings + 1);
    // Starting from no selection keeps setSelectedIndex from taking the first tip as already shown
    // and returning early.
    selectedIndex_ = kNotFound;
    const qint64 count = texts.size();
    // The double remainder maps a negative count into range as well. With five tips, 7 gives 2,
    // and -1 gives (-1 + 5) % 5 = 4.
    setSelectedIndex(((openings % count) + count) % count);
    // A light grey insertion point on the dark fields.
    for (QLineEdit* field : {emailTextField_.data(), welcomeEmailTextField_.data()}) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
        field->setPalette(palette);
    }
    subscribeDescription_->setParagraphStyle(subscribeTextStyle());
    subscribeDescription_->setText(subscribeInvitation());
    // Outside English the welcome screen is the only one, so its button reads "Continue" and it
    // needs the startup box. In English the tips screen has its own box, and the one here is taken
    // out.
    if (localized()) {
        showTipsButton_->setText(tipsText("Continue"));
        welcomeShowAtStartupCheckbox_->setPushed(wantsShowAtStartup());
    } else {
        welcomeCheckboxContainer_->hide();
        // Detaching removes the container from the screen at once; the deletion itself waits for
        // the event loop.
        welcomeCheckboxContainer_->setParent(nullptr);
        welcomeCheckboxContainer_->deleteLater();
    }
    emailTextField_->setFocus();
    if (showWelcomeScreen_) {
        welcomeScreenContainer_->show();
        tipsScreen_->hide();
    } else {
        showTips(nullptr);
    }
    // Stacking: the pictures under the page control and the buttons.
    pageControl_->raise();
    prevButton_->raise();
    nextButton_->raise();
    progressIndicator_->raise();
}

bool QBTipsWindow::localized() const { return QBServiceUtils::actualLocalization() != "en"; }

// isHidden tells the container's own state. isVisible would also be false while the window itself
// is not yet on screen, and the wrong field and button would be picked.
bool QBTipsWindow::isWelcomeScreen() const { return welcomeScreenContainer_ && !welcomeScreenContainer_->isHidden(); }

// This and the next two choose between twin widgets by the visible screen, so they must be asked
// again after the screen changes.
QLineEdit* QBTipsWindow::properEmailTextfield() const {
    return isWelcomeScreen() ? welcomeEmailTextField_ : emailTextField_;
}

QPushButton* QBTipsWindow::properSubscribeButton() const {
    return isWelcomeScreen() ? welcomeSubscribeButton_ : subscribeButton_;
}

QBButton* QBTipsWindow::properShowAtStartupCheckbox() const {
    return isWelcomeScreen() ? welcomeShowAtStartupCheckbox_ : showAtStartupCheckbox_;
}

void QBTipsWindow::setShowWelcomeScreen(bool on) {
    // Only a change acts. Setting the same value again does not bring back a welcome screen that
    // showTips has hidden.
    if (on == showWelcomeScreen_) return;
    showWelcomeScreen_ = on;
    if (on) {
        welcomeScreenContainer_->show();
        tipsScreen_->hide();
    } else {
        showTips(nullptr);
    }
}

// Selects a tip, wrapping at both ends: with five tips, 5 becomes 0 and -1 becomes 4. It is no
// remainder, so a larger index such as 7 also becomes 0. The first picture appears at once; later
// ones fade in over the one before.
void QBTipsWindow::setSelectedIndex(qint64 index) {
    if (index == selectedIndex_) return;
    const QStringList names = screenImageNames();
    const qint64 count = names.size();
    if (count == 0) return;
    if (index >= count) index = 0;
    else if (index < 0) index = count - 1;

    auto* view = new QLabel(tipsContainerView_);
    view->setGeometry(tipsContainerView_->rect());
    view->setScaledContents(true);
    view->setPixmap(QBImageStore::named(names[index], devicePixelRatioF()));
    // The QPointer turns null if the earlier picture is deleted before the fade ends, and the
    // finished handler checks it.
    QPointer<QLabel> old = tipImageView_;
    tipImageView_ = view;
    view->show();
    view->raise();
    if (old) {
        // The running fade is stopped first because installing fadeOut below makes Qt delete the
        // effect already on the old picture, which that fade may still be driving.
        if (crossFade_) crossFade_->stop();
        auto* fadeIn = new QGraphicsOpacityEffect(view);
        // Both effects get their starting opacity before the animation begins, so the new picture
        // does not flash up at full strength.
        fadeIn->setOpacity(0.0);
        view->setGraphicsEffect(fadeIn);
        auto* fadeOut = new QGraphicsOpacityEffect(old);
        fadeOut->setOpacity(1.0);
        old->setGraphicsEffect(fadeOut);
        auto* group = new QParallelAnimationGroup(this);
        const int ms = QBAnimations::duration(kCrossFadeMs);
        auto* in = new QPropertyAnimation(fadeIn, "opacity", group);
        in->setDuration(ms);
        in->setStartValue(0.0);
        in->setEndValue(1.0);
        auto* out = new QPropertyAnimation(fadeOut, "opacity", group);
        out->setDuration(ms);
        out->setStartValue(1.0);
        out->setEndValue(0.0);
        group->addAnimation(in);
        group->addAnimation(out);
        connect(group, &QAbstractAnimation::finished, this, [old, view] {
            if (old) old->deleteLater();
            // The shown picture needs no effect once opaque.
            if (view) view->setGraphicsEffect(nullptr);
        });
        crossFade_ = group;
        // The group deletes itself when it stops, whether it reached the end or was interrupted.
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The index is stored before the page control is told. Should the control answer by calling
    // its action, setSelectedIndex finds the same index and returns instead of starting over.
    selectedIndex_ = index;
    pageControl_->setSelectedIndex(index);
    // value gives an empty string for a position outside the list, where the index operator would
    // fail.
    configureTipsDescriptionWithText(tipsDecriptionTexts().value(index));
}

void QBTipsWindow::configureTipsDescriptionWithText(const QString& text) {
    tipsDescription_->setParagraphStyle(tipTextStyle());
    tipsDescription_->setText(text);
}

// The arrows pass the neighbouring index unchecked and rely on setSelectedIndex to wrap it.
void QBTipsWindow::nextTip(QObject*) { setSelectedIndex(selectedIndex_ + 1); }
void QBTipsWindow::prevTip(QObject*) { setSelectedIndex(selectedIndex_ - 1); }
void QBTipsWindow::selctedIndexChanged(QBPageControl* sender) {
    if (sender) setSelectedIndex(sender->selectedIndex());
}

// Leaves the welcome screen. Since the tips are shown in English only, any other localization
// closes the window here, which is what the "Continue" button does.
void QBTipsWindow::showTips(QObject* sender) {
    if (localized()) {
        close(sender);
        return;
    }
    welcomeScreenContainer_->hide();
    tipsScreen_->show();
}

void QBTipsWindow::showAtStartup(QObject*) {
    // The setting is written from the box on the visible screen, whichever box called.
    if (QBButton* box = properShowAtStartupCheckbox()) setWantsShowAtStartup(box->isPushed());
}

// Checks the address, locks the form and sends the request. The sender is ignored; the visible
// screen decides which field is read. An empty or malformed address ends with an alert and leaves
// the form usable.
void QBTipsWindow::subscribe(QObject*) {
    QLineEdit* field = properEmailTextfield();
    QPushButton* button = properSubscribeButton();
    if (!field || !button) return;
    // QString::trimmed drops spaces, tabs and line breaks at both ends.
    const QString address = field->text().trimmed();
    if (address.isEmpty()) {
        QBAlertPresenter::current().runModal(this, {tipsText("Error"), tipsText("E-mail Address field cannot be empty"),
                                                    {QStringLiteral("OK")}});
        return;
    }
    if (!QBServiceUtils::validateEmail(address.toStdString())) {
        QBAlertPresenter::current().runModal(this, {tipsText("Incorrect E-mail format"), QString(), {QStringLiteral("OK")}});
        return;
    }
    // Disabling both stops a second request while the first is under way, since either the button
    // or Return could start one.
    field->setEnabled(false);
    button->setEnabled(false);
    // The pair is remembered because the user may move from the welcome screen to the tips before
    // the answer comes, and asking for the proper field then would give the other one.
    subscribingField_ = field;
    subscribingButton_ = button;
    // The point is given in the button's coordinates and mapped to the window. With the button at
    // (460, 444), 30 high, and an indicator of 18, it lands at (436, 450), centred on the button's
    // height.
    progressIndicator_->move(button->mapTo(this, QPoint(-24, (button->height() - progressIndicator_->height()) / 2)));
    progressIndicator_->startAnimation(this);
    // The window may be closed and deleted before the service answers, so the callback holds a
    // pointer that then turns null.
    QPointer<QBTipsWindow> self = this;
    QBServiceUtils::subscribeUserWithEmail(address.toStdString(), true, [self](bool success) {
        // The service may answer from any thread; the window is the GUI thread's.
        if (QThread::currentThread() == qApp->thread()) {
            if (self) self->finishSubscription(success);
            return;
        }
        // The call is queued on the application object, which outlives the window, and self is
        // tested only once it runs on the GUI thread, where the window is deleted.
        QMetaObject::invokeMethod(qApp, [self, success] {
            if (self) self->finishSubscription(success);
        }, Qt::QueuedConnection);
    });
}

// Ends the request that subscribe began. After success the field stays disabled and shows the
// thanks, and the button goes; after a failure both come back for another try.
void QBTipsWindow::finishSubscription(bool success) {
    progressIndicator_->stopAnimation(this);
    // The members are cleared before the alert is shown, and the local QPointers are tested again
    // after it, in case a widget has gone in the meantime.
    QPointer<QLineEdit> field = subscribingField_;
    QPointer<QPushButton> button = subscribingButton_;
    subscribingField_ = nullptr;
    subscribingButton_ = nullptr;
    if (success) {
        if (field) field->setText(tipsText("Thank you!"));
        if (button) button->hide();
        return;
    }
    QBAlertPresenter::current().runModal(
        this, {tipsText("Error"), tipsText("Could not subscribe you. Please check your internet connection."), {QStringLiteral("OK")}});
    if (button) button->setEnabled(true);
    if (field) field->setEnabled(true);
}

void QBTipsWindow::watchVideos(QObject*) {
    // The controller shows the tutorials when there is a shared one; without it the page opens in
    // the desktop's browser.
    if (QBDocumentController* controller = QBDocumentController::shared()) {
        controller->showWatchVideoTutorials();
        return;
    }
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://umbrix-rw.org/tutorials")));
}
