/*
 * Keeps one process-wide list of gallery targets, unique by name, which lookups scan in order. A
 * context also loads its photo here on first request and keeps it for later calls. The list has no
 * lock.
 */
#include "ui/common/QBGalleryRegistry.h"

#include <algorithm>

#include "imaging/QBImage.h"
#include "imaging/QBTestChart.h"

namespace {
// A function-local static is built on the first call, so a registrar running during static
// initialization in another file finds the list ready, whatever the start-up order.
std::vector<QBGalleryTarget>& registry() {
    static std::vector<QBGalleryTarget> targets;
    return targets;
}
}  // namespace

std::shared_ptr<QBImage> QBGalleryContext::photo() const {
    if (!photo_) {
        if (!imagePath.isEmpty()) photo_ = QBImage::imageWithPath(imagePath.toStdString());
        // Also reached when a path was given but loading it returned null.
        if (!photo_) photo_ = QBTestChart::make();
    }
    return photo_;
}

void QBGalleryRegistry::add(QBGalleryTarget target) {
    auto& all = registry();
    auto it = std::find_if(all.begin(), all.end(), [&](const QBGalleryTarget& t) { return t.name == target.name; });
    if (it != all.end()) *it = std::move(target);
    else all.push_back(std::move(target));
}

std::vector<QBGalleryTarget> QBGalleryRegistry::targets() {
    auto all = registry();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return all;
}

// The pointer leads into the shared vector: a later add() may reallocate it and leave the pointer
// dangling.
const QBGalleryTarget* QBGalleryRegistry::find(const QString& name) {
    for (const auto& t : registry())
        if (t.name == name) return &t;
    return nullptr;
}

bool QBGalleryRegistry::takesOption(const QString& name) {
    for (const auto& t : registry())
        if (t.options.contains(name)) return true;
    return false;
}
