/*
 * Drives one edit in a child process by writing JSON commands to its input and reading JSON
 * messages from its output. run() goes through the steps in a fixed order, pairing send() with a
 * waitFor() that blocks until the reply comes, while unread bytes, alerts and the report build up
 * in members. Failed steps leave through fail(), and all ways out of run() stop the runner. The
 * destructor deletes the work folder, so the result must be committed into the asset before the
 * object goes away.
 */
#include "LibraryHost.h"

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

#include "LibraryAsset.h"
#include "PictureCheck.h"

namespace {

// Goes by the extension alone, in either case, and never opens the file; an unknown extension gets
// the general image type.
QString typeOf(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return QStringLiteral("public.jpeg");
    if (ext == QLatin1String("png")) return QStringLiteral("public.png");
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) return QStringLiteral("public.tiff");
    return QStringLiteral("public.image");
}

}  // namespace

LibraryHost::~LibraryHost() {
    // The runner is stopped first so that it is no longer writing into the folder while it is
    // deleted.
    stopRunner();
    if (!workFolder_.isEmpty()) QDir(workFolder_).removeRecursively();
}

// Records the reason and the alerts gathered so far, stops the runner and returns the exit value,
// so run() can leave with "return fail(...)". It also works before the runner was started.
int LibraryHost::fail(const QString& reason) {
    report_.insert(QStringLiteral("status"), QStringLiteral("failed"));
    report_.insert(QStringLiteral("reason"), reason);
    report_.insert(QStringLiteral("alerts"), alerts_);
    stopRunner();
    return 1;
}

bool LibraryHost::send(const QJsonObject& command) {
    // Compact JSON escapes line breaks inside strings, so the added newline is the only one and
    // marks the end of the command.
    const QByteArray line = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n';
    // True means the line was queued for the pipe, not that the runner has read it. run() ignores
    // the result, because a dead runner makes the following waitFor() return none.
    return runner_.state() == QProcess::Running && runner_.write(line) == line.size();
}

std::optional<QJsonObject> LibraryHost::waitFor(const QString& event) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        qsizetype end;
        // Complete lines are used up before the clock and the process state are checked, so a
        // reply that has already been read counts even if the runner has just exited. A partial
        // last line stays in pending_ until the rest arrives.
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QByteArray line = pending_.left(end);
            pending_.remove(0, end + 1);
            const QJsonObject message = QJsonDocument::fromJson(line).object();
            const QString name = message.value(QStringLiteral("event")).toString();
            if (name == QLatin1String("alert")) alerts_.append(message);
            // Later lines stay in pending_ for the next wait. Messages with other names are
            // dropped, so replies must be awaited in the order they are sent.
            if (name == event) return message;
            // An error message does not end the wait; it is only noted, and a later one overwrites
            // it.
            if (name == QLatin1String("error")) report_.insert(QStringLiteral("runnerError"), message);
        }
        // The limit applies to each wait separately, not to the whole edit.
        const qint64 left = options_.timeoutMs - clock.elapsed();
        if (left <= 0 || runner_.state() != QProcess::Running) return std::nullopt;
        // Waits in slices of at most a second: with 120000 ms left it waits up to 1000, with 300
        // left up to 300. Data arriving ends a slice early.
        runner_.waitForReadyRead(int(std::min<qint64>(left, 1000)));
        pending_.append(runner_.readAllStandardOutput());
    }
}

void LibraryHost::stopRunner() {
    // This makes repeated calls harmless, such as the destructor's after run() has already stopped
    // the runner.
    if (runner_.state() == QProcess::NotRunning) return;
    send(QJsonObject{{QStringLiteral("command"), QStringLiteral("quit")}});
    // Closing the pipe gives the runner an end of input besides the quit command. It then has ten
    // seconds to leave before it is killed.
    runner_.closeWriteChannel();
    if (!runner_.waitForFinished(10000)) {
        runner_.kill();
        runner_.waitForFinished(5000);
    }
}

int LibraryHost::run() {
    QElapsedTimer clock;
    // Both loadMs and finishMs count from here, so finishMs includes the load time and any
    // screenshot delay.
    clock.start();
    QString error;
    std::optional<LibraryAsset> asset = LibraryAsset::open(options_.library, options_.asset, &error);
    if (!asset) return fail(error);
    if (!options_.importFile.isEmpty() && !asset->importOriginal(options_.importFile, &error)) return fail(error);
    const QString original = asset->originalPath();
    if (original.isEmpty()) return fail(QStringLiteral("the asset has no original"));

    // The extension in its own process.
    runner_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runner_.start(options_.runner, {QStringLiteral("--extension"), options_.plugin, QStringLiteral("--answer-alerts")});
    if (!runner_.waitForStarted(10000)) return fail(QStringLiteral("the runner did not start: ") + runner_.errorString());
    const std::optional<QJsonObject> ready = waitFor(QStringLiteral("ready"));
    if (!ready) return fail(QStringLiteral("the extension did not load"));
    // Kept for the end of the edit, where the returned record must carry this same identifier.
    const QString identifier = ready->value(QStringLiteral("identifier")).toString();
    report_.insert(QStringLiteral("identifier"), identifier);

    // An earlier edit's record: can the extension take it up?
    QString input = original;
    std::optional<LibraryRecord> record = asset->record();
    QJsonObject start{{QStringLiteral("command"), QStringLiteral("start")}};
    if (record) {
        // The stored record is sent in the same shape for the question and, after a yes, inside
        // the start command.
        const QJsonObject stored{{QStringLiteral("identifier"), record->identifier},
                                 {QStringLiteral("version"), record->version},
                                 {QStringLiteral("data"), QString::fromLatin1(record->data.toBase64())}};
        send(QJsonObject{{QStringLiteral("command"), QStringLiteral("can-handle")}, {QStringLiteral("adjustment"), stored}});
        const std::optional<QJsonObject> answer = waitFor(QStringLiteral("can-handle"));
        if (!answer) return fail(QStringLiteral("no answer to can-handle"));
        const bool yes = answer->value(QStringLiteral("answer")).toBool();
        report_.insert(QStringLiteral("canHandle"), yes);
        if (yes) start.insert(QStringLiteral("adjustment"), stored);
        else if (asset->hasRendered()) input = asset->renderedPath();
    }
    report_.insert(QStringLiteral("input"), input == original ? QStringLiteral("original") : QStringLiteral("rendered"));

    // Kept in a member so that the destructor removes the folder however run() ends.
    workFolder_ = asset->makeWorkFolder(&error);
    if (workFolder_.isEmpty()) return fail(error);
    const QString rendered =
        QDir(workFolder_).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tiff"));
    start.insert(QStringLiteral("input"), input);
    start.insert(QStringLiteral("rendered"), rendered);
    // The type follows the input chosen above, so a JPEG original gives public.jpeg but the
    // rendered fallback gives public.tiff.
    start.insert(QStringLiteral("type"), typeOf(input));
    start.insert(QStringLiteral("orientation"), 1);
    send(start);
    const std::optional<QJsonObject> loaded = waitFor(QStringLiteral("loaded"));
    // A missing reply and a reply with ok false both count as not loaded; the reason given below
    // tells them apart.
    const bool ok = loaded && loaded->value(QStringLiteral("ok")).toBool();
    report_.insert(QStringLiteral("loaded"), ok);
    report_.insert(QStringLiteral("loadMs"), double(clock.elapsed()));
    if (!ok) return fail(loaded ? QStringLiteral("the picture could not be read") : QStringLiteral("the load timed out"));

    if (!options_.keys.isEmpty()) {
        send(QJsonObject{{QStringLiteral("command"), QStringLiteral("keys")},
                         {QStringLiteral("keys"), QJsonArray::fromStringList(options_.keys)}});
        if (!waitFor(QStringLiteral("keys"))) return fail(QStringLiteral("the keys were not taken"));
    }
    if (!options_.screenshot.isEmpty()) {
        send(QJsonObject{{QStringLiteral("command"), QStringLiteral("screenshot")},
                         {QStringLiteral("path"), options_.screenshot},
                         {QStringLiteral("delayMs"), 2000}});
        const std::optional<QJsonObject> shot = waitFor(QStringLiteral("screenshot"));
        if (!shot || !shot->value(QStringLiteral("ok")).toBool()) return fail(QStringLiteral("no screenshot"));
    }

    // This branch returns before the finish command and the commit, so the asset's earlier picture
    // and record stay as they were.
    if (options_.cancel) {
        send(QJsonObject{{QStringLiteral("command"), QStringLiteral("cancel")}});
        const std::optional<QJsonObject> cancelled = waitFor(QStringLiteral("cancelled"));
        if (!cancelled) return fail(QStringLiteral("no answer to cancel"));
        // The user's answer to the confirmation is yes; the edit is discarded.
        report_.insert(QStringLiteral("confirmationAsked"), cancelled->value(QStringLiteral("confirmationAsked")).toBool());
        report_.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
        report_.insert(QStringLiteral("alerts"), alerts_);
        stopRunner();
        return 0;
    }

    send(QJsonObject{{QStringLiteral("command"), QStringLiteral("finish")}});
    const std::optional<QJsonObject> finished = waitFor(QStringLiteral("finished"));
    if (!finished) return fail(QStringLiteral("the edit did not finish in time"));
    report_.insert(QStringLiteral("finished"), *finished);
    report_.insert(QStringLiteral("finishMs"), double(clock.elapsed()));
    // From here to the commit each check must pass in turn, and the asset is not touched until all
    // have.
    if (!finished->value(QStringLiteral("ok")).toBool()) return fail(QStringLiteral("the extension gave no output"));
    // The paths are compared as plain text, so the runner has to return the string it was given,
    // unchanged.
    if (finished->value(QStringLiteral("rendered")).toString() != rendered)
        return fail(QStringLiteral("the output is not where it was asked for"));
    const QJsonObject out = finished->value(QStringLiteral("adjustment")).toObject();
    const LibraryRecord made{out.value(QStringLiteral("identifier")).toString(), out.value(QStringLiteral("version")).toString(),
                             QByteArray::fromBase64(out.value(QStringLiteral("data")).toString().toLatin1())};
    // Empty data is accepted; only the identifier and the version are required.
    if (made.identifier != identifier || made.version.isEmpty())
        return fail(QStringLiteral("the record is not the extension's: ") + made.identifier);
    // The expected size comes from the file that was actually edited, which may be the earlier
    // rendered picture and not the original.
    const std::optional<QSize> expected = picturecheck::uprightSize(input);
    if (!expected) return fail(QStringLiteral("the input's size is unknown"));
    if (!picturecheck::isRenderedTIFF(rendered, *expected, &error)) return fail(error);
    if (!asset->commit(rendered, made, &error)) return fail(error);
    // Set only after the commit has succeeded, so this status means that both the picture and its
    // record were written.
    report_.insert(QStringLiteral("status"), QStringLiteral("committed"));
    report_.insert(QStringLiteral("alerts"), alerts_);
    stopRunner();
    return 0;
}
