#pragma once
// Remote notifications, launch tab and news: this program never contacts a
// server, so these calls of the shell do nothing.
#include <string_view>

class QBPushNotification {
public:
    static void start(std::string_view /*launchNotification*/ = {}) {}
    static void sendStatsWithToken(std::string_view /*token*/) {}
    static void handleNotification(std::string_view /*notification*/) {}
    static void deliveredNotification(std::string_view /*notification*/) {}
};
