#pragma once
// The application's documents: the open ones (each with its undo manager and
// whether it has unsaved changes), the recent-documents list and the open
// panel. QBDocumentController builds the application's flow on top of it.
//
// The recent list lives in the user settings (key kRecentDocumentsKey), most
// recent first, at most kMaxRecentDocuments paths, each listed once.
//
// Main thread only.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UndoManager.h"

class QBDocument;
class QFileDialog;

class DocumentControllerBase : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kRecentDocumentsKey = "QBRecentDocumentURLs";
    static constexpr int kMaxRecentDocuments = 10;
    // The type image files open under, and the extension of native documents.
    static constexpr const char* kImageType = "ImageType";
    static constexpr const char* kNativeExtension = "qbd";

    using DocumentRef = std::shared_ptr<QBDocument>;
    using OpenCompletion = std::function<void(DocumentRef document, bool alreadyOpen, const QString& error)>;

    explicit DocumentControllerBase(QObject* parent = nullptr);
    ~DocumentControllerBase() override;

    // ---- Documents -------------------------------------------------------
    const std::vector<DocumentRef>& documents() const { return documents_; }
    void addDocument(const DocumentRef& document);
    // Forgets the document (its undo manager too); does not close it.
    void removeDocument(const DocumentRef& document);
    bool containsDocument(const DocumentRef& document) const;
    // Closes the document's working copy and forgets it.
    virtual void closeDocument(const DocumentRef& document);
    umbrix::UndoManager* undoManagerOf(const QBDocument* document) const;

    // Changes not yet saved: marked by the shell or made through the undo
    // manager since the last save.
    bool hasUnautosavedChanges(const DocumentRef& document) const;
    void setDocumentEdited(const DocumentRef& document, bool edited);
    // After a save, or when the user chose to drop the changes.
    void markDocumentClean(const DocumentRef& document);

    // The type a file opens under: the native type for ".qbd", else kImageType.
    static std::string typeForPath(const QString& path);

    // ---- Making and opening ---------------------------------------------
    // A new document with nothing in it.
    virtual DocumentRef makeUntitledDocumentOfType(const std::string& type, QString* error);
    // A document read from the file (an image file only keeps its location).
    virtual DocumentRef makeDocumentWithContentsOfURL(const QString& path, const std::string& type, QString* error);
    // Reopening an autosaved document (no caller on this platform's shell).
    virtual DocumentRef makeDocumentForURL(const QString& path, const QString& contentsPath, const std::string& type,
                                           QString* error);
    // Opens the file: an open document of the same file is answered as it
    // is; otherwise a new one is made and listed.
    virtual void openDocumentWithContentsOfURL(const QString& path, bool display, OpenCompletion completion);
    virtual void reopenDocumentForURL(const QString& path, const QString& contentsPath, bool display,
                                      OpenCompletion completion);
    // The plain open, which the subclass's overrides call.
    void baseOpenDocumentWithContentsOfURL(const QString& path, bool display, OpenCompletion completion);

    // ---- Recent documents -----------------------------------------------
    QStringList recentDocumentURLs() const;
    void noteNewRecentDocumentURL(const QString& path);
    void clearRecentDocuments();
    void removeRecentDocumentURL(const QString& path);

    // ---- Open panel -------------------------------------------------------
    // A new, not yet shown, non-native file dialog for opening pictures.
    QFileDialog* makeOpenPanel();
    // Restricts the panel to `extensions` and shows it; `completion` gets 1
    // (a file was chosen) or 0 when it ends.
    virtual void beginOpenPanel(QFileDialog* panel, const QStringList& extensions, std::function<void(int)> completion);
    // Runs the open panel and opens the chosen file.
    void runOpenPanel();
    // The file extensions the panel offers.
    static QStringList openableExtensions();

private:
    struct Entry;
    Entry* entryOf(const QBDocument* document) const;

    std::vector<DocumentRef> documents_;
    std::vector<std::unique_ptr<Entry>> entries_;
};
