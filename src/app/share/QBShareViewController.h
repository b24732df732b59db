#pragma once
// The share popover shown from the window's share button: "Export..." (the
// window's export) and one button per sharing service of the registry. A
// service button runs the preparation block and sends the prepared files;
// the close handler runs whenever the popover closes.
//
// Main thread.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "app/share/QBShareManager.h"

class QWidget;

class QBShareViewController : public QObject {
    Q_OBJECT
public:
    // Type 1: the image-sharing popover (the only type there is).
    static QBShareViewController* shareViewControllerWithType(int type, QObject* parent = nullptr);
    ~QBShareViewController() override;

    int type() const { return type_; }
    void setExportToImageCallback(std::function<void(QObject* sender)> callback) { exportCallback_ = std::move(callback); }
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }
    void setPopoverPosition(int position) { popoverPosition_ = position; }
    int popoverPosition() const { return popoverPosition_; }
    // Events the popover lets through to the window (an event mask, kept).
    void setEventsToSkip(quint64 mask) { eventsToSkip_ = mask; }
    quint64 eventsToSkip() const { return eventsToSkip_; }
    void setPrepareImagesHandler(QBShareManager::PrepareBlock prepare) { prepare_ = std::move(prepare); }
    bool hasPrepareImagesHandler() const { return static_cast<bool>(prepare_); }

    // The popover's content, made on first use and rebuilt at each show.
    QWidget* view();
    void showFromView(QWidget* anchor);
    void dismiss();
    bool isShown() const { return shown_; }

    // What the buttons do (tests press them through these).
    void exportToImage(QObject* sender);
    bool shareThrough(const std::string& identifier);

private:
    explicit QBShareViewController(int type, QObject* parent);
    void rebuild();

    int type_ = 1;
    int popoverPosition_ = 0;
    quint64 eventsToSkip_ = 0;
    bool shown_ = false;
    std::function<void(QObject*)> exportCallback_;
    std::function<void()> closeHandler_;
    QBShareManager::PrepareBlock prepare_;
    QPointer<QWidget> view_;
};
