/*
 * Converts between OpenImageIO's flat attribute list and a store of top-level values plus named
 * groups such as "{Exif}" and "{GPS}". Reading goes through valueOf, which turns each attribute
 * into a PropertyValue or drops it, and then files it by the prefix of its name. Writing walks the
 * top level first and the groups second, rebuilds the prefixed names and hands each value to
 * putValue. Both directions share the same prefix table and key sets, so a change to one of these
 * affects reading and writing alike. The typed getters convert stored values on request and leave
 * the store untouched.
 */
#include "imaging/ImageProperties.h"

#include <OpenImageIO/imageio.h>

#include <charconv>
#include <cstdlib>
#include <set>

namespace umbrix {

namespace {

// Names that come without a prefix but belong in the TIFF group. A bare name missing from this
// set, from bareExifKeys and from the special cases in fromImageSpec lands at the top level.
const std::set<std::string>& tiffKeys() {
    static const std::set<std::string> keys = {
        "Make",        "Model",       "Software",       "DateTime",       "Artist",
        "Copyright",   "ImageDescription", "XResolution", "YResolution", "ResolutionUnit",
        "HostComputer", "DocumentName", "PageName"};
    return keys;
}

// Keys OpenImageIO keeps without the "Exif:" prefix that belong to "{Exif}".
const std::set<std::string>& bareExifKeys() {
    static const std::set<std::string> keys = {"ExposureTime", "FNumber"};
    return keys;
}

// Pairs an attribute prefix with its group: fromImageSpec goes from left to right, applyTo from
// right to left.
struct Prefix {
    const char* oiio;
    const char* group;
};
constexpr Prefix kPrefixes[] = {
    {"Exif:", "{Exif}"}, {"GPS:", "{GPS}"}, {"IPTC:", "{IPTC}"}, {"XMP:", "{XMP}"}};

// Turns one attribute into an integer, a double, a string or a list of doubles; nullopt means the
// attribute is to be left out. The order of the tests matters: strings and rationals must be taken
// out before the generic numeric path, which counts single components.
std::optional<PropertyValue> valueOf(const OIIO::ParamValue& p) {
    const OIIO::TypeDesc t = p.type();
    // Counts array elements over all values, with a non-array type counting as one. The components
    // of a vector type are not included yet; elems adds them below.
    const int n = p.nvalues() * (t.arraylen > 0 ? t.arraylen : 1);
    if (t.basetype == OIIO::TypeDesc::STRING) {
        if (p.nvalues() == 1 && t.arraylen <= 1) return PropertyValue(p.get_string());
        return std::nullopt;
    }
    // Each rational is two adjacent 32-bit integers, so entry i starts at offset 2 * i. The pair
    // 1, 200 becomes 0.005, and a zero denominator gives 0.0 instead of a division by zero. The
    // base type decides whether the pair is read as signed or unsigned.
    if (t == OIIO::TypeRational || (t.vecsemantics == OIIO::TypeDesc::RATIONAL)) {
        const int count = n;  // pairs
        std::vector<double> vals;
        for (int i = 0; i < count; ++i) {
            const auto* v = static_cast<const std::int32_t*>(p.data()) + 2 * i;
            if (t.basetype == OIIO::TypeDesc::UINT32) {
                const auto* u = static_cast<const std::uint32_t*>(p.data()) + 2 * i;
                vals.push_back(u[1] ? double(u[0]) / double(u[1]) : 0.0);
            } else {
                vals.push_back(v[1] ? double(v[0]) / double(v[1]) : 0.0);
            }
        }
        if (vals.size() == 1) return PropertyValue(vals[0]);
        return PropertyValue(vals);
    }
    // Byte blobs (ICC profile, maker notes, ...) are not properties.
    if (t.basetype == OIIO::TypeDesc::UINT8 || t.basetype == OIIO::TypeDesc::INT8) {
        if (n != 1) return std::nullopt;
    }
    if (t.basetype == OIIO::TypeDesc::PTR || t.basetype == OIIO::TypeDesc::UNKNOWN ||
        t.basetype == OIIO::TypeDesc::NONE)
        return std::nullopt;
    // One value of type float[3] has aggregate 1 and n 3, so elems is 3; a single 4x4 matrix has
    // aggregate 16 and n 1, so elems is 16.
    const int elems = static_cast<int>(t.aggregate) * n;
    const bool isInt = !(t.basetype == OIIO::TypeDesc::FLOAT || t.basetype == OIIO::TypeDesc::DOUBLE ||
                         t.basetype == OIIO::TypeDesc::HALF);
    if (elems == 1) {
        if (isInt) return PropertyValue(static_cast<std::int64_t>(p.get_int()));
        if (t.basetype == OIIO::TypeDesc::DOUBLE)
            return PropertyValue(*static_cast<const double*>(p.data()));
        return PropertyValue(static_cast<double>(p.get_float()));
    }
    // Longer numeric arrays are dropped as a whole, not shortened. Rationals have already returned
    // above, so this cap does not apply to them.
    if (elems <= 0 || elems > 256) return std::nullopt;
    std::vector<double> vals;
    vals.reserve(elems);
    for (int i = 0; i < elems; ++i) vals.push_back(p.get_float_indexed(i));
    return PropertyValue(std::move(vals));
}

// Reads a value as one number. A list yields its last element, so {100, 200} gives 200, and an
// empty list gives nothing. Text is parsed from its start and may have a tail: "72 dpi" gives 72,
// while text without a leading number gives nothing.
std::optional<double> numberOf(const PropertyValue& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return double(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* a = std::get_if<std::vector<double>>(&v)) {
        if (a->empty()) return std::nullopt;
        return a->back();
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        char* end = nullptr;
        const double d = std::strtod(s->c_str(), &end);
        if (end == s->c_str()) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

// Stored integers are returned exactly, without a detour through double. Other values go through
// numberOf and lose their fraction towards zero, so 2.9 gives 2.
std::optional<std::int64_t> integerOf(const PropertyValue& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    auto d = numberOf(v);
    // The self-comparison fails only for NaN. The bounds lie just inside the int64 range (about
    // 9.22e18), because casting a double outside it is undefined.
    if (!d || !(*d == *d) || *d > 9.2e18 || *d < -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

// An XMP language alternative read as its qualifier ("x-default") instead
// of its text: not a value of the picture.
bool isLanguageQualifier(const PropertyValue& v) {
    const auto* s = std::get_if<std::string>(&v);
    return s && (*s == "x-default" || *s == "x-repair");
}

// EXIF dates are "YYYY:MM:DD HH:MM:SS"; a date that came through XMP
// ("YYYY-MM-DDTHH:MM:SS[.fff][zone]") is written back in that form.
std::string exifDate(const std::string& s) {
    // True when the n characters from position at exist and are all ASCII digits.
    auto digits = [&](std::size_t at, std::size_t n) {
        if (at + n > s.size()) return false;
        for (std::size_t i = at; i < at + n; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        return true;
    };
    // The length test comes first because the fixed positions up to 18 are indexed after it. Text
    // in any other shape, including a date already in EXIF form, fails at a separator and is
    // returned unchanged.
    if (s.size() < 19 || !digits(0, 4) || s[4] != '-' || !digits(5, 2) || s[7] != '-' || !digits(8, 2) ||
        (s[10] != 'T' && s[10] != ' ') || !digits(11, 2) || s[13] != ':' || !digits(14, 2) || s[16] != ':' ||
        !digits(17, 2))
        return s;
    // Only the first 19 characters are used, so a fraction or zone is dropped without shifting the
    // time: "2024-03-05T10:20:30.5+02:00" becomes "2024:03:05 10:20:30".
    return s.substr(0, 4) + ":" + s.substr(5, 2) + ":" + s.substr(8, 2) + " " + s.substr(11, 8);
}

bool isExifDateKey(const std::string& name) {
    return name == "DateTime" || name == "Exif:DateTimeOriginal" || name == "Exif:DateTimeDigitized";
}

// Writes one value under its full attribute name. Language qualifiers are skipped here as well as
// on reading, since a value may have been set by other means than fromImageSpec. Doubles go out as
// float, and a list becomes one float array; an empty list writes nothing.
void putValue(OIIO::ImageSpec& spec, const std::string& name, const PropertyValue& v) {
    if (isLanguageQualifier(v)) return;
    if (const auto* text = std::get_if<std::string>(&v); text && isExifDateKey(name)) {
        spec.attribute(name, exifDate(*text));
        return;
    }
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        spec.attribute(name, static_cast<int>(*i));
    } else if (auto* d = std::get_if<double>(&v)) {
        spec.attribute(name, static_cast<float>(*d));
    } else if (auto* s = std::get_if<std::string>(&v)) {
        spec.attribute(name, *s);
    } else if (auto* a = std::get_if<std::vector<double>>(&v)) {
        std::vector<float> f(a->begin(), a->end());
        if (!f.empty())
            spec.attribute(name, OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, static_cast<int>(f.size())),
                           f.data());
    }
}

}  // namespace

// The pointer leads into this object's own storage and is null when the group is absent, so it
// must not outlive the object or the entry.
const PropertyDictionary* ImageProperties::findGroup(const std::string& group) const {
    auto it = groups_.find(group);
    return it == groups_.end() ? nullptr : &it->second;
}

const PropertyValue* ImageProperties::find(const std::string& key) const {
    auto it = top_.find(key);
    return it == top_.end() ? nullptr : &it->second;
}

const PropertyValue* ImageProperties::find(const std::string& group, const std::string& key) const {
    const PropertyDictionary* g = findGroup(group);
    if (!g) return nullptr;
    auto it = g->find(key);
    return it == g->end() ? nullptr : &it->second;
}

// An absent group or key is no error. The group itself stays, even when its last key goes.
void ImageProperties::remove(const std::string& group, const std::string& key) {
    auto it = groups_.find(group);
    if (it != groups_.end()) it->second.erase(key);
}

// This getter and the numeric ones below return nullopt both for a missing key and for a value
// that can't be converted; use find to tell the two apart.
std::optional<std::int64_t> ImageProperties::integer(const std::string& key) const {
    const PropertyValue* v = find(key);
    return v ? integerOf(*v) : std::nullopt;
}
std::optional<std::int64_t> ImageProperties::integer(const std::string& group,
                                                     const std::string& key) const {
    const PropertyValue* v = find(group, key);
    return v ? integerOf(*v) : std::nullopt;
}
std::optional<double> ImageProperties::number(const std::string& key) const {
    const PropertyValue* v = find(key);
    return v ? numberOf(*v) : std::nullopt;
}
std::optional<double> ImageProperties::number(const std::string& group, const std::string& key) const {
    const PropertyValue* v = find(group, key);
    return v ? numberOf(*v) : std::nullopt;
}
// Unlike the numeric getters, the string getters convert nothing: a stored number gives nullopt.
std::optional<std::string> ImageProperties::string(const std::string& key) const {
    const PropertyValue* v = find(key);
    if (!v) return std::nullopt;
    if (auto* s = std::get_if<std::string>(v)) return *s;
    return std::nullopt;
}
std::optional<std::string> ImageProperties::string(const std::string& group,
                                                   const std::string& key) const {
    const PropertyValue* v = find(group, key);
    if (!v) return std::nullopt;
    if (auto* s = std::get_if<std::string>(v)) return *s;
    return std::nullopt;
}

// Size, depth and alpha come from the fields of the spec, the rest from its extra attributes.
// Those are handled in order, each filed in the first place that fits: a prefixed group, then the
// special bare names, then the top level.
ImageProperties ImageProperties::fromImageSpec(const OIIO::ImageSpec& spec) {
    ImageProperties props;
    props.set(kImagePropertyPixelWidth, static_cast<std::int64_t>(spec.width));
    props.set(kImagePropertyPixelHeight, static_cast<std::int64_t>(spec.height));
    // Bits per sample, not per pixel: a 16-bit RGB picture gives 16.
    props.set(kImagePropertyDepth, static_cast<std::int64_t>(spec.format.size() * 8));
    // The key is set only when there is an alpha channel; its absence means none.
    if (spec.alpha_channel >= 0) props.set(kImagePropertyHasAlpha, std::int64_t(1));

    for (const OIIO::ParamValue& p : spec.extra_attribs) {
        const std::string name = p.name().string();
        if (name.empty()) continue;
        std::optional<PropertyValue> v = valueOf(p);
        if (!v || isLanguageQualifier(*v)) continue;
        bool placed = false;
        for (const Prefix& pre : kPrefixes) {
            const std::string pfx = pre.oiio;
            // The name must be longer than the prefix, so a key is never empty. "GPS:Latitude" is
            // stored as "Latitude" in "{GPS}".
            if (name.size() > pfx.size() && name.compare(0, pfx.size(), pfx) == 0) {
                props.set(pre.group, name.substr(pfx.size()), *v);
                placed = true;
                break;
            }
        }
        if (placed) continue;
        if (name.find(':') != std::string::npos) continue;  // format-internal entries
        if (name == kImagePropertyOrientation) {
            // Orientation is kept twice, at the top level and in the TIFF group; applyTo has to
            // choose between the two copies.
            props.set(kImagePropertyOrientation, *v);
            props.set(kImagePropertyTIFFDictionary, kImagePropertyOrientation, *v);
        } else if (tiffKeys().count(name)) {
            props.set(kImagePropertyTIFFDictionary, name, *v);
        } else if (bareExifKeys().count(name)) {
            props.set(kImagePropertyExifDictionary, name, *v);
        } else if (name == "ICCProfile") {
            continue;
        } else {
            props.set(name, *v);
        }
    }
    return props;
}

// Adds the stored values to a spec that already describes the picture to be written; attributes
// the store doesn't mention stay as they are.
void ImageProperties::applyTo(OIIO::ImageSpec& spec) const {
    // These describe the pixels or the colour profile and are not written as attributes; the
    // target spec keeps its own size, format and channels.
    static const std::set<std::string> skipTop = {kImagePropertyPixelWidth, kImagePropertyPixelHeight,
                                                  kImagePropertyDepth, kImagePropertyHasAlpha,
                                                  kImagePropertyColorModel, kImagePropertyProfileName};
    for (const auto& [key, v] : top_) {
        if (skipTop.count(key)) continue;
        putValue(spec, key, v);
    }
    for (const auto& [group, dict] : groups_) {
        std::string prefix;
        // TIFF names carry no prefix in OpenImageIO, so this group is absent from kPrefixes and
        // handled apart.
        if (group == kImagePropertyTIFFDictionary) {
            prefix = "";
        } else {
            bool known = false;
            for (const Prefix& pre : kPrefixes) {
                if (group == pre.group) {
                    prefix = pre.oiio;
                    known = true;
                }
            }
            // A group without a known prefix has no attribute name to go under and is not written.
            if (!known) continue;
        }
        for (const auto& [key, v] : dict) {
            // The top-level orientation wins. Groups are written after it, so without this test
            // the TIFF copy would replace a value changed only at the top level. The TIFF copy is
            // used when there is no top-level one.
            if (group == kImagePropertyTIFFDictionary && key == kImagePropertyOrientation &&
                top_.count(kImagePropertyOrientation))
                continue;
            // Undoes the filing done on reading: "ExposureTime" goes back without "Exif:", under
            // the name it was found by.
            if (group == kImagePropertyExifDictionary && bareExifKeys().count(key)) {
                putValue(spec, key, v);
                continue;
            }
            putValue(spec, prefix + key, v);
        }
    }
}

}  // namespace umbrix
