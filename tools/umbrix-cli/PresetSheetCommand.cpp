// umbrix-cli preset sheet PHOTO OUT.png [--tile N]: the contact sheet of the
// built-in presets: every built-in preset applied to the photo (scaled to fit
// N x N pixels, default 200), one row per group in the fixed order, the
// presets of a group in its list order. Prints where each preset sits:
// row, column, group, name and presetID, tab-separated.
//
// umbrix-cli preset scene OUT [--size WxH]: the procedural colour scene the
// group pictures are rendered from (default 1200 x 800), to try presets on.
#include <algorithm>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "CliParse.h"
#include "CliRegistry.h"
#include "PresetPictureFile.h"
#include "RenderOutputOptions.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "presets/QBPresetManager.h"
#include "presets/QBPresetRenderer.h"
#include "presets/QBPresetScene.h"

namespace {

using umbrix::cli::failure;
using umbrix::cli::usageError;

// Pixels between neighbouring tiles and around the edge of the sheet.
constexpr std::size_t kGap = 6;
// Grey level of the sheet where no tile lies, with 1 as full.
constexpr float kBackground = 0.12f;

// Copies `tile` into `sheet` with its top left corner at (x, y).
void place(QBImage& sheet, const QBImage& tile, std::size_t x, std::size_t y) {
    // Widths count pixels and data() counts floats, four a pixel. In a sheet 18 pixels wide, a
    // tile at (6, 6) starts at float (6 * 18 + 6) * 4 = 456. Nothing is clipped: the tile must fit
    // inside the sheet at that place, or the copy runs past a row or the buffer.
    const std::size_t sw = sheet.imageWidth(), tw = tile.imageWidth();
    for (std::size_t row = 0; row < tile.imageHeight(); ++row)
        std::copy_n(tile.data() + row * tw * 4, tw * 4, sheet.data() + ((y + row) * sw + x) * 4);
}

// Collects the groups first, since the sheet's size depends on them, then scales the photo, lays
// out the sheet and fills it tile by tile. The picture is written only when every preset has
// rendered.
int runSheet(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::size_t tile = 200;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--tile") {
            std::size_t unused = 0;
            // The shared parser reads WIDTHxHEIGHT, so "x1" is added to the single side: "200" is
            // read as "200x1" and the height is ignored.
            if (i + 1 >= args.size() || !umbrix::cli::parseSize(args[i + 1] + "x1", &tile, &unused) || tile < 16 ||
                tile > 2000)
                return usageError("preset sheet: --tile expects a side of 16 ... 2000 pixels");
            // Steps over the value, which was read as args[i + 1] above.
            ++i;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("preset sheet: unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return usageError("preset sheet: expected PHOTO OUT.png");
    const std::string &in = positional[0], &out = positional[1];
    if (int code = umbrix::cli::checkOutput(in, out, {}); code >= 0) return code;

    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    QBPresetManager& manager = QBPresetManager::sharedManager();
    std::vector<QBPresetGroupRef> groups;
    std::size_t columns = 0;
    // A group without presets gets no row, so the row numbers count the groups shown, not all
    // built-in groups. The longest group sets the number of columns.
    for (const QBPresetGroupRef& group : manager.defaultPresetGroups())
        if (!group->presetList().empty()) {
            groups.push_back(group);
            columns = std::max(columns, group->presetList().size());
        }
    if (groups.empty()) return failure("preset sheet: no built-in presets found");

    try {
        const auto photo = QBImage::imageWithPath(in);
        if (!photo || !photo->hasData()) {
            const std::string why = QBImage::lastLoadError();
            return usageError("preset sheet: cannot open '" + in + "'" + (why.empty() ? std::string() : ": " + why));
        }
        const double side = double(tile);
        // Scaled once, and every preset is rendered from this small copy. Its real size is used
        // from here on, since a photo that is not square fills only part of the N x N box.
        const auto small = photo->QBImageConstrainedToSize({side, side});
        const std::size_t w = small->imageWidth(), h = small->imageHeight();
        // Each tile brings one gap after it, and one more gap leads each direction. Tiles of 150 x
        // 100 in 3 columns and 2 rows give 6 + 3 * 156 = 474 by 6 + 2 * 106 = 218 pixels.
        auto sheet = QBImage::createWithSize(kGap + columns * (w + kGap), kGap + groups.size() * (h + kGap));
        float* p = sheet->data();
        // Fills the whole sheet before any tile is placed, so the gaps and the unused ends of
        // shorter rows have a defined colour. The first float of a pixel is set to 1, the other
        // three to the grey.
        for (std::size_t i = 0; i < sheet->imageWidth() * sheet->imageHeight(); ++i, p += 4)
            p[0] = 1.0f, p[1] = p[2] = p[3] = kBackground;
        std::cout << "row\tcolumn\tgroup\tname\tpresetID\n";
        for (std::size_t row = 0; row < groups.size(); ++row) {
            const auto& presets = groups[row]->presetList();
            for (std::size_t column = 0; column < presets.size(); ++column) {
                const auto picture = QBPresetRenderer::render(small, presets[column]);
                // Run after each tile, so queued work does not pile up over the whole sheet.
                main.runOnce();
                // Stops at the first preset that fails: the lines already printed stay, but no
                // sheet is written.
                if (!picture) return failure("preset sheet: nothing was rendered for '" + presets[column]->name() + "'");
                // Steps by tile plus gap: with w = 150, column 2 starts at 6 + 2 * 156 = 318 and
                // ends at 468, one gap short of the 474 pixel edge. This counts on the rendered
                // picture being as large as `small`.
                place(*sheet, *picture, kGap + column * (w + kGap), kGap + row * (h + kGap));
                std::cout << row << "\t" << column << "\t" << groups[row]->name() << "\t" << presets[column]->name()
                          << "\t" << presets[column]->presetID() << "\n";
            }
        }
        // The writer answers -1 for success, which becomes exit code 0; its failure code 1 passes
        // unchanged.
        return std::max(0, umbrix::cli::writePresetPicture(*sheet, out, 8, "preset sheet"));
    } catch (const std::bad_alloc&) {
        return failure("preset sheet: out of memory");
    }
}

// Installs no main queue, unlike runSheet: it only makes the scene and writes it, with no preset
// manager or renderer involved.
int runScene(const std::vector<std::string>& args) {
    std::optional<std::string> out;
    std::size_t width = 1200, height = 800;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--size") {
            if (i + 1 >= args.size() || !umbrix::cli::parseSize(args[i + 1], &width, &height) ||
                width * height > 100'000'000)
                return usageError("preset scene: --size expects WIDTHxHEIGHT of at most 100 megapixels");
            ++i;
        } else if ((a.size() > 1 && a[0] == '-') || out) {
            return usageError("preset scene: unexpected argument '" + a + "'");
        } else {
            out = a;
        }
    }
    if (!out) return usageError("preset scene: expected OUT");
    if (int code = umbrix::cli::checkOutput("", *out, {}); code >= 0) return code;
    const auto scene = QBPresetScene::make(width, height);
    return std::max(0, umbrix::cli::writePresetPicture(*scene, *out, 8, "preset scene"));
}

// Both commands are entered when the program starts, through these file-level objects.
umbrix::cli::CliRegistrar sheetRegistrar(
    {"preset sheet", "PHOTO OUT.png [--tile N]",
     "Writes the contact sheet of the built-in presets applied to PHOTO (each tile at most N x N pixels, default "
     "200): one row per group in the fixed order; prints row, column, group, name and presetID of each tile.",
     runSheet});
umbrix::cli::CliRegistrar sceneRegistrar({"preset scene", "OUT [--size WxH]",
                                          "Writes the procedural colour scene the preset-group pictures are rendered "
                                          "from (default 1200 x 800).",
                                          runScene});

}  // namespace
