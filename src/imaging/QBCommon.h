#pragma once
// Application-wide names.
#include <string>

class QBCommon {
public:
    // "Umbrix RW"
    static std::string applicationName();
    // `text` with every "Umbrix", compared without regard to case, replaced
    // by applicationName().
    static std::string stringWithCorrectAppNameFromString(const std::string& text);
};
