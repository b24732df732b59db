/*
 * Parses numbers, points, point lists and sizes from argument text, returning success as a bool
 * and writing through the caller's outputs. Lists build on parsePoint and points on parseDouble;
 * outputs may already have changed when a call returns false.
 */
#include "CliParse.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace umbrix::cli {

bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(value);
}

bool parsePoint(const std::string& text, umbrix::Point& point) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    // Only the first comma splits, so "1,2,3" hands "2,3" to the y parse, which has to consume all
    // of it.
    return parseDouble(text.substr(0, comma), point.x) && parseDouble(text.substr(comma + 1), point.y);
}

bool parsePointList(const std::string& text, std::vector<umbrix::Point>& points) {
    points.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        umbrix::Point p;
        // A trailing colon, or an empty text, leaves an empty piece; it has no comma, so
        // parsePoint refuses it.
        if (!parsePoint(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start), p))
            return false;
        points.push_back(p);
        if (colon == std::string::npos) return true;
        start = colon + 1;
    }
}

bool parseSize(const std::string& text, std::size_t* width, std::size_t* height) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    auto parse = [](const char* b, const char* e, std::size_t* out) {
        // For an unsigned type from_chars takes no sign, so "-5x4" fails. The value is stored
        // before the range test: "0x10" writes 0 to the width and then returns false.
        auto r = std::from_chars(b, e, *out);
        return r.ec == std::errc() && r.ptr == e && *out > 0 && *out <= 65536;
    };
    return parse(text.data(), text.data() + x, width) && parse(text.data() + x + 1, text.data() + text.size(), height);
}

}  // namespace umbrix::cli
