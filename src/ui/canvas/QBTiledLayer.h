#pragma once
// A picture layer drawn from grey tiles made on demand at the resolution it
// is seen at. Tiles are 256 x 256 device pixels of one level; a level is a
// power of two at or above the device pixels per picture pixel, never above
// one (tiles are never enlarged: a magnified view draws level 1 sharp).
//
// Tiles are asked for on worker threads and handed back to the GUI thread
// queued; the GUI thread never waits for one. Until a tile arrives the
// nearest cached level is drawn in its place (and under everything the
// owner's whole-picture contents). Textures live in an LRU cache of one byte
// a pixel; uploads are spread over frames; jobs whose tiles left the screen
// before they started are dropped, and a new source drops every older answer.
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "platform/foundation/Geometry.h"

class QBImage;
class QBImageDisplayLayer;
class QObject;
class QOpenGLTexture;
class QThreadPool;

class QBTiledLayer {
public:
    // Makes the pixels of `rect` (picture pixels, origin bottom left) at
    // `size` pixels; called on worker threads.
    using Provider = std::function<std::shared_ptr<QBImage>(umbrix::Rect rect, umbrix::Size size)>;

    static constexpr int kTileSide = 256;
    static constexpr std::size_t kCacheBytes = std::size_t(256) << 20;
    static constexpr int kUploadsPerFrame = 8;

    // Jobs run on `pool`; answers are delivered through `context`'s thread
    // (its event loop drops them when it goes) and then `needsDisplay` runs.
    QBTiledLayer(QThreadPool* pool, QObject* context, std::function<void()> needsDisplay);
    ~QBTiledLayer();

    // A new picture of `size` pixels (empty: none). Every older tile, job and
    // answer is dropped.
    void setSource(umbrix::Size size, Provider provider);
    umbrix::Size sourceSize() const { return size_; }

    struct Placement {
        umbrix::Rect frame;  // the layer's frame in canvas points (y up)
        double scale = 1;    // points per picture pixel
        double dpr = 1;      // device pixels per point
        QSize deviceSize;    // the drawn area in device pixels
    };
    // The level drawn for d device pixels per picture pixel.
    static double levelScale(double d);
    // Whether every visible tile of the right level is cached.
    bool coversVisible(const Placement& at) const;
    // Uploads some arrived tiles, asks for the missing ones and draws; the
    // GL context must be current.
    void draw(QBImageDisplayLayer& painter, const Placement& at);
    // Not shown: no tile is wanted any more (queued jobs are dropped).
    void hide();
    // Frees the textures (the GL context must be current).
    void releaseGL();

    // One grey byte a pixel (rows top first) of a picture of A, R, G, B floats.
    static std::vector<std::uint8_t> greyBytes(const QBImage& image);

    struct Stats {
        int requested = 0;  // jobs started
        int dropped = 0;    // jobs dropped before they ran, or answers of an older source
        int received = 0;   // answers kept for upload
        int resident = 0;   // textures in the cache
        std::size_t residentBytes = 0;
        int missingLastFrame = 0;  // visible tiles of the right level not cached
        double lastLevel = 0;      // level of the last frame
        bool lastSmooth = false;   // filtering of the last frame
        int drawnLastFrame = 0;    // tiles of the right level drawn
    };
    const Stats& stats() const { return stats_; }
    // Tiles asked for and not answered yet.
    int pending() const { return int(pending_.size()); }

private:
    struct Key {
        int level, x, y;
        bool operator<(const Key& o) const { return std::tie(level, x, y) < std::tie(o.level, o.x, o.y); }
        bool operator==(const Key& o) const { return level == o.level && x == o.x && y == o.y; }
    };
    struct Entry {
        std::unique_ptr<QOpenGLTexture> texture;
        umbrix::Rect rect;  // picture pixels it covers
        std::size_t bytes = 0;
        std::list<Key>::iterator lru;
    };
    struct Arrived {
        Key key;
        umbrix::Rect rect;
        int width = 0, height = 0;
        std::vector<std::uint8_t> bytes;
    };
    struct Shared;

    umbrix::Rect tileRect(const Key& k) const;
    // The visible tiles of level `n`: index ranges [x0, x1) x [y0, y1).
    bool visibleRange(const Placement& at, int n, int& x0, int& x1, int& y0, int& y1) const;
    void request(const Key& k);
    void receive(std::uint64_t generation, const Key& key, std::shared_ptr<Arrived> arrived);
    void uploadSome();
    void evict();
    void clear();
    void drawPiece(QBImageDisplayLayer& painter, const Placement& at, const Entry& e, const umbrix::Rect& part,
                   bool smooth) const;

    QThreadPool* pool_;
    QObject* context_;
    std::function<void()> needsDisplay_;
    std::shared_ptr<Shared> shared_;
    Provider provider_;
    umbrix::Size size_;
    std::uint64_t generation_ = 1;
    std::map<Key, Entry> cache_;
    std::list<Key> lru_;  // most recent first
    std::size_t cacheBytes_ = 0;
    std::set<Key> pending_;
    std::deque<std::shared_ptr<Arrived>> arrived_;
    // Textures of a dropped source, freed when the GL context is current.
    std::vector<std::unique_ptr<QOpenGLTexture>> retired_;
    Stats stats_;
};
