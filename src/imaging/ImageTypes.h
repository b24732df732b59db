#pragma once
// Type identifiers of image files ("public.jpeg", "public.tiff", ...), the one
// table that maps them to decoder format names and file extensions.
#include <string>
#include <string_view>
#include <vector>

namespace umbrix {

inline constexpr const char* kTypeJPEG = "public.jpeg";
inline constexpr const char* kTypeTIFF = "public.tiff";
inline constexpr const char* kTypePNG = "public.png";
inline constexpr const char* kTypeJPEG2000 = "public.jpeg-2000";
inline constexpr const char* kTypeBMP = "com.microsoft.bmp";
inline constexpr const char* kTypeGIF = "com.compuserve.gif";
inline constexpr const char* kTypeHEIF = "public.heif";
inline constexpr const char* kTypeWebP = "org.webmproject.webp";
inline constexpr const char* kTypeOpenEXR = "com.ilm.openexr-image";
inline constexpr const char* kTypeTGA = "com.truevision.tga-image";
inline constexpr const char* kTypePSD = "com.adobe.photoshop-image";
inline constexpr const char* kTypeCameraRaw = "public.camera-raw-image";
inline constexpr const char* kTypeDNG = "com.adobe.raw-image";
inline constexpr const char* kTypeSGI = "com.sgi.sgi-image";
inline constexpr const char* kTypeICO = "com.microsoft.ico";
inline constexpr const char* kTypePBM = "public.pbm";
inline constexpr const char* kTypeDPX = "org.smpte.dpx";
inline constexpr const char* kTypeRadianceHDR = "public.radiance";

struct ImageTypeEntry {
    const char* identifier;        // type identifier
    const char* formatName;        // OpenImageIO format name ("jpeg", "tiff", ...)
    std::vector<const char*> extensions;  // lower case, preferred first
    const char* readableName = nullptr;   // what menus show ("JPEG", ...)
};

// Every known type, in a fixed order.
const std::vector<ImageTypeEntry>& imageTypeTable();

// Type identifier for a decoder format name; for "raw" the file extension
// decides between DNG and other camera raws. Empty when unknown.
std::string typeIdentifierForFormat(std::string_view formatName, std::string_view extension = {});
// Type identifier for a file extension (with or without the dot, any case);
// camera raw extensions map to the camera raw type. Empty when unknown.
std::string typeIdentifierForExtension(std::string_view extension);
// Decoder format name of a type identifier; empty when unknown.
std::string formatNameForTypeIdentifier(std::string_view identifier);
// Preferred file extension (without dot) of a type identifier; empty when unknown.
std::string preferredExtensionForTypeIdentifier(std::string_view identifier);
// The name menus show for a type identifier; the identifier itself when unknown.
std::string readableNameForTypeIdentifier(std::string_view identifier);

// The types this build can write, in the table's order: the table's entries
// whose format OpenImageIO has an encoder for. These identifiers are stored in
// settings (the last export type), so they never change.
std::vector<std::string> writableImageTypeIdentifiers();

}  // namespace umbrix
