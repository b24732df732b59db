/*
 * Turns option text into finite doubles or ints, giving an empty optional on bad input rather than
 * a partial result. The list parsers first cut the text with splitItems, then convert item by
 * item, and one bad item rejects the whole list.
 */
#include "CliNumbers.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace umbrix::cli {
namespace {

// Splits at commas; nothing when an item is empty.
std::optional<std::vector<std::string>> splitItems(const std::string& text) {
    std::vector<std::string> items;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = text.find(',', pos);
        std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        // Both "3,,10" and a trailing comma end here: after "3," pos equals the text's length,
        // where substr yields an empty string rather than throwing.
        if (part.empty()) return std::nullopt;
        items.push_back(std::move(part));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return items;
}

}  // namespace

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a stale value would reject a good
    // number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The end test refuses "12px"; isfinite is needed because "inf" and "nan" parse without an
    // error.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::vector<double>> parseNumbers(const std::string& text, std::size_t count) {
    const auto items = splitItems(text);
    if (!items || items->size() != count) return std::nullopt;
    std::vector<double> values;
    for (const std::string& item : *items) {
        const auto v = parseNumber(item);
        if (!v) return std::nullopt;
        values.push_back(*v);
    }
    return values;
}

std::optional<std::vector<int>> parseIntegers(const std::string& text) {
    const auto items = splitItems(text);
    if (!items) return std::nullopt;
    std::vector<int> values;
    for (const std::string& item : *items) {
        const char* begin = item.data();
        const char* end = item.data() + item.size();
        // from_chars accepts no leading plus, so it is skipped here. Reading *begin is valid
        // because splitItems returns no empty item.
        if (*begin == '+') ++begin;
        int v = 0;
        const auto r = std::from_chars(begin, end, v);
        if (r.ec != std::errc() || r.ptr != end || begin == end) return std::nullopt;
        values.push_back(v);
    }
    return values;
}

}  // namespace umbrix::cli
