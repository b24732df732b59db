#pragma once
// Small text helpers of the services layer.
#include <string>
#include <string_view>

class QBServiceUtils {
public:
    // The application's name as it is written: every occurrence of "umbrix rw"
    // in any letter case (one or more spaces, tabs or no-break spaces between
    // the two words) becomes "Umbrix RW".
    static std::string fixedApplicationNameInString(std::string_view text);
};
