#pragma once
// Small helpers of the services layer.
#include <string>
#include <string_view>

class QBServiceUtils {
public:
    // The application's name as it is written: every occurrence of "umbrix rw"
    // in any letter case (one or more spaces, tabs or no-break spaces between
    // the two words) becomes "Umbrix RW".
    static std::string fixedApplicationNameInString(std::string_view text);

    // The edition suffix the shell names itself with ("RW").
    static void setProVersionSuffix(std::string_view suffix);
    static std::string proVersionSuffix();
    // The library-extension build reports that it ran; recorded locally only.
    static void reportAsRun();
    static bool reportedAsRun();
};
