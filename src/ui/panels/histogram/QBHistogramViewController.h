#pragma once
// The histogram panel: the levels histogram of the last rendered thumbnail,
// the shadow and highlight clipping switches, and the zone picker laid over
// the histogram's foot.
//
// It follows every layer controller through the notification centre (on the
// main queue): a finished render shows its thumbnail, a new image blanks
// it, a change of the clipping flags moves the buttons without sending their
// actions. The buttons and the zone picker act on the current document's
// layer controller (QBAppContext). The whole zone picker shows while the
// pointer is over the histogram, only the picked zones otherwise.
#include <QObject>
#include <QPointer>
#include <vector>

#include "platform/foundation/ObserverToken.h"

class QBAbstractButton;
class QBButton;
class QBHistogramView;
class QBNumbersBarView;
class QWidget;
namespace umbrix {
struct Notification;
}

class QBHistogramViewController : public QObject {
    Q_OBJECT
public:
    explicit QBHistogramViewController(QObject* parent = nullptr);
    ~QBHistogramViewController() override;

    // The panel, made on first use (the caller parents it).
    QWidget* view();
    QBHistogramView* histogramView();
    QBNumbersBarView* numbersBarView();
    QBButton* shadowsClipButton();
    QBButton* highlightsClipButton();

    // The height the side panel gives the panel.
    double requiredHeight();

    bool histogramEnabled() const { return histogramEnabled_; }
    // Enables or disables both buttons and the histogram's clicks, and shows
    // or hides the zone picker.
    void setHistogramEnabled(bool on);
    // Every zone deselected and faded out (a document is shown).
    void resetHistogram();

    // The actions.
    void toggleShadowsPeak(QBAbstractButton* sender);
    void toggleHighlightsPeak(QBAbstractButton* sender);
    void intensityLevelsChanged(QBNumbersBarView* sender);

    // The notifications, on the main thread.
    void imageChanged(const umbrix::Notification& notification);
    void newImageDidSet();
    void validateClipping();

    // Panel geometry (points).
    static constexpr int kWidth = 290;
    static constexpr int kHeight = 138;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadView();

    bool histogramEnabled_ = true;
    bool loaded_ = false;
    QPointer<QWidget> view_;
    QPointer<QBHistogramView> histogramView_;
    QPointer<QBNumbersBarView> numbersBarView_;
    QPointer<QBButton> shadowsClipButton_;
    QPointer<QBButton> highlightsClipButton_;
    double requiredHeight_ = 0;
    std::vector<umbrix::ObserverToken> observers_;
};
