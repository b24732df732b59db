/*
 * Hosts an editing extension plug-in in a plain window and lets another process drive it, with one
 * JSON object per line on standard input and one per line on standard output. open() checks and
 * loads the plug-in, builds the window and controller, and then starts listening; from there
 * readInput() cuts the input into lines and run() carries out each command. Load and finish
 * results come through callbacks, so their events may follow the answers to later commands. When
 * asked to, a timer clicks away message boxes that would otherwise wait for a user. Everything
 * after open() needs a running event loop.
 */
#include "ExtensionRunner.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <unistd.h>

#include "extension/qb_content_editing.h"

namespace {

// The payload is arbitrary bytes, which a JSON string cannot carry directly, so it travels as
// base64: the bytes "abc" become "YWJj". recordFromJson() is the reverse.
QJsonObject recordToJson(const AdjustmentData& d) {
    return QJsonObject{{QStringLiteral("identifier"), d.formatIdentifier},
                       {QStringLiteral("version"), d.formatVersion},
                       {QStringLiteral("data"), QString::fromLatin1(d.data.toBase64())}};
}

// Missing or wrongly typed fields do not fail; they become empty strings and empty data.
AdjustmentData recordFromJson(const QJsonObject& o) {
    return AdjustmentData{o.value(QStringLiteral("identifier")).toString(), o.value(QStringLiteral("version")).toString(),
                          QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1())};
}

QJsonObject eventNamed(const char* name) { return QJsonObject{{QStringLiteral("event"), QString::fromLatin1(name)}}; }

}  // namespace

ExtensionRunner::ExtensionRunner(const QString& pluginPath, bool answerAlerts, QSize windowSize)
    : pluginPath_(pluginPath), answerAlerts_(answerAlerts), windowSize_(windowSize) {
    // Polling works during a modal alert because the alert's own event loop also delivers timer
    // events. The timer runs only once open() has started it.
    alertTimer_.setInterval(50);
    connect(&alertTimer_, &QTimer::timeout, this, [this] { answerShownAlerts(); });
}

ExtensionRunner::~ExtensionRunner() {
    // The controller (and its view) go before the plug-in's code could.
    delete controller_.data();
    window_.reset();
}

// Compact JSON holds no raw line breaks, since those inside strings are escaped, so the final
// newline marks the end of a message.
void ExtensionRunner::say(const QJsonObject& message) {
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    // Standard output to a pipe is normally buffered in blocks; without the flush the other side
    // could wait for an event that was already written.
    std::fflush(stdout);
}

// Returns false after reporting an error event, before any window exists. On success the ready
// event is sent before control returns to the event loop, and so ahead of any answer to a command.
bool ExtensionRunner::open() {
    loader_.setFileName(pluginPath_);
    const QJsonObject meta = loader_.metaData();
    const QJsonObject data = meta.value(QStringLiteral("MetaData")).toObject();
    // Metadata can be read without running the plug-in's code, so a library with another interface
    // is turned away before instance() loads it. A file without metadata has an empty IID and ends
    // here too.
    if (meta.value(QStringLiteral("IID")).toString() != QStringLiteral(ContentEditingExtension_iid)) {
        say(QJsonObject{{QStringLiteral("event"), QStringLiteral("error")},
                        {QStringLiteral("message"), QStringLiteral("not an editing extension: ") + pluginPath_ +
                                                        QStringLiteral(" ") + loader_.errorString()}});
        return false;
    }
    // The cast gives null for a null instance as well, so a failed load and a wrong interface
    // share this branch.
    auto* extension = qobject_cast<ContentEditingExtension*>(loader_.instance());
    if (!extension) {
        say(QJsonObject{{QStringLiteral("event"), QStringLiteral("error")},
                        {QStringLiteral("message"), loader_.errorString()}});
        return false;
    }
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(data.value(QStringLiteral("displayName")).toString());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    controller_ = extension->create(window_.get());
    layout->addWidget(controller_->view());
    controller_->setLoadObserver([this](bool loaded) {
        QJsonObject e = eventNamed("loaded");
        e.insert(QStringLiteral("ok"), loaded);
        say(e);
    });
    window_->resize(windowSize_);
    window_->show();
    if (answerAlerts_) alertTimer_.start();

    // Created only after the window and controller exist. Commands sent earlier wait in the pipe
    // until the notifier fires.
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(input_.get(), &QSocketNotifier::activated, this, [this] { readInput(); });
    QJsonObject ready = eventNamed("ready");
    ready.insert(QStringLiteral("identifier"), data.value(QStringLiteral("identifier")).toString());
    ready.insert(QStringLiteral("principalClass"), data.value(QStringLiteral("principalClass")).toString());
    say(ready);
    return true;
}

// Does one read per notification, so it does not block waiting for more. A command may be split
// over several reads; the unfinished part stays in pending_ until its newline arrives.
void ExtensionRunner::readInput() {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Zero is the end of input and a negative count a read error; both end the runner with status
    // 0.
    if (n <= 0) {
        quit(0);
        return;
    }
    pending_.append(buffer, qsizetype(n));
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end).trimmed();
        // Removed before the command runs: if run() enters a nested event loop and more input
        // arrives, the same line must not be found again.
        pending_.remove(0, end + 1);
        if (line.isEmpty()) continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // A bad line is reported and skipped; the lines after it still run.
        if (!doc.isObject()) {
            say(QJsonObject{{QStringLiteral("event"), QStringLiteral("error")},
                            {QStringLiteral("message"), QStringLiteral("not a JSON object: ") + error.errorString()}});
            continue;
        }
        run(doc.object());
    }
}

// Most commands answer before returning, but start is answered by the loaded event, and finish and
// screenshot reply later.
void ExtensionRunner::run(const QJsonObject& command) {
    const QString name = command.value(QStringLiteral("command")).toString();
    if (name == QLatin1String("quit")) {
        quit(0);
        return;
    }
    if (!controller_) return;
    if (name == QLatin1String("can-handle")) {
        QJsonObject e = eventNamed("can-handle");
        e.insert(QStringLiteral("answer"),
                 controller_->canHandleAdjustmentData(recordFromJson(command.value(QStringLiteral("adjustment")).toObject())));
        say(e);
    } else if (name == QLatin1String("start")) {
        ContentEditingInput input;
        const QString path = command.value(QStringLiteral("input")).toString();
        input.fullSizeImageURL = QUrl::fromLocalFile(path);
        input.renderedContentURL = QUrl::fromLocalFile(command.value(QStringLiteral("rendered")).toString());
        input.uniformTypeIdentifier = command.value(QStringLiteral("type")).toString();
        // Falls back to 1 when the command gives no orientation.
        input.fullSizeImageOrientation = command.value(QStringLiteral("orientation")).toInt(1);
        if (command.contains(QStringLiteral("adjustment")))
            input.adjustmentData = recordFromJson(command.value(QStringLiteral("adjustment")).toObject());
        // The placeholder: the picture scaled down, when Qt reads it.
        QImageReader reader(path);
        if (reader.canRead()) {
            const QSize size = reader.size();
            // Set before read(), so the picture is scaled as part of reading it. The longer side
            // becomes 512: 3000x2000 gives 512x341, and a 300x200 picture is enlarged to the same
            // size.
            if (size.isValid()) reader.setScaledSize(size.scaled(512, 512, Qt::KeepAspectRatio));
            input.displaySizeImage = reader.read();
        }
        // Called even if Qt cannot read the file; the placeholder is then a null image.
        controller_->startContentEditing(input, input.displaySizeImage);
    } else if (name == QLatin1String("keys")) {
        int sent = 0;
        for (const QJsonValue& k : command.value(QStringLiteral("keys")).toArray()) {
            const QKeySequence sequence = QKeySequence::fromString(k.toString());
            if (sequence.isEmpty()) continue;
            // Only the first combination of a sequence is sent: "Ctrl+K, Ctrl+C" presses just
            // Ctrl+K.
            const QKeyCombination key = sequence[0];
            // Into the window, as a key nobody inside took would reach it.
            QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
            QCoreApplication::sendEvent(window_.get(), &press);
            QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
            QCoreApplication::sendEvent(window_.get(), &release);
            ++sent;
        }
        QJsonObject e = eventNamed("keys");
        e.insert(QStringLiteral("sent"), sent);
        say(e);
    } else if (name == QLatin1String("finish")) {
        // The callback can outlive the runner, so it holds a guarded pointer instead of `this`.
        QPointer<ExtensionRunner> self(this);
        QThread* gui = thread();
        controller_->finishContentEditing([self, gui](std::unique_ptr<ContentEditingOutput> output) {
            // Taken before the hop to the main thread below, where the comparison would no longer
            // tell which thread the controller answered on.
            const bool onMain = QThread::currentThread() == gui;
            QJsonObject e = eventNamed("finished");
            e.insert(QStringLiteral("ok"), output != nullptr);
            e.insert(QStringLiteral("mainThread"), onMain);
            // The output is destroyed when the callback returns, so what the event needs is copied
            // into the JSON here.
            if (output) {
                e.insert(QStringLiteral("rendered"), output->renderedContentURL().toLocalFile());
                if (output->adjustmentData()) e.insert(QStringLiteral("adjustment"), recordToJson(*output->adjustmentData()));
            }
            // Whatever thread it came on, the answer leaves from ours.
            QMetaObject::invokeMethod(qApp, [self, e] {
                if (self) self->say(e);
            }, Qt::QueuedConnection);
        });
    } else if (name == QLatin1String("cancel")) {
        // The user's answer to the confirmation is yes here.
        const bool ask = controller_->shouldShowCancelConfirmation();
        controller_->cancelContentEditing();
        QJsonObject e = eventNamed("cancelled");
        e.insert(QStringLiteral("confirmationAsked"), ask);
        say(e);
    } else if (name == QLatin1String("screenshot")) {
        // After the given pause, so that renders the keys started can show.
        const QString path = command.value(QStringLiteral("path")).toString();
        QPointer<ExtensionRunner> self(this);
        QTimer::singleShot(command.value(QStringLiteral("delayMs")).toInt(0), this, [self, path] {
            if (!self || !self->window_) return;
            const QImage shot = self->window_->grab().toImage();
            QJsonObject e = eventNamed("screenshot");
            // A null grab is reported as not ok without trying to save.
            e.insert(QStringLiteral("ok"), !shot.isNull() && shot.save(path, "PNG"));
            self->say(e);
        });
    } else {
        say(QJsonObject{{QStringLiteral("event"), QStringLiteral("error")},
                        {QStringLiteral("message"), QStringLiteral("unknown command: ") + name}});
    }
}

void ExtensionRunner::answerShownAlerts() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        QJsonObject e = eventNamed("alert");
        // The text is reported before the click, because the click may close the box and let the
        // code waiting on it continue.
        e.insert(QStringLiteral("text"), box->text());
        e.insert(QStringLiteral("informative"), box->informativeText());
        say(e);
        QAbstractButton* button = box->defaultButton();
        // Prefers the default button, then the first one; a box with no buttons is closed with
        // result 0.
        if (!button && !box->buttons().isEmpty()) button = box->buttons().constFirst();
        if (button) button->click();
        else box->done(0);
    }
}

void ExtensionRunner::quit(int status) {
    // No further input or alert is picked up from here on. exit() only asks the loops to end, so
    // control still returns to the caller.
    input_.reset();
    alertTimer_.stop();
    // Every loop ends, also an alert's.
    QCoreApplication::exit(status);
}
