#pragma once
// The launch tab's picture: the shown document's export image written as a
// TIFF, with the properties of the document's picture, into this user's
// private folder (mode 0700) under "<name>_edit.tiff" (the document's display
// name without its extension, made safe as a file name). The completion gets
// the path only after the file was written; a failed render or write never
// calls it.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>

class QBDocument;

namespace umbrix {
class ImageProperties;
struct PlatformBitmap;
}  // namespace umbrix

class QBLaunchTabImage {
public:
    using Completion = std::function<void(const std::string& path)>;
    // Writes `bitmap` to `path` and tells the user when it cannot; true when
    // written.
    using Writer = std::function<bool(const umbrix::PlatformBitmap& bitmap, const std::string& path,
                                      const umbrix::ImageProperties* properties)>;

    // Renders `document`'s export image and writes it (nothing without a
    // document).
    static void prepare(const std::shared_ptr<QBDocument>& document, Completion completion);
    // "<display name without its extension>_edit.tiff"; only the name's last
    // component counts, and an empty name gives "Untitled".
    static std::string fileNameFor(const std::string& displayName);
    // The private folder, made when missing; empty (and why in `error`) when
    // it cannot be had.
    static std::string folder(std::string* error = nullptr);
    // Replaces how the file is written (null: the export's saveImage, which
    // shows "Image cannot be saved" on failure).
    static void setWriter(Writer writer);
};
