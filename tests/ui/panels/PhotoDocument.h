#pragma once
// A photograph written as a JPEG and opened as a document the way the
// application opens one (its bytes kept, a working copy written in a private
// caches folder, the picture decoded in the background), installed as the
// current document's stack with its own undo manager. Built outside the
// unity batches: the document's headers and the interface's name a menu
// item alike.
#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

class QBDocument;
class QBLayerController;

struct PhotoDocument {
    // The JPEG and the caches folder go into `folder`.
    explicit PhotoDocument(const QString& folder);
    ~PhotoDocument();
    PhotoDocument(const PhotoDocument&) = delete;
    PhotoDocument& operator=(const PhotoDocument&) = delete;

    std::shared_ptr<QBLayerController> layerController() const;

    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};
    std::shared_ptr<QBDocument> document;

private:
    bool hadCacheHome_ = false;
    QByteArray cacheHome_;
};
