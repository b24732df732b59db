#pragma once
// One picture of the library host's library: a private folder (0700, ours,
// no links) holding the original ("original.<ext>"), the last rendered
// picture ("rendered.tiff") and the adjustment record of the edit that made
// it ("adjustment.json": identifier, version, base64 data). Every file is
// written through the atomic writer; the record goes last, so a record
// always describes the rendered picture beside it.
#include <QByteArray>
#include <QString>
#include <optional>

struct LibraryRecord {
    QString identifier;
    QString version;
    QByteArray data;
};

class LibraryAsset {
public:
    // The asset `name` (a plain file name) in `library`; both folders are made
    // private when missing and refused when another user owns them, others
    // may read them, or they are links. None, with the reason, on failure.
    static std::optional<LibraryAsset> open(const QString& library, const QString& name, QString* error);

    QString folder() const { return folder_; }
    // Copies `file` in as the original (refused when the asset has one).
    bool importOriginal(const QString& file, QString* error);
    // The original's path; empty without one.
    QString originalPath() const;
    QString renderedPath() const;
    bool hasRendered() const;
    std::optional<LibraryRecord> record() const;
    // A new private folder inside the asset for one edit's files.
    QString makeWorkFolder(QString* error) const;
    // Takes a finished edit: its rendered file, then its record.
    bool commit(const QString& renderedFile, const LibraryRecord& record, QString* error);

private:
    explicit LibraryAsset(QString folder) : folder_(std::move(folder)) {}
    QString folder_;
};
