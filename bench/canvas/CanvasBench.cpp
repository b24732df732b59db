// umbrix-bench-canvas: costs of the canvas's pixel path, as ratios against a
// peer measured in the same run.
//
//   1. float A, R, G, B previews (1260 x 860 and 5120 x 2880) to bytes:
//      ours against OpenCV's convertTo (same rounding); target <= 1.5.
//   2. a 1260 x 860 frame through the display lookup (a wide-gamut monitor)
//      against the same frame drawn as a plain textured quad; target <= 3.
//      Also the frame after a new picture (conversion, upload and, when
//      managed, the lookup pass) both ways.
//   3. one display-sized upload (1260 x 860 RGBA bytes), in milliseconds:
//      the unit later canvas benchmarks count in.
//   4. a frame of the image view (1260 x 860 points, a 4800 x 3200 picture)
//      with its contents resident: background, shadow, contents and preview,
//      at fit and at 100 %, against that upload; target <= 2. Also against
//      the plain quad of 2. (on a software renderer filling dominates, and an
//      upload is a mere copy).
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" umbrix-bench-canvas [--threads N] [--frames N]
#include <tbb/global_control.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <random>
#include <vector>

#include "../BenchSupport.h"
#include "imaging/QBImage.h"
#include "ui/canvas/DisplayLut.h"
#include "ui/canvas/PreviewBytes.h"
#include "ui/canvas/QBImageDisplayLayer.h"
#include "ui/canvas/QBImageFileDelegate.h"
#include "ui/canvas/QBImageView.h"

namespace {

using umbrix::bench::median;
using umbrix::bench::seconds;

std::shared_ptr<QBImage> randomPicture(int w, int h, unsigned seed) {
    auto image = QBImage::createWithSize(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.05f, 1.05f);
    float* p = image->data();
    for (std::size_t i = 0, n = std::size_t(w) * h * 4; i < n; ++i) p[i] = d(rng);
    return image;
}

void conversion(int w, int h, int reps) {
    auto image = randomPicture(w, h, 1);
    cv::Mat src(h, w, CV_32FC4, image->data());
    cv::Mat peer;
    std::vector<std::uint8_t> ours(std::size_t(w) * h * 4);
    std::vector<double> tOurs, tPeer;
    for (int r = 0; r < reps; ++r) {
        tPeer.push_back(seconds([&] { src.convertTo(peer, CV_8UC4, 255.0); }));
        tOurs.push_back(seconds([&] { umbrix::pixelsToBytes(image->data(), w, h, image->bytesPerRow(), ours.data()); }));
    }
    const bool same = std::memcmp(peer.data, ours.data(), ours.size()) == 0;
    std::printf("preview bytes %5d x %4d: ours %7.2f ms, convertTo %7.2f ms, ratio %.2f (target <= 1.5)%s\n", w, h,
                median(tOurs) * 1e3, median(tPeer) * 1e3, median(tOurs) / median(tPeer),
                same ? "" : "  BYTES DIFFER");
}

double frameTime(QOpenGLFunctions& gl, QBImageDisplayLayer& layer, const QRect& rect, int frames) {
    std::vector<double> t;
    layer.draw(rect);  // builds the lookup and the program, uploads
    gl.glFinish();
    for (int i = 0; i < frames; ++i)
        t.push_back(seconds([&] {
            layer.draw(rect);
            gl.glFinish();
        }));
    return median(t);
}

// Frames that each show a new picture (two pictures taking turns).
double newPictureFrameTime(QOpenGLFunctions& gl, QBImageDisplayLayer& layer, const QRect& rect, int frames,
                           const std::shared_ptr<QBImage>& a, const std::shared_ptr<QBImage>& b) {
    std::vector<double> t;
    for (int i = 0; i < frames; ++i)
        t.push_back(seconds([&] {
            layer.setImage(i % 2 ? a : b);
            layer.draw(rect);
            gl.glFinish();
        }));
    return median(t);
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Frames of the image view with everything resident, against one upload.
void viewFrames(int frames, double upload, double plainQuad) {
    auto picture = randomPicture(4800, 3200, 4);
    QBImageFileDelegate delegate(picture);
    QBImageView view;
    view.setDelegate(&delegate);
    view.setFixedSize(1260, 860);
    view.show();
    if (!waitFor([&] { return view.context() && view.context()->isValid(); }, 5000)) {
        std::printf("image view: no OpenGL context\n");
        return;
    }
    view.configureForOriginalImage(picture);
    view.configureForImage(picture, nullptr, true);
    for (const char* zoom : {"fit", "100 %"}) {
        if (zoom[0] == '1') view.setScale(1.0);
        if (!waitFor([&] { return view.hasContents() && view.isPreviewShown(); }, 20000)) {
            std::printf("image view at %s: the preview did not come\n", zoom);
            continue;
        }
        view.renderFrameNow();  // uploads the contents and the preview
        std::vector<double> t;
        for (int i = 0; i < frames; ++i) t.push_back(seconds([&] { view.renderFrameNow(); }));
        std::printf("image view frame at %-5s (1260 x 860, contents resident): %.2f ms, %.2f uploads "
                    "(target <= 2), %.2f plain quads\n",
                    zoom, median(t) * 1e3, median(t) / upload, median(t) / plainQuad);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 0, frames = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--frames")) frames = std::max(3, std::atoi(argv[i + 1]));
    }
    std::optional<tbb::global_control> limit;
    if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
    std::printf("threads: %s\n", threads > 0 ? std::to_string(threads).c_str() : "all");

    conversion(1260, 860, 15);
    conversion(5120, 2880, 7);

    QApplication app(argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::printf("no OpenGL context: the frame and upload figures need a display\n");
        return 0;
    }
    QOpenGLFunctions gl(&context);
    const int w = 1260, h = 860;
    const QRect rect(0, 0, w, h);
    QOpenGLFramebufferObject fbo(w, h);
    fbo.bind();
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER)));

    auto picture = randomPicture(w, h, 2);
    const std::vector<std::uint8_t> wide = umbrix::DisplayLut::wideGamutProfile();
    QBImageDisplayLayer managed, plain;
    managed.setMonitorProfileSource([&] { return wide; });
    plain.setMonitorProfileSource([] { return std::vector<std::uint8_t>{}; });
    managed.setImage(picture);
    plain.setImage(picture);
    const double tPlain = frameTime(gl, plain, rect, frames);
    const double tManaged = frameTime(gl, managed, rect, frames);
    std::printf("frame %d x %d: through the lookup %.2f ms, plain quad %.2f ms, ratio %.2f (target <= 3)%s\n", w, h,
                tManaged * 1e3, tPlain * 1e3, tManaged / tPlain, managed.drewThroughLookup() ? "" : "  LOOKUP NOT USED");

    auto other = randomPicture(w, h, 3);
    const double nPlain = newPictureFrameTime(gl, plain, rect, frames, picture, other);
    const double nManaged = newPictureFrameTime(gl, managed, rect, frames, picture, other);
    std::printf("frame with a new %d x %d picture: through the lookup %.2f ms, plain %.2f ms, ratio %.2f "
                "(%d lookup passes)\n",
                w, h, nManaged * 1e3, nPlain * 1e3, nManaged / nPlain, managed.lookupPasses());

    // The upload unit: the bytes of one display-sized preview into a kept texture.
    QOpenGLTexture texture(QOpenGLTexture::Target2D);
    texture.setFormat(QOpenGLTexture::RGBA8_UNorm);
    texture.setSize(w, h);
    texture.allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    const std::uint8_t* bytes = managed.textureBuffer().data();
    std::vector<double> tUpload;
    for (int i = 0; i < frames; ++i)
        tUpload.push_back(seconds([&] {
            texture.setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, bytes);
            gl.glFinish();
        }));
    std::printf("upload %d x %d RGBA8: %.2f ms (the unit of later canvas benchmarks)\n", w, h, median(tUpload) * 1e3);

    managed.releaseGL();
    plain.releaseGL();
    texture.destroy();
    fbo.release();
    context.doneCurrent();

    viewFrames(frames, median(tUpload), tPlain);
    return 0;
}
