/*
 * Draws the visible part of a large picture from grey textures, fetching what the cache lacks in
 * the background. `draw()` works out the visible tiles, publishes them as wanted and starts a pool
 * job for each missing one; the job's bytes come back through `receive()`, wait in `arrived_`, and
 * become textures in a later `draw()`. Only `Shared` is read and written by both sides, under its
 * mutex; the cache, the pending set and the queues belong to the GUI thread. A generation number,
 * raised by each `setSource()`, tells answers for the current picture from older ones.
 */
#include "ui/canvas/QBTiledLayer.h"

#include <QMetaObject>
#include <QOpenGLTexture>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "imaging/QBImage.h"
#include "ui/canvas/PreviewBytes.h"
#include "ui/canvas/QBImageDisplayLayer.h"

using umbrix::Rect;
using umbrix::Size;

// What the workers share with the GUI thread: the current source and the
// tiles still wanted.
struct QBTiledLayer::Shared {
    std::mutex mutex;
    // Matches the layer's `generation_` while a source is current; a job compares it with the
    // number it was started under.
    std::uint64_t generation = 1;
    std::set<Key> wanted;
};

QBTiledLayer::QBTiledLayer(QThreadPool* pool, QObject* context, std::function<void()> needsDisplay)
    : pool_(pool), context_(context), needsDisplay_(std::move(needsDisplay)), shared_(std::make_shared<Shared>()) {}

QBTiledLayer::~QBTiledLayer() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->generation;
    shared_->wanted.clear();
}

// Returns an empty vector for an image without data or with a zero side, which `receive()` takes
// as no tile.
std::vector<std::uint8_t> QBTiledLayer::greyBytes(const QBImage& image) {
    const std::size_t w = image.imageWidth(), h = image.imageHeight();
    std::vector<std::uint8_t> out;
    if (!image.hasData() || w == 0 || h == 0) return out;
    out.resize(w * h);
    std::vector<float> row(w);
    for (std::size_t y = 0; y < h; ++y) {
        const float* src = reinterpret_cast<const float*>(reinterpret_cast<const char*>(image.data()) +
                                                          y * image.bytesPerRow());
        // Index 0 of each pixel is alpha and is ignored. The weights add up to 1, so a neutral
        // grey keeps its value.
        for (std::size_t x = 0; x < w; ++x)
            row[x] = 0.2126f * src[4 * x + 1] + 0.7152f * src[4 * x + 2] + 0.0722f * src[4 * x + 3];
        umbrix::floatsToBytes(row.data(), out.data() + y * w, w);
    }
    return out;
}

double QBTiledLayer::levelScale(double d) {
    if (!(d > 0) || d >= 1.0) return 1.0;
    // The power of two at or above d (a float's exponent is exact).
    int e = 0;
    // For d = 0.3, frexp gives 0.6 and e = -1, so the level is 0.5. An exact power such as 0.25
    // comes back as 0.5 with e = -1 and must be returned as it is, or the level would be twice too
    // fine.
    const double m = std::frexp(d, &e);  // d = m * 2^e, m in [0.5, 1)
    return m == 0.5 ? d : std::ldexp(1.0, e);
}

void QBTiledLayer::setSource(Size size, Provider provider) {
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->generation;
        // The GUI thread keeps its own copy so that `receive()` can compare without taking the
        // lock.
        generation_ = shared_->generation;
        shared_->wanted.clear();
    }
    provider_ = std::move(provider);
    size_ = (size.width >= 1 && size.height >= 1) ? size : Size();
    // Jobs of the old source may still answer, but their generation no longer matches, so
    // forgetting their keys here lets the same tiles be requested for the new picture at once.
    pending_.clear();
    arrived_.clear();
    clear();
}

void QBTiledLayer::clear() {
    // Textures go when the GL context is current: the owner draws next.
    for (auto& [key, entry] : cache_) retired_.push_back(std::move(entry.texture));
    cache_.clear();
    lru_.clear();
    cacheBytes_ = 0;
    stats_.resident = 0;
    stats_.residentBytes = 0;
}

void QBTiledLayer::releaseGL() {
    clear();
    // Bytes waiting in `arrived_` are ordinary memory and stay, so a later draw can still upload
    // them.
    retired_.clear();
}

Rect QBTiledLayer::tileRect(const Key& k) const {
    const double side = std::ldexp(double(kTileSide), k.level);  // picture pixels of one tile
    const double x0 = k.x * side, y0 = k.y * side;
    // Tiles at the far edges are cut to the picture. At level 1 a tile spans 512 picture pixels,
    // so in a picture 1000 wide tile 1 covers 512 to 1000.
    const double x1 = std::min(size_.width, x0 + side), y1 = std::min(size_.height, y0 + side);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool QBTiledLayer::visibleRange(const Placement& at, int n, int& x0, int& x1, int& y0, int& y1) const {
    if (size_.isEmpty() || !(at.scale > 0) || !(at.dpr > 0)) return false;
    const double cw = at.deviceSize.width() / at.dpr, ch = at.deviceSize.height() / at.dpr;
    // Turns the canvas edges into picture pixels and clips them to the picture. With the frame at
    // -100, scale 0.5 and a canvas 800 points wide, pixels 200 to 1800 of a wider picture show; at
    // level 1 that is tiles 0 to 3.
    const double vx0 = std::max(0.0, (0 - at.frame.minX()) / at.scale);
    const double vx1 = std::min(size_.width, (cw - at.frame.minX()) / at.scale);
    const double vy0 = std::max(0.0, (0 - at.frame.minY()) / at.scale);
    const double vy1 = std::min(size_.height, (ch - at.frame.minY()) / at.scale);
    if (!(vx1 > vx0) || !(vy1 > vy0)) return false;
    const double side = std::ldexp(double(kTileSide), n);
    x0 = int(std::floor(vx0 / side));
    x1 = int(std::ceil(vx1 / side));
    y0 = int(std::floor(vy0 / side));
    y1 = int(std::ceil(vy1 / side));
    return x1 > x0 && y1 > y0;
}

namespace {
// Level 1 has index 0, 0.5 has 1 and 0.25 has 2; rounding absorbs any small error of the
// logarithm.
int levelIndex(double level) { return int(std::lround(-std::log2(level))); }
}  // namespace

bool QBTiledLayer::coversVisible(const Placement& at) const {
    const int n = levelIndex(levelScale(at.scale * at.dpr));
    int x0, x1, y0, y1;
    // A picture wholly outside the canvas counts as not covered.
    if (!visibleRange(at, n, x0, x1, y0, y1)) return false;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!cache_.count(Key{n, x, y})) return false;
    return true;
}

void QBTiledLayer::hide() {
    std::lock_guard lock(shared_->mutex);
    shared_->wanted.clear();
}

void QBTiledLayer::request(const Key& k) {
    // A key stays in `pending_` until its answer is received, so redrawing while a job runs
    // doesn't start a second one.
    if (pending_.count(k) || !provider_ || !pool_) return;
    const Rect r = tileRect(k);
    const double level = std::ldexp(1.0, -k.level);
    // Edge tiles get proportionally fewer pixels: 488 picture pixels at level 0.5 make 244. The
    // minimum of 1 keeps a thin sliver from rounding to an empty image.
    const Size size{std::max(1.0, std::round(r.width() * level)), std::max(1.0, std::round(r.height() * level))};
    pending_.insert(k);
    ++stats_.requested;
    const std::uint64_t generation = generation_;
    QPointer<QObject> context(context_);
    pool_->start([shared = shared_, provider = provider_, context, this, generation, k, r, size] {
        {
            // Off the screen or of an older picture by now: not worth making.
            std::lock_guard lock(shared->mutex);
            if (shared->generation != generation || !shared->wanted.count(k)) {
                // Even a skipped job must answer, because `receive()` is what takes the key out of
                // `pending_`; otherwise the tile could not be requested again for this source.
                if (context)
                    QMetaObject::invokeMethod(
                        context, [this, generation, k] { receive(generation, k, nullptr); }, Qt::QueuedConnection);
                return;
            }
        }
        auto arrived = std::make_shared<Arrived>();
        arrived->key = k;
        arrived->rect = r;
        // If the provider returns nothing, `bytes` stays empty: the key is released without a
        // texture, and a later draw that still needs the tile asks again.
        if (std::shared_ptr<QBImage> tile = provider(r, size); tile && tile->hasData()) {
            arrived->bytes = greyBytes(*tile);
            arrived->width = int(tile->imageWidth());
            arrived->height = int(tile->imageHeight());
        }
        if (context)
            QMetaObject::invokeMethod(
                context, [this, generation, k, arrived] { receive(generation, k, arrived); }, Qt::QueuedConnection);
    });
}

void QBTiledLayer::receive(std::uint64_t generation, const Key& key, std::shared_ptr<Arrived> arrived) {
    // `pending_` is left alone here, since the same key may by now belong to a job of the new
    // source.
    if (generation != generation_) {
        ++stats_.dropped;
        return;
    }
    pending_.erase(key);
    if (!arrived || arrived->bytes.empty()) {
        if (!arrived) ++stats_.dropped;
        return;
    }
    ++stats_.received;
    arrived_.push_back(std::move(arrived));
    if (needsDisplay_) needsDisplay_();
}

void QBTiledLayer::evict() {
    // Removes the least recently drawn tiles first. The limit holds 4096 full tiles of 65536
    // bytes. Erasing an entry destroys its texture at once, so this may run only with the GL
    // context current, as it is within `draw()`.
    while (cacheBytes_ > kCacheBytes && !lru_.empty()) {
        auto it = cache_.find(lru_.back());
        cacheBytes_ -= it->second.bytes;
        cache_.erase(it);
        lru_.pop_back();
    }
    stats_.resident = int(cache_.size());
    stats_.residentBytes = cacheBytes_;
}

void QBTiledLayer::uploadSome() {
    for (int i = 0; i < kUploadsPerFrame && !arrived_.empty(); ++i) {
        std::shared_ptr<Arrived> a = std::move(arrived_.front());
        arrived_.pop_front();
        auto texture = QBImageDisplayLayer::makeGreyTileTexture(a->bytes.data(), a->width, a->height);
        if (!texture) continue;
        // A tile waiting in `arrived_` is no longer pending and not yet cached, so it can be
        // requested again and arrive twice. The older entry goes first, with its list node and
        // byte count, to keep `lru_` and `cacheBytes_` in step with the map.
        if (auto old = cache_.find(a->key); old != cache_.end()) {
            cacheBytes_ -= old->second.bytes;
            lru_.erase(old->second.lru);
            cache_.erase(old);
        }
        lru_.push_front(a->key);
        Entry& e = cache_[a->key];
        e.texture = std::move(texture);
        e.rect = a->rect;
        e.bytes = a->bytes.size();
        // List iterators stay valid while other nodes come and go, so each entry can find its own
        // place without a search.
        e.lru = lru_.begin();
        cacheBytes_ += e.bytes;
    }
    evict();
}

void QBTiledLayer::drawPiece(QBImageDisplayLayer& painter, const Placement& at, const Entry& e, const Rect& part,
                             bool smooth) const {
    const Rect& t = e.rect;
    if (part.isEmpty() || t.isEmpty()) return;
    const double k = at.scale * at.dpr;
    const Rect device((at.frame.minX() + part.minX() * at.scale) * at.dpr,
                      (at.frame.minY() + part.minY() * at.scale) * at.dpr, part.width() * k, part.height() * k);
    // Rounds outward to whole device pixels, so neighbouring tiles leave no gap, and clips to the
    // drawn area.
    const double x0 = std::max(0.0, std::floor(device.minX())), y0 = std::max(0.0, std::floor(device.minY()));
    const double x1 = std::min(double(at.deviceSize.width()), std::ceil(device.maxX()));
    const double y1 = std::min(double(at.deviceSize.height()), std::ceil(device.maxY()));
    if (!(x1 > x0) || !(y1 > y0)) return;
    // Device x to the tile's unit coordinates (origin bottom left).
    auto u = [&](double x) { return (part.minX() + (x - device.minX()) / k - t.minX()) / t.width(); };
    // The source is computed back from the rounded edges, not from `part`, so the picture doesn't
    // shift by a fraction of a pixel. An edge at 10.4 drawn from 10 starts 0.4 device pixels
    // before the part.
    auto v = [&](double y) { return (part.minY() + (y - device.minY()) / k - t.minY()) / t.height(); };
    const QRectF source(u(x0), v(y0), u(x1) - u(x0), v(y1) - v(y0));
    painter.drawGreyTile(*e.texture, QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)), smooth, source);
}

void QBTiledLayer::draw(QBImageDisplayLayer& painter, const Placement& at) {
    retired_.clear();
    // Uploading before the cache is checked lets tiles that have just arrived be drawn in this
    // frame.
    uploadSome();
    const double d = at.scale * at.dpr;
    const double level = levelScale(d);
    const int n = levelIndex(level);
    const bool smooth = d < 1.0;
    stats_.lastLevel = level;
    stats_.lastSmooth = smooth;
    stats_.missingLastFrame = 0;
    stats_.drawnLastFrame = 0;
    int x0, x1, y0, y1;
    if (!visibleRange(at, n, x0, x1, y0, y1)) {
        hide();
        return;
    }
    std::vector<Key> missing;
    {
        // The wanted set must be replaced before any `request()`: a worker can start immediately
        // and would drop a key it doesn't find there.
        std::lock_guard lock(shared_->mutex);
        shared_->wanted.clear();
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) shared_->wanted.insert(Key{n, x, y});
    }
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!cache_.count(Key{n, x, y})) missing.push_back(Key{n, x, y});
    stats_.missingLastFrame = int(missing.size());
    for (const Key& k : missing) request(k);

    // In place of a missing tile: the nearest cached levels, the farthest first
    // so the nearest ends on top.
    if (!missing.empty()) {
        // At equal distance the coarser level is drawn first, so the finer one covers it. For n =
        // 1 the order is 4, 3, 2, 0, negative levels being skipped.
        for (int dist = 3; dist >= 1; --dist)
            for (int m : {n + dist, n - dist}) {
                if (m < 0) continue;
                for (const Key& k : missing) {
                    const Rect want = tileRect(k);
                    const double side = std::ldexp(double(kTileSide), m);
                    // Finds the tiles of level m that overlap the missing one. Level 1 tile 3
                    // spans 1536 to 2048, which lies in tile 1 at level 2 and in tiles 6 and 7 at
                    // level 0.
                    const int ax0 = int(std::floor(want.minX() / side)), ax1 = int(std::ceil(want.maxX() / side));
                    const int ay0 = int(std::floor(want.minY() / side)), ay1 = int(std::ceil(want.maxY() / side));
                    for (int y = ay0; y < ay1; ++y)
                        for (int x = ax0; x < ax1; ++x) {
                            auto it = cache_.find(Key{m, x, y});
                            if (it == cache_.end()) continue;
                            const Rect part = it->second.rect.intersection(want);
                            drawPiece(painter, at, it->second, part, smooth || m < n);
                        }
                }
            }
    }
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            auto it = cache_.find(Key{n, x, y});
            if (it == cache_.end()) continue;
            lru_.splice(lru_.begin(), lru_, it->second.lru);
            drawPiece(painter, at, it->second, it->second.rect, smooth);
            ++stats_.drawnLastFrame;
        }
    // Asks for another frame when the upload limit left tiles waiting, as no further answer might
    // come to trigger one.
    if (!arrived_.empty() && needsDisplay_) needsDisplay_();
}
