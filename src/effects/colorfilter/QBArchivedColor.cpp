/*
 * Stores a colour in a keyed archive and reads it back, with the components kept as text. Writing
 * joins the numbers with appendNumber and files them under one fixed colour space code. Reading
 * checks the code first, because it decides both which key holds the text and how many numbers are
 * accepted. A refusal marks the decoder as failed and returns null, so a half-read colour never
 * leaves initWithCoder.
 */
#include "effects/colorfilter/QBArchivedColor.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace {

constexpr int kCalibratedRGB = 1;
constexpr int kDeviceRGB = 2;
constexpr int kCalibratedWhite = 3;
constexpr int kDeviceWhite = 4;
constexpr std::size_t kMaxComponentText = 256;

// to_chars picks the shortest text that reads back as the same float and ignores the locale, so
// 0.1f becomes "0.1".
void appendNumber(std::string& text, float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    if (!text.empty()) text.push_back(' ');
    text.append(buf, r.ptr);
}

// Space-separated finite numbers, up to a NUL or the end.
bool parseComponents(const umbrix::archive::Data& data, std::vector<float>& out) {
    const char* p = reinterpret_cast<const char*>(data.data());
    const char* end = p + data.size();
    for (const char* q = p; q != end; ++q)
        if (*q == '\0') {
            end = q;
            break;
        }
    while (p != end) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        float v = 0;
        // from_chars does not skip leading spaces, which is why the loop consumes them itself.
        auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc() || !std::isfinite(v)) return false;
        out.push_back(v);
        p = r.ptr;
        // No colour takes more than four numbers, so a fifth ends the parse at once.
        if (out.size() > 4) return false;
    }
    return true;
}

umbrix::archive::ClassRegistrar registrar(
    QBArchivedColor::kClassName, {QBArchivedColor::kClassName, "NSObject"},
    [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
        return QBArchivedColor::initWithCoder(coder);
    });

}  // namespace

void QBArchivedColor::encodeWithCoder(umbrix::archive::Encoder& coder) const {
    std::string text;
    appendNumber(text, _color.red);
    appendNumber(text, _color.green);
    appendNumber(text, _color.blue);
    if (_color.alpha != 1.0f) appendNumber(text, _color.alpha);
    umbrix::archive::Data bytes(text.begin(), text.end());
    // The reader stops at this NUL; "0.5 0.25 1" is stored as 11 bytes.
    bytes.push_back(0);
    coder.encodeInt32(kCalibratedRGB, "NSColorSpace");
    coder.encodeData(bytes, "NSRGB");
}

std::shared_ptr<QBArchivedColor> QBArchivedColor::initWithCoder(umbrix::archive::Decoder& coder) {
    const auto space = coder.decodeInt32("NSColorSpace");
    if (coder.failed()) return nullptr;
    const bool rgb = space && (*space == kCalibratedRGB || *space == kDeviceRGB);
    const bool white = space && (*space == kCalibratedWhite || *space == kDeviceWhite);
    if (!rgb && !white) {
        coder.fail("NSColor: unsupported colour space");
        return nullptr;
    }
    const auto bytes = coder.decodeData(rgb ? "NSRGB" : "NSWhite");
    if (coder.failed()) return nullptr;
    std::vector<float> c;
    if (!bytes || bytes->size() > kMaxComponentText || !parseComponents(*bytes, c)) {
        coder.fail("NSColor: unreadable components");
        return nullptr;
    }
    QBColor color;
    // Empty text parses successfully into no numbers, and is turned away here by its count.
    if (rgb && (c.size() == 3 || c.size() == 4)) {
        color = {c[0], c[1], c[2], c.size() == 4 ? c[3] : 1.0f};
    } else if (white && (c.size() == 1 || c.size() == 2)) {
        color = QBColor::calibratedWhite(c[0], c.size() == 2 ? c[1] : 1.0f);
    } else {
        coder.fail("NSColor: wrong number of components");
        return nullptr;
    }
    return std::make_shared<QBArchivedColor>(color);
}
