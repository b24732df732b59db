#pragma once
// Draws a decorative frame around a picture from eight piece images: four
// corners and four side strips ("f<frame>_g<gallery>_<postfix>", postfixes
// ul, u, ur, l, r, dl, d, dr). The strips are tiled along the edges; for
// frames that are not simple, the ends of each strip are covered by copies of
// the strip's own first and last third that fade into the tiles. The frame is
// laid around the whole original image at the working resolution; a cropped
// picture shows the part of the frame that falls inside it.
//
// The frame is drawn into an 8-bit premultiplied overlay (y-up placement,
// partial pixels covered by their area) and the overlay is composited onto
// the float picture, so the picture keeps its precision and values above 1
// survive where the frame does not cover them. The pieces are prepared once
// (each resampled once per size) and drawn row by row: processImage draws
// and composites a band of rows at a time on all cores, with no overlay of
// the picture's size; frameOverlay gives the whole overlay.
//
// Pieces are read once (".jpg", else ".png" in the pieces folder) and cached
// by name for the life of the renderer; a missing piece is skipped, and a
// missing "ul" (whose width sets the thickness) means no frame at all.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imaging/Bitmap8.h"
#include "platform/foundation/Geometry.h"

class QBImage;

class QBPhotoFrame {
public:
    using Piece = std::shared_ptr<const umbrix::Bitmap8>;  // premultiplied A,R,G,B
    enum Side { SideL = 0, SideR = 1, SideU = 2, SideD = 3 };

    // Pieces from QBFrameResources::framesDirectory().
    QBPhotoFrame();
    explicit QBPhotoFrame(std::filesystem::path piecesDirectory);

    const std::filesystem::path& piecesDirectory() const { return _directory; }

    // "f<frameIdx>_g<galleryIdx>_<postfix>".
    static std::string imageName(uint32_t frameIdx, uint32_t galleryIdx, const std::string& postfix);
    // The cached piece, or the one read from "<name>.jpg", else "<name>.png";
    // null (and not cached) when neither can be read.
    Piece loadImage(const std::string& name);
    // Puts a piece into the cache under `name` (drawn pieces, tests).
    void setCachedImage(const std::string& name, Piece piece);

    // An end piece of `image` (pw x ph) with a fade of `gradientWidth`
    // columns or rows (integer alpha arithmetic); `sideSize` columns (L, R)
    // or rows (U, D) of the piece: L the first ones, R those ending one column
    // before the last, U the top rows, D the bottom rows. Null when the sizes
    // leave no region. `fname` is not used.
    static std::shared_ptr<umbrix::Bitmap8> makeGradientedImage(const umbrix::Bitmap8& image,
                                                                const std::string& fname, int sideLRUD,
                                                                int gradientWidth, int sideSize);

    // The frame overlay for a picture of width x height pixels that shows
    // `cropRect` of an original image of `originalSize` pixels (y up), with
    // frame size factor `frameSize`. Transparent where there is no frame;
    // null when the surface cannot be made.
    std::shared_ptr<umbrix::Bitmap8> frameOverlay(std::size_t width, std::size_t height, umbrix::Rect cropRect,
                                                  umbrix::Size originalSize, float frameSize, uint32_t galleryIndex,
                                                  uint32_t frameIndex, bool simpleFrame);

    // Frames `picture` into `output` (same size; may be the same image):
    // output = picture under the overlay, alpha 1. False, with `output`
    // untouched, when there is nothing to draw on (no pixels, no surface).
    bool processImage(const QBImage& picture, QBImage& output, umbrix::Rect cropRect, umbrix::Size originalSize,
                      float frameSize, uint32_t galleryIndex, uint32_t frameIndex, bool simpleFrame);

    // Source-over of a premultiplied `piece` scaled into `rect` (y up, in
    // pixels of `canvas`); pixels partly inside the rectangle are covered in
    // proportion. Empty, non-finite or absurdly large rectangles draw nothing.
    static void drawImage(umbrix::Bitmap8& canvas, const umbrix::Bitmap8& piece, umbrix::Rect rect);
    // out = in x (1 - a) + colour for every pixel, alpha 1 (rows in parallel).
    static void compositeOverlay(const umbrix::Bitmap8& overlay, const QBImage& input, QBImage& output);

private:
    struct Draw;
    // The pieces of a frame in drawing order, each prepared for its rows.
    std::vector<Draw> frameDraws(std::size_t width, std::size_t height, umbrix::Rect cropRect,
                                 umbrix::Size originalSize, float frameSize, uint32_t galleryIndex,
                                 uint32_t frameIndex, bool simpleFrame);
    // `piece` resampled for `rect` on a canvas of the given size; nothing
    // when the rectangle draws nothing. `scaledPieces` (may be null) shares
    // resampled pieces between draws.
    static std::optional<Draw> prepareDraw(std::size_t canvasWidth, std::size_t canvasHeight,
                                           std::shared_ptr<const umbrix::Bitmap8> piece, umbrix::Rect rect,
                                           void* scaledPieces);
    // Source-over of `draw` on canvas rows ya .. yb - 1 (those it covers);
    // canvas row y starts at firstRow + (y - firstY) bytesPerRow.
    static void drawRows(const Draw& draw, uint8_t* firstRow, std::size_t bytesPerRow, long firstY, long ya, long yb);

    std::filesystem::path _directory;
    std::mutex _cacheLock;
    std::map<std::string, Piece> _cacheImages;
};
