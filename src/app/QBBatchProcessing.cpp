/*
 * Drives the batch window: the rows gathered by addFiles() become the path list that run() hands
 * to a batch runner on the window's thread pool. Widgets are read and the settings copied on the
 * main thread before the work starts; the pool jobs touch no widget and post their results back
 * through qApp, guarded by a QPointer to the window. report() turns each result into a row's
 * status and a count, and a last posted call ends the running state. Previews share the pool but
 * are told apart by a generation number, so a newer request supersedes an older one.
 */
#include "app/QBBatchProcessing.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/QBAbstractBatchSettingsController.h"
#include "app/QBProgressIndicator.h"
#include "app/batch/QBBatchRunner.h"
#include "imaging/PlatformBitmap.h"
#include "ui/common/QBText.h"

namespace {

using Status = QBBatchFileReport::Status;

// Held outside the window, so the block can be installed before the window exists and stays in
// place if the window is deleted. run() hands it to the runner; updatePreview() takes a copy.
QBBatchImageProcess& installedBlock() {
    static QBBatchImageProcess block;
    return block;
}

QString tr_(const char* text) { return QBText::localized(QString::fromUtf8(text)); }

// The message is shown for Written, in brackets, and for Failed, after a colon; for the other
// statuses it is dropped. report() casts a plain int to Status, so a value outside the enum can
// get here and ends at the empty string below the switch.
QString statusText(Status status, const QString& message) {
    switch (status) {
        case Status::Waiting: return tr_("Waiting");
        case Status::Reading: return tr_("Reading");
        case Status::Rendering: return tr_("Rendering");
        case Status::Writing: return tr_("Writing");
        case Status::Written: return message.isEmpty() ? tr_("Done") : tr_("Done") + QStringLiteral(" (") + message + ")";
        case Status::Skipped: return tr_("Skipped: the file exists");
        case Status::Failed: return tr_("Failed") + QStringLiteral(": ") + message;
        case Status::Cancelled: return tr_("Cancelled");
    }
    return {};
}

// An 8-bit RGB platform image as a QImage (a copy).
QImage toQImage(const umbrix::PlatformBitmap& b) {
    // Other layouts give a null QImage, which updatePreview() treats like a failed render and
    // shows as "No preview".
    if (b.bitsPerComponent != 8 || b.components != 3) return {};
    QImage image(int(b.width), int(b.height), QImage::Format_RGB888);
    // Copied row by row because QImage pads each scan line to a multiple of 4 bytes: at a width of
    // 5 the pixels take 15 bytes but the line takes 16, so one block copy would shear the picture.
    for (std::size_t y = 0; y < b.height; ++y)
        std::memcpy(image.scanLine(int(y)), b.row(y), b.width * 3);
    return image;
}

}  // namespace

// The QPointer turns null when the window is deleted, so the next call builds a new one instead of
// returning a dangling pointer. Closing merely hides the window, as it is not set to delete on
// close, and its list and options are still there when it is shown again.
QBBatchProcessing* QBBatchProcessing::sharedBatchProcessing() {
    static QPointer<QBBatchProcessing> shared;
    if (!shared) shared = new QBBatchProcessing();
    return shared;
}

void QBBatchProcessing::setImageProcessBlock(QBBatchImageProcess block) { installedBlock() = std::move(block); }
const QBBatchImageProcess& QBBatchProcessing::imageProcessBlock() { return installedBlock(); }

// With the window hidden, the handler replaces whatever was stored, even when it is empty. With
// the window open, it is chained behind the stored one: after calls with A and then B, closing
// runs A, then B.
void QBBatchProcessing::showBatchProcessingIfNeededWithCompletionHandler(std::function<void()> handler) {
    QBBatchProcessing* window = sharedBatchProcessing();
    if (window->isVisible()) {
        // Already open: the earlier handler still runs when it closes.
        if (handler) {
            // Moved out and then captured by value, so the new function owns the earlier one;
            // capturing the member itself would make it call itself.
            auto previous = std::move(window->_completion);
            window->_completion = [previous, handler] {
                if (previous) previous();
                handler();
            };
        }
    } else {
        window->_completion = std::move(handler);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

QBBatchProcessing::QBBatchProcessing(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("QBBatchProcessing"));
    setWindowTitle(tr_("Batch Processing"));
    setAcceptDrops(true);
    resize(820, 560);
    _pool = new QThreadPool(this);
    // Jobs on the pool post to qApp, so quitting waits until they have ended. cancel() comes first
    // to shorten that wait; it reaches a running batch but not a preview, which is waited for in
    // full.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        cancel();
        _pool->waitForDone();
    });

    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    root->addLayout(left, 3);
    _list = new QTreeWidget(this);
    _list->setObjectName(QStringLiteral("fileList"));
    _list->setColumnCount(2);
    _list->setHeaderLabels({tr_("Picture"), tr_("Status")});
    _list->setRootIsDecorated(false);
    _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _list->header()->setStretchLastSection(true);
    _list->setColumnWidth(0, 260);
    left->addWidget(_list, 1);
    auto* listButtons = new QHBoxLayout();
    auto* addFilesButton = new QPushButton(tr_("Add Files..."), this);
    auto* addFolderButton = new QPushButton(tr_("Add Folder..."), this);
    auto* removeButton = new QPushButton(tr_("Remove"), this);
    listButtons->addWidget(addFilesButton);
    listButtons->addWidget(addFolderButton);
    listButtons->addWidget(removeButton);
    listButtons->addStretch(1);
    left->addLayout(listButtons);
    auto* progressRow = new QHBoxLayout();
    _progress = new QBProgressIndicator(this);
    _progress->setObjectName(QStringLiteral("batchProgress"));
    _progress->setUsesThreadedAnimation(false);
    _progress->setIndeterminate(false);
    _progress->setDisplayedWhenStopped(true);
    _progress->setFixedSize(32, 32);
    _summary = new QLabel(this);
    _summary->setObjectName(QStringLiteral("summary"));
    progressRow->addWidget(_progress);
    progressRow->addWidget(_summary, 1);
    left->addLayout(progressRow);

    auto* right = new QVBoxLayout();
    root->addLayout(right, 2);
    _preview = new QLabel(this);
    _preview->setObjectName(QStringLiteral("preview"));
    // updatePreview() takes the requested picture size from this label, so this also sets the size
    // previews are made at, 300 by 225.
    _preview->setFixedSize(300, 225);
    _preview->setAlignment(Qt::AlignCenter);
    _preview->setStyleSheet(QStringLiteral("background: #202020; color: #808080;"));
    _preview->setText(tr_("No preview"));
    right->addWidget(_preview, 0, Qt::AlignHCenter);
    _settingsHolder = new QWidget(this);
    _settingsHolder->setLayout(new QVBoxLayout());
    _settingsHolder->layout()->setContentsMargins(0, 0, 0, 0);
    right->addWidget(_settingsHolder);

    auto* form = new QFormLayout();
    auto* folderRow = new QHBoxLayout();
    _outFolder = new QLineEdit(this);
    _outFolder->setObjectName(QStringLiteral("outputFolder"));
    auto* chooseButton = new QPushButton(tr_("Choose..."), this);
    folderRow->addWidget(_outFolder, 1);
    folderRow->addWidget(chooseButton);
    form->addRow(tr_("Output folder:"), folderRow);
    _format = new QComboBox(this);
    _format->setObjectName(QStringLiteral("format"));
    _format->addItem(QStringLiteral("JPEG"), int(QBBatchFormat::JPEG));
    _format->addItem(QStringLiteral("TIFF"), int(QBBatchFormat::TIFF));
    _format->addItem(QStringLiteral("PNG"), int(QBBatchFormat::PNG));
    form->addRow(tr_("Format:"), _format);
    _depth = new QComboBox(this);
    _depth->setObjectName(QStringLiteral("depth"));
    _depth->addItem(tr_("8 bits"), 8);
    _depth->addItem(tr_("16 bits"), 16);
    form->addRow(tr_("Depth:"), _depth);
    _quality = new QSpinBox(this);
    _quality->setObjectName(QStringLiteral("quality"));
    _quality->setRange(1, 100);
    _quality->setValue(92);
    form->addRow(tr_("Quality:"), _quality);
    _replace = new QCheckBox(tr_("Replace existing files"), this);
    _replace->setObjectName(QStringLiteral("replaceExisting"));
    _replace->setChecked(false);
    form->addRow(QString(), _replace);
    right->addLayout(form);
    right->addStretch(1);
    auto* runRow = new QHBoxLayout();
    runRow->addStretch(1);
    _cancelButton = new QPushButton(tr_("Cancel"), this);
    _cancelButton->setObjectName(QStringLiteral("cancelButton"));
    _runButton = new QPushButton(tr_("Run"), this);
    _runButton->setObjectName(QStringLiteral("runButton"));
    _runButton->setDefault(true);
    runRow->addWidget(_cancelButton);
    runRow->addWidget(_runButton);
    right->addLayout(runRow);

    // JPEG locks the depth to the first entry, 8 bits, and opens the quality field; the other
    // formats do the reverse. The earlier depth is not remembered: going from TIFF at 16 bits to
    // JPEG and back leaves 8 bits selected.
    const auto followFormat = [this] {
        const bool jpeg = _format->currentData().toInt() == int(QBBatchFormat::JPEG);
        _depth->setCurrentIndex(jpeg ? 0 : _depth->currentIndex());
        _depth->setEnabled(!jpeg);
        _quality->setEnabled(jpeg);
    };
    connect(_format, &QComboBox::currentIndexChanged, this, followFormat);
    // Called once by hand, because JPEG became the current entry when the items were added, before
    // the signal was connected.
    followFormat();
    connect(addFilesButton, &QPushButton::clicked, this, [this] { addFilesFromDialog(false); });
    connect(addFolderButton, &QPushButton::clicked, this, [this] { addFilesFromDialog(true); });
    connect(removeButton, &QPushButton::clicked, this, &QBBatchProcessing::removeSelectedFiles);
    connect(chooseButton, &QPushButton::clicked, this, &QBBatchProcessing::chooseOutputFolder);
    // A lambda, since run() is overloaded and its bare address would be ambiguous here.
    connect(_runButton, &QPushButton::clicked, this, [this] { run(); });
    connect(_cancelButton, &QPushButton::clicked, this, &QBBatchProcessing::cancel);
    connect(_list, &QTreeWidget::itemSelectionChanged, this, &QBBatchProcessing::updatePreview);
    setRunning(false);
}

// Takes the old view's settings by value before deleting it, then passes them to the new one.
// Giving the same pointer again has to return early, or the view would be deleted and then used.
// With a null controller the slot stays empty, and runs and previews use default settings.
void QBBatchProcessing::setBatchSettingsController(QBAbstractBatchSettingsController* controller) {
    if (controller == _settingsController) return;
    std::optional<QBBatchSettings> previous;
    if (_settingsController) {
        previous = _settingsController->batchSettings();
        delete _settingsController;
    }
    _settingsController = controller;
    if (!controller) return;
    _settingsHolder->layout()->addWidget(controller);
    // Set before the signal is connected, so that handing over the settings does not start a
    // preview of its own; the call at the end starts it.
    if (previous) controller->setBatchSettings(*previous);
    connect(controller, &QBAbstractBatchSettingsController::settingsChanged, this, &QBBatchProcessing::updatePreview);
    updatePreview();
}

// Duplicates are found by comparing absolute paths as text, against the rows already listed and
// those added earlier in this call, so one file given twice gets one row. Links are not resolved,
// so a link and its target count as two files. The picture-name filter applies to folder contents
// only; a file named directly is listed whatever its extension.
void QBBatchProcessing::addFiles(const QStringList& paths) {
    QStringList present = files();
    for (const QString& path : paths) {
        QStringList found;
        const QFileInfo info(path);
        if (info.isDir()) {
            const QDir dir(path);
            for (const QString& name : dir.entryList(QDir::Files | QDir::Readable, QDir::Name))
                if (QBBatchOutput::isPictureFile(name.toStdString())) found << dir.absoluteFilePath(name);
        } else {
            found << info.absoluteFilePath();
        }
        for (const QString& f : found) {
            if (present.contains(f)) continue;
            present << f;
            auto* item = new QTreeWidgetItem(_list, {QFileInfo(f).fileName(), QString()});
            // The full path is kept as item data, because the visible text is just the file name.
            // files() and updatePreview() read it from here.
            item->setData(0, Qt::UserRole, f);
            item->setToolTip(0, f);
        }
    }
    // Making the first row current also selects it, and the selection signal then starts its
    // preview.
    if (!_list->currentItem() && _list->topLevelItemCount() > 0) _list->setCurrentItem(_list->topLevelItem(0));
}

// Refused during a run because reports find their row by index: with row 0 removed, the report for
// picture 3 would land on the row of picture 4.
void QBBatchProcessing::removeSelectedFiles() {
    if (_running) return;
    qDeleteAll(_list->selectedItems());
}

QStringList QBBatchProcessing::files() const {
    QStringList out;
    for (int i = 0; i < _list->topLevelItemCount(); ++i)
        out << _list->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return out;
}

void QBBatchProcessing::setOutputFolder(const QString& folder) { _outFolder->setText(folder); }
QString QBBatchProcessing::outputFolder() const { return _outFolder->text(); }

QBBatchOutputOptions QBBatchProcessing::outputOptions() const {
    QBBatchOutputOptions o;
    o.folder = std::filesystem::path(outputFolder().toStdString());
    o.format = QBBatchFormat(_format->currentData().toInt());
    // Limits the chosen depth to what the format can hold: 16 chosen with a format whose maximum
    // is 8 gives 8.
    o.depth = std::min(_depth->currentData().toInt(), QBBatchOutput::maximumDepth(o.format));
    o.quality = _quality->value();
    o.replace = _replace->isChecked();
    return o;
}

// Puts the arguments into the window first and then starts the ordinary run, so the window shows
// what is being processed. The list passes through addFiles(), so folders are expanded and
// duplicates dropped.
void QBBatchProcessing::run(const QStringList& list, const QBBatchSettings& settings, const QString& outDir) {
    if (_running) return;
    _list->clear();
    addFiles(list);
    setOutputFolder(outDir);
    if (_settingsController) _settingsController->setBatchSettings(settings);
    run();
}

// The checks come before any state changes: an empty list or an output folder that cannot be
// created leaves a message in the summary and the window idle. mkpath() creates missing parent
// folders and also succeeds when the folder already exists.
void QBBatchProcessing::run() {
    if (_running) return;
    const QStringList list = files();
    if (list.isEmpty()) {
        _summary->setText(tr_("Add pictures to process."));
        return;
    }
    if (outputFolder().isEmpty() || !QDir().mkpath(outputFolder())) {
        _summary->setText(tr_("Choose an output folder."));
        return;
    }
    std::vector<std::filesystem::path> paths;
    // Same order as the rows, which lets a report's index serve as its row number.
    for (const QString& f : list) paths.emplace_back(f.toStdString());
    for (int i = 0; i < _list->topLevelItemCount(); ++i)
        _list->topLevelItem(i)->setText(1, statusText(Status::Waiting, {}));
    // A copy taken once, so later changes in the settings view do not affect a batch under way.
    const QBBatchSettings settings = _settingsController ? _settingsController->batchSettings() : QBBatchSettings{};
    // The preset is looked up here, on the main thread.
    _runner = std::make_shared<QBBatchRunner>(imageProcessBlock(), settings, outputOptions());
    _finished = 0;
    _progress->setMaxValue(double(list.size()));
    _progress->setDoubleValue(0);
    setRunning(true);
    QPointer<QBBatchProcessing> self(this);
    std::shared_ptr<QBBatchRunner> runner = _runner;
    // The job holds the runner by shared pointer and has its own copy of the paths, so both last
    // until the work ends, whatever becomes of the window.
    _pool->start([self, runner, paths] {
        runner->run(paths, [self](const QBBatchFileReport& r) {
            // The report is only borrowed for this callback while the posted call runs later, so
            // its fields are copied out first.
            const int index = int(r.index), status = int(r.status);
            const QString message = QString::fromStdString(r.message);
            // Posted to qApp instead of the window, which may be gone by then. The pointer is
            // tested on the main thread, where widgets are deleted, so the window cannot vanish
            // between the test and the call.
            QMetaObject::invokeMethod(
                qApp, [self, index, status, message] { if (self) self->report(index, status, message); },
                Qt::QueuedConnection);
        });
        // Posted to the same object as the reports, so the reports queued before run() returned
        // are handled first, and runFinished() is emitted after their rows are up to date.
        QMetaObject::invokeMethod(
            qApp,
            [self, runner] {
                if (!self || self->_runner != runner) return;
                self->_runner.reset();
                self->setRunning(false);
                Q_EMIT self->runFinished();
            },
            Qt::QueuedConnection);
    });
}

void QBBatchProcessing::report(int index, int status, const QString& message) {
    if (QTreeWidgetItem* item = _list->topLevelItem(index)) item->setText(1, statusText(Status(status), message));
    // Relies on the enum's order: values from Written upwards count as final and the ones below it
    // as steps on the way. A new intermediate status has to go before Written, or its picture
    // would be counted twice.
    if (status >= int(Status::Written)) {
        ++_finished;
        _progress->setDoubleValue(double(_finished));
        _summary->setText(tr_("%1 of %2").arg(_finished).arg(_list->topLevelItemCount()));
    }
}

// Only asks the runner to stop. The window still counts as running, with Run disabled, until the
// job's last posted call arrives; with no batch under way nothing happens.
void QBBatchProcessing::cancel() {
    if (_runner) _runner->cancel();
}

QString QBBatchProcessing::statusOfFile(int row) const {
    const QTreeWidgetItem* item = _list->topLevelItem(row);
    return item ? item->text(1) : QString();
}

void QBBatchProcessing::setRunning(bool running) {
    _running = running;
    _runButton->setEnabled(!running);
    _cancelButton->setEnabled(running);
    _list->setAcceptDrops(!running);
    // Resets the count when a run starts, for instance to "0 of 12". When a run ends the text is
    // left alone, so the final count stays readable.
    if (running) _summary->setText(tr_("%1 of %2").arg(0).arg(_list->topLevelItemCount()));
}

// Runs load, process and finish on the pool for the current row. Everything taken from widgets,
// and the preset lookup, is settled on the main thread first and captured by value.
void QBBatchProcessing::updatePreview() {
    const QTreeWidgetItem* item = _list->currentItem();
    if (!item) {
        _preview->setText(tr_("No preview"));
        return;
    }
    QBBatchImageProcessRequest request;
    request.isThumbnail = true;
    request.shouldProcess = true;
    request.imageSize = umbrix::Size{double(_preview->width()), double(_preview->height())};
    request.imageUrl = item->data(0, Qt::UserRole).toString().toStdString();
    request.settings = _settingsController ? _settingsController->batchSettings() : QBBatchSettings{};
    // Copied so the job keeps working with this block even if another is installed meanwhile.
    const QBBatchImageProcess block = imageProcessBlock();
    const QBBatchResolvedPreset preset = block.resolve(request.settings);
    // Changed and compared on the main thread only, so it needs no lock. If picture A gets 1 and
    // picture B then gets 2, A's late result finds 1 against 2 and is dropped without a
    // previewReady().
    const int generation = ++_previewGeneration;
    // A picture already shown stays until the new one is ready, which avoids flicker while the
    // settings are being changed.
    if (_preview->pixmap().isNull()) _preview->setText(tr_("Making the preview..."));
    const double scale = devicePixelRatioF();
    QPointer<QBBatchProcessing> self(this);
    _pool->start([self, block, preset, request, generation, scale] {
        std::string error;
        std::shared_ptr<QImage> image;
        if (auto loaded = block.load(request, &error)) {
            // Size and properties have to be read before the image is moved into process(), since
            // finish() still needs them afterwards.
            const umbrix::Size size{double(loaded->imageWidth()), double(loaded->imageHeight())};
            const auto properties = loaded->imageProperties();
            auto result = block.process(request, preset, std::move(loaded), &error);
            // The shared pointer stays null when loading or finishing fails, and that is how the
            // main thread learns of a failure; the error text is not shown for previews.
            if (auto bitmap = block.finish(request, size, properties, std::move(result), nullptr, 8, &error))
                image = std::make_shared<QImage>(toQImage(*bitmap));
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, image, generation, scale] {
                if (!self || generation != self->_previewGeneration) return;
                if (image && !image->isNull()) {
                    QPixmap pixmap = QPixmap::fromImage(*image);
                    pixmap.setDevicePixelRatio(scale);
                    self->_preview->setPixmap(pixmap);
                } else {
                    self->_preview->setText(tr_("No preview"));
                }
                Q_EMIT self->previewReady();
            },
            Qt::QueuedConnection);
    });
}

void QBBatchProcessing::chooseOutputFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, tr_("Output Folder"), outputFolder(),
                                                             QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty()) setOutputFolder(folder);
}

// A cancelled dialog changes nothing: an empty folder name is skipped, and an empty file list adds
// no rows.
void QBBatchProcessing::addFilesFromDialog(bool folders) {
    if (folders) {
        const QString folder =
            QFileDialog::getExistingDirectory(this, tr_("Add Folder"), QString(), QFileDialog::DontUseNativeDialog);
        if (!folder.isEmpty()) addFiles({folder});
    } else {
        addFiles(QFileDialog::getOpenFileNames(this, tr_("Add Files"), QString(), QString(),
                                               nullptr, QFileDialog::DontUseNativeDialog));
    }
}

// Does not wait for the batch to stop, so the handler may run while the last picture is still
// being worked on.
void QBBatchProcessing::closeEvent(QCloseEvent* event) {
    // Nothing goes on out of sight: closing stops the batch.
    cancel();
    QWidget::closeEvent(event);
    // The handler is taken out before it is called, so it runs once and may itself store a new one
    // by showing the window again. The member is then cleared explicitly, since a moved-from
    // std::function has no defined content.
    if (auto handler = std::move(_completion)) {
        _completion = nullptr;
        handler();
    }
}

void QBBatchProcessing::dragEnterEvent(QDragEnterEvent* event) {
    if (!_running && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void QBBatchProcessing::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Links to remote places are passed over; dropped folders are expanded by addFiles().
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    addFiles(paths);
    event->acceptProposedAction();
}
