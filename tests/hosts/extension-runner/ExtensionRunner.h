#pragma once
// The extension's own process: loads an editing extension (a Qt plug-in of
// our content-editing interface), shows its view in a window, and lets the
// library host drive it over standard input and output, one JSON object a
// line each way.
//
// Commands ("command"):
//   can-handle  {"adjustment": RECORD}      -> {"event":"can-handle","answer":BOOL}
//   start       {"input":PATH,"rendered":PATH,"type":UTI,"orientation":N[,"adjustment":RECORD]}
//                                            -> later {"event":"loaded","ok":BOOL}
//   keys        {"keys":["Right",...]}       -> {"event":"keys","sent":N}
//   finish                                   -> later {"event":"finished","ok":BOOL,"mainThread":BOOL
//                                                       [,"rendered":PATH,"adjustment":RECORD]}
//   cancel                                   -> {"event":"cancelled","confirmationAsked":BOOL}
//   screenshot  {"path":PNG[,"delayMs":N]}   -> {"event":"screenshot","ok":BOOL} (after N ms)
//   quit (or the end of the input)           -> the process ends
// RECORD is {"identifier":S,"version":S,"data":BASE64}. At start-up the
// runner says {"event":"ready","identifier":S,"principalClass":S}, or
// {"event":"error","message":S} and ends with status 1. With --answer-alerts
// every alert the extension shows is reported ({"event":"alert","text":S,
// "informative":S}) and answered with its default button.
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPluginLoader>
#include <QPointer>
#include <QSize>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <memory>

class ContentEditingController;

class ExtensionRunner : public QObject {
    Q_OBJECT
public:
    ExtensionRunner(const QString& pluginPath, bool answerAlerts, QSize windowSize);
    ~ExtensionRunner() override;
    // Loads the plug-in and shows the view; false (after reporting) when it cannot.
    bool open();

private:
    void say(const QJsonObject& message);
    void readInput();
    void run(const QJsonObject& command);
    void answerShownAlerts();
    void quit(int status);

    QString pluginPath_;
    bool answerAlerts_ = false;
    QPluginLoader loader_;
    std::unique_ptr<QWidget> window_;
    QPointer<ContentEditingController> controller_;
    std::unique_ptr<QSocketNotifier> input_;
    QByteArray pending_;
    QTimer alertTimer_;
    QSize windowSize_;
};
