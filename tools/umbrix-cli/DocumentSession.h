#pragma once
// One open document for the umbrix-cli document commands: made for a photo
// or read from a native document file, its image loaded into the layer
// stack, with a main queue driven by hand and an undo manager. Opening and
// saving show a console progress line on standard error when they take more
// than a second. The working
// copy in the caches folder is removed when the session ends, however the
// command ends.
//
//   DocumentSession session("document set");
//   if (int code = session.open(path); code >= 0) return code;
//   ... edit session.controller(), session.endTurn() ...
//   if (int code = session.save(out); code >= 0) return code;
//
// Every answer that is an exit code follows CliRegistry.h: -1 to go on, 1
// when the work failed, 2 for bad usage or unreadable input.
#include <memory>
#include <optional>
#include <string>

#include "document/QBDocument.h"
#include "document/QBLayer.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/foundation/UndoContext.h"

class QBImage;
class QBLayerController;
class QBProgressSheetFactory;

namespace umbrix::cli {

class DocumentSession {
public:
    // `command` names the command in messages ("document set").
    explicit DocumentSession(std::string command);
    ~DocumentSession();
    DocumentSession(const DocumentSession&) = delete;
    DocumentSession& operator=(const DocumentSession&) = delete;

    // Opens `path`: a native document (told by its content) or a photo to
    // edit, whose image must decode.
    int open(const std::string& path);
    // Whether open read a native document.
    bool openedDocument() const { return _openedDocument; }

    QBDocument& document() { return *_document; }
    QBLayerController& controller();
    // The document image (uncropped); null before open.
    std::shared_ptr<QBImage> image() const { return _image; }
    umbrix::ManualMainQueue& mainQueue() { return _main; }
    umbrix::UndoManager& undoManager() { return _undo; }

    // One main-loop turn: the queued work of the image-processing queue done
    // and what it posted to the main queue delivered.
    void endTurn();

    // Saves the document to `path` atomically; a failure (exit code 1)
    // leaves the old file as it was.
    int save(const std::string& path);

    // The layer at the index `text`; null after reporting a usage error that
    // names `what` (the option or argument).
    QBLayerRef layerAt(const std::string& text, const std::string& what);

    // "<command>: <message>" as a usage error (2) or a failure (1).
    int usageError(const std::string& message) const;
    int failure(const std::string& message) const;

private:
    // Opens `path`; the problem, or nothing.
    std::string load(const std::string& path);

    std::string _command;
    umbrix::ManualMainQueue _main;
    umbrix::ScopedMainQueue _installed{_main};
    umbrix::UndoManager _undo;
    std::optional<umbrix::ScopedUndoContext> _undoContext;
    std::shared_ptr<QBDocument> _document;
    std::shared_ptr<QBImage> _image;
    bool _openedDocument = false;
    std::shared_ptr<QBProgressSheetFactory> _previousSheets;
};

// Whether the file starts like a native document (a binary property list).
bool looksLikeDocument(const std::string& path);

// A layer's settings as one line of tab-separated fields: name,
// enabled|disabled, original|below, "blend <mode> <name>", "opacity <V>",
// "mask <MD5 of the mask's bytes>" or "mask none".
std::string describeLayer(QBLayer& layer);

}  // namespace umbrix::cli
