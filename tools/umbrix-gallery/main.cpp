// umbrix-gallery: shows one interface target on real models and photographs
// the shown windows, popups included.
//
//   umbrix-gallery --list
//   umbrix-gallery --show TARGET [--image PHOTO] [--scale 2] --screenshot OUT.png
//   umbrix-gallery --all DIR [--scale 2]     every target, DIR/<target>.png
//   --wait (with --show)                    stays open for a driver: writes the
//                                           screenshot once shown and OUT-after.png
//                                           when the window closes (Ctrl+W closes it);
//                                           targets print their controls' screen
//                                           centres
//   --display-profile FILE|wide             the monitor profile the canvas uses
//   --NAME VALUE                            an option of a target (e.g. --group Tone)
//   --size WxH, --zoom fit|100|N, --rotation 0|90|180|270   options of the canvas target
//   --crop X,Y,W,H, --crop-rotation DEG, --guides 0|1, --pointer X,Y   options of the crop target
//   --popover ratio|guides                  the picker the crop-bar target opens
//   --compare 0|1|2, --orientation N, --size WxH, --gradient   options of the preview target
//   --crop-rotation DEG, --tilt DEG, --size WxH             options of the gradient target
//
// Without --image the targets work on the built-in test chart. Run it under
// a display (for instance xvfb-run -a -s "-screen 0 1600x1000x24").
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <QScreen>
#include <QTextStream>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <string>

#include "imaging/QBImage.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "ui/common/QBAppearance.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/common/UmbrixApplication.h"

namespace {

struct Args {
    bool list = false;
    bool wait = false;
    std::string show, image, screenshot, allDir, displayProfile;
    double scale = 1.0;
    QHash<QString, QString> options;
};

int usage(const char* error) {
    if (error) std::fprintf(stderr, "umbrix-gallery: %s\n", error);
    std::fprintf(stderr,
                 "usage: umbrix-gallery --list\n"
                 "       umbrix-gallery --show TARGET [--image PHOTO] [--scale 2] [--wait] --screenshot OUT.png\n"
                 "       umbrix-gallery --all DIR [--image PHOTO] [--scale 2]\n"
                 "       (either with --display-profile FILE|wide)\n"
                 "       canvas: [--size WxH] [--zoom fit|100|N] [--rotation 0|90|180|270]\n"
                 "       crop: [--crop X,Y,W,H] [--crop-rotation DEG] [--guides 0|1] [--pointer X,Y]\n"
                 "       brush-bar: [--gradient]  brush-cursor: [--diameter D] [--softness S] [--erase] [--adjust]\n"
                 "       crop-bar: [--popover ratio|guides]\n");
    return 2;
}

bool parse(int argc, char** argv, Args& a, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = opt + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (opt == "--list") a.list = true;
        else if (opt == "--wait") a.wait = true;
        else if (opt == "--show") { if (!value(a.show)) return false; }
        else if (opt == "--image") { if (!value(a.image)) return false; }
        else if (opt == "--screenshot") { if (!value(a.screenshot)) return false; }
        else if (opt == "--all") { if (!value(a.allDir)) return false; }
        else if (opt == "--display-profile") { if (!value(a.displayProfile)) return false; }
        else if (opt == "--scale") {
            std::string s;
            if (!value(s)) return false;
            char* end = nullptr;
            a.scale = std::strtod(s.c_str(), &end);
            if (!end || *end || !(a.scale >= 1.0 && a.scale <= 4.0)) {
                error = "--scale takes a number from 1 to 4";
                return false;
            }
        } else if (opt.size() > 2 && opt.compare(0, 2, "--") == 0 &&
                   QBGalleryRegistry::takesOption(QString::fromStdString(opt.substr(2)))) {
            // Given last or before another option, it is a switch: "1".
            std::string v = "1";
            const bool bare = i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0;
            if (!bare && !value(v)) return false;
            a.options.insert(QString::fromStdString(opt.substr(2)), QString::fromStdString(v));
        } else {
            error = "unknown option " + opt;
            return false;
        }
    }
    return true;
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
}

// What the shown windows look like, popups included, laid out as on the
// screen: each window draws itself (so a window larger than the screen is
// whole), over the screen's own pixels where those are visible.
QPixmap photographShownWindows(QScreen* screen) {
    QList<QWidget*> shown;
    QRect area;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) {
            shown.push_back(w);
            area = area.united(w->frameGeometry());
        }
    if (shown.isEmpty()) return {};
    area.adjust(-12, -12, 12, 12);
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    QPixmap shot(area.size() * dpr);
    shot.setDevicePixelRatio(dpr);
    shot.fill(QColor(30, 30, 30));
    QPainter p(&shot);
    // The main window first, windows over their parent (sheets, dialogs)
    // next, popups and tool windows above them.
    std::stable_sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) {
        auto rank = [](QWidget* w) {
            if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) return 2;
            return w->parentWidget() ? 1 : 0;
        };
        return rank(a) < rank(b);
    });
    for (QWidget* w : shown) p.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    p.end();
    return shot;
}

// Shows one target, photographs it and closes it. Empty pixmap on failure.
QPixmap photograph(const QBGalleryTarget& target, const QBGalleryContext& context) {
    QWidget* widget = target.make ? target.make(context) : nullptr;
    if (!widget) return {};
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    widget->move(40, 40);
    widget->show();
    settle(250);
    if (target.afterShow) target.afterShow(widget);
    settle(350);
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    const QPixmap shot = photographShownWindows(screen);
    QBPopoverManager::sharedManager().dismissPopover();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != widget) w->close();
    widget->close();
    delete widget;
    settle(50);
    // Renders the target asked for finish now and hand their results over
    // while the main queue still runs (not after the program has left it).
    runSynchronouslyOnImageProcessingQueue([] {});
    // Background work the target started (row thumbnails) ends before the
    // program can leave.
    umbrix::GlobalQueue::waitUntilIdle();
    settle(50);
    return shot;
}

// "OUT.png" -> "OUT-after.png".
QString afterName(const QString& out) {
    const QFileInfo info(out);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-after.") + suffix);
}

// Watches the shown target: Ctrl+W closes it; closing photographs it first.
class WaitWatcher : public QObject {
public:
    WaitWatcher(QWidget* target, QString afterPath) : target_(target), afterPath_(std::move(afterPath)) {}
    bool written = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_W && (key->modifiers() & Qt::ControlModifier)) {
                QTimer::singleShot(0, target_, [t = target_] { t->close(); });
                return true;
            }
        }
        if (watched == target_ && event->type() == QEvent::Close && !written) {
            written = true;
            QScreen* screen = target_->screen() ? target_->screen() : QGuiApplication::primaryScreen();
            const QPixmap shot = photographShownWindows(screen);
            if (shot.isNull() || !shot.save(afterPath_, "PNG"))
                std::fprintf(stderr, "umbrix-gallery: cannot write %s\n", qUtf8Printable(afterPath_));
            else
                std::fprintf(stderr, "umbrix-gallery: -> %s (%d x %d)\n", qUtf8Printable(afterPath_), shot.width(),
                             shot.height());
        }
        return false;
    }

private:
    QWidget* target_;
    QString afterPath_;
};

// Shows one target and keeps it open until its window closes.
int showAndWait(const QBGalleryTarget& target, const QBGalleryContext& context, const QString& out) {
    QWidget* widget = target.make ? target.make(context) : nullptr;
    if (!widget) return 1;
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    widget->move(40, 40);
    widget->show();
    widget->raise();
    widget->activateWindow();
    settle(250);
    if (target.afterShow) target.afterShow(widget);
    settle(350);
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    const QPixmap shot = photographShownWindows(screen);
    if (shot.isNull() || !shot.save(out, "PNG")) {
        std::fprintf(stderr, "umbrix-gallery: cannot write %s\n", qUtf8Printable(out));
        return 1;
    }
    std::fprintf(stderr, "umbrix-gallery: %s -> %s (%d x %d), waiting\n", qUtf8Printable(target.name),
                 qUtf8Printable(out), shot.width(), shot.height());
    std::printf("shown\n");
    std::fflush(stdout);
    WaitWatcher watcher(widget, afterName(out));
    qApp->installEventFilter(&watcher);
    // Never left running for ever.
    QTimer::singleShot(10 * 60 * 1000, widget, [widget] { widget->close(); });
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
    QApplication::exec();
    qApp->removeEventFilter(&watcher);
    delete widget;
    return watcher.written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    std::string error;
    if (!parse(argc, argv, args, error)) return usage(error.c_str());
    if (!args.list && args.show.empty() && args.allDir.empty()) return usage("nothing to do");
    if (!args.show.empty() && args.screenshot.empty()) return usage("--show needs --screenshot OUT.png");

    if (args.scale != 1.0) qputenv("QT_SCALE_FACTOR", QByteArray::number(args.scale));
    if (!args.displayProfile.empty()) qputenv("UMBRIX_DISPLAY_PROFILE", QByteArray::fromStdString(args.displayProfile));
    UmbrixApplication app(argc, argv);
    QBAppearance::apply();

    if (args.list) {
        for (const auto& t : QBGalleryRegistry::targets())
            std::printf("%-16s %s\n", qUtf8Printable(t.name), qUtf8Printable(t.description));
        return 0;
    }

    QBGalleryContext context;
    context.scale = args.scale;
    context.wait = args.wait;
    if (args.wait && args.show.empty()) return usage("--wait goes with --show");
    context.options = args.options;
    if (!args.image.empty()) {
        context.imagePath = QString::fromStdString(args.image);
        if (!QBImage::imageWithPath(args.image)) {
            std::fprintf(stderr, "umbrix-gallery: cannot read the picture %s\n", args.image.c_str());
            return 1;
        }
    }

    if (!args.show.empty()) {
        const QBGalleryTarget* target = QBGalleryRegistry::find(QString::fromStdString(args.show));
        if (!target) {
            std::fprintf(stderr, "umbrix-gallery: no target named %s (see --list)\n", args.show.c_str());
            return 2;
        }
        if (args.wait) return showAndWait(*target, context, QString::fromStdString(args.screenshot));
        const QPixmap shot = photograph(*target, context);
        if (shot.isNull()) {
            std::fprintf(stderr, "umbrix-gallery: could not photograph %s (no display?)\n", args.show.c_str());
            return 1;
        }
        if (!shot.save(QString::fromStdString(args.screenshot), "PNG")) {
            std::fprintf(stderr, "umbrix-gallery: cannot write %s\n", args.screenshot.c_str());
            return 1;
        }
        std::fprintf(stderr, "umbrix-gallery: %s -> %s (%d x %d)\n", args.show.c_str(), args.screenshot.c_str(),
                     shot.width(), shot.height());
        return 0;
    }

    QDir dir;
    if (!dir.mkpath(QString::fromStdString(args.allDir))) {
        std::fprintf(stderr, "umbrix-gallery: cannot make %s\n", args.allDir.c_str());
        return 1;
    }
    int failures = 0;
    for (const auto& target : QBGalleryRegistry::targets()) {
        const QPixmap shot = photograph(target, context);
        const QString out = QDir(QString::fromStdString(args.allDir)).filePath(target.name + QStringLiteral(".png"));
        if (shot.isNull() || !shot.save(out, "PNG")) {
            std::fprintf(stderr, "umbrix-gallery: %s failed\n", qUtf8Printable(target.name));
            ++failures;
        } else {
            std::fprintf(stderr, "umbrix-gallery: %s -> %s\n", qUtf8Printable(target.name), qUtf8Printable(out));
        }
    }
    return failures == 0 ? 0 : 1;
}
