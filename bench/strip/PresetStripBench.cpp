// umbrix-bench-preset-strip: the preset strip as a user opens it.
//
// Thirty built-in presets are shown over a 24 MP picture (a photo given with
// --image, else the generated one) with thumbnails at 88 x 66 points at ratio
// 2 (176 x 132 pixels). Reported, from one run:
//   - thumbnails a second, from showing the group until the last thumbnail is
//     set, over plain resamplings a second of the same picture to that size
//     with the project's resampler (the cut the preview copy is made from).
//     Target >= 1: the preview copy is made once, not once a preset.
//   - renders asked against distinct preset hashes (must be equal);
//   - the longest stall of the interface thread while thumbnails arrive (a
//     1 ms heartbeat's longest gap), and the time showing the group itself
//     takes on that thread (it makes the preview copy).
//
//   QT_QPA_PLATFORM=offscreen umbrix-bench-preset-strip [--image PHOTO] [--threads N]
#include <tbb/global_control.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "../LayerSetup.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"
#include "presets/QBPresetManager.h"
#include "ui/common/UmbrixApplication.h"
#include "ui/panels/strip/QBPresetCellController.h"
#include "ui/panels/strip/QBPresetCollectionController.h"

using umbrix::bench::seconds;

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    std::string image;
    int threads = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--image") image = argv[i + 1];
        else if (a == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
    }
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
    UmbrixApplication app(argc, argv);

    std::shared_ptr<QBImage> picture =
        image.empty() ? umbrix::bench::makePicture(6000, 4000) : QBImage::imageWithPath(image);
    if (!picture || !picture->hasData()) {
        std::cerr << "umbrix-bench-preset-strip: no picture\n";
        return 1;
    }
    QBPresetManager& manager = QBPresetManager::sharedManager();
    std::vector<QBPresetRef> presets;
    for (std::size_t g = 0; g < manager.favoritePresetsGroupIndex() && presets.size() < 30; ++g)
        for (const QBPresetRef& p : manager.presetsForGroupIndex(g))
            if (presets.size() < 30) presets.push_back(p);
    std::set<std::uint64_t> hashes;
    for (const QBPresetRef& p : presets) hashes.insert(p->hash());

    auto stack = QBLayerController::create();
    stack->setImage(picture);
    QBLayerCoordinator::activateLayer(stack->layers().front());
    QBPresetCollectionController strip;
    strip.view()->resize(31 * (QBPresetCellController::kCellWidth + 2), QBPresetCollectionController::kStripHeight);
    strip.view()->show();
    strip.setLayerController(stack);
    const QSize px = QBPresetCellController::previewSize();

    // Plain resamplings of the same picture to the thumbnail size.
    const umbrix::Rect rect =
        QBLayerController::presetPreviewCropRect({double(picture->imageWidth()), double(picture->imageHeight())},
                                                 {double(px.width()), double(px.height())}, {});
    picture->load();
    constexpr int kResamplings = 5;
    const double resampling = seconds([&] {
        for (int i = 0; i < kResamplings; ++i) (void)picture->QBImageFromRect(rect, {double(px.width()), double(px.height())}, true);
    });
    const double resamplingsPerSecond = kResamplings / resampling;

    // The heartbeat: the longest gap between its ticks is the longest stall.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    bool measuring = false;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (measuring) longest = std::max(longest, now - last);
        last = now;
    });
    beat.start();

    auto arrived = [&] {
        for (QBPresetCellController* cell : strip.cells())
            if (cell->backgroundImageView() && cell->thumbnailOpacity() < 1.0) return false;
        return true;
    };
    QElapsedTimer total;
    total.start();
    const double showing = seconds([&] { strip.setVisiblePresets(presets); });
    last = clock.nsecsElapsed();
    measuring = true;
    while (!arrived() && total.elapsed() < 600000) app.processEvents(QEventLoop::AllEvents, 5);
    measuring = false;
    const double all = double(total.nsecsElapsed()) * 1e-9;
    const double thumbnailsPerSecond = double(presets.size()) / all;
    const double ratio = thumbnailsPerSecond / resamplingsPerSecond;

    std::printf("umbrix-bench-preset-strip: %d x %d picture, %zu presets, thumbnails %d x %d px, %d threads\n",
                int(picture->imageWidth()), int(picture->imageHeight()), presets.size(), px.width(), px.height(), threads);
    std::printf("all thumbnails: %.1f ms (%.1f a second); plain resampling: %.1f ms (%.1f a second)\n", all * 1e3,
                thumbnailsPerSecond, resampling / kResamplings * 1e3, resamplingsPerSecond);
    std::printf("thumbnails / resamplings a second: %.2f  (target >= 1) %s\n", ratio, ratio >= 1 ? "met" : "missed");
    std::printf("renders asked: %zu, distinct presets: %zu  %s\n", strip.renderCount(), hashes.size(),
                strip.renderCount() == hashes.size() ? "equal" : "DIFFERENT");
    std::printf("showing the group (makes the preview copy): %.1f ms; longest stall while thumbnails arrive: %.2f ms\n",
                showing * 1e3, double(longest) * 1e-6);
    QBLayerCoordinator::reset();
    return 0;
}
