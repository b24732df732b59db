#include "app/QBTipsWindowSettings.h"

QBTipsWindowSettings& QBTipsWindowSettings::sharedSettings() {
    // Made once, on first use, safely from any thread.
    static QBTipsWindowSettings settings;
    return settings;
}
