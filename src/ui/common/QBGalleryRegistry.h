#pragma once
// The gallery's targets: every panel, view or window of the interface that
// `umbrix-gallery` can build on real models and photograph. Each target
// registers itself from its own file with a `QBGalleryRegistrar`.
#include <QMap>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QBImage;

struct QBGalleryContext {
    // The photo the target works on: the picture given with --image, else the
    // built-in test chart. Loaded once, on first use.
    std::shared_ptr<QBImage> photo() const;
    QString imagePath;
    qreal scale = 1.0;
    // The gallery stays open for a driver (--wait): targets print the screen
    // centres of their controls as "control NAME X Y" lines on stdout.
    bool wait = false;
    // Options some targets read (the canvas's --size, --zoom, --rotation),
    // by name without the dashes; empty when not given.
    QMap<QString, QString> options;

private:
    mutable std::shared_ptr<QBImage> photo_;
};

struct QBGalleryTarget {
    QString name;
    QString description;
    // Builds the top-level widget to show.
    std::function<QWidget*(const QBGalleryContext&)> make;
    // Runs once the widget is on screen (opens popups, menus...); may be empty.
    std::function<void(QWidget*)> afterShow;
};

class QBGalleryRegistry {
public:
    static void add(QBGalleryTarget target);
    // Sorted by name.
    static std::vector<QBGalleryTarget> targets();
    static const QBGalleryTarget* find(const QString& name);
};

struct QBGalleryRegistrar {
    explicit QBGalleryRegistrar(QBGalleryTarget target) { QBGalleryRegistry::add(std::move(target)); }
};
