/*
 * Stores one picture as files in a folder and hands them out by path or as a parsed record.
 * Opening checks the name and both folders before an object exists; after that the methods work
 * from the folder path alone and cache nothing, so each call looks at the disk again. Imports and
 * commits read a whole file into memory and pass it to one shared atomic write helper.
 */
#include "LibraryAsset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/AtomicFile.h"

namespace {

constexpr const char* kRendered = "rendered.tiff";
constexpr const char* kRecord = "adjustment.json";

// Makes `path` a private folder of ours, or says why it cannot be one.
bool privateFolder(const QString& path, QString* error) {
    const QByteArray p = QFile::encodeName(path);
    // An existing entry is accepted at this point because the checks below apply to new and old
    // folders alike. Only the last path level is made, so the parent must exist.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot make %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a link that points to a folder fails the folder test too.
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    // The mask covers every group and other permission bit: 0700 leaves 0 and passes, while 0750
    // leaves 050 and is refused.
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 is not private to this user").arg(path);
        return false;
    }
    return true;
}

bool writeAtomically(const QString& target, const QByteArray& bytes, QString* error) {
    umbrix::AtomicFile out(QFile::encodeName(target).toStdString());
    // The steps stop at the first failure, so nothing is committed after a failed open or write,
    // and the reason is taken from the writer.
    if (!out.ok() || !out.write(bytes.constData(), std::size_t(bytes.size())) || !out.commit()) {
        *error = QString::fromStdString(out.error());
        return false;
    }
    return true;
}

bool readAll(const QString& path, QByteArray* bytes, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    *bytes = f.readAll();
    return true;
}

// A plain file name: no folders, no dot names, no control characters.
bool plainName(const QString& name) {
    // The name becomes one path component below the library, so a slash or ".." would let it point
    // outside.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 200) return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

}  // namespace

std::optional<LibraryAsset> LibraryAsset::open(const QString& library, const QString& name, QString* error) {
    if (!plainName(name)) {
        *error = QStringLiteral("not a plain asset name: ") + name;
        return std::nullopt;
    }
    // The library comes first because the asset's folder is made inside it.
    if (!privateFolder(library, error)) return std::nullopt;
    const QString folder = QDir(library).filePath(name);
    if (!privateFolder(folder, error)) return std::nullopt;
    return LibraryAsset(folder);
}

bool LibraryAsset::importOriginal(const QString& file, QString* error) {
    // An import never replaces an original, whatever extension the present one has.
    if (!originalPath().isEmpty()) {
        *error = QStringLiteral("the asset already has an original");
        return false;
    }
    // Only the last suffix counts: "photo.JPG" is stored as "original.jpg". A suffix that is
    // missing, longer than eight characters or not made of letters a to z and digits becomes
    // "img".
    QString ext = QFileInfo(file).suffix().toLower();
    bool plain = !ext.isEmpty() && ext.size() <= 8;
    for (QChar c : ext) plain = plain && (c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')));
    if (!plain) ext = QStringLiteral("img");
    QByteArray bytes;
    return readAll(file, &bytes, error) &&
           writeAtomically(QDir(folder_).filePath(QStringLiteral("original.") + ext), bytes, error);
}

QString LibraryAsset::originalPath() const {
    const QStringList found = QDir(folder_).entryList({QStringLiteral("original.*")}, QDir::Files);
    return found.isEmpty() ? QString() : QDir(folder_).filePath(found.first());
}

QString LibraryAsset::renderedPath() const { return QDir(folder_).filePath(QLatin1String(kRendered)); }

bool LibraryAsset::hasRendered() const { return QFileInfo(renderedPath()).isFile(); }

std::optional<LibraryRecord> LibraryAsset::record() const {
    QFile f(QDir(folder_).filePath(QLatin1String(kRecord)));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    // A missing or unreadable file, broken JSON and an empty object all count as having no record.
    // Missing fields in a filled object come back as empty strings or empty data.
    if (o.isEmpty()) return std::nullopt;
    return LibraryRecord{o.value(QStringLiteral("identifier")).toString(), o.value(QStringLiteral("version")).toString(),
                         QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1())};
}

QString LibraryAsset::makeWorkFolder(QString* error) const {
    // mkdtemp replaces the X characters in this buffer, so afterwards it holds the real folder
    // name. Removing the folder is left to the caller.
    QByteArray pattern = QFile::encodeName(QDir(folder_).filePath(QStringLiteral(".edit-XXXXXX")));
    // mkdtemp makes it 0700.
    if (!::mkdtemp(pattern.data())) {
        *error = QStringLiteral("cannot make a work folder: ") + QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    return QFile::decodeName(pattern);
}

bool LibraryAsset::commit(const QString& renderedFile, const LibraryRecord& record, QString* error) {
    QByteArray bytes;
    // The bytes are copied, so the work file stays where it is and the caller may delete it after
    // the commit.
    if (!readAll(renderedFile, &bytes, error) || !writeAtomically(renderedPath(), bytes, error)) return false;
    // The data is raw bytes, which a JSON string cannot carry directly; record() decodes the same
    // base64 form.
    const QJsonObject o{{QStringLiteral("identifier"), record.identifier},
                        {QStringLiteral("version"), record.version},
                        {QStringLiteral("data"), QString::fromLatin1(record.data.toBase64())}};
    return writeAtomically(QDir(folder_).filePath(QLatin1String(kRecord)), QJsonDocument(o).toJson(), error);
}
