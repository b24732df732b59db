#pragma once
// The library host: a stand-in photo library that edits one asset with an
// editing extension running in its own process (extension-runner), over a
// pipe of JSON lines.
//
// One edit: the runner is started and says which extension it loaded. When
// the asset carries an adjustment record, the extension is asked whether it
// can take it up: yes → the input is the original with the record; no → the
// last rendered picture without one (the original when nothing was rendered
// yet). The edit starts with a fresh output path in a private work folder;
// the host waits for the load (a failed load ends the edit: status 1), sends
// the keys, optionally photographs the window, then either cancels (asking
// the user's confirmation when the extension wants it; nothing is committed)
// or finishes: the output must arrive in time, be a TIFF with one directory
// at the input's upright size, and carry a record with the extension's
// identifier and a version; then the rendered file and the record are
// committed atomically into the asset. Every step goes into the report.
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

class LibraryHost {
public:
    struct Options {
        QString runner;
        QString plugin;
        QString library;
        QString asset;
        QString importFile;
        QStringList keys;
        bool cancel = false;
        int timeoutMs = 120000;
        QString screenshot;
    };

    explicit LibraryHost(Options options) : options_(std::move(options)) {}
    ~LibraryHost();
    // 0 when the edit was committed or cancelled as asked, 1 when it failed.
    int run();
    const QJsonObject& report() const { return report_; }

private:
    int fail(const QString& reason);
    bool send(const QJsonObject& command);
    // The next message of the runner named `event` (alerts on the way are
    // reported); none after the timeout or when the runner ended.
    std::optional<QJsonObject> waitFor(const QString& event);
    void stopRunner();

    Options options_;
    QProcess runner_;
    QByteArray pending_;
    QJsonObject report_;
    QJsonArray alerts_;
    QString workFolder_;
};
