#pragma once
// The shared switch of the tips window: whether its welcome screen is skipped
// (not stored anywhere; off until set).
#include <atomic>

class QBTipsWindowSettings {
public:
    static QBTipsWindowSettings& sharedSettings();

    bool shouldHideWelcomeScreen() const { return shouldHideWelcomeScreen_; }
    void setShouldHideWelcomeScreen(bool on) { shouldHideWelcomeScreen_ = on; }

private:
    QBTipsWindowSettings() = default;
    std::atomic<bool> shouldHideWelcomeScreen_{false};
};
