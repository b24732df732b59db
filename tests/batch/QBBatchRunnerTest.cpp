// The batch engine: the image-process block and the runner, on small
// generated pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/batch/QBBatchImageProcess.h"
#include "app/batch/QBBatchOutput.h"
#include "app/batch/QBBatchRunner.h"
#include "imaging/ImageProperties.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "presets/QBPreset.h"
#include "presets/QBPresetRenderer.h"

namespace {

namespace fs = std::filesystem;
using Status = QBBatchFileReport::Status;

// Built from a build-time macro, so the tests load the presets in the build tree's resources
// folder whatever the working directory is.
const fs::path kPresets = fs::path(UMBRIX_BINARY_DIR) / "resources" / "Presets";

// An 8-bit RGB picture with a colour pattern, written as PNG (or by extension).
void writePicture(const fs::path& path, int w, int h, int seed = 0) {
    // Rows are packed at three bytes a pixel, so the stride for a width of 48 is 144 bytes.
    umbrix::PlatformBitmap b;
    b.width = std::size_t(w);
    b.height = std::size_t(h);
    b.bytesPerRow = std::size_t(w) * 3;
    b.bytes = umbrix::ImageBuffer::allocate(b.bytesPerRow * b.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.row(std::size_t(y)) + x * 3;
            // Red ramps from 0 to 255 across the width and green does the same down the height. At
            // width 48, x = 47 gives 47 * 255 / 47 = 255. The max keeps the divisor at 1 for a
            // picture one pixel wide or high.
            p[0] = std::uint8_t((x * 255) / std::max(1, w - 1));
            p[1] = std::uint8_t((y * 255) / std::max(1, h - 1));
            // Blue wraps at 256 and shifts by 50 for each seed, so pictures of one size but
            // different seeds differ and a result paired with the wrong source can be noticed.
            p[2] = std::uint8_t((x * 7 + y * 13 + seed * 50) & 255);
        }
    std::string error;
    // A failed ASSERT returns from this helper only. The test that called it is marked as failed
    // but carries on.
    ASSERT_TRUE(b.writeToFile(path.string(), nullptr, &error)) << error;
}

// Reads in binary so that nothing is translated and two reads can be compared byte for byte. A
// file that can't be opened gives an empty string.
std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The largest difference of two pictures' 8-bit samples (255 when the sizes differ).
int largestDifference(const umbrix::PlatformBitmap& a, const umbrix::PlatformBitmap& b) {
    // 255 is the largest difference two 8-bit samples can have, so pictures that can't be compared
    // fail each tolerance used here. Other depths are turned away because the loop reads single
    // bytes, three to a pixel; going through row() keeps any padding at the end of a row out of
    // the result.
    if (a.width != b.width || a.height != b.height || a.bitsPerComponent != 8 || b.bitsPerComponent != 8) return 255;
    int worst = 0;
    for (std::size_t y = 0; y < a.height; ++y)
        for (std::size_t x = 0; x < a.width * 3; ++x)
            worst = std::max(worst, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
    return worst;
}

// Loads a file through the same image class the tests render with, and returns null when it can't
// be loaded. The export depth is forced to 8 because largestDifference answers 255 for any other
// depth, which would hide how close the pictures are.
std::shared_ptr<umbrix::PlatformBitmap> read8(const fs::path& path) {
    auto image = QBImage::imageWithURL(path);
    if (!image) return nullptr;
    image->setExportDepth(8);
    return image->newCGImageForExport();
}

class QBBatchRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running side by side out of each
        // other's folders. Clearing the folder first matters because a leftover output would make
        // the runner skip that file.
        dir_ = fs::temp_directory_path() /
               ("umbrix-batch-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "in");
        fs::create_directories(dir_ / "out");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes p0.png, p1.png and so on and returns them in that order. The index is also the seed,
    // so each picture has its own blue pattern, and tests can work out output names from
    // positions.
    std::vector<fs::path> pictures(int count, int w = 48, int h = 32) {
        std::vector<fs::path> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(dir_ / "in" / ("p" + std::to_string(i) + ".png"));
            writePicture(out.back(), w, h, i);
        }
        return out;
    }
    // Sets only the folder and the format. Replacing stays off, so a test that runs twice into the
    // same folder must clear it or turn replacing on.
    QBBatchOutputOptions pngOutput() const {
        QBBatchOutputOptions o;
        o.folder = dir_ / "out";
        o.format = QBBatchFormat::PNG;
        return o;
    }
    // Lists whatever is in the output folder, so comparing it with an exact set also catches stray
    // or temporary files, not just missing ones.
    std::set<std::string> outputNames() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / "out")) names.insert(e.path().filename().string());
        return names;
    }
    // A built-in preset, looked up by name by the block.
    static QBBatchImageProcess::PresetLookup presetFile(const std::string& file) {
        // The file is loaded on each call and handed out only when its own name equals the one
        // asked for; otherwise the lookup answers null, which is how a test gets a missing preset.
        // The second argument is ignored.
        return [file](const std::string& name, const std::string&) -> std::shared_ptr<const QBPresetSource> {
            auto preset = QBPreset::initWithPath(kPresets / file);
            return preset && preset->name() == name ? preset : nullptr;
        };
    }

    fs::path dir_;
    // main_ must stay declared before installed_, which is built from it: members are built in
    // this order and destroyed in reverse, so the queue outlives the object that refers to it.
    umbrix::ManualMainQueue main_;
    umbrix::ScopedMainQueue installed_{main_};
};

TEST_F(QBBatchRunnerTest, DefaultSettingsWriteEachSourceAtItsOwnSize) {
    const auto files = pictures(2, 40, 30);
    QBBatchRunner runner(QBBatchImageProcess(), QBBatchSettings{}, pngOutput());
    const auto reports = runner.run(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Stops here when a file was not written, because the next lines load the output and
        // dereference the result.
        ASSERT_EQ(reports[i].status, Status::Written) << reports[i].message;
        EXPECT_EQ(reports[i].output, dir_ / "out" / ("p" + std::to_string(i) + ".png"));
        // One step in 255 is allowed for rounding on the way through the image pipeline. A
        // different size would give 255 and fail.
        EXPECT_LE(largestDifference(*read8(files[i]), *read8(reports[i].output)), 1);
    }
}

TEST_F(QBBatchRunnerTest, ThumbnailRectangleFitsTheScaledSizeAndCentresAWiderResult) {
    struct Case {
        umbrix::Size loaded;
        umbrix::Rect rect;
        umbrix::Size size;
    } cases[] = {
        {{400, 300}, {0, 0, 400, 300}, {400, 300}},
        {{500, 300}, {50, 0, 400, 300}, {400, 300}},    // wider: the centred 400
        {{400, 200}, {0, 0, 400, 200}, {400, 200}},     // lower: all of it
        {{120, 90}, {0, 0, 120, 90}, {120, 90}},        // smaller than asked: all of it
    };
    QBBatchImageProcessRequest request;
    request.isThumbnail = true;
    // With the scale of 2 passed below, 200 x 150 asks for 400 x 300 pixels. A loaded width of 500
    // leaves 100 over, so the rectangle starts at (500 - 400) / 2 = 50. Smaller pictures are not
    // enlarged: 120 x 90 stays as it is.
    request.imageSize = {200, 150};
    for (const Case& c : cases) {
        umbrix::Rect rect;
        umbrix::Size size;
        QBBatchImageProcess::targetRect(request, c.loaded, 2, &rect, &size);
        EXPECT_EQ(rect, c.rect) << c.loaded.width << " x " << c.loaded.height;
        EXPECT_EQ(size, c.size) << c.loaded.width << " x " << c.loaded.height;
    }
    // A full-size request keeps the whole picture at the size asked for.
    request.isThumbnail = false;
    // The same scale of 2 is passed, but it must not count here: the expected size is 4000 x 3000,
    // not 8000 x 6000.
    request.imageSize = {4000, 3000};
    umbrix::Rect rect;
    umbrix::Size size;
    QBBatchImageProcess::targetRect(request, {4000, 3000}, 2, &rect, &size);
    EXPECT_EQ(rect, umbrix::Rect(0, 0, 4000, 3000));
    EXPECT_EQ(size, umbrix::Size(4000, 3000));
}

TEST_F(QBBatchRunnerTest, AThumbnailAtScaleTwoOfA4000By3000SourceFits400By300) {
    const fs::path source = dir_ / "in" / "big.png";
    writePicture(source, 4000, 3000);
    // Runs the block itself, without a runner, so loading and sizing are tested together. Source
    // and request are both 4:3, so nothing has to be cropped and 200 x 150 at scale 2 gives
    // exactly 400 x 300.
    QBBatchImageProcess block(2);
    QBBatchImageProcessRequest request;
    request.isThumbnail = true;
    request.imageSize = {200, 150};
    request.imageUrl = source;
    std::string error;
    const auto bitmap = block(request, nullptr, &error);
    ASSERT_TRUE(bitmap) << error;
    EXPECT_EQ(bitmap->width, 400u);
    EXPECT_EQ(bitmap->height, 300u);
}

TEST_F(QBBatchRunnerTest, OpacityFiftyWithAPresetEqualsASingleRenderAtThatOpacity) {
    const auto files = pictures(2, 64, 48);
    QBBatchSettings settings{"Dramatic", "Storm", "", 50};
    QBBatchRunner runner(QBBatchImageProcess(1, presetFile("Dramatic/Storm.qbp")), settings, pngOutput());
    // The preset can be asked for before run. Without this check, a failed lookup would only show
    // later as a difference between pictures.
    ASSERT_TRUE(runner.preset().preset);
    const auto reports = runner.run(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(reports[i].status, Status::Written) << reports[i].message;
        // The reference is rendered outside the batch from the same source and preset file at
        // opacity 50, then brought to 8 bits to match the output as read8 returns it.
        const auto single = QBPresetRenderer::render(QBImage::imageWithURL(files[i]),
                                                     QBPreset::initWithPath(kPresets / "Dramatic/Storm.qbp"), 50.0);
        ASSERT_TRUE(single);
        single->setExportDepth(8);
        const auto expected = single->newCGImageForExport();
        EXPECT_LE(largestDifference(*expected, *read8(reports[i].output)), 1);
        // and the preset really changed the picture
        EXPECT_GT(largestDifference(*read8(files[i]), *read8(reports[i].output)), 8);
    }
}

TEST_F(QBBatchRunnerTest, APresetThatMatchesNothingRendersTheDefaultsAndSaysSo) {
    const auto files = pictures(1);
    QBBatchSettings settings{"Dramatic", "Gone", "0123", 70};
    QBBatchRunner runner(QBBatchImageProcess(1, presetFile("Dramatic/Storm.qbp")), settings, pngOutput());
    // The lookup loads a real preset, but its name is not 'Gone', so it answers null. That is not
    // a failure: the file is still written, and the report's message carries the warning.
    EXPECT_TRUE(runner.preset().missing);
    const auto reports = runner.run(files);
    ASSERT_EQ(reports[0].status, Status::Written);
    EXPECT_NE(reports[0].message.find("no preset named 'Gone'"), std::string::npos) << reports[0].message;
    // A null preset at the same opacity of 70 is the reference for rendering the defaults.
    const auto single = QBPresetRenderer::render(QBImage::imageWithURL(files[0]), nullptr, 70.0);
    single->setExportDepth(8);
    EXPECT_LE(largestDifference(*single->newCGImageForExport(), *read8(reports[0].output)), 1);
}

TEST_F(QBBatchRunnerTest, AnUnreadableFileIsReportedAndTheOthersWritten) {
    auto files = pictures(3);
    const fs::path broken = dir_ / "in" / "broken.jpg";
    std::ofstream(broken) << "not a picture at all";
    // The broken file goes in at index 1, giving p0, broken, p1, p2. Reports keep the order of the
    // input, so index 1 must fail while 0, 2 and 3 are written.
    files.insert(files.begin() + 1, broken);
    QBBatchRunner runner(QBBatchImageProcess(), QBBatchSettings{}, pngOutput());
    const auto reports = runner.run(files);
    EXPECT_EQ(reports[1].status, Status::Failed);
    EXPECT_FALSE(reports[1].message.empty());
    for (std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(reports[i].status, Status::Written) << reports[i].message;
    EXPECT_EQ(outputNames(), (std::set<std::string>{"p0.png", "p1.png", "p2.png"}));
}

TEST_F(QBBatchRunnerTest, AnExistingOutputIsKeptUnlessReplacingWasAsked) {
    const auto files = pictures(2);
    const fs::path existing = dir_ / "out" / "p0.png";
    std::ofstream(existing) << "earlier file";
    // The placeholder is not a picture, so any write by the runner would change these bytes.
    const std::string before = bytesOf(existing);

    QBBatchRunner keep(QBBatchImageProcess(), QBBatchSettings{}, pngOutput());
    auto reports = keep.run(files);
    EXPECT_EQ(reports[0].status, Status::Skipped);
    EXPECT_EQ(reports[1].status, Status::Written);
    EXPECT_EQ(bytesOf(existing), before);

    QBBatchOutputOptions replacing = pngOutput();
    // The second run meets two existing outputs, the placeholder and the p1.png from the first
    // run, and both must now be written.
    replacing.replace = true;
    QBBatchRunner replace(QBBatchImageProcess(), QBBatchSettings{}, replacing);
    reports = replace.run(files);
    EXPECT_EQ(reports[0].status, Status::Written);
    EXPECT_EQ(reports[1].status, Status::Written);
    EXPECT_NE(bytesOf(existing), before);
    EXPECT_TRUE(read8(existing));
}

TEST_F(QBBatchRunnerTest, AnOutputThatWouldReplaceItsSourceFails) {
    const auto files = pictures(1);
    QBBatchOutputOptions o = pngOutput();
    o.folder = dir_ / "in";
    // Writing PNG into the source folder makes the output path the source's own path. Replacing is
    // turned on so that the refusal can't come from the rule for existing files: the expected
    // status is Failed, not Skipped.
    o.replace = true;
    const std::string before = bytesOf(files[0]);
    QBBatchRunner runner(QBBatchImageProcess(), QBBatchSettings{}, o);
    EXPECT_EQ(runner.run(files)[0].status, Status::Failed);
    EXPECT_EQ(bytesOf(files[0]), before);
}

TEST_F(QBBatchRunnerTest, CancelAfterTheFirstFileWritesNothingMore) {
    const auto files = pictures(6, 64, 48);
    QBBatchRunner runner(QBBatchImageProcess(), QBBatchSettings{}, pngOutput());
    const auto reports = runner.run(files, [&](const QBBatchFileReport& r) {
        // Cancels from inside the progress callback, while run is still going. Files that were
        // already started by then must also end as Cancelled, not just those still waiting.
        if (r.status == Status::Written) runner.cancel();
    });
    EXPECT_EQ(reports[0].status, Status::Written);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_EQ(reports[i].status, Status::Cancelled) << i;
    // no other output and no temporary file
    EXPECT_EQ(outputNames(), (std::set<std::string>{"p0.png"}));
}

TEST_F(QBBatchRunnerTest, SourcesSharingABaseNameGetNumberedOutputs) {
    const std::vector<fs::path> sources{"/a/x.jpg", "/b/x.png", "/a/y.tif", "/c/x.jpeg", "/d/x 2.jpg"};
    // Names are given in source order, and a taken one gets the next free number. The second
    // source takes "x 2", so the last one, whose own base name is "x 2", becomes "x 2 2". These
    // folders need not exist, since only paths are worked out.
    const auto out = QBBatchOutput::outputPaths(sources, "/o", QBBatchFormat::TIFF);
    const std::vector<fs::path> expected{"/o/x.tif", "/o/x 2.tif", "/o/y.tif", "/o/x 3.tif", "/o/x 2 2.tif"};
    EXPECT_EQ(out, expected);

    // and the runner writes them all
    fs::create_directories(dir_ / "in" / "other");
    writePicture(dir_ / "in" / "same.png", 20, 10);
    writePicture(dir_ / "in" / "other" / "same.png", 20, 10, 1);
    QBBatchRunner runner(QBBatchImageProcess(), QBBatchSettings{}, pngOutput());
    for (const auto& r : runner.run({dir_ / "in" / "same.png", dir_ / "in" / "other" / "same.png"}))
        EXPECT_EQ(r.status, Status::Written) << r.message;
    EXPECT_EQ(outputNames(), (std::set<std::string>{"same.png", "same 2.png"}));
}

TEST_F(QBBatchRunnerTest, PicturesInFlightStayWithinTheMemoryBudget) {
    const auto files = pictures(6, 64, 48);
    // One byte is less than any picture needs, yet the batch must still finish, so a single
    // picture is let through at a time. The other budget, 2^34 bytes or 16 GiB, is far more than
    // six small pictures need, so there the bound of 4 does not come from memory.
    for (std::size_t budget : {std::size_t(1), std::size_t(1) << 34}) {
        // The second pass writes the same names. With replacing off, files left from the first
        // would be skipped.
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        int inFlight = 0, most = 0;
        QBBatchRunner runner(QBBatchImageProcess(), QBBatchSettings{}, pngOutput(), {0, budget});
        runner.run(files, [&](const QBBatchFileReport& r) {
            // A picture counts as in flight from its Reading report until a finished one, and the
            // peak is kept. The counters are plain ints, so this relies on reports arriving one at
            // a time.
            if (r.status == Status::Reading) most = std::max(most, ++inFlight);
            if (r.finished()) --inFlight;
        });
        if (budget == 1) EXPECT_EQ(most, 1);
        else EXPECT_LE(most, 4);
        EXPECT_EQ(outputNames().size(), files.size());
    }
}

TEST_F(QBBatchRunnerTest, ABatchLeavesTheOpenDocumentsUndoStackAlone) {
    const auto files = pictures(2);
    umbrix::UndoManager document;
    // Makes this manager the current undo target while the batch runs, so a render that registered
    // its changes there would show up in undoCount. It is declared after the manager and so is
    // destroyed before it.
    umbrix::ScopedUndoContext current(&document);
    QBBatchSettings settings{"Dramatic", "Storm", "", 40};
    QBBatchRunner runner(QBBatchImageProcess(1, presetFile("Dramatic/Storm.qbp")), settings, pngOutput());
    for (const auto& r : runner.run(files)) EXPECT_EQ(r.status, Status::Written) << r.message;
    EXPECT_EQ(document.undoCount(), 0u);
    EXPECT_FALSE(document.canUndo());
}

TEST_F(QBBatchRunnerTest, DepthFollowsTheFormatAndFoldersStandForTheirPictures) {
    QBBatchOutputOptions o;
    struct Case {
        QBBatchFormat format;
        // An asked depth of 0 follows the picture. JPEG ends at 8 whatever is asked, while TIFF
        // can be raised from 8 to 16 or lowered from 16 to 8.
        int asked, picture, written;
    } cases[] = {{QBBatchFormat::JPEG, 16, 16, 8}, {QBBatchFormat::TIFF, 16, 8, 16}, {QBBatchFormat::PNG, 0, 16, 16},
                 {QBBatchFormat::PNG, 0, 8, 8},    {QBBatchFormat::JPEG, 0, 16, 8},  {QBBatchFormat::TIFF, 8, 16, 8}};
    for (const Case& c : cases) {
        o.format = c.format;
        o.depth = c.asked;
        EXPECT_EQ(QBBatchOutput::depthToWrite(o, c.picture), c.written) << QBBatchOutput::formatName(c.format);
    }
    // Names match in either case and in short forms; an unsupported one gives an empty result, not
    // a default format.
    EXPECT_EQ(QBBatchOutput::formatNamed("JPG"), QBBatchFormat::JPEG);
    EXPECT_EQ(QBBatchOutput::formatNamed("tif"), QBBatchFormat::TIFF);
    EXPECT_FALSE(QBBatchOutput::formatNamed("gif"));
    for (const char* name : {"a.jpg", "B.JPEG", "c.Tif", "d.png", "e.CR2", "f.dng"})
        EXPECT_TRUE(QBBatchOutput::isPictureFile(name)) << name;
    // A picture needs both a base name and a known extension: ".jpg" has no base name, "jpg" has
    // no dot, and "a." has nothing after it.
    for (const char* name : {"notes.txt", "jpg", ".jpg", "a.", "archive.qbd"})
        EXPECT_FALSE(QBBatchOutput::isPictureFile(name)) << name;
}

// Results go through the export's writer at their own depth: what the
// source's properties say of depth or compression (a 16-bit TIFF source, a
// JPEG's compression code) does not reach the encoder; its metadata does.
TEST_F(QBBatchRunnerTest, ResultsAreWrittenAtTheirOwnDepthWithTheSourcesMetadata) {
    umbrix::PlatformBitmap b;
    b.width = 48;
    b.height = 32;
    b.bytesPerRow = 48 * 3;
    b.bytes = umbrix::ImageBuffer::allocate(b.bytesPerRow * b.height);
    // A flat 8-bit picture is enough, since only the file's depth, metadata and compression are
    // checked.
    std::fill(b.bytes.bytes(), b.bytes.bytes() + b.bytesPerRow * b.height, std::uint8_t(90));
    umbrix::ImageProperties source;
    // These properties contradict the 8-bit bitmap on purpose. If they reached the encoder, the
    // depth or compression checks below would fail, while Make must come through in each format.
    source.set(umbrix::kImagePropertyDepth, std::int64_t(16));
    source.set(umbrix::kImagePropertyTIFFDictionary, "Compression", std::int64_t(6));
    source.set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFMake, std::string("Batchmaker"));
    for (QBBatchFormat format : {QBBatchFormat::JPEG, QBBatchFormat::TIFF, QBBatchFormat::PNG}) {
        SCOPED_TRACE(QBBatchOutput::formatName(format));
        QBBatchOutputOptions o = pngOutput();
        o.format = format;
        o.quality = 40;
        const fs::path out = dir_ / "out" / (std::string("r") + QBBatchOutput::extension(format));
        std::string error;
        ASSERT_TRUE(QBBatchOutput::write(b, out, &source, o, &error)) << error;
        auto in = OIIO::ImageInput::open(out.string());
        ASSERT_TRUE(in) << OIIO::geterror();
        EXPECT_EQ(in->spec().format, OIIO::TypeDesc::UINT8);
        EXPECT_EQ(in->spec().get_string_attribute("Make"), "Batchmaker");
        if (format == QBBatchFormat::JPEG) {  // the first luminance step of quality 40: 16 x 5000/40 %
            const std::string bytes = bytesOf(out);
            // FF DB is the JPEG marker for a quantisation table. Two length bytes and one byte for
            // precision and table number follow it, so the first step is at offset 5. Quality 40
            // scales by 5000 / 40 = 125 %, and 16 x 1.25 = 20.
            const std::size_t table = bytes.find("\xFF\xDB");
            ASSERT_NE(table, std::string::npos);
            EXPECT_EQ(std::uint8_t(bytes[table + 5]), 20);
        }
        if (format == QBBatchFormat::TIFF) {
            // The writer's own choice, not the compression code set in the source's properties.
            EXPECT_EQ(in->spec().get_string_attribute("compression"), "zip");
        }
    }
}

}  // namespace
