#pragma once
// The colour-managed preview: draws a QBImage (float A, R, G, B in the sRGB
// working space) with OpenGL, every pixel through the display lookup
// (working profile -> monitor profile). A view calls `draw` from paintGL with
// its context current.
//
// The picture is converted to bytes once per `setImage` (rows in parallel)
// and uploaded once; the buffer and texture are kept while the size stays.
// The lookup pass runs once per picture and lookup into a kept texture of
// the picture's size; every frame then copies that texture, so a frame costs
// a plain textured quad whatever the monitor. Without a monitor profile, or when the monitor profile or the lookup
// program cannot be used, the picture is drawn as it is (pixel-exact).
#include <QOpenGLFunctions>
#include <QRect>
#include <QRectF>
#include <functional>
#include <memory>
#include <vector>

#include "ui/canvas/DisplayLut.h"
#include "ui/canvas/PreviewBytes.h"

class QBImage;
class QOpenGLFramebufferObject;
class QOpenGLTexture;

class QBImageDisplayLayer : protected QOpenGLFunctions {
public:
    QBImageDisplayLayer();
    ~QBImageDisplayLayer();
    QBImageDisplayLayer(const QBImageDisplayLayer&) = delete;
    QBImageDisplayLayer& operator=(const QBImageDisplayLayer&) = delete;

    // The same object again only redisplays; another picture is converted
    // now and remembers the contents scale of this moment.
    void setImage(std::shared_ptr<QBImage> image);
    // A picture that differs from the current one only inside `changed`
    // (pixels, rows from the top): only those pixels are converted, uploaded
    // and looked up again. Without a current picture of the same size, as
    // setImage.
    void setImage(std::shared_ptr<QBImage> image, const QRect& changed);
    // Pictures set with a changed rectangle that were converted in part.
    int partialConversions() const { return partialConversions_; }
    // The pixels the last upload sent (the whole picture, a part, or none).
    QRect lastUploadRect() const { return lastUploadRect_; }
    const std::shared_ptr<QBImage>& image() const { return image_; }

    // When set, the picture is stretched over the whole layer; otherwise it
    // is drawn one picture pixel per device pixel from the layer's bottom
    // left corner (corrected when the contents scale changed since setImage).
    void setScaleToFill(bool fill);
    bool scaleToFill() const { return scaleToFill_; }

    // The host's device pixels per point, now.
    void setContentsScale(double scale) { contentsScale_ = scale > 0 ? scale : 1.0; }
    double contentsScale() const { return contentsScale_; }
    double imageContentScale() const { return imageContentScale_; }

    // Where the lookup finds the monitor profile when it is (re)built
    // (empty bytes: sRGB, no lookup).
    void setMonitorProfileSource(std::function<std::vector<std::uint8_t>()> source);
    // The monitor profile changed: the lookup is rebuilt at the next draw.
    void screenProfileChanged();

    // Called whenever the layer wants to be drawn again.
    void setNeedsDisplayHandler(std::function<void()> handler) { needsDisplay_ = std::move(handler); }
    // When set, a picture set in part asks for only its changed pixels
    // (picture pixels, rows from the top) to be drawn again, instead of the
    // whole layer.
    void setPartNeedsDisplayHandler(std::function<void(const QRect&)> handler) {
        partNeedsDisplay_ = std::move(handler);
    }
    // The device pixels (GL orientation) that `draw(layerRect)` fills from
    // the picture pixels `part` (rows from the top), whole pixels holding them.
    QRect deviceRectForPicturePart(const QRect& layerRect, const QRect& part) const;

    // Draws into the bound framebuffer. `layerRect` is the layer in device
    // pixels, GL orientation (origin at the bottom left). The context must
    // be current; the viewport is restored afterwards. A scissor the caller
    // has on stays on: nothing is drawn or cleared outside it.
    void draw(const QRect& layerRect);
    // One-byte grey tiles: drawn through the grey axis of the same lookup, so
    // tiles and the preview agree; they show at once (nothing fades in).
    // The tile's texture rows run top first, like the picture's.
    static std::unique_ptr<QOpenGLTexture> makeGreyTileTexture(const std::uint8_t* bytes, int width, int height);
    // Draws `tile` stretched over `viewport` (device pixels, GL orientation),
    // linearly filtered when `smooth`. The context must be current.
    void drawGreyTile(QOpenGLTexture& tile, const QRect& viewport, bool smooth);
    // The part `source` of the tile (unit coordinates, origin at the tile's
    // bottom left) stretched over `viewport`.
    void drawGreyTile(QOpenGLTexture& tile, const QRect& viewport, bool smooth, const QRectF& source);

    // Deletes every GL object; the context that drew must be current.
    void releaseGL();

    // The 8-bit copy (A, R, G, B bytes).
    const umbrix::PreviewBytes& textureBuffer() const { return bytes_; }
    // How often the lookup was built, and whether the last draw went through it.
    int lookupBuilds() const { return lookupBuilds_; }
    bool drewThroughLookup() const { return drewThroughLookup_; }
    // How often the picture went through the lookup (once per picture and lookup).
    int lookupPasses() const { return lookupPasses_; }
    // Conversions to bytes so far (the same object set again converts nothing).
    int conversions() const { return conversions_; }

    // Replaces the lookup program's fragment shader (null: the real one), to
    // exercise the fall-back on a shader that does not compile.
    static void setLookupFragmentShaderForTesting(const char* source);

private:
    struct Program {
        GLuint program = 0, vert = 0, frag = 0;
        GLint imageUniform = -1, cubeUniform = -1, rampUniform = -1;
        bool tried = false, usable = false;
    };
    void makeProgram(Program& p, const char* fragmentSource);
    GLuint compile(GLenum type, const char* source);
    void destroyProgram(Program& p);
    void buildLookupIfNeeded();
    bool renderManagedIfNeeded(GLuint target);
    void drawQuad(const Program& program, const GLfloat* textureCoordinates);
    void uploadImageIfNeeded();
    void markNeedsDisplay();
    // The viewport the picture is drawn into for `layerRect`.
    QRect pictureViewport(const QRect& layerRect) const;

    std::function<void(const QRect&)> partNeedsDisplay_;
    std::shared_ptr<QBImage> image_;
    umbrix::PreviewBytes bytes_;
    double imageContentScale_ = 1.0;
    double contentsScale_ = 1.0;
    bool scaleToFill_ = false;

    bool glReady_ = false;
    std::unique_ptr<QOpenGLTexture> imageTexture_;
    bool imageDirty_ = true;
    // Pixels to upload and look up again while the whole is not pending
    // (rows from the top); empty when none.
    QRect partDirty_;
    QRect managedPartDirty_;
    QRect lastUploadRect_;
    int partialConversions_ = 0;
    std::unique_ptr<QOpenGLTexture> colorCubeTexture_;
    bool lookupDirty_ = true;
    bool lookupManaged_ = false;
    Program lookupProgram_;
    Program plainProgram_;
    Program copyProgram_;
    Program greyProgram_;
    std::unique_ptr<QOpenGLTexture> greyRampTexture_;
    std::unique_ptr<QOpenGLFramebufferObject> managedCache_;
    bool managedDirty_ = true;
    int lookupPasses_ = 0;

    std::function<std::vector<std::uint8_t>()> monitorProfile_;
    std::function<void()> needsDisplay_;
    int lookupBuilds_ = 0;
    int conversions_ = 0;
    bool drewThroughLookup_ = false;
    bool warnedTooLarge_ = false;
};
