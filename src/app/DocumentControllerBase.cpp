/*
 * Answers an open request by first looking for an open document of the same file, and only then
 * reading a new one. A new document joins two parallel lists: one owns the document, the other
 * holds its undo manager and saved state, which can be asked for only once the document is added.
 * A choice in the panel goes through the virtual openDocumentWithContentsOfURL to the base open,
 * so a subclass can step in between. Recent paths are not held in memory: lookups read them from
 * the settings, and changes write the list back whole.
 */
#include "app/DocumentControllerBase.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>

#include "document/QBDocument.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Settings.h"

// The raw pointer is only a lookup key; documents_ holds the shared ownership, so an entry has to
// go in the same call as its document.
struct DocumentControllerBase::Entry {
    const QBDocument* document = nullptr;
    std::unique_ptr<umbrix::UndoManager> undo;
    // The undo count at the last clean mark. Marked at 3, one more undoable step gives 4 and the
    // document counts as changed; undoing that step brings it back to 3.
    std::size_t cleanUndoCount = 0;
    bool edited = false;
};

DocumentControllerBase::DocumentControllerBase(QObject* parent) : QObject(parent) {}

// Defined here because Entry is incomplete in the header, and unique_ptr needs the full type to
// delete it.
DocumentControllerBase::~DocumentControllerBase() = default;

void DocumentControllerBase::addDocument(const DocumentRef& document) {
    if (!document || containsDocument(document)) return;
    documents_.push_back(document);
    auto entry = std::make_unique<Entry>();
    entry->document = document.get();
    entry->undo = std::make_unique<umbrix::UndoManager>();
    entry->undo->setLevelsOfUndo(50);
    entries_.push_back(std::move(entry));
}

// Destroys the entry and its undo manager, so a pointer taken earlier from undoManagerOf must not
// be used afterwards.
void DocumentControllerBase::removeDocument(const DocumentRef& document) {
    documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const std::unique_ptr<Entry>& e) { return e->document == document.get(); }),
                   entries_.end());
}

bool DocumentControllerBase::containsDocument(const DocumentRef& document) const {
    return std::find(documents_.begin(), documents_.end(), document) != documents_.end();
}

void DocumentControllerBase::closeDocument(const DocumentRef& document) {
    if (!document) return;
    document->close();
    removeDocument(document);
}

// Entries live on the heap, so the returned pointer survives growth of the vector. Gives null for
// an unlisted document, which the callers check.
DocumentControllerBase::Entry* DocumentControllerBase::entryOf(const QBDocument* document) const {
    for (const auto& e : entries_)
        if (e->document == document) return e.get();
    return nullptr;
}

umbrix::UndoManager* DocumentControllerBase::undoManagerOf(const QBDocument* document) const {
    Entry* e = entryOf(document);
    return e ? e->undo.get() : nullptr;
}

bool DocumentControllerBase::hasUnautosavedChanges(const DocumentRef& document) const {
    Entry* e = entryOf(document.get());
    if (!e) return false;
    // An undo group still open counts as a change even while the undo count equals the clean one.
    return e->edited || e->undo->undoCount() != e->cleanUndoCount || e->undo->groupingLevel() > 0;
}

void DocumentControllerBase::setDocumentEdited(const DocumentRef& document, bool edited) {
    if (Entry* e = entryOf(document.get())) e->edited = edited;
}

void DocumentControllerBase::markDocumentClean(const DocumentRef& document) {
    if (Entry* e = entryOf(document.get())) {
        e->edited = false;
        e->cleanUndoCount = e->undo->undoCount();
    }
}

std::string DocumentControllerBase::typeForPath(const QString& path) {
    // The case of the suffix does not matter: "a.QBD" is native, while "a.jpg" or a name without a
    // suffix is an image.
    return QFileInfo(path).suffix().toLower() == QLatin1String(kNativeExtension) ? QBDocument::kDocumentType
                                                                                : kImageType;
}

DocumentControllerBase::DocumentRef DocumentControllerBase::makeUntitledDocumentOfType(const std::string&, QString*) {
    return QBDocument::create();
}

// The new document is not listed here; the caller adds it. On failure the reason goes to error, if
// given, and the result is null.
DocumentControllerBase::DocumentRef DocumentControllerBase::makeDocumentWithContentsOfURL(const QString& path,
                                                                                          const std::string& type,
                                                                                          QString* error) {
    auto document = QBDocument::create();
    std::string why;
    const bool ok = type == QBDocument::kDocumentType ? document->readFromPath(path.toStdString(), &why)
                                                      : document->setURL(path.toStdString(), &why);
    if (!ok) {
        if (error) *error = QString::fromStdString(why);
        return nullptr;
    }
    return document;
}

DocumentControllerBase::DocumentRef DocumentControllerBase::makeDocumentForURL(const QString&,
                                                                               const QString& contentsPath,
                                                                               const std::string& type,
                                                                               QString* error) {
    // The qualified name skips virtual dispatch, so a subclass's override of
    // makeDocumentWithContentsOfURL is not run on this road.
    return DocumentControllerBase::makeDocumentWithContentsOfURL(contentsPath, type, error);
}

void DocumentControllerBase::openDocumentWithContentsOfURL(const QString& path, bool display,
                                                           OpenCompletion completion) {
    baseOpenDocumentWithContentsOfURL(path, display, std::move(completion));
}

void DocumentControllerBase::baseOpenDocumentWithContentsOfURL(const QString& path, bool,
                                                               OpenCompletion completion) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const DocumentRef& d : documents_) {
        // A document without a file path is matched by its document path; one with neither cannot
        // match. Both sides are made absolute so that a relative spelling finds the same file.
        const auto file = d->filePath() ? d->filePath() : d->documentPath();
        if (file && QFileInfo(QString::fromStdString(file->string())).absoluteFilePath() == absolute) {
            if (completion) completion(d, true, {});
            return;
        }
    }
    QString error;
    // The virtual call lets a subclass make the document. On failure nothing is listed, and
    // completion gets null with the reason.
    DocumentRef document = makeDocumentWithContentsOfURL(absolute, typeForPath(absolute), &error);
    if (document) addDocument(document);
    if (completion) completion(document, false, error);
}

void DocumentControllerBase::reopenDocumentForURL(const QString& path, const QString& contentsPath, bool,
                                                  OpenCompletion completion) {
    QString error;
    // The type follows the contents, not the original path: path "a.jpg" with contents "b.qbd" is
    // read as a native document.
    DocumentRef document = makeDocumentForURL(path, contentsPath, typeForPath(contentsPath), &error);
    if (document) addDocument(document);
    if (completion) completion(document, false, error);
}

QStringList DocumentControllerBase::recentDocumentURLs() const {
    QStringList out;
    for (const std::string& s : umbrix::Settings::standard().listValue(kRecentDocumentsKey))
        out << QString::fromStdString(s);
    return out;
}

namespace {
void storeRecent(const QStringList& list) {
    umbrix::Settings::List values;
    for (const QString& s : list) values.push_back(s.toStdString());
    umbrix::Settings::standard().set(DocumentControllerBase::kRecentDocumentsKey, std::move(values));
}
}  // namespace

void DocumentControllerBase::noteNewRecentDocumentURL(const QString& path) {
    if (path.isEmpty()) return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = recentDocumentURLs();
    // Removing before prepending moves a known path to the front instead of listing it twice. With
    // ten stored, a new path makes eleven and the oldest is dropped.
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > kMaxRecentDocuments) list.removeLast();
    storeRecent(list);
}

void DocumentControllerBase::clearRecentDocuments() { storeRecent({}); }

void DocumentControllerBase::removeRecentDocumentURL(const QString& path) {
    QStringList list = recentDocumentURLs();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The sum evaluates both calls, so both spellings are removed; the settings are written only
    // when something was found.
    if (list.removeAll(absolute) + list.removeAll(path) > 0) storeRecent(list);
}

QStringList DocumentControllerBase::openableExtensions() {
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("tif"),
            QStringLiteral("tiff"), QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("heic"),
            QStringLiteral("exr"),  QStringLiteral("cr2"),  QStringLiteral("cr3"), QStringLiteral("nef"),
            QStringLiteral("arw"),  QStringLiteral("dng"),  QStringLiteral("orf"), QStringLiteral("raf"),
            QStringLiteral("rw2"),  QStringLiteral("pef"),  QStringLiteral("qbd")};
}

QFileDialog* DocumentControllerBase::makeOpenPanel() {
    auto* panel = new QFileDialog(nullptr, QString::fromStdString(umbrix::localized("Open")));
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setObjectName(QStringLiteral("QBOpenPanel"));
    return panel;
}

void DocumentControllerBase::beginOpenPanel(QFileDialog* panel, const QStringList& extensions,
                                            std::function<void(int)> completion) {
    QStringList patterns;
    // Each extension gives two patterns, "jpg" becoming "*.jpg" and "*.JPG"; joined by spaces
    // inside parentheses they form one Qt name filter.
    for (const QString& e : extensions) patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    panel->setNameFilter(QString::fromStdString(umbrix::localized("Pictures")) + QStringLiteral(" (") +
                         patterns.join(QLatin1Char(' ')) + QStringLiteral(")"));
    connect(panel, &QFileDialog::finished, this, [completion = std::move(completion)](int result) {
        if (completion) completion(result == QDialog::Accepted ? 1 : 0);
    });
    panel->open();
}

void DocumentControllerBase::runOpenPanel() {
    QFileDialog* panel = makeOpenPanel();
    // The panel deletes itself on close, so the callback holds a QPointer, which turns null then,
    // rather than a bare pointer.
    QPointer<QFileDialog> guard(panel);
    beginOpenPanel(panel, openableExtensions(), [this, guard](int result) {
        if (result != 1 || !guard) return;
        const QStringList files = guard->selectedFiles();
        if (!files.isEmpty()) openDocumentWithContentsOfURL(files.front(), true, nullptr);
    });
}
