#pragma once
// What the panels ask of the main window: its tool state and the centre pick
// on the canvas. The application's main window implements it; tests give a
// fake.
//
// The main window posts QBOverlayChangedNotification on the default
// notification centre after every tool-state change, with itself (as a
// `const QBMainWindowServices*`) as the sender and no user information.
#include <functional>

inline constexpr char QBOverlayChangedNotification[] = "QBOverlayChangedNotification";

class QBMainWindowServices {
public:
    // The picked point relative to the image (0..1 each); (-1, -1) when the
    // pick was abandoned because the tool state changed.
    using CenterPickCallback = std::function<void(double x, double y)>;

    virtual ~QBMainWindowServices() = default;

    // Whether the gradient tool is on.
    virtual bool isGradientMode() const = 0;
    // Whether an overlay (the gradient tool) is active on the canvas.
    virtual bool isOverlayActive() const = 0;
    // Puts the canvas into pick mode and keeps `callback` for the click. A
    // null callback cancels a pending pick without calling the earlier one.
    virtual void pickCenterWithCallback(CenterPickCallback callback) = 0;
    // Whether a pick is pending (a callback is kept).
    virtual bool hasCenterPickCallback() const = 0;
};
