#pragma once
// The property dictionary of an image file: top-level entries plus groups
// named "{Exif}", "{TIFF}", "{GPS}", ... each a flat dictionary of values.
// Built from OpenImageIO metadata on load and written back into it on export.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <OpenImageIO/oiioversion.h>

OIIO_NAMESPACE_BEGIN
class ImageSpec;
OIIO_NAMESPACE_END

namespace umbrix {

using PropertyValue = std::variant<std::int64_t, double, std::string, std::vector<double>>;
using PropertyDictionary = std::map<std::string, PropertyValue>;

// Well-known keys (top level unless said otherwise).
inline constexpr const char* kImagePropertyOrientation = "Orientation";  // also in "{TIFF}"
inline constexpr const char* kImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* kImagePropertyDepth = "Depth";
inline constexpr const char* kImagePropertyColorModel = "ColorModel";
inline constexpr const char* kImagePropertyHasAlpha = "HasAlpha";
inline constexpr const char* kImagePropertyProfileName = "ProfileName";
// Group names.
inline constexpr const char* kImagePropertyExifDictionary = "{Exif}";
inline constexpr const char* kImagePropertyTIFFDictionary = "{TIFF}";
inline constexpr const char* kImagePropertyGPSDictionary = "{GPS}";
inline constexpr const char* kImagePropertyIPTCDictionary = "{IPTC}";
// Keys inside "{Exif}".
inline constexpr const char* kImagePropertyExifExposureTime = "ExposureTime";
inline constexpr const char* kImagePropertyExifFNumber = "FNumber";
inline constexpr const char* kImagePropertyExifISOSpeedRatings = "ISOSpeedRatings";
inline constexpr const char* kImagePropertyExifApertureValue = "ApertureValue";
inline constexpr const char* kImagePropertyExifFocalLength = "FocalLength";
inline constexpr const char* kImagePropertyExifColorSpace = "ColorSpace";
// Keys inside "{TIFF}".
inline constexpr const char* kImagePropertyTIFFSoftware = "Software";
inline constexpr const char* kImagePropertyTIFFMake = "Make";
inline constexpr const char* kImagePropertyTIFFModel = "Model";

class ImageProperties {
public:
    ImageProperties() = default;

    // Top-level entries (not the groups).
    const PropertyDictionary& topLevel() const { return top_; }
    PropertyDictionary& topLevel() { return top_; }
    // Groups by name ("{Exif}", ...).
    const std::map<std::string, PropertyDictionary>& groups() const { return groups_; }
    std::map<std::string, PropertyDictionary>& groups() { return groups_; }

    bool hasGroup(const std::string& group) const { return groups_.count(group) != 0; }
    // The group, created empty when absent.
    PropertyDictionary& group(const std::string& group) { return groups_[group]; }
    const PropertyDictionary* findGroup(const std::string& group) const;
    void removeGroup(const std::string& group) { groups_.erase(group); }

    const PropertyValue* find(const std::string& key) const;
    const PropertyValue* find(const std::string& group, const std::string& key) const;
    void set(const std::string& key, PropertyValue value) { top_[key] = std::move(value); }
    void set(const std::string& group, const std::string& key, PropertyValue value) {
        groups_[group][key] = std::move(value);
    }
    void remove(const std::string& key) { top_.erase(key); }
    void remove(const std::string& group, const std::string& key);

    // Numeric reads: integers and reals convert, the last element of an
    // array is taken, a string is parsed; nullopt when absent or not numeric.
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& group, const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<double> number(const std::string& group, const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::string> string(const std::string& group, const std::string& key) const;

    bool empty() const { return top_.empty() && groups_.empty(); }
    friend bool operator==(const ImageProperties&, const ImageProperties&) = default;

    // From OpenImageIO metadata: "Exif:X" -> "{Exif}" X, "GPS:X" -> "{GPS}" X,
    // "IPTC:X" -> "{IPTC}" X; ExposureTime and FNumber -> "{Exif}"; Make,
    // Model, Software, DateTime, Artist, Copyright, ImageDescription,
    // XResolution, YResolution, ResolutionUnit -> "{TIFF}"; Orientation at the
    // top level and in "{TIFF}"; PixelWidth, PixelHeight, Depth from the ImageSpec
    // sizes. Format-internal entries ("oiio:", the ICC blob, ...) are skipped.
    static ImageProperties fromImageSpec(const OIIO::ImageSpec& spec);
    // Writes the entries back as OpenImageIO metadata (the inverse mapping);
    // the size entries and "Depth" are not written.
    void applyTo(OIIO::ImageSpec& spec) const;

private:
    PropertyDictionary top_;
    std::map<std::string, PropertyDictionary> groups_;
};

}  // namespace umbrix
