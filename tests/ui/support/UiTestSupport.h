#pragma once
// Helpers of the interface tests.
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace uitest {

// Runs the event loop until `done()` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Lets the posted events and end-of-turn work of the current moment run.
void settle();

// The widget drawn into an image at a device-pixel ratio.
QImage renderWidget(QWidget& widget, qreal ratio);
// The colour of a pixel given in points (the top-left device pixel of it).
QColor probe(const QImage& image, qreal x, qreal y);

// Collects the warnings logged while it lives.
class WarningCatcher {
public:
    WarningCatcher();
    ~WarningCatcher();
    const QStringList& messages() const;
    int count(const QString& fragment) const;
};

}  // namespace uitest
