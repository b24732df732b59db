/*
 * Turns a picture into bytes, a texture, a colour-converted copy and finally a quad in the
 * caller's framebuffer. The setters do no GL work: they convert bytes, mark dirty flags or
 * rectangles and ask the host for a redraw. `draw` then settles those marks in order, upload
 * first, lookup second, lookup pass third, and falls back to the plain picture when a managed step
 * fails. Grey tiles share the lookup state but not the picture. `releaseGL` marks everything dirty
 * again, so a later context can rebuild from the kept bytes.
 */
#include "ui/canvas/QBImageDisplayLayer.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLTexture>
#include <QtGlobal>
#include <cmath>

#include "imaging/QBImage.h"

namespace {

// Shared by all layers. It is read when a lookup program is first built, so a program already
// tried keeps its shader until `releaseGL` resets it.
const char* lookupFragmentOverride = nullptr;

// Positions pass through unchanged in clip space, so the GL viewport alone decides where a quad
// lands. All four programs use this shader.
const char* const kVertexShader = R"(#version 120
attribute vec4 position;
attribute vec4 inputTextureCoordinate;
varying vec2 textureCoordinate;
void main() {
    gl_Position = position;
    textureCoordinate = inputTextureCoordinate.xy;
}
)";

// The bytes are A, R, G, B uploaded as RGBA: .yzw is the colour. Grid point
// i of the lookup sits at texel centre (i + 0.5) / 128, so the colour is
// moved onto the grid before sampling.
const char* const kLookupFragmentShader = R"(#version 120
varying vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform sampler3D cubeTexture;
void main() {
    vec3 c = texture2D(inputImageTexture, textureCoordinate).yzw;
    gl_FragColor = texture3D(cubeTexture, c * (127.0 / 128.0) + 0.5 / 128.0);
}
)";

// The first component holds the A byte and is dropped; the output alpha is fixed at 1.
const char* const kPlainFragmentShader = R"(#version 120
varying vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
void main() {
    gl_FragColor = vec4(texture2D(inputImageTexture, textureCoordinate).yzw, 1.0);
}
)";

// Copies the kept colour-managed picture as it is.
const char* const kCopyFragmentShader = R"(#version 120
varying vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
void main() {
    gl_FragColor = texture2D(inputImageTexture, textureCoordinate);
}
)";

// A one-byte grey tile through the 256-entry grey ramp of the lookup;
// level v sits at the centre of ramp texel v.
const char* const kGreyTileFragmentShader = R"(#version 120
varying vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform sampler2D greyRampTexture;
void main() {
    float v = texture2D(inputImageTexture, textureCoordinate).r;
    gl_FragColor = texture2D(greyRampTexture, vec2(v * (255.0 / 256.0) + 0.5 / 256.0, 0.5));
}
)";

// Triangle strip order: bottom left, bottom right, top left, top right. Every texture coordinate
// array given to `drawQuad` has to follow the same order.
const GLfloat kQuad[] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f};
// The first buffer row (the top of the picture) at the top.
const GLfloat kQuadTexture[] = {0.f, 1.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f};
// The kept picture is already upright.
const GLfloat kCacheTexture[] = {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f};

}  // namespace

QBImageDisplayLayer::QBImageDisplayLayer() = default;

QBImageDisplayLayer::~QBImageDisplayLayer() {
    // GL objects belong to the host's context, which releases them
    // (releaseGL). Without a current context there is nothing to delete them
    // with: the names die with that context.
    if (!QOpenGLContext::currentContext()) {
        (void)imageTexture_.release();
        (void)colorCubeTexture_.release();
        (void)managedCache_.release();
        (void)greyRampTexture_.release();
    }
}

// Stores the pointer without copying the text, so the string must stay alive until the program has
// been compiled.
void QBImageDisplayLayer::setLookupFragmentShaderForTesting(const char* source) { lookupFragmentOverride = source; }

// Identity is the pointer, not the pixels: a picture edited in place and set again is redrawn from
// the old bytes.
void QBImageDisplayLayer::setImage(std::shared_ptr<QBImage> image) {
    if (image == image_) {
        markNeedsDisplay();
        return;
    }
    // A null picture counts as 0 x 0, so replacing a real picture with null also drops its bytes.
    const std::size_t oldW = image_ ? image_->imageWidth() : 0, oldH = image_ ? image_->imageHeight() : 0;
    const std::size_t newW = image ? image->imageWidth() : 0, newH = image ? image->imageHeight() : 0;
    if (oldW != newW || oldH != newH) bytes_.clear();
    image_ = std::move(image);
    // This becomes the divisor in `pictureViewport`; `setContentsScale` keeps it above zero.
    imageContentScale_ = contentsScale_;
    if (image_) {
        if (!bytes_.assign(image_.get())) qWarning("not enough memory for the preview of %zu x %zu", newW, newH);
        ++conversions_;
    }
    imageDirty_ = true;
    markNeedsDisplay();
}

// Falls back to a whole conversion unless the old bytes can serve as the base: there must be a
// current picture, a different object, of equal size, with bytes present.
void QBImageDisplayLayer::setImage(std::shared_ptr<QBImage> image, const QRect& changed) {
    if (!image || !image_ || image == image_ || bytes_.empty() || image->imageWidth() != image_->imageWidth() ||
        image->imageHeight() != image_->imageHeight()) {
        setImage(std::move(image));
        return;
    }
    const QRect part = changed.intersected(QRect(0, 0, int(image->imageWidth()), int(image->imageHeight())));
    // QRect's right and bottom are inclusive, while the conversion is given exclusive ends. A part
    // with left 10 and width 5 has right 14 and is passed as 10 to 15.
    if (!part.isEmpty() &&
        !bytes_.assignRect(image.get(), std::size_t(part.left()), std::size_t(part.top()),
                           std::size_t(part.right()) + 1, std::size_t(part.bottom()) + 1)) {
        // `image_` still holds the previous picture here, so the whole conversion does not mistake
        // this one for a repeat.
        setImage(std::move(image));
        return;
    }
    image_ = std::move(image);
    imageContentScale_ = contentsScale_;
    ++partialConversions_;
    // A pending whole upload will already carry these pixels. Otherwise parts gather until the
    // next draw as one bounding rectangle, which may also cover unchanged pixels between them.
    // Upload and lookup pass keep separate rectangles because each consumes its own.
    if (!imageDirty_) {
        partDirty_ = partDirty_.united(part);
        managedPartDirty_ = managedPartDirty_.united(part);
    }
    // With a part handler, an empty part asks for no redraw at all; without one the whole layer is
    // redrawn.
    if (!partNeedsDisplay_) {
        markNeedsDisplay();
    } else if (!part.isEmpty()) {
        partNeedsDisplay_(part);
    }
}

void QBImageDisplayLayer::setScaleToFill(bool fill) {
    if (fill == scaleToFill_) return;
    scaleToFill_ = fill;
    markNeedsDisplay();
}

// Keeps the picture's size in points when the scale changes after it was set. A picture 300 pixels
// wide set at scale 1 and drawn at scale 2 gets k = 2 and a viewport 600 wide.
QRect QBImageDisplayLayer::pictureViewport(const QRect& layerRect) const {
    if (scaleToFill_) return layerRect;
    const double k = contentsScale_ / imageContentScale_;
    return QRect(layerRect.x(), layerRect.y(), static_cast<int>(std::lround(double(bytes_.width()) * k)),
                 static_cast<int>(std::lround(double(bytes_.height()) * k)));
}

// Flips rows because GL counts from the bottom. For a 100 x 50 picture in a 200 x 100 viewport at
// the origin, the part at (10, 5) sized 20 x 10 spans x 20 to 60 and y 70 to 90. With the margin
// the result is (19, 69) sized 42 x 22, then cut to the viewport.
QRect QBImageDisplayLayer::deviceRectForPicturePart(const QRect& layerRect, const QRect& part) const {
    if (part.isEmpty() || bytes_.empty()) return QRect();
    const QRect vp = pictureViewport(layerRect);
    const double kx = double(vp.width()) / double(bytes_.width());
    const double ky = double(vp.height()) / double(bytes_.height());
    // Picture row 0 is drawn at the top of the viewport. One pixel more on
    // every side keeps the rounding of the rasteriser inside.
    const int x0 = vp.x() + int(std::floor(part.left() * kx)) - 1;
    const int x1 = vp.x() + int(std::ceil((part.right() + 1) * kx)) + 1;
    const int y0 = vp.y() + vp.height() - int(std::ceil((part.bottom() + 1) * ky)) - 1;
    const int y1 = vp.y() + vp.height() - int(std::floor(part.top() * ky)) + 1;
    return QRect(x0, y0, x1 - x0, y1 - y0).intersected(vp);
}

// A new source may give another profile, so the lookup is treated as outdated even if no screen
// change was signalled.
void QBImageDisplayLayer::setMonitorProfileSource(std::function<std::vector<std::uint8_t>()> source) {
    monitorProfile_ = std::move(source);
    screenProfileChanged();
}

void QBImageDisplayLayer::screenProfileChanged() {
    // The texture itself is deleted at the next draw, where the context is current.
    lookupDirty_ = true;
    markNeedsDisplay();
}

void QBImageDisplayLayer::markNeedsDisplay() {
    if (needsDisplay_) needsDisplay_();
}

// Returns 0 on failure after logging the compiler's message and deleting the shader, so callers
// need to test only the name. The context must be current.
GLuint QBImageDisplayLayer::compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    if (!shader) return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        QByteArray log(length, '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        qWarning("Shader compile log: \n%s", log.constData());
    }
    glDeleteShader(shader);
    return 0;
}

void QBImageDisplayLayer::makeProgram(Program& p, const char* fragmentSource) {
    if (p.tried) return;
    // Set before compiling, so a failing shader is tried and reported once per context rather than
    // on every frame.
    p.tried = true;
    p.vert = compile(GL_VERTEX_SHADER, kVertexShader);
    p.frag = compile(GL_FRAGMENT_SHADER, fragmentSource);
    p.program = glCreateProgram();
    if (p.vert) glAttachShader(p.program, p.vert);
    if (p.frag) glAttachShader(p.program, p.frag);
    // Attribute locations take effect at link time, so they are bound before linking. `drawQuad`
    // relies on 0 for position and 1 for texture coordinates.
    glBindAttribLocation(p.program, 0, "position");
    glBindAttribLocation(p.program, 1, "inputTextureCoordinate");
    glLinkProgram(p.program);
    GLint linked = GL_FALSE;
    glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
    // A program without both shaders would draw nothing visible: it is not used.
    p.usable = p.vert && p.frag && linked == GL_TRUE;
    // A shader that failed to compile has already been reported by `compile`; the link log is
    // printed only when both shaders exist.
    if (!p.usable && p.vert && p.frag) {
        GLint length = 0;
        glGetProgramiv(p.program, GL_INFO_LOG_LENGTH, &length);
        QByteArray log(std::max(length, 1), '\0');
        if (length > 0) glGetProgramInfoLog(p.program, length, nullptr, log.data());
        qWarning("Shader link log: \n%s", log.constData());
    }
    // A program that lacks one of these samplers gets -1 for it, which glUniform1i ignores.
    p.imageUniform = glGetUniformLocation(p.program, "inputImageTexture");
    p.cubeUniform = glGetUniformLocation(p.program, "cubeTexture");
    p.rampUniform = glGetUniformLocation(p.program, "greyRampTexture");
}

// Resetting the whole struct also clears `tried`, which lets the next `makeProgram` compile again
// in a new context.
void QBImageDisplayLayer::destroyProgram(Program& p) {
    if (p.program) glDeleteProgram(p.program);
    if (p.vert) glDeleteShader(p.vert);
    if (p.frag) glDeleteShader(p.frag);
    p = Program{};
}

// Runs from both `draw` and `drawGreyTile`, whichever comes first after a change. The context must
// be current, since old textures are deleted here.
void QBImageDisplayLayer::buildLookupIfNeeded() {
    if (!lookupDirty_) return;
    lookupDirty_ = false;
    // The kept picture was made with the previous lookup, so it has to go through the new one in
    // full.
    managedDirty_ = true;
    colorCubeTexture_.reset();
    const umbrix::DisplayLut lut = umbrix::DisplayLut::build(monitorProfile_ ? monitorProfile_() : std::vector<std::uint8_t>{});
    ++lookupBuilds_;
    if (!lut.warning().empty()) qWarning("%s", lut.warning().c_str());
    lookupManaged_ = lut.managed();
    // Grey tiles go through the lookup's grey axis (the identity without a lookup).
    const std::vector<std::uint8_t> ramp = lut.greyRamp();
    greyRampTexture_.reset();
    // The ramp is made before the return for an unmanaged display, because grey tiles need it in
    // both cases.
    greyRampTexture_ = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
    greyRampTexture_->setFormat(QOpenGLTexture::RGBA8_UNorm);
    // One row of 256 RGBA entries: setData reads 256 * 4 = 1024 bytes from `ramp`.
    greyRampTexture_->setSize(256, 1);
    greyRampTexture_->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
    greyRampTexture_->setWrapMode(QOpenGLTexture::ClampToEdge);
    // Format and size must be set before storage is allocated, and storage must exist before the
    // data is sent.
    greyRampTexture_->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    greyRampTexture_->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, ramp.data());
    if (!lookupManaged_) return;
    // The lookup shader has 128 grid points written into its constants, so kSize and that shader
    // have to change together.
    const int n = umbrix::DisplayLut::kSize;
    colorCubeTexture_ = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target3D);
    colorCubeTexture_->setFormat(QOpenGLTexture::RGBA8_UNorm);
    colorCubeTexture_->setSize(n, n, n);
    // Linear filtering blends between neighbouring grid points, so colours that fall between them
    // are interpolated instead of snapping to the nearest.
    colorCubeTexture_->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
    colorCubeTexture_->setWrapMode(QOpenGLTexture::ClampToEdge);
    colorCubeTexture_->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    colorCubeTexture_->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, lut.data());
    if (!colorCubeTexture_->isStorageAllocated()) {
        qWarning("the display lookup texture cannot be made; the picture is shown without colour management");
        colorCubeTexture_.reset();
        lookupManaged_ = false;
    }
}

void QBImageDisplayLayer::uploadImageIfNeeded() {
    // A partial upload needs an existing texture of the same size to write into, and no whole
    // upload waiting.
    if (!imageDirty_ && !partDirty_.isEmpty() && imageTexture_ && imageTexture_->width() == int(bytes_.width()) &&
        imageTexture_->height() == int(bytes_.height())) {
        // Only the changed pixels, straight out of the kept bytes.
        const QRect r = partDirty_;
        partDirty_ = QRect();
        // The row length tells GL to step a full picture row between lines of the part. With a
        // picture 100 wide and a part at left 10, top 2, the source starts at (2 * 100 + 10) * 4 =
        // 840 bytes.
        QOpenGLPixelTransferOptions rows;
        rows.setAlignment(4);
        rows.setRowLength(int(bytes_.width()));
        imageTexture_->setData(r.left(), r.top(), 0, r.width(), r.height(), 1, QOpenGLTexture::RGBA,
                               QOpenGLTexture::UInt8,
                               bytes_.data() + (std::size_t(r.top()) * bytes_.width() + std::size_t(r.left())) * 4,
                               &rows);
        lastUploadRect_ = r;
        return;
    }
    // The whole upload covers the parts, and `draw` has already asked for a whole lookup pass.
    if (imageDirty_) {
        partDirty_ = QRect();
        managedPartDirty_ = QRect();
    }
    if (!imageDirty_) return;
    // Cleared before the checks below, so a picture that cannot be uploaded is not attempted again
    // on each frame. The missing texture then makes `draw` stop after its clear.
    imageDirty_ = false;
    lastUploadRect_ = QRect();
    if (bytes_.empty()) {
        imageTexture_.reset();
        return;
    }
    const int w = static_cast<int>(bytes_.width()), h = static_cast<int>(bytes_.height());
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (w > maxSize || h > maxSize) {
        if (!warnedTooLarge_) qWarning("a preview of %d x %d is larger than this GPU's textures (%d)", w, h, maxSize);
        warnedTooLarge_ = true;
        imageTexture_.reset();
        return;
    }
    // Storage is reused for pictures of equal size; a size change needs a new texture.
    if (imageTexture_ && (imageTexture_->width() != w || imageTexture_->height() != h)) imageTexture_.reset();
    if (!imageTexture_) {
        imageTexture_ = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
        imageTexture_->setFormat(QOpenGLTexture::RGBA8_UNorm);
        imageTexture_->setSize(w, h);
        // Nearest sampling keeps pixels exact when one picture pixel meets one device pixel.
        imageTexture_->setMinMagFilters(QOpenGLTexture::Nearest, QOpenGLTexture::Nearest);
        imageTexture_->setWrapMode(QOpenGLTexture::ClampToEdge);
        imageTexture_->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    }
    QOpenGLPixelTransferOptions packed;
    // Pixels take four bytes, so rows of any width meet this alignment without padding.
    packed.setAlignment(4);
    imageTexture_->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, bytes_.data(), &packed);
    lastUploadRect_ = QRect(0, 0, w, h);
}

void QBImageDisplayLayer::drawQuad(const Program& program, const GLfloat* textureCoordinates) {
    glUseProgram(program.program);
    // The vertex arrays live in client memory. With a buffer bound, GL would read these pointers
    // as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, textureCoordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    // Leaves no program in use. Callers set their uniforms beforehand, and the values stay with
    // the program.
    glUseProgram(0);
}

// The picture through the lookup, once per picture and lookup, into a kept
// texture of the picture's size; frames then copy it.
bool QBImageDisplayLayer::renderManagedIfNeeded(GLuint target) {
    // The image texture and the lookup texture must both exist; `draw` checks this before calling.
    // A false result sends it to the plain program.
    const int w = imageTexture_->width(), h = imageTexture_->height();
    const bool kept = managedCache_ && managedCache_->width() == w && managedCache_->height() == h;
    if (kept && !managedDirty_ && managedPartDirty_.isEmpty()) return true;
    // Only the changed pixels go through the lookup again (rows from the
    // top in the picture, from the bottom in the kept texture).
    const QRect part = kept && !managedDirty_ ? managedPartDirty_ : QRect();
    // From here on an empty `part` means the whole picture.
    managedPartDirty_ = QRect();
    makeProgram(lookupProgram_, lookupFragmentOverride ? lookupFragmentOverride : kLookupFragmentShader);
    if (!lookupProgram_.usable) return false;
    if (!managedCache_ || managedCache_->width() != w || managedCache_->height() != h) {
        managedCache_.reset();
        managedCache_ = std::make_unique<QOpenGLFramebufferObject>(w, h, QOpenGLFramebufferObject::NoAttachment,
                                                                   GL_TEXTURE_2D, GL_RGBA8);
        if (!managedCache_->isValid()) {
            managedCache_.reset();
            return false;
        }
        glBindTexture(GL_TEXTURE_2D, managedCache_->texture());
        // The copy is made at the picture's own size, so nearest sampling adds no blur at one to
        // one.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, managedCache_->handle());
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);  // the frame's scissor does not apply to the kept texture
    // The picture goes on unit 1 and the lookup on unit 2, matching the sampler values set below.
    glActiveTexture(GL_TEXTURE1);
    imageTexture_->bind();
    glActiveTexture(GL_TEXTURE2);
    colorCubeTexture_->bind();
    glUseProgram(lookupProgram_.program);
    glUniform1i(lookupProgram_.imageUniform, 1);
    glUniform1i(lookupProgram_.cubeUniform, 2);
    if (!part.isEmpty()) {
        glEnable(GL_SCISSOR_TEST);
        // Scissor rows count from the bottom. With h = 50, picture rows 5 to 14 give y = 50 - 1 -
        // 14 = 35 and height 10, which is rows 35 to 44.
        glScissor(part.left(), h - 1 - part.bottom(), part.width(), part.height());
    }
    // Picture row 0 at the top of the kept texture, as on screen.
    drawQuad(lookupProgram_, kQuadTexture);
    if (!part.isEmpty()) glDisable(GL_SCISSOR_TEST);
    colorCubeTexture_->release();
    glActiveTexture(GL_TEXTURE1);
    imageTexture_->release();
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    // Reached only after a completed pass, so an early return leaves a pending whole pass marked.
    managedDirty_ = false;
    ++lookupPasses_;
    return true;
}

void QBImageDisplayLayer::draw(const QRect& layerRect) {
    // The GL entry points must be resolved in the current context before any gl call. `releaseGL`
    // clears the flag so that another context resolves its own.
    if (!glReady_) {
        initializeOpenGLFunctions();
        glReady_ = true;
    }
    drewThroughLookup_ = false;
    GLint saved[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, saved);
    // Making the kept texture's framebuffer rebinds framebuffers: remember ours.
    GLint target = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);

    // The caller's scissor (a frame drawn in part) bounds everything below.
    const bool clipped = glIsEnabled(GL_SCISSOR_TEST);
    GLint clip[4] = {0, 0, 0, 0};
    if (clipped) glGetIntegerv(GL_SCISSOR_BOX, clip);
    const auto restoreClip = [&] {
        if (!clipped) {
            glDisable(GL_SCISSOR_TEST);
            return;
        }
        glEnable(GL_SCISSOR_TEST);
        glScissor(clip[0], clip[1], clip[2], clip[3]);
    };

    // Clear the layer only, not what other layers drew around it.
    const QRect cleared = clipped ? layerRect.intersected(QRect(clip[0], clip[1], clip[2], clip[3])) : layerRect;
    if (!cleared.isEmpty()) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(cleared.x(), cleared.y(), cleared.width(), cleared.height());
        glClearColor(0.f, 0.f, 0.f, 0.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    restoreClip();
    // Comes after the clear, so a layer without a picture ends up transparent rather than showing
    // the last one.
    if (!image_ || bytes_.empty()) return;

    // Must precede the upload, which clears `imageDirty_`; otherwise the kept texture would go on
    // showing the previous picture.
    if (imageDirty_) managedDirty_ = true;
    uploadImageIfNeeded();
    buildLookupIfNeeded();
    if (!imageTexture_) return;

    // Without a managed lookup the pass is skipped, as there is no cube texture to bind.
    const bool managed = lookupManaged_ && renderManagedIfNeeded(static_cast<GLuint>(target));
    // The pass can give up after creating its framebuffer, before it binds the target again, so
    // the binding is repeated here for all outcomes.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
    // The pass turns the scissor off for the kept texture; the caller's clip must be back before
    // the picture is drawn.
    restoreClip();

    const QRect vp = pictureViewport(layerRect);
    glViewport(vp.x(), vp.y(), vp.width(), vp.height());
    glActiveTexture(GL_TEXTURE1);
    if (managed) {
        makeProgram(copyProgram_, kCopyFragmentShader);
        if (copyProgram_.usable) {
            glBindTexture(GL_TEXTURE_2D, managedCache_->texture());
            glUseProgram(copyProgram_.program);
            glUniform1i(copyProgram_.imageUniform, 1);
            drawQuad(copyProgram_, kCacheTexture);
            glBindTexture(GL_TEXTURE_2D, 0);
            drewThroughLookup_ = true;
        }
    }
    // Covers three cases: no managed lookup, a lookup pass that failed, and a copy program that
    // cannot be used.
    if (!drewThroughLookup_) {
        makeProgram(plainProgram_, kPlainFragmentShader);
        if (plainProgram_.usable) {
            imageTexture_->bind();
            glUseProgram(plainProgram_.program);
            glUniform1i(plainProgram_.imageUniform, 1);
            drawQuad(plainProgram_, kQuadTexture);
            imageTexture_->release();
        }
    }
    glActiveTexture(GL_TEXTURE0);
    glViewport(saved[0], saved[1], saved[2], saved[3]);
}

// Returns null for missing bytes or an empty size. The caller owns the texture, so `releaseGL`
// does not delete it; a context must be current here.
std::unique_ptr<QOpenGLTexture> QBImageDisplayLayer::makeGreyTileTexture(const std::uint8_t* bytes, int width,
                                                                          int height) {
    if (!bytes || width <= 0 || height <= 0) return nullptr;
    auto texture = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
    // A luminance texture returns its byte in the red component, which is what the grey shader
    // reads.
    texture->setFormat(QOpenGLTexture::LuminanceFormat);
    texture->setSize(width, height);
    texture->setMinMagFilters(QOpenGLTexture::Nearest, QOpenGLTexture::Nearest);
    texture->setWrapMode(QOpenGLTexture::ClampToEdge);
    texture->allocateStorage(QOpenGLTexture::Luminance, QOpenGLTexture::UInt8);
    QOpenGLPixelTransferOptions packed;
    // Rows follow each other without padding. With width 5 they start at bytes 0, 5 and 10; an
    // alignment of 4 would make GL look at 0, 8 and 16.
    packed.setAlignment(1);
    texture->setData(QOpenGLTexture::Luminance, QOpenGLTexture::UInt8, bytes, &packed);
    return texture;
}

void QBImageDisplayLayer::drawGreyTile(QOpenGLTexture& tile, const QRect& viewport, bool smooth) {
    drawGreyTile(tile, viewport, smooth, QRectF(0, 0, 1, 1));
}

void QBImageDisplayLayer::drawGreyTile(QOpenGLTexture& tile, const QRect& viewport, bool smooth,
                                       const QRectF& source) {
    if (!glReady_) {
        initializeOpenGLFunctions();
        glReady_ = true;
    }
    // A tile may be drawn before any picture, so the ramp is built on demand. A rebuild here also
    // makes the next `draw` redo its lookup pass.
    buildLookupIfNeeded();
    makeProgram(greyProgram_, kGreyTileFragmentShader);
    // Returns before any GL state is changed, leaving the area as it was.
    if (!greyProgram_.usable || !greyRampTexture_) return;
    GLint saved[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, saved);
    glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
    const auto filter = smooth ? QOpenGLTexture::Linear : QOpenGLTexture::Nearest;
    // The filter is stored in the tile's texture, so it is set on each draw to suit that call.
    tile.setMinMagFilters(filter, filter);
    glActiveTexture(GL_TEXTURE1);
    tile.bind();
    glActiveTexture(GL_TEXTURE2);
    greyRampTexture_->bind();
    glUseProgram(greyProgram_.program);
    glUniform1i(greyProgram_.imageUniform, 1);
    glUniform1i(greyProgram_.rampUniform, 2);
    // Texture rows run top first: a unit y up is 1 - t.
    const GLfloat u0 = GLfloat(source.left()), u1 = GLfloat(source.right());
    // With y pointing up, QRectF's top is the lower edge. The source (0, 0.5) sized 0.5 x 0.5
    // gives t0 = 0.5 and t1 = 0, the upper left quarter of the tile.
    const GLfloat t0 = GLfloat(1.0 - source.top()), t1 = GLfloat(1.0 - source.bottom());
    const GLfloat coordinates[] = {u0, t0, u1, t0, u0, t1, u1, t1};
    drawQuad(greyProgram_, coordinates);
    greyRampTexture_->release();
    glActiveTexture(GL_TEXTURE1);
    tile.release();
    glActiveTexture(GL_TEXTURE0);
    glViewport(saved[0], saved[1], saved[2], saved[3]);
}

// Does nothing if no drawing has happened in this context. The picture and its bytes stay, so the
// next draw uploads again without converting.
void QBImageDisplayLayer::releaseGL() {
    if (!glReady_) return;
    imageTexture_.reset();
    colorCubeTexture_.reset();
    destroyProgram(lookupProgram_);
    destroyProgram(plainProgram_);
    destroyProgram(copyProgram_);
    destroyProgram(greyProgram_);
    greyRampTexture_.reset();
    managedCache_.reset();
    // These flags make the next draw recreate the textures deleted above.
    managedDirty_ = true;
    imageDirty_ = true;
    lookupDirty_ = true;
    // Cleared last, because deleting the programs still uses the resolved GL functions.
    glReady_ = false;
}
