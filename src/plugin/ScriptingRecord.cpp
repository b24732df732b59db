/*
 * Builds the temporary preset path from 16 random bytes, formatted as a UUID, inside a newly made
 * exchange folder.
 */
#include "plugin/ScriptingRecord.h"

#include <sys/random.h>

#include <cstdio>

#include "plugin/ExchangeFolder.h"
#include "plugin/PluginHooks.h"

namespace umbrix::plugin {

std::optional<std::string> ScriptingRecord::makePresetPath() { return newTemporaryPresetPath(); }

std::optional<std::string> newTemporaryPresetPath() {
    unsigned char u[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop goes on behind those already
    // received.
    while (got < sizeof u) {
        const ssize_t n = ::getrandom(u + got, sizeof u - got, 0);
        if (n <= 0) return std::nullopt;
        got += std::size_t(n);
    }
    // The masks keep the other bits random: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in u[8].
    u[6] = (u[6] & 0x0F) | 0x40;  // version 4
    u[8] = (u[8] & 0x3F) | 0x80;  // variant 1
    char s[64];
    std::snprintf(s, sizeof s, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X.qbp", u[0],
                  u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    std::string error;
    const auto folder = makeExchangeFolder(&error);
    if (!folder) {
        pluginLog("Unable to make the exchange folder: %s", error.c_str());
        return std::nullopt;
    }
    return (*folder / s).string();
}

}  // namespace umbrix::plugin
