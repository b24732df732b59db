/*
 * Converts points, sizes and rectangles to brace notation and back. The writers build on
 * stringFromPoint(), the readers on a small cursor parser that must consume the whole text. A size
 * takes the point's path in both directions.
 */
#include "platform/archive/GeometryStrings.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace umbrix::archive {
namespace {

void appendNumber(std::string& out, double v) {
    // Same digits as printf("%.17g"), independent of the locale.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    out.append(buf, r.ptr);
}

// Reads left to right from i_ and skips spaces before each token. A failed step can leave the
// cursor part-way through the text, so callers give up on the first false.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}
    void spaces() {
        while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    }
    bool expect(char c) {
        spaces();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool number(double& out) {
        spaces();
        const char* begin = s_.data() + i_;
        const char* end = s_.data() + s_.size();
        if (begin < end && *begin == '+') return false;
        // from_chars ignores the locale but accepts inf and nan, so the finite test has to follow
        // it.
        auto r = std::from_chars(begin, end, out, std::chars_format::general);
        if (r.ec != std::errc() || !std::isfinite(out)) return false;
        i_ += static_cast<size_t>(r.ptr - begin);
        return true;
    }
    bool pair(double& a, double& b) { return expect('{') && number(a) && expect(',') && number(b) && expect('}'); }
    bool atEnd() {
        spaces();
        return i_ == s_.size();
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

std::string stringFromPoint(umbrix::Point p) {
    std::string s = "{";
    appendNumber(s, p.x);
    s += ", ";
    appendNumber(s, p.y);
    s += "}";
    return s;
}

std::string stringFromSize(umbrix::Size size) {
    return stringFromPoint({size.width, size.height});
}

std::string stringFromRect(const umbrix::Rect& r) {
    return "{" + stringFromPoint(r.origin) + ", " + stringFromSize(r.size) + "}";
}

std::optional<umbrix::Point> pointFromString(std::string_view s) {
    Parser p(s);
    umbrix::Point pt;
    // The end test refuses trailing text: {1, 2}x parses as a pair and is still rejected.
    if (!p.pair(pt.x, pt.y) || !p.atEnd()) return std::nullopt;
    return pt;
}

std::optional<umbrix::Size> sizeFromString(std::string_view s) {
    auto p = pointFromString(s);
    if (!p) return std::nullopt;
    return umbrix::Size{p->x, p->y};
}

std::optional<umbrix::Rect> rectFromString(std::string_view s) {
    Parser p(s);
    umbrix::Rect r;
    // pair() consumes the two inner groups, this chain the outer braces and the comma between
    // them.
    if (!p.expect('{') || !p.pair(r.origin.x, r.origin.y) || !p.expect(',') ||
        !p.pair(r.size.width, r.size.height) || !p.expect('}') || !p.atEnd())
        return std::nullopt;
    return r;
}

}  // namespace umbrix::archive
