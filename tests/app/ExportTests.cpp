// Export: the save dialog with the export options on a real window and a
// real document, the file it writes, and what a failed write leaves (a
// read-only folder, a folder in the way, a full disk) in a child process.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>

#include <OpenImageIO/imageio.h>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "app/QBDocumentController.h"
#include "app/QBMainWindowController.h"
#include "app/export/QBExportController.h"
#include "app/export/QBExportOptionsView.h"
#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "document/QBProgress.h"
#include "document/QBUserInteraction.h"
#include "imaging/ImageBuffer.h"
#include "imaging/ImageExport.h"
#include "imaging/ImageProperties.h"
#include "imaging/ImageTypes.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Settings.h"
#include "ui/support/UiTestSupport.h"
#include "WindowTestFixture.h"

namespace export_tests {
namespace {

// Both the options view and these tests go through this key. SetUp removes it, so a test that does
// not set it starts as a first export would.
constexpr const char* kTypeKey = QBExportOptionsView::kPreviousExportImageTypeKey;

// A picture of `bits` a channel with an exposure time and ISO, written by
// our own writer (as TIFF or PNG by the name's extension).
umbrix::PlatformBitmap makeBitmap(std::size_t w, std::size_t h, int bits) {
    umbrix::PlatformBitmap bitmap;
    bitmap.width = w;
    bitmap.height = h;
    bitmap.components = 3;
    bitmap.bitsPerComponent = bits;
    // Rows are packed without padding. At 16 bits a row of 96 pixels takes 96 * 3 * 2 = 576 bytes;
    // the division means `bits` has to be a multiple of 8.
    bitmap.bytesPerRow = w * 3 * std::size_t(bits / 8);
    bitmap.bytes = umbrix::ImageBuffer::tryAllocate(bitmap.bytesPerRow * h);
    // The pattern runs over bytes, not samples, so at 16 bits the two halves of a sample differ.
    // In row 0, byte 1 is 31 and byte 9 is 279 & 0xFF = 23. It is the same on each run.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t i = 0; i < bitmap.bytesPerRow; ++i) bitmap.row(y)[i] = std::uint8_t((i * 31 + y * 7) & 0xFF);
    return bitmap;
}

// Used for the source pictures and again by the child process. The exposure time is what later
// checks look for, to show that metadata survives loading and exporting.
umbrix::ImageProperties photoProperties() {
    umbrix::ImageProperties p;
    p.set(umbrix::kImagePropertyExifDictionary, umbrix::kImagePropertyExifExposureTime, 0.004);
    p.set(umbrix::kImagePropertyExifDictionary, umbrix::kImagePropertyExifISOSpeedRatings, std::int64_t(400));
    return p;
}

// The window, the document controller, the private folder and the recorded alerts come from the
// base fixture. The helpers below use the main window directly, so a test has to call showLoaded
// before openPanel, options or chooseType.
class ExportTest : public apptest::WindowTest {
protected:
    void SetUp() override {
        apptest::WindowTest::SetUp();
        // Tests name this folder as the last save folder or export into it, so it has to exist
        // before a dialog is pointed at it.
        QDir().mkpath(dir.filePath(QStringLiteral("out")));
        // A type stored by an earlier test would otherwise decide the type of the next dialog, and
        // the first-export test would not get JPEG.
        umbrix::Settings::standard().remove(kTypeKey);
    }
    void TearDown() override {
        // A test may end, or stop at a failed assertion, with the dialog still up. The dialog is a
        // child of the main window, so it is closed before the base takes the window down.
        if (mainWindow && mainWindow->exportController()->savePanel())
            mainWindow->exportController()->savePanel()->reject();
        apptest::WindowTest::TearDown();
    }

    // Writes a 96 by 64 picture into the private folder and returns its path. The check is an
    // EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns one.
    QString source(const char* name, int bits) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        const umbrix::ImageProperties properties = photoProperties();
        std::string error;
        EXPECT_TRUE(makeBitmap(96, 64, bits).writeToFile(path.toStdString(), &properties, &error)) << error;
        return path;
    }
    // Opens the export dialog on the shown document.
    QFileDialog* openPanel() {
        // The call comes back with the dialog open, not after it is answered, so the panel can be
        // fetched on the next line and driven by the test.
        mainWindow->exportImage();
        return mainWindow->exportController()->savePanel();
    }
    QBExportOptionsView* options() { return mainWindow->exportController()->optionsView(); }
    static QString nameField(QFileDialog* panel) {
        // This is the object name Qt gives the name field of its own dialog, so the lookup depends
        // on the native dialog being off. If the field is not found the result is an empty string,
        // and the comparison fails instead of crashing.
        auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        return edit ? edit->text() : QString();
    }
    // Relies on the menu listing its items in the order of saveTypes(): the position in that list
    // is used as the menu index. The handler is then called directly, so it also runs when the
    // index was already the chosen one and the combo box reports no change.
    void chooseType(const char* type) {
        const auto types = QBExportOptionsView::saveTypes();
        const auto at = std::find(types.begin(), types.end(), std::string(type));
        // A fatal failure here leaves this helper but not the calling test, which goes on with the
        // type it had.
        ASSERT_NE(at, types.end());
        options()->popUpButton()->setCurrentIndex(int(at - types.begin()));
        options()->typeDidChange();
    }
};

TEST_F(ExportTest, FirstExportOffersJpegAtQualityEightyFiveAndStoresTheTypeAtOnce) {
    const auto doc = showLoaded(source("Harbour.tif", 16));
    ASSERT_TRUE(doc && mainWindow);
    // Set before the dialog opens, since the dialog is expected to start in this folder.
    controller->setLastSavedFileDirectoryURL(dir.filePath(QStringLiteral("out")));
    QFileDialog* panel = openPanel();
    ASSERT_TRUE(panel && options());
    // Qt's own dialog, window-modal on the main window, in the last folder.
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->parentWidget(), mainWindow->window());
    // Showing may need turns of the event loop, so visibility is waited for and not read at once.
    EXPECT_TRUE(uitest::waitUntil([&] { return panel->isVisible(); }));
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), QDir(dir.filePath(QStringLiteral("out"))).absolutePath());
    // The title without its extension, with the type's.
    EXPECT_EQ(nameField(panel), QStringLiteral("Harbour.jpg"));

    EXPECT_EQ(options()->type(), umbrix::kTypeJPEG);
    // Nothing has been accepted at this point: opening the dialog alone is enough to store the
    // type.
    EXPECT_EQ(umbrix::Settings::standard().stringValue(kTypeKey), umbrix::kTypeJPEG);
    EXPECT_EQ(options()->currentPage(), QBExportOptionsView::kQualityPage);
    EXPECT_EQ(options()->qualitySlider()->value(), 85);
    // The slider counts in whole percent and the property is a fraction, so 85 becomes 0.85.
    EXPECT_DOUBLE_EQ(*options()->imageProperties().number(umbrix::kImageDestinationLossyCompressionQuality), 0.85);
    EXPECT_EQ(options()->compressionPopUpButton()->currentIndex(), 1);
    EXPECT_EQ(options()->compressionPopUpButton()->currentText(), QStringLiteral("LZW"));
    // A 16-bit picture preselects 16 bits.
    EXPECT_EQ(options()->depthPopUpButton()->currentIndex(), 1);
    // The menu: the offered names, none of the excluded types.
    QStringList names;
    // The texts are compared in order, not as a set, because chooseType turns a position in the
    // type list into a menu index.
    for (int i = 0; i < options()->popUpButton()->count(); ++i) names << options()->popUpButton()->itemText(i);
    QStringList expected;
    for (const auto& n : QBExportOptionsView::readableSaveTypes()) expected << QString::fromStdString(n);
    EXPECT_EQ(names, expected);
    for (const char* gone : {"BMP", "TGA", "SGI", "Windows icon", "Portable bitmap"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(gone))) << gone;
    // The loop above looks for readable names; this one compares type identifiers, so an excluded
    // type offered under another name is caught too.
    for (const std::string& t : QBExportOptionsView::excludedTypes()) {
        const auto offered = QBExportOptionsView::saveTypes();
        EXPECT_EQ(std::find(offered.begin(), offered.end(), t), offered.end()) << t;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("TIFF")) && names.contains(QStringLiteral("JPEG 2000")));
}

TEST_F(ExportTest, TypeChangesPageNameDepthAndStoredType) {
    showLoaded(source("Harbour.png", 8));
    QFileDialog* panel = openPanel();
    ASSERT_TRUE(panel && options());
    EXPECT_EQ(options()->depthPopUpButton()->currentIndex(), 0);  // an 8-bit picture
    // `depth` is the depth that results for the type, which need not be the one the depth menu
    // shows.
    struct Row {
        const char* type;
        int page;
        const char* name;
        int depth;
    };
    // The source has 8 bits, yet JPEG 2000 gives 16. JPEG comes after it on purpose of the check:
    // its 8 shows that the 16 belongs to the type and does not stick to the next choice.
    const Row rows[] = {
        {umbrix::kTypeTIFF, QBExportOptionsView::kTIFFPage, "Harbour.tif", 8},
        {umbrix::kTypePNG, QBExportOptionsView::kNoOptionsPage, "Harbour.png", 8},
        {umbrix::kTypeJPEG2000, QBExportOptionsView::kQualityPage, "Harbour.jp2", 16},
        {umbrix::kTypeJPEG, QBExportOptionsView::kQualityPage, "Harbour.jpg", 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        chooseType(row.type);
        EXPECT_EQ(options()->currentPage(), row.page);
        EXPECT_EQ(nameField(panel), QString::fromLatin1(row.name));
        EXPECT_EQ(options()->depth(), row.depth);
        EXPECT_EQ(umbrix::Settings::standard().stringValue(kTypeKey), row.type);
        EXPECT_EQ(options()->imageProperties().integer(umbrix::kImagePropertyDepth), row.depth);
    }
    // TIFF: the 16-bit item gives 16; the compression item's TIFF code goes in.
    chooseType(umbrix::kTypeTIFF);
    // Item 0 stands for 8 bits and item 1 for 16. TIFF follows this menu, unlike JPEG 2000, which
    // gave 16 with the first item selected.
    options()->depthPopUpButton()->setCurrentIndex(1);
    options()->compressionPopUpButton()->setCurrentIndex(3);
    options()->compressionDidChange();
    EXPECT_EQ(options()->depth(), 16);
    const umbrix::ImageProperties p = options()->imageProperties();
    // The property carries the code for the file, 32773, and not the menu index 3.
    EXPECT_EQ(p.integer(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFCompression), 32773);
    EXPECT_EQ(p.integer(umbrix::kImagePropertyDepth), 16);
    // The options are added to the picture's own metadata and do not replace it: the exposure time
    // of the source is still there.
    EXPECT_NEAR(*p.number(umbrix::kImagePropertyExifDictionary, umbrix::kImagePropertyExifExposureTime), 0.004, 1e-9);
    // The quality slider writes the quality.
    options()->qualitySlider()->setValue(40);
    // TIFF is still the chosen type, so the quality is put in the properties even while the
    // quality page is not the current one.
    EXPECT_DOUBLE_EQ(*options()->imageProperties().number(umbrix::kImageDestinationLossyCompressionQuality), 0.4);
}

TEST_F(ExportTest, StoredTypeIsUsedAndAnUnknownOneFallsBackToJpeg) {
    showLoaded(source("Harbour.png", 8));
    // Three stored values: an offered type, which is kept; an identifier nobody knows; and BMP,
    // which is a real type but is left out of the menu. The last two must end as JPEG.
    for (const auto& [stored, expected] : {std::pair<const char*, const char*>{umbrix::kTypePNG, umbrix::kTypePNG},
                                           {"org.example.gone", umbrix::kTypeJPEG},
                                           {umbrix::kTypeBMP, umbrix::kTypeJPEG}}) {
        SCOPED_TRACE(stored);
        // Written before the dialog opens, because opening is when the stored type is taken up.
        umbrix::Settings::standard().set(kTypeKey, std::string(stored));
        QFileDialog* panel = openPanel();
        ASSERT_TRUE(panel && options());
        EXPECT_EQ(options()->type(), expected);
        // The fallback is written back, so the unusable value does not stay in the settings.
        EXPECT_EQ(umbrix::Settings::standard().stringValue(kTypeKey), expected);
        // The dialog has to be gone before the next pass, so that the next openPanel makes a fresh
        // choice from the settings.
        panel->reject();
        uitest::settle();
    }
}

TEST_F(ExportTest, CancelChangesNeitherFolderNorDepth) {
    const auto doc = showLoaded(source("Harbour.png", 8));
    const QString before = dir.filePath(QStringLiteral("out"));
    controller->setLastSavedFileDirectoryURL(before);
    const auto image = doc->layerController()->image();
    const auto depth = image->exportDepth();
    QFileDialog* panel = openPanel();
    ASSERT_TRUE(panel);
    // The dialog is moved to another folder and given a type that exports an 8-bit picture at 16
    // bits. Either change would show below if it were applied before the dialog is accepted.
    panel->setDirectory(dir.path());
    chooseType(umbrix::kTypeJPEG2000);
    panel->reject();
    uitest::settle();
    EXPECT_EQ(controller->lastSavedFileDirectoryURL(), before);
    EXPECT_EQ(image->exportDepth(), depth);
    // The controller lets go of the panel once it is closed, which TearDown also counts on.
    EXPECT_EQ(mainWindow->exportController()->savePanel(), nullptr);
    // The pattern matches both .jpg and .jp2 but not the source Harbour.png, which lies in the
    // same folder.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("Harbour.j*")}).isEmpty());
}

TEST_F(ExportTest, AcceptedDialogWritesTheTypeAtItsDepthWithTheMetadata) {
    const auto doc = showLoaded(source("Harbour.tif", 16));
    // `sixteenItem` is what the depth menu is set to and `format` is what the file must hold. An
    // empty `compression` means it is not compared.
    struct Row {
        const char* type;
        bool sixteenItem;
        const char* file;
        OIIO::TypeDesc format;
        const char* compression;
    };
    // TIFF follows the menu both ways. The other two rows ask for the opposite of what they get:
    // JPEG 2000 stays at 16 bits with the 8-bit item, and JPEG stays at 8 with the 16-bit item.
    const Row rows[] = {
        {umbrix::kTypeTIFF, true, "a16.tif", OIIO::TypeDesc::UINT16, "lzw"},
        {umbrix::kTypeTIFF, false, "a8.tif", OIIO::TypeDesc::UINT8, "lzw"},
        {umbrix::kTypeJPEG2000, false, "a.jp2", OIIO::TypeDesc::UINT16, ""},
        {umbrix::kTypeJPEG, true, "a.jpg", OIIO::TypeDesc::UINT8, ""},
    };
    const QString out = dir.filePath(QStringLiteral("out"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        QFileDialog* panel = openPanel();
        ASSERT_TRUE(panel);
        chooseType(row.type);
        // Set after the type, so that nothing done on a type change can undo the row's choice.
        options()->depthPopUpButton()->setCurrentIndex(row.sixteenItem ? 1 : 0);
        const QString target = out + QLatin1Char('/') + QString::fromLatin1(row.file);
        panel->setDirectory(out);
        panel->selectFile(target);
        // accept() is protected in QFileDialog, so it is reached through the meta-object system.
        // The direct connection runs it before this line returns, like a press of the Save button.
        QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
        // The write may end after accept() has returned, and the file's appearance is the sign
        // that it is there. This is why the rows use different file names: a leftover from an
        // earlier row would end the wait at once.
        ASSERT_TRUE(uitest::waitUntil([&] { return QFileInfo::exists(target); }, 30000));
        uitest::settle();
        EXPECT_EQ(QDir(controller->lastSavedFileDirectoryURL()).absolutePath(), QDir(out).absolutePath());
        EXPECT_EQ(doc->layerController()->image()->exportDepth(), row.format == OIIO::TypeDesc::UINT16 ? 16 : 8);
        auto in = OIIO::ImageInput::open(target.toStdString());
        ASSERT_TRUE(in);
        // The name comes from the reader that opened the file, so it tells what was written and
        // not just which extension was given.
        EXPECT_EQ(in->format_name(), umbrix::formatNameForTypeIdentifier(row.type));
        EXPECT_EQ(in->spec().format, row.format);
        if (*row.compression) EXPECT_EQ(in->spec().get_string_attribute("compression"), row.compression);
        EXPECT_TRUE(in->spec().find_attribute("ICCProfile"));
        if (std::string(row.type) != umbrix::kTypeJPEG2000)
            EXPECT_NEAR(in->spec().get_float_attribute("ExposureTime"), 0.004f, 1e-6f);
    }
    EXPECT_TRUE(alerts.empty());
    // Hidden files are counted too: four rows must leave four files, so a forgotten temporary
    // would make the number too high.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), int(std::size(rows)));
}

TEST_F(ExportTest, ThePictureForSharingIsTheExportImageInMemory) {
    showLoaded(source("Harbour.png", 8));
    QImage received;
    bool called = false;
    // The picture arrives through a callback, possibly after the call returns. A separate flag
    // marks its arrival, so an empty image would still end the wait and then fail on its size.
    mainWindow->exportController()->generateNSImage([&](const QImage& image) {
        received = image;
        called = true;
    });
    ASSERT_TRUE(uitest::waitUntil([&] { return called; }, 30000));
    EXPECT_EQ(received.size(), QSize(96, 64));
    EXPECT_TRUE(received.colorSpace().isValid());
}

// ---- Failed writes, each in a child process ----

// The child: writes a 16-bit uncompressed TIFF to $UMBRIX_EXPORT_TARGET
// through saveImage and prints the alert it got and the answer.
class RecordingInteraction : public QBUserInteraction {
public:
    // Prints nothing, so an error reported this way instead of as an alert would leave the parent
    // without the alert line it looks for.
    void presentError(const std::string&) override {}
    // The output is a small protocol with the parent: message, informative text and buttons,
    // parted by bars. With no informative text the line reads "alert: Image cannot be
    // saved||[OK]". The answer 0 is the index of the first button.
    std::size_t runModalAlert(const QBAlert& alert) override {
        std::string buttons;
        for (const auto& b : alert.buttons) buttons += "[" + b + "]";
        std::printf("alert: %s|%s|%s\n", alert.messageText.c_str(), alert.informativeText.c_str(), buttons.c_str());
        return 0;
    }
};

// The prefix keeps this out of ordinary runs; the parent test starts it by name with the flag for
// disabled tests. It does not assert on the result of the save, so a failed save still exits with
// 0 and another exit code means the child itself went wrong.
TEST(ExportChild, DISABLED_WriteOnce) {
    const QByteArray target = qgetenv("UMBRIX_EXPORT_TARGET");
    ASSERT_FALSE(target.isEmpty());
    RecordingInteraction interaction;
    QBUserInteraction::setCurrent(&interaction);
    umbrix::ImageProperties properties = photoProperties();
    properties.set(umbrix::kImagePropertyDepth, std::int64_t(16));
    properties.set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFCompression,
                   std::int64_t(umbrix::kTIFFCompressionNone));
    // The pixels alone take 512 * 512 * 3 * 2 = 1,572,864 bytes uncompressed. That is far above
    // the 65,536 bytes the full-disk case allows, so the write must hit the limit.
    auto bitmap = std::make_shared<umbrix::PlatformBitmap>(makeBitmap(512, 512, 16));
    const bool saved = QBExportController::saveImage(bitmap, QString::fromLocal8Bit(target), umbrix::kTypeTIFF,
                                                     properties);
    std::printf("saved: %s\n", saved ? "YES" : "NO");
    std::fflush(stdout);
    // The interaction lives on this function's stack, so the global pointer is cleared before it
    // goes away.
    QBUserInteraction::setCurrent(nullptr);
}

// Hidden and system entries are included, so that a temporary with a leading dot or a broken link
// also shows up in the comparison.
QStringList listing(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
}

TEST(ExportFailure, TheAlertNoAndTheOldFileKeptWithoutTemporaries) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // A child that has dropped to another user must still be able to pass through the base folder.
    // Otherwise it would fail to reach the target at all, and not because the folder is read-only.
    QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    enum Kind { kReadOnlyFolder, kFolderInTheWay, kFullDisk };
    struct Row {
        const char* name;
        Kind kind;
    };
    for (const Row& row : {Row{"read-only folder", kReadOnlyFolder}, Row{"target is a folder", kFolderInTheWay},
                           Row{"full disk", kFullDisk}}) {
        SCOPED_TRACE(row.name);
        const QString folder = base.filePath(QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        ASSERT_TRUE(QDir().mkpath(folder));
        QString target = folder + QStringLiteral("/Harbour.tif");
        QByteArray old = "the old export, kept whole\n";
        // Here the target path is itself a folder with a file in it, so it cannot simply be
        // replaced by renaming a file over it.
        if (row.kind == kFolderInTheWay) {
            ASSERT_TRUE(QDir().mkpath(target));
            QFile inside(target + QStringLiteral("/inside.txt"));
            ASSERT_TRUE(inside.open(QIODevice::WriteOnly) && inside.write(old) == old.size());
        } else {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        }
        if (row.kind == kReadOnlyFolder)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        // Taken after the set-up and before the child starts, so any difference later is the
        // child's doing.
        const QStringList before = listing(folder);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("UMBRIX_EXPORT_TARGET"), target);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Whatever the child keeps under the home folder lands in the temporary folder and not in
        // the user's own.
        env.insert(QStringLiteral("HOME"), base.path());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        child.setProcessEnvironment(env);
        const Kind kind = row.kind;
        // Runs in the child between fork and exec, so the limits and the change of user never
        // touch the test process. The ignored signal, the size limit and the user all carry over
        // into the program started by exec.
        child.setChildProcessModifier([kind] {
            if (kind == kFullDisk) {
                // Files may grow to 64 KiB; past that a write fails (no signal).
                std::signal(SIGXFSZ, SIG_IGN);
                // The soft and the hard limit are both 65,536 bytes. With the signal ignored, a
                // write past that returns an error the program can handle, where the default
                // action would end the process.
                const rlimit limit{64 * 1024, 64 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            // A read-only folder binds everybody but the superuser: the
            // child drops to an ordinary user when run as root.
            if (kind == kReadOnlyFolder && ::geteuid() == 0) {
                // The group goes first, because after setuid the process no longer has the right
                // to change it. Exit code 97 fails the exit code check below, so a drop that did
                // not work is not taken for a failed save.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
            }
        });
        // The test binary starts itself again, filtered down to the one child test.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ExportChild.DISABLED_WriteOnce"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("alert: Image cannot be saved||[OK]\n"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("saved: NO\n"))) << output.toStdString();
        // One failed save must raise one alert, not one for each layer of code the error passes
        // through.
        EXPECT_EQ(output.count(QStringLiteral("alert:")), 1);
        // The old file byte-identical; nothing else in the folder.
        QFile kept(row.kind == kFolderInTheWay ? target + QStringLiteral("/inside.txt") : target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), old);
        EXPECT_EQ(listing(folder), before);
        // The owner gets write permission back, without which the temporary folder could not
        // delete the files inside.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

}  // namespace
}  // namespace export_tests
