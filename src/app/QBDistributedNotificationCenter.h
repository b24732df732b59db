#pragma once
// Notifications that reach other processes: what a host waits for when it
// started this program to edit a picture ("app_termination_ok",
// "app_termination_cancel").
//
// Each one is the D-Bus signal
//   path /org/umbrix/DistributedNotifications
//   interface org.umbrix.DistributedNotifications, member Post
//   arguments (s name, s object, a{sv} userInfo, u senderPid)
// sent on the session bus. The sender's process id lets an observer match the
// signal to the process it started; observers match on the name (arg0). This
// program only posts: it never acts on a signal it receives.
//
// flush() makes one blocking call on the same connection; messages of one
// connection arrive in order, so its reply proves every signal before it has
// left. Without a session bus each post is dropped and the first one says so
// on standard error (nothing in this program depends on the signals).
//
// Main thread only.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class QBDistributedNotificationCenter {
public:
    static constexpr const char* kPath = "/org/umbrix/DistributedNotifications";
    static constexpr const char* kInterface = "org.umbrix.DistributedNotifications";
    static constexpr const char* kMember = "Post";

    static QBDistributedNotificationCenter& defaultCenter();

    // Sends the signal now (queued on the connection).
    void postNotificationName(const QString& name, const QString& object = QString(),
                              const QVariantMap& userInfo = QVariantMap());
    // Blocks until everything posted so far has left. False without a bus.
    bool flush();

    // ---- For the tests ----
    // Every name posted, in order (kept whether or not a bus is there).
    const QStringList& postedNames() const { return posted_; }
    void clearPostedNames() { posted_.clear(); }
    // Replaces the bus: `sink` gets each post instead; null restores the bus.
    void setSink(std::function<void(const QString& name)> sink) { sink_ = std::move(sink); }

private:
    QBDistributedNotificationCenter() = default;
    bool connected();

    QStringList posted_;
    std::function<void(const QString&)> sink_;
    bool saidNoBus_ = false;
};
