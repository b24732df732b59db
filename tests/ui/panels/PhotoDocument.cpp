/*
 * The constructor saves a computed gradient as a JPEG, moves the process-wide cache variable into
 * the same folder, loads the picture through a document and makes its layer controller the current
 * one. The destructor clears that controller before closing the document, then puts the variable
 * back. Two instances alive at once must go in reverse order of creation, or the wrong cache
 * folder is restored.
 */
#include "PhotoDocument.h"

#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "imaging/QBImage.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/support/UiTestSupport.h"

PhotoDocument::PhotoDocument(const QString& folder) {
    QImage photo(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 255 / 479, y * 255 / 319, (x * 3 + y) % 256));
    const QString path = folder + QStringLiteral("/photo.jpg");
    EXPECT_TRUE(photo.save(path, "JPG", 90));
    // A null array means the variable was unset, an empty one that it was set to nothing; the flag
    // keeps the two apart.
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    hadCacheHome_ = !previous.isNull();
    cacheHome_ = previous;
    qputenv("XDG_CACHE_HOME", (folder + QStringLiteral("/cache")).toLocal8Bit());

    document = QBDocument::create();
    std::string error;
    EXPECT_TRUE(document->setURL(path.toStdString(), &error)) << error;
    bool loaded = false;
    document->load([&loaded](std::shared_ptr<QBImage> image) {
        loaded = true;
        EXPECT_TRUE(image);
    });
    EXPECT_TRUE(uitest::waitUntil([&loaded] { return loaded; }));
    QBAppContext::setCurrentLayerController(document->layerController());
    // Cleared last, so a test's undo count starts at zero.
    undo.removeAllActions();
}

PhotoDocument::~PhotoDocument() {
    QBAppContext::setCurrentLayerController(nullptr);
    document->close();
    if (hadCacheHome_)
        qputenv("XDG_CACHE_HOME", cacheHome_);
    else
        qunsetenv("XDG_CACHE_HOME");
}

std::shared_ptr<QBLayerController> PhotoDocument::layerController() const { return document->layerController(); }
