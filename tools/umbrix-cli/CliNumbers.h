#pragma once
// Parsing of the numeric option values of umbrix-cli.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace umbrix::cli {

// "a,b,c" as exactly `count` finite numbers; nothing for anything else.
std::optional<std::vector<double>> parseNumbers(const std::string& text, std::size_t count);

// One finite number; nothing for anything else.
std::optional<double> parseNumber(const std::string& text);

// "3,0,10" as whole numbers (any count from one up, each within int); nothing
// for an empty list, an empty item or anything that is not an integer.
std::optional<std::vector<int>> parseIntegers(const std::string& text);

}  // namespace umbrix::cli
