#pragma once
// The tips window: an overlay with two screens.
//  - The welcome screen: a newsletter sign-up and the button that goes on to
//    the tips ("Continue", which closes the window, in any language but
//    English; there it also has its own "show at start-up" check box).
//  - The tips: five pictures with a short text each, a page control, next
//    and previous buttons, a sign-up and the "show at start-up" check box.
//    Each opening starts at the next tip (QBTipIndexKey counts openings);
//    changing tips cross-fades the pictures in 0.5 s.
// Shown over a window with QBAbstractOverlayWindow::showInWindow<QBTipsWindow>
// (registerWindow adds the factory); nothing opens it at start-up.
#include <QPointer>
#include <QStringList>

#include "app/QBParagraphLabel.h"
#include "app/QBProgressIndicator.h"
#include "ui/common/QBAbstractOverlayWindow.h"
#include "ui/common/QBButton.h"
#include "ui/panels/views/QBPageControl.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class QAbstractAnimation;

class QBTipsWindow : public QBAbstractOverlayWindow {
    Q_OBJECT
public:
    static constexpr const char* kShowTipsKey = "QBShowTipsKey";
    static constexpr const char* kTipIndexKey = "QBTipIndexKey";
    static constexpr qint64 kNotFound = -1;

    // Builds the window and its screens, then sets them up (awakeFromNib).
    explicit QBTipsWindow(QWidget* parent = nullptr);
    ~QBTipsWindow() override;
    // Makes "QBTipsWindow" known to showInWindow.
    static void registerWindow();

    static bool wantsShowAtStartup();
    static void setWantsShowAtStartup(bool on);
    static bool hideWelcomeScreen();
    static void setHideWelcomeScreen(bool on);

    bool showWelcomeScreen() const { return showWelcomeScreen_; }
    void setShowWelcomeScreen(bool on);
    qint64 selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(qint64 index);

    void nextTip(QObject* sender = nullptr);
    void prevTip(QObject* sender = nullptr);
    void selctedIndexChanged(QBPageControl* sender);
    void showTips(QObject* sender = nullptr);
    void showAtStartup(QObject* sender = nullptr);
    void subscribe(QObject* sender = nullptr);
    void watchVideos(QObject* sender = nullptr);

    // Not running in English.
    bool localized() const;
    bool isWelcomeScreen() const;
    QLineEdit* properEmailTextfield() const;
    QPushButton* properSubscribeButton() const;
    QBButton* properShowAtStartupCheckbox() const;

    static QStringList screenImageNames();
    static QStringList tipsDecriptionTexts();
    static QBParagraphStyle tipTextStyle();
    static QBParagraphStyle subscribeTextStyle();
    static QString subscribeInvitation();
    void configureTipsDescriptionWithText(const QString& text);

    // The parts, for the shell and the tests.
    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* prevButton() const { return prevButton_; }
    QLineEdit* emailTextField() const { return emailTextField_; }
    QLineEdit* welcomeEmailTextField() const { return welcomeEmailTextField_; }
    QBParagraphLabel* tipsDescription() const { return tipsDescription_; }
    QBParagraphLabel* subscribeDescription() const { return subscribeDescription_; }
    QBProgressIndicator* progressIndicator() const { return progressIndicator_; }
    QBButton* showAtStartupCheckbox() const { return showAtStartupCheckbox_; }
    QBButton* welcomeShowAtStartupCheckbox() const { return welcomeShowAtStartupCheckbox_; }
    QPushButton* subscribeButton() const { return subscribeButton_; }
    QPushButton* welcomeSubscribeButton() const { return welcomeSubscribeButton_; }
    QPushButton* launchButton() const { return launchButton_; }
    QPushButton* showTipsButton() const { return showTipsButton_; }
    QBPageControl* pageControl() const { return pageControl_; }
    QWidget* welcomeCheckboxContainer() const { return welcomeCheckboxContainer_; }
    QWidget* welcomeScreenContainer() const { return welcomeScreenContainer_; }
    QWidget* tipsContainerView() const { return tipsContainerView_; }
    QWidget* tipsScreenContainer() const { return tipsScreen_; }
    QLabel* tipImageView() const { return tipImageView_; }
    // The cross-fade running now; null when none.
    QAbstractAnimation* crossFade() const { return crossFade_; }

private:
    void buildInterface();
    void awakeFromNib();
    void finishSubscription(bool success);

    QPointer<QPushButton> nextButton_, prevButton_;
    QPointer<QLineEdit> emailTextField_, welcomeEmailTextField_;
    QPointer<QBParagraphLabel> subscribeDescription_, tipsDescription_;
    QPointer<QBProgressIndicator> progressIndicator_;
    QPointer<QBButton> showAtStartupCheckbox_, welcomeShowAtStartupCheckbox_;
    QPointer<QPushButton> subscribeButton_, welcomeSubscribeButton_, launchButton_, showTipsButton_;
    QPointer<QBPageControl> pageControl_;
    QPointer<QWidget> welcomeCheckboxContainer_, welcomeScreenContainer_, tipsContainerView_, tipsScreen_;
    QPointer<QLabel> tipImageView_;
    QPointer<QAbstractAnimation> crossFade_;
    qint64 selectedIndex_ = kNotFound;
    bool showWelcomeScreen_ = true;
    // The screen whose controls a running sign-up disabled.
    QPointer<QLineEdit> subscribingField_;
    QPointer<QPushButton> subscribingButton_;
};
