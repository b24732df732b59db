#pragma once
// The monitor profile of the screen a widget is on, in this order:
//   1. an override: the environment variable UMBRIX_DISPLAY_PROFILE, a path
//      to an ICC file or the word "wide" (a generated wide-gamut profile);
//   2. on X11, the root window's _ICC_PROFILE (first screen) or
//      _ICC_PROFILE_<n> (screen n);
//   3. none: the monitor is taken as sRGB.
// `screenProfileChanged` is sent when the window moves to another screen and
// when a program sets one of those root-window properties.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

class QScreen;
class QWindow;

class QBDisplayProfile : public QObject {
    Q_OBJECT
public:
    explicit QBDisplayProfile(QWidget* widget);
    ~QBDisplayProfile() override;

    // The profile bytes for the widget's screen now (empty: sRGB). Oversized
    // profiles are refused here with one warning.
    std::vector<std::uint8_t> bytes() const;
    // Where the last `bytes()` came from: "override", "_ICC_PROFILE",
    // "_ICC_PROFILE_1"..., or "none".
    QString source() const { return source_; }
    // Index of the widget's screen among the application's screens (0 when unknown).
    int screenIndex() const;

    // The root-window property name for screen n.
    static QByteArray propertyName(int screenIndex);

Q_SIGNALS:
    void screenProfileChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class QBDisplayProfileWatcher;
    void watchWindow();

    QPointer<QWidget> widget_;
    QPointer<QWindow> window_;
    mutable QString source_ = QStringLiteral("none");
};
