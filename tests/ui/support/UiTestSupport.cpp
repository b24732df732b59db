/*
 * Lets interface tests wait for queued work, draw widgets off screen, read single pixels and check
 * logged warnings. The waiting helpers turn the event loop on the calling thread. The warning
 * catcher swaps in a process-wide message handler that fills one shared list, so only one catcher
 * may live at a time.
 */
#include "ui/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>

namespace uitest {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void settle() {
    // Handling an event can post another, so one pass may not be enough.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QImage renderWidget(QWidget& widget, qreal ratio) {
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // Without the window-background flag, places that nothing paints stay transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor probe(const QImage& image, qreal x, qreal y) {
    const qreal r = image.devicePixelRatio();
    // At ratio 2, x 10.5 reads device column 21.
    return image.pixelColor(int(x * r), int(y * r));
}

namespace {
QStringList* gMessages = nullptr;
QtMessageHandler gPrevious = nullptr;
void catchMessage(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (gMessages && type == QtWarningMsg) gMessages->push_back(msg);
    else if (gPrevious) gPrevious(type, ctx, msg);
}
}  // namespace

WarningCatcher::WarningCatcher() {
    gMessages = new QStringList;
    gPrevious = qInstallMessageHandler(catchMessage);
}

WarningCatcher::~WarningCatcher() {
    // The old handler returns before the list is deleted, so no message can reach a dead list.
    qInstallMessageHandler(gPrevious);
    delete gMessages;
    gMessages = nullptr;
}

const QStringList& WarningCatcher::messages() const { return *gMessages; }

int WarningCatcher::count(const QString& fragment) const {
    int n = 0;
    for (const QString& m : *gMessages)
        if (m.contains(fragment)) ++n;
    return n;
}

}  // namespace uitest
