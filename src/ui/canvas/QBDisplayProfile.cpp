/*
 * Finds the colour profile of the monitor a widget is on and announces when it may have changed.
 * bytes() reads it afresh on each call, from the environment override or else from an X11
 * root-window property, and records the origin in source_. Changes arrive by two routes: a shared
 * watcher filters native events for those properties, and each profile follows its top-level
 * window's screenChanged. Both end in screenProfileChanged, which carries no data, so a receiver
 * has to call bytes() again.
 */
#include "ui/canvas/QBDisplayProfile.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <set>

#include <xcb/xcb.h>

#include "ui/canvas/DisplayLut.h"

namespace {

// Property changes are announced for screen indexes 0 to 15; bytes() itself has no such limit.
constexpr int kWatchedScreens = 16;

// Null unless Qt runs on its xcb platform; callers then find no profile and watch nothing. The
// connection belongs to Qt and must not be closed here.
xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_atom_t atomNamed(xcb_connection_t* c, const QByteArray& name) {
    // The 0 asks the server to create a missing atom, so a property can be watched before a
    // program first sets it. Each call waits for the server's reply.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.constData()),
                              nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

}  // namespace

// One native event filter for the whole program: watches the root window's
// profile properties and tells the profiles of the screen concerned.
class QBDisplayProfileWatcher : public QAbstractNativeEventFilter {
public:
    static QBDisplayProfileWatcher& shared() {
        static QBDisplayProfileWatcher* watcher = new QBDisplayProfileWatcher;  // lives as long as the program
        return *watcher;
    }

    void add(QBDisplayProfile* p) {
        profiles_.insert(p);
        start();
    }
    void remove(QBDisplayProfile* p) { profiles_.erase(p); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        if (pn->window != root_) return false;
        const auto it = std::find(atoms_.begin(), atoms_.end(), pn->atom);
        if (it == atoms_.end()) return false;
        // start() adds the atoms in screen order, so the position is the screen index:
        // _ICC_PROFILE_2 sits at 2 and concerns the profiles on screen 2.
        const int index = static_cast<int>(it - atoms_.begin());
        // Copy: a receiver may delete profiles.
        const std::vector<QBDisplayProfile*> targets(profiles_.begin(), profiles_.end());
        // An earlier receiver may have deleted p, so its membership is tested before p is touched.
        for (QBDisplayProfile* p : targets)
            if (profiles_.count(p) && p->screenIndex() == index) Q_EMIT p->screenProfileChanged();
        return false;
    }

private:
    void start() {
        if (started_) return;
        // Set before the checks below, so a first attempt that finds no X11 connection is not
        // repeated for later profiles.
        started_ = true;
        xcb_connection_t* c = x11Connection();
        if (!c) return;
        root_ = rootWindow(c);
        if (root_ == XCB_WINDOW_NONE) return;
        for (int i = 0; i < kWatchedScreens; ++i) atoms_.push_back(atomNamed(c, QBDisplayProfile::propertyName(i)));
        // Add property changes to whatever this client already listens to on the root.
        std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        if (xcb_get_window_attributes_reply_t* attrs =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_), nullptr)) {
            // The new mask replaces this client's old one whole; without the present bits,
            // root-window events that Qt asked for on the same connection would stop.
            mask |= attrs->your_event_mask;
            std::free(attrs);
        }
        xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool started_ = false;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::vector<xcb_atom_t> atoms_;
    // Not owned: each QBDisplayProfile adds itself in its constructor and removes itself in its
    // destructor.
    std::set<QBDisplayProfile*> profiles_;
};

QBDisplayProfile::QBDisplayProfile(QWidget* widget) : QObject(widget), widget_(widget) {
    QBDisplayProfileWatcher::shared().add(this);
    if (widget) widget->installEventFilter(this);
    watchWindow();
}

QBDisplayProfile::~QBDisplayProfile() { QBDisplayProfileWatcher::shared().remove(this); }

QByteArray QBDisplayProfile::propertyName(int screenIndex) {
    return screenIndex <= 0 ? QByteArray("_ICC_PROFILE") : "_ICC_PROFILE_" + QByteArray::number(screenIndex);
}

int QBDisplayProfile::screenIndex() const {
    QScreen* screen = widget_ ? widget_->screen() : nullptr;
    const int i = screen ? static_cast<int>(QGuiApplication::screens().indexOf(screen)) : 0;
    return std::max(i, 0);
}

// A widget may get its native window only when shown, and a new parent can put it under another
// window, so these events look again.
bool QBDisplayProfile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange ||
                               event->type() == QEvent::ParentChange))
        watchWindow();
    return QObject::eventFilter(watched, event);
}

void QBDisplayProfile::watchWindow() {
    QWidget* top = widget_ ? widget_->window() : nullptr;
    QWindow* window = top ? top->windowHandle() : nullptr;
    // Stopping at the same window keeps repeated Show events from connecting twice, which would
    // send the signal twice per move.
    if (!window || window == window_) return;
    if (window_) disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    connect(window, &QWindow::screenChanged, this, [this] { Q_EMIT screenProfileChanged(); });
}

std::vector<std::uint8_t> QBDisplayProfile::bytes() const {
    const QByteArray override = qgetenv("UMBRIX_DISPLAY_PROFILE");
    if (!override.isEmpty()) {
        // Once set, the override decides alone: a bad path gives an empty result and does not fall
        // back to X11.
        source_ = QStringLiteral("override");
        if (override == "wide") return umbrix::DisplayLut::wideGamutProfile();
        const QString path = QString::fromLocal8Bit(override);
        const QFileInfo info(path);
        if (!info.isFile()) {
            qWarning("display profile %s is not a file; the picture is shown without colour management",
                     qUtf8Printable(path));
            return {};
        }
        if (static_cast<std::size_t>(info.size()) > umbrix::DisplayLut::kMaxProfileBytes) {
            qWarning("display profile %s is larger than 16 MiB; the picture is shown without colour management",
                     qUtf8Printable(path));
            return {};
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            qWarning("display profile %s cannot be read; the picture is shown without colour management",
                     qUtf8Printable(path));
            return {};
        }
        const QByteArray data = f.read(static_cast<qint64>(umbrix::DisplayLut::kMaxProfileBytes));
        if (data.isEmpty())
            qWarning("display profile %s is empty; the picture is shown without colour management",
                     qUtf8Printable(path));
        return std::vector<std::uint8_t>(data.begin(), data.end());
    }

    // Reset before the early returns, so none of them leaves the origin of a former call.
    source_ = QStringLiteral("none");
    xcb_connection_t* c = x11Connection();
    if (!c) return {};
    const xcb_window_t root = rootWindow(c);
    if (root == XCB_WINDOW_NONE) return {};
    const QByteArray name = propertyName(screenIndex());
    const xcb_atom_t atom = atomNamed(c, name);
    if (atom == XCB_ATOM_NONE) return {};
    // One 32-bit unit more than the limit tells an oversized profile apart.
    const std::uint32_t units = static_cast<std::uint32_t>(umbrix::DisplayLut::kMaxProfileBytes / 4 + 1);
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, units), nullptr);
    if (!reply) return {};
    std::vector<std::uint8_t> out;
    // A property that does not exist comes back with no type and leaves source_ at "none"; one
    // that is refused below still records its name.
    if (reply->type != XCB_ATOM_NONE) {
        source_ = QString::fromLatin1(name);
        const int length = xcb_get_property_value_length(reply);
        if (reply->format != 8) {
            qWarning("%s on the root window is not a byte string; the picture is shown without colour management",
                     name.constData());
        } else if (reply->bytes_after > 0 || static_cast<std::size_t>(length) > umbrix::DisplayLut::kMaxProfileBytes) {
            // Bytes left over show a property well past the limit; the length catches one that
            // ends inside the extra unit. At 16 MiB plus 2 bytes nothing is left over, yet the
            // length is too large.
            qWarning("%s on the root window is larger than 16 MiB; the picture is shown without colour management",
                     name.constData());
        } else if (length > 0) {
            const auto* v = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
            // The value lies inside the reply, so it must be copied before the reply is freed.
            out.assign(v, v + length);
        }
    }
    std::free(reply);
    return out;
}
