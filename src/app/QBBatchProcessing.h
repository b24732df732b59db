#pragma once
// The batch window: a list of pictures (added as files or folders, or
// dropped), the output folder, format, depth and quality, "Replace existing
// files" (off by default), the settings view the application gives it, a
// preview of the selected picture through the image-process block, Run and
// Cancel, a determinate progress indicator and a status for each picture.
//
// The work runs on a pool thread through the batch runner (reading and
// writing overlap the render; nothing is written over an existing file
// unless asked); statuses come back to the main thread. One shared window.
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/batch/QBBatchImageProcess.h"
#include "app/batch/QBBatchOutput.h"

class QBAbstractBatchSettingsController;
class QBBatchRunner;
class QBProgressIndicator;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QThreadPool;
class QTreeWidget;

class QBBatchProcessing : public QWidget {
    Q_OBJECT
public:
    static QBBatchProcessing* sharedBatchProcessing();
    // The settings view shown in the window (the window takes it over; the
    // previous one is deleted). The settings of the last run are given to
    // a new view.
    void setBatchSettingsController(QBAbstractBatchSettingsController* controller);
    QBAbstractBatchSettingsController* batchSettingsController() const { return _settingsController; }
    // The block that turns one source into one picture.
    static void setImageProcessBlock(QBBatchImageProcess block);
    static const QBBatchImageProcess& imageProcessBlock();
    // Shows the window; `handler` runs once when it is closed.
    static void showBatchProcessingIfNeededWithCompletionHandler(std::function<void()> handler);

    // Pictures: files as given, folders for the pictures directly in them.
    void addFiles(const QStringList& paths);
    void removeSelectedFiles();
    QStringList files() const;
    void setOutputFolder(const QString& folder);
    QString outputFolder() const;
    QBBatchOutputOptions outputOptions() const;

    // Runs the listed pictures with the settings view's settings.
    void run();
    // Runs `files` with `settings` into `outDir` (the list is replaced).
    void run(const QStringList& files, const QBBatchSettings& settings, const QString& outDir);
    void cancel();
    bool isRunning() const { return _running; }
    // The status text of a picture of the list.
    QString statusOfFile(int row) const;
    int finishedCount() const { return _finished; }
    // Renders the preview of the selected picture (on a pool thread).
    void updatePreview();

    QBProgressIndicator* progressIndicator() const { return _progress; }
    QPushButton* runButton() const { return _runButton; }
    QPushButton* cancelButton() const { return _cancelButton; }
    QTreeWidget* fileList() const { return _list; }
    QCheckBox* replaceCheckBox() const { return _replace; }
    QComboBox* formatPopup() const { return _format; }
    QLabel* previewLabel() const { return _preview; }

Q_SIGNALS:
    void runFinished();
    void previewReady();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    explicit QBBatchProcessing(QWidget* parent = nullptr);
    void report(int index, int status, const QString& message);
    void setRunning(bool running);
    void chooseOutputFolder();
    void addFilesFromDialog(bool folders);

    QBAbstractBatchSettingsController* _settingsController = nullptr;
    QWidget* _settingsHolder = nullptr;
    QTreeWidget* _list = nullptr;
    QLineEdit* _outFolder = nullptr;
    QComboBox* _format = nullptr;
    QComboBox* _depth = nullptr;
    QSpinBox* _quality = nullptr;
    QCheckBox* _replace = nullptr;
    QLabel* _preview = nullptr;
    QPushButton* _runButton = nullptr;
    QPushButton* _cancelButton = nullptr;
    QBProgressIndicator* _progress = nullptr;
    QLabel* _summary = nullptr;
    // Runs and previews; drained before the application quits (the work
    // posts to the main queue, which goes with the application).
    QThreadPool* _pool = nullptr;
    std::shared_ptr<QBBatchRunner> _runner;
    bool _running = false;
    int _finished = 0;
    int _previewGeneration = 0;
    std::function<void()> _completion;
};
