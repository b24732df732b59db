/*
 * Answers questions about a document from its arguments alone: which menu items are on, what it is
 * called and where its picture lands on paper. The caller gathers the state beforehand and applies
 * the result itself.
 */
#include "document/QBDocumentRules.h"

#include <algorithm>
#include <cmath>

bool QBDocumentRules::isMenuItemEnabled(const QBDocumentMenuItem& item, const QBMenuState& state) {
    if (state.hostMode && item.inFileMenu) return false;
    switch (item.action) {
    case QBDocumentAction::SaveDocument:
    case QBDocumentAction::SaveDocumentAs:
    case QBDocumentAction::RunPageLayout:
    case QBDocumentAction::PrintDocument: return !state.cropMode && !state.gradientMode;
    case QBDocumentAction::Other: return true;
    }
    return true;
}

std::string QBDocumentRules::proposedSaveName(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    // The dot must lie past the first character after the last slash: "a/.profile" has start 2 and
    // dot 2 and stays whole, while "a/b.tar.gz" becomes "a/b.tar", folder included.
    if (dot == std::string_view::npos || dot <= start) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string QBDocumentRules::displayName(const std::optional<std::string>& documentPath, long long pluginOwner,
                                         const std::optional<std::string>& originalImageName,
                                         std::string_view untitled) {
    if (pluginOwner != 0) return originalImageName.value_or(std::string());
    if (!documentPath || documentPath->empty()) return std::string(untitled);
    std::string_view path = *documentPath;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/a/b//" has been trimmed to "/a/b" and gives "b"; a lone "/" is returned whole, since
    // cutting after it would leave nothing.
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

QBPrintLayout QBDocumentRules::printLayout(umbrix::Size paper, umbrix::Rect imageable, umbrix::Size imagePixels) {
    QBPrintLayout layout;
    const double x = imageable.origin.x, y = imageable.origin.y;
    const double w = imageable.size.width, h = imageable.size.height;
    // Left, top, right and bottom. Paper 600 x 800 with the imageable rectangle (18, 20, 560, 740)
    // gives 18, 20, 22 and 40, so the margin is 40 and the room 520 x 720.
    const double insets[] = {x, y, paper.width - x - w, paper.height - y - h};
    double margin = 0;
    for (double inset : insets)
        if (std::isfinite(inset)) margin = std::max(margin, inset);
    layout.margin = margin;
    const double roomW = paper.width - 2 * margin, roomH = paper.height - 2 * margin;
    // The negated tests also turn away NaN; the scale then stays 0.
    if (!(roomW > 0) || !(roomH > 0) || imagePixels.isEmpty()) {
        layout.imageRect = {paper.width / 2, paper.height / 2, 0, 0};
        return layout;
    }
    layout.scale = std::min({1.0, roomW / imagePixels.width, roomH / imagePixels.height});
    const double iw = imagePixels.width * layout.scale, ih = imagePixels.height * layout.scale;
    layout.imageRect = {(paper.width - iw) / 2, (paper.height - ih) / 2, iw, ih};
    return layout;
}
