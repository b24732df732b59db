#pragma once
// Application-wide notification names, posted to the default centre with no sender.

// Just before the application terminates.
inline constexpr char kQBApplicationWillTerminateNotification[] = "kQBApplicationWillTerminateNotification";
// Each time the application becomes the active one (the preset manager reloads then).
inline constexpr char kQBApplicationDidBecomeActiveNotification[] = "kQBApplicationDidBecomeActiveNotification";
