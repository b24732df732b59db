#pragma once
// The gallery's targets: every panel, view or window of the interface that
// `umbrix-gallery` can build on real models and photograph. Each target
// registers itself from its own file with a `QBGalleryRegistrar`.
#include <QHash>
#include <QString>
#include <QStringList>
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
    // Target options given on the command line ("--group Tone" -> "group").
    QHash<QString, QString> options;
    QString option(const QString& name, const QString& fallback = QString()) const {
        return options.value(name, fallback);
    }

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
    // The options (without the dashes, each taking a value) the target reads.
    QStringList options;
};

class QBGalleryRegistry {
public:
    static void add(QBGalleryTarget target);
    // Sorted by name.
    static std::vector<QBGalleryTarget> targets();
    static const QBGalleryTarget* find(const QString& name);
    // Whether some target reads the option.
    static bool takesOption(const QString& name);
};

struct QBGalleryRegistrar {
    explicit QBGalleryRegistrar(QBGalleryTarget target) { QBGalleryRegistry::add(std::move(target)); }
};
