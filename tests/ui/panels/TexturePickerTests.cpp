// The texture picker and the texture-overlay row: the thumbnail layout (and
// its narrow widths), titles, the group switch, picks and blend changes on a
// real layer with undo, custom files (good and bad) and reset.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "LayerOnChart.h"
#include "PickerFixtures.h"
#include "document/QBLayerCoordinator.h"
#include "effects/textures/QBDirtAndScratchesEffect.h"
#include "effects/textures/QBTexture.h"
#include "effects/textures/QBTexturesManager.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/GlobalQueue.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBPopUpButton.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/panels/cells/QBDirtAndScratchesCell.h"
#include "ui/panels/pickers/QBDirtAndScratchesGroupSelectionControl.h"
#include "ui/panels/pickers/QBDirtAndScratchesTypeSelectionController.h"
#include "ui/panels/pickers/QBTextureThumbnails.h"
#include "ui/support/UiTestSupport.h"

using TexturePicker = QBDirtAndScratchesTypeSelectionController;

namespace {

// Drives the texture picker and its row with clicks, then checks the parameter's value, the undo
// count, the active preset and the widgets. A texture goes from the picker into the layer's
// parameter and from there back to the row, the open picker and the preview; the tests read it
// back with valueOf() and idOf(). Thumbnails, pictograms and custom files arrive later, so checks
// that depend on them wait first, with a time limit. The popover manager, the layer coordinator
// and the thumbnail memory are reached through static calls, so their state can carry over from
// one test to the next.
std::shared_ptr<QBTexture> valueOf(const std::shared_ptr<QBCustomCellParameter>& p) {
    const auto values = p->values();
    return values && !values->empty() ? values->front().as<QBTexture>() : nullptr;
}

// Gives an empty string both for no texture and for one without an ID, so a wait can compare names
// before any value has arrived.
std::string idOf(const std::shared_ptr<QBTexture>& t) { return t && t->textureID() ? *t->textureID() : std::string(); }

// Finds the menu item by its tag and not by its title or position. The result is null when no item
// has the tag, so callers check it before use.
QAction* blendItem(QBPopUpButton* popup, int tag) {
    for (QAction* a : popup->popUpMenu()->actions())
        if (QBPopUpButton::tagOfItem(a) == tag) return a;
    return nullptr;
}

// A real layer with its texture row shown and a preset active.
struct TextureRowOnLayer {
    // Declared first and so destroyed last: the cell window goes away while the layer whose
    // parameter it shows still exists.
    LayerOnChart stack;
    std::shared_ptr<QBCustomCellParameter> parameter;
    // Kept here so that a test can tell whether the very same preset is active again after an
    // undo.
    std::shared_ptr<pickertest::HeldPreset> preset = std::make_shared<pickertest::HeldPreset>();
    pickertest::CellWindow<QBDirtAndScratchesCell> w;

    TextureRowOnLayer() {
        parameter = pickertest::cellParameter(stack.layer, QBDirtAndScratchesCell::kClassName);
        // A constructor cannot report a failed lookup to the test, so it stops here with a null
        // parameter. That is why each test asserts `parameter` before using the row.
        if (!parameter) return;
        // The layer and the preset are made active before the cell gets its item, so the row
        // starts out in a complete state.
        QBLayerCoordinator::activateLayer(stack.layer);
        QBLayerCoordinator::activatePreset(preset);
        w.cell->setItem(std::static_pointer_cast<QBParameter>(parameter));
    }
    TexturePicker* picker() const { return w.cell->selectionController(); }
    void open() { QTest::mouseClick(w.cell->button(), Qt::LeftButton); }
};

// The CRC-32 of a PNG chunk (type and data).
quint32 pngCrc(const QByteArray& bytes) {
    // Starts from all ones and inverts at the end, as the PNG format requires. The bits are taken
    // lowest first, so each step shifts right and applies the reversed polynomial when a 1 drops
    // out. For the four bytes IEND the result is 0xae426082.
    quint32 c = 0xffffffffu;
    // Reading the bytes as unsigned matters: a signed 0x89 would be widened with ones and disturb
    // the upper 24 bits.
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}

QByteArray bigEndian(quint32 v) {
    // PNG stores its numbers with the highest byte first: 100000 is 0x000186a0 and becomes 00 01
    // 86 a0. The length is passed on the next line because the zero bytes would otherwise end the
    // string.
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// A PNG whose header claims `width` x `height` and which holds no pixels.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    // After the type come 4 + 4 + 5 = 13 bytes of data. The last five are 8 bits per channel, RGB
    // colour, and zero for compression, filter and interlacing.
    QByteArray ihdr = QByteArray("IHDR") + bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The length field counts the 13 data bytes alone, while the checksum covers the type as well.
    png += bigEndian(13) + ihdr + bigEndian(pngCrc(ihdr));
    const QByteArray iend("IEND");
    // The closing chunk has no data, so its length is 0 and its checksum covers just the type. No
    // IDAT chunk comes before it.
    png += bigEndian(0) + iend + bigEndian(pngCrc(iend));
    return png;
}

}  // namespace

TEST(QBDirtAndScratchesTypeSelectionController, ThumbnailLayoutByWidth) {
    struct Case {
        int width;
        int perRow;
        double space;
        std::vector<double> x;
    };
    // The numbers fit thumbnails of 70 with 62 points of the width kept free. For 360 that leaves
    // 298, room for 4, and 298 / 4 - 70 = 4.5 of gap. The first one starts at 31 + 4.5 / 2 = 33.25
    // and the others follow 74.5 apart: 107.75, 182.25 and 256.75, all floored.
    const Case cases[] = {
        {360, 4, 4.5, {33, 107, 182, 256}},
        {300, 3, 238.0 / 3 - 70, {35, 115, 194}},
        // Narrower than one thumbnail and its margins: one a row, no gap.
        {120, 1, 0, {31}},
        {40, 1, 0, {31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const TexturePicker::Layout layout = TexturePicker::layoutFor(c.width);
        EXPECT_EQ(layout.numberOfRows, c.perRow);
        EXPECT_DOUBLE_EQ(layout.space, c.space);
        for (std::size_t i = 0; i < c.x.size(); ++i)
            EXPECT_EQ(TexturePicker::buttonOrigin(layout, int(i), 200).x(), c.x[i]);
        // The next row starts under the first.
        const QPointF next = TexturePicker::buttonOrigin(layout, c.perRow, 200);
        EXPECT_EQ(next.x(), c.x[0]);
        // Origins are measured upwards from the bottom of a view 200 high here. For the width 360
        // the second row is at 200 - 74.5 - 2.25 - 70 = 53.25, floored to 53.
        EXPECT_EQ(next.y(), std::floor(200 - (c.space + 70) - c.space / 2 - 70));

        TexturePicker picker(nullptr, c.width);
        EXPECT_EQ(picker.numberOfRows(), c.perRow);
        const auto& papers = picker.groups().at(0);
        // papers[i] is read for every x in the table, so the first group must hold at least that
        // many textures.
        ASSERT_GE(papers.size(), c.x.size());
        const double h = picker.groupView(0)->height();
        for (std::size_t i = 0; i < c.x.size(); ++i) {
            const QBButton* b = picker.buttonForTextureID(*papers[i]->textureID());
            ASSERT_TRUE(b);
            const QPointF o = TexturePicker::buttonOrigin(layout, int(i), h);
            // Qt measures from the top, so the origin is flipped: a thumbnail at 53 in a view 200
            // high has its top at 200 - 53 - 70 = 77.
            EXPECT_EQ(b->geometry(), QRect(int(o.x()), int(h - o.y() - 70), 70, 70));
        }
        // A partly filled row needs its full height too. Ten textures at four a row make three
        // rows, and 3 * 74.5 = 223.5 becomes 223. The cast to double keeps the division from
        // dropping the remainder before the rounding up.
        EXPECT_GE(picker.groupsContainer()->height(),
                  int((c.space + 70) * std::ceil(double(papers.size()) / c.perRow)));
    }
}

TEST(QBDirtAndScratchesTypeSelectionController, GroupsThumbnailsAndTheGroupSwitch) {
    TexturePicker picker;
    for (int tag : {0, 1, 2}) EXPECT_FALSE(picker.groups().at(tag).empty()) << tag;
    // The picker has not been shown yet, so isVisible() would be false for both groups.
    // isVisibleTo() asks whether the group would appear along with the picker.
    EXPECT_TRUE(picker.groupView(0)->isVisibleTo(&picker));
    EXPECT_FALSE(picker.groupView(1)->isVisibleTo(&picker));
    // Thumbnails arrive from the global queue.
    ASSERT_TRUE(uitest::waitUntil([&] { return picker.pendingThumbnails() == 0; }, 30000));
    const QBButton* first = picker.buttonForTextureID(*picker.groups().at(1).front()->textureID());
    ASSERT_TRUE(first);

    int actions = 0;
    QBDirtAndScratchesGroupSelectionControl* control = picker.groupSelectionControl();
    // The action counts and then calls onGroupDidChange(), so one click shows both that the
    // control reported a change and that the picker switched its group.
    control->setAction([&] {
        ++actions;
        picker.onGroupDidChange();
    });
    picker.show();
    QTest::mouseClick(control->segments()[1], Qt::LeftButton);
    EXPECT_EQ(control->selectedSegmentTag(), 1);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(picker.groupView(1)->isVisible());
    EXPECT_FALSE(picker.groupView(0)->isVisible());
    // The second click has to leave the button down. A plain toggle would release it and leave no
    // segment pushed.
    QTest::mouseClick(control->segments()[1], Qt::LeftButton);
    EXPECT_EQ(actions, 1) << "the same segment again sends nothing";
    EXPECT_TRUE(control->segments()[1]->isPushed()) << "and stays pushed";
    EXPECT_FALSE(control->segments()[0]->isPushed());
    EXPECT_TRUE(TexturePicker::openFilter().contains(QStringLiteral("*.png")));
    EXPECT_TRUE(TexturePicker::openFilter().contains(QStringLiteral("*.tiff")));
}

TEST(QBDirtAndScratchesCell, TitlesByTheTwoWordRule) {
    // One, two and three words and a file name with its extension: all of them come back
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Paper 3", "Paper 3"}, {"Grunge", "Grunge"}, {"Old Film Dust", "Old Film Dust"}, {"my photo.png", "my photo.png"}};
    for (const auto& [id, title] : cases) EXPECT_EQ(QBDirtAndScratchesCell::titleForTextureID(id), title) << id;
}

TEST(QBDirtAndScratchesCell, APickRendersTheTextureAsOneUndoStepClearsThePresetAndKeepsThePopover) {
    TextureRowOnLayer row;
    ASSERT_TRUE(row.parameter);
    // A strength that shows a texture; nothing to lay over yet.
    const auto amount = row.stack.layer->parameterWithIdentifier(QBDirtAndScratchesEffect::amountIdentifier());
    ASSERT_TRUE(amount);
    // Set before the first preview is taken, so the strength is the same in both pictures and the
    // difference found later comes from the texture.
    amount->setValue(60);
    row.stack.showWhole(200);
    // The undo count is expected to be exactly 1 after the pick, so the changes made while setting
    // up must be out of the history by now.
    row.stack.settleAndForget();
    const auto before = row.stack.preview();
    ASSERT_TRUE(before);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row.w.window));
    EXPECT_TRUE(row.w.cell->selectTextureView()->isVisibleTo(row.w.cell));
    // Without a texture there is nothing to blend, so the mode pop-up stays disabled while the
    // prompt is shown.
    EXPECT_FALSE(row.w.cell->popupButton()->isEnabled());

    row.open();
    auto& popover = QBPopoverManager::sharedManager();
    ASSERT_TRUE(popover.popoverIsPresented());
    EXPECT_TRUE(row.w.cell->button()->isPushed());
    TexturePicker* picker = row.picker();
    EXPECT_TRUE(picker->pushedButtons().empty());
    QBButton* paper3 = picker->buttonForTextureID("Paper 3");
    ASSERT_TRUE(paper3);
    QTest::mouseClick(paper3, Qt::LeftButton);
    uitest::settle();

    EXPECT_EQ(row.stack.undo.undoCount(), 1u);
    // A pick departs from the preset, so none is active any more. Changing the blend mode, tested
    // further down, keeps it.
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
    EXPECT_TRUE(popover.popoverIsPresented());
    EXPECT_EQ(picker->pushedButtons(), std::vector<QBButton*>{paper3});
    EXPECT_EQ(idOf(valueOf(row.parameter)), "Paper 3");
    EXPECT_EQ(row.w.cell->button()->title(), QStringLiteral("Paper 3"));
    // The pictogram is made in the background. The wait comes before the checks on the prompt and
    // the pop-up so that they see the finished row.
    ASSERT_TRUE(uitest::waitUntil([&] { return !row.w.cell->pictogramPending(); }, 30000));
    EXPECT_FALSE(row.w.cell->selectTextureView()->isVisibleTo(row.w.cell));
    EXPECT_TRUE(row.w.cell->popupButton()->isEnabled());
    EXPECT_EQ(row.w.cell->popupButton()->selectedTag(), valueOf(row.parameter)->blendMode());
    const auto picked = row.stack.preview();
    ASSERT_TRUE(picked);
    EXPECT_FALSE(samePixels(before, picked)) << "the preview is rendered with the texture";

    // One undo has to bring back the value, the preset, the picker's buttons, the row and the
    // pixels together, with the popover still open.
    row.stack.undo.undo();
    uitest::settle();
    EXPECT_TRUE(valueOf(row.parameter)->isEmpty());
    EXPECT_EQ(QBLayerCoordinator::activePreset(), row.preset);
    EXPECT_TRUE(picker->pushedButtons().empty()) << "undo restores the picker";
    EXPECT_TRUE(row.w.cell->selectTextureView()->isVisibleTo(row.w.cell)) << "and the row";
    EXPECT_TRUE(popover.popoverIsPresented());
    EXPECT_TRUE(samePixels(before, row.stack.preview()));

    // A texture of another group: opening shows that group.
    const auto metal = picker->groups().at(1).front();
    // The popover is still open, so the new value alone, set from outside the picker, has to move
    // it to the second group.
    row.parameter->updateValues(QBValueList{umbrix::archive::Object(metal)}, false);
    uitest::settle();
    EXPECT_EQ(picker->groupSelectionControl()->selectedSegmentTag(), 1);
    EXPECT_TRUE(picker->groupView(1)->isVisible());

    QTest::mouseClick(picker->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(popover.popoverIsPresented());
    EXPECT_FALSE(row.w.cell->button()->isPushed());
}

TEST(QBDirtAndScratchesCell, AnotherLayersCopyOfATextureGetsItsThumbnailWithoutDecoding) {
    // Two layers with the same catalogue texture, each holding its own copy,
    // shown by the row one after the other as active-layer changes do.
    TextureRowOnLayer row;
    ASSERT_TRUE(row.parameter);
    const QBLayerRef upper = row.stack.controller->addLayerAboveLayer(row.stack.layer);
    ASSERT_TRUE(upper);
    const auto upperParameter = pickertest::cellParameter(upper, QBDirtAndScratchesCell::kClassName);
    ASSERT_TRUE(upperParameter);
    const auto catalogue = QBTexturesManager::defaultManager();
    // Without a file for this texture there would be no thumbnail to count, and the checks below
    // would mean nothing.
    ASSERT_TRUE(catalogue->pathForTextureWithID("Paper 3"));
    for (const auto& p : {row.parameter, upperParameter}) {
        // Made anew on each pass, so the layers hold two objects with one ID. The check after the
        // loop confirms it, since a single shared object would not show that thumbnails are found
        // by texture and not by instance.
        const auto copy = QBTexture::textureWithID(std::string("Paper 3"), std::nullopt);
        p->updateValues(QBValueList{umbrix::archive::Object(copy)}, false);
    }
    ASSERT_NE(valueOf(row.parameter), valueOf(upperParameter));
    // Shows the parameter the way a change of layer does and returns the finished pictogram. It
    // uses EXPECT because ASSERT cannot be used in a function that returns a value.
    const auto show = [&](const std::shared_ptr<QBCustomCellParameter>& p, const QBLayerRef& layer) {
        QBLayerCoordinator::activateLayer(layer);
        row.w.cell->setItem(std::static_pointer_cast<QBParameter>(p));
        EXPECT_TRUE(uitest::waitUntil([&] { return !row.w.cell->pictogramPending(); }, 30000));
        umbrix::GlobalQueue::waitUntilIdle();  // stale requests of the row are done too
        return row.w.cell->button()->pictogram().toImage();
    };
    EXPECT_TRUE(uitest::waitUntil([&] { return !row.w.cell->pictogramPending(); }, 30000));
    // The queue is drained before the memory is cleared. A request still running could otherwise
    // store its thumbnail or raise the counter afterwards.
    umbrix::GlobalQueue::waitUntilIdle();
    QBTextureThumbnails::forgetKept();
    int made = QBTextureThumbnails::madeFromPixels();
    const QImage first = show(upperParameter, upper);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(QBTextureThumbnails::madeFromPixels(), made + 1) << "the first showing draws it";
    made = QBTextureThumbnails::madeFromPixels();
    for (int change = 0; change < 3; ++change) {
        SCOPED_TRACE(change);
        // The passes show the lower, the upper and the lower layer again, so each one really
        // changes the row's item.
        const QImage again = change % 2 == 0 ? show(row.parameter, row.stack.layer) : show(upperParameter, upper);
        EXPECT_EQ(QBTextureThumbnails::madeFromPixels(), made) << "nothing decoded or drawn again";
        EXPECT_EQ(again, first);
    }
    // A picker's thumbnails come from memory too, once made.
    TexturePicker picker;
    ASSERT_TRUE(uitest::waitUntil([&] { return picker.pendingThumbnails() == 0; }, 30000));
    // The first picker may still have to draw thumbnails for the other textures. The count is
    // taken after it is done, so any increase would come from the second picker.
    const int withPicker = QBTextureThumbnails::madeFromPixels();
    TexturePicker second;
    ASSERT_TRUE(uitest::waitUntil([&] { return second.pendingThumbnails() == 0; }, 30000));
    EXPECT_EQ(QBTextureThumbnails::madeFromPixels(), withPicker);
}

TEST(QBDirtAndScratchesCell, ABlendChangeIsANewTextureUndoneToThePreviousModeAndKeepsThePreset) {
    TextureRowOnLayer row;
    ASSERT_TRUE(row.parameter);
    auto paper = QBTexture::textureWithID(std::string("Paper 2"), std::nullopt);
    row.parameter->updateValues(QBValueList{umbrix::archive::Object(paper)}, false);
    row.stack.settleAndForget();
    const int before = paper->blendMode();
    EXPECT_EQ(row.w.cell->popupButton()->selectedTag(), before);
    // Picks a mode that differs from the current one: 5 if it is 4, otherwise 4. Both are in the
    // list of tags checked at the end, so the menu item exists.
    const int other = before == 4 ? 5 : 4;

    QAction* item = blendItem(row.w.cell->popupButton(), other);
    ASSERT_TRUE(item);
    row.w.cell->popupButton()->onPopUpMenuItem(item);
    uitest::settle();
    const auto changed = valueOf(row.parameter);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed, paper) << "a new texture";
    EXPECT_EQ(changed->blendMode(), other);
    // The undo step needs the old texture with its old mode, so a change must go into a new object
    // and not into this one.
    EXPECT_EQ(paper->blendMode(), before) << "the old one unchanged";
    EXPECT_EQ(idOf(changed), "Paper 2");
    EXPECT_EQ(row.stack.undo.undoCount(), 1u);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), row.preset);

    row.stack.undo.undo();
    uitest::settle();
    EXPECT_EQ(valueOf(row.parameter)->blendMode(), before);
    EXPECT_EQ(row.w.cell->popupButton()->selectedTag(), before);
    // The five modes the overlay renders.
    for (int tag : {0, 1, 3, 4, 5}) EXPECT_TRUE(blendItem(row.w.cell->popupButton(), tag)) << tag;
    // Together with the tags found above, the size of 5 rules out any further item, for example
    // one with tag 2.
    EXPECT_EQ(row.w.cell->popupButton()->popUpMenu()->actions().size(), 5);
}

TEST(QBDirtAndScratchesCell, ACustomFileNamesTheTextureAndReopensOnPaperWithNothingPushed) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("my grain.png"));
    QImage image(48, 32, QImage::Format_RGB32);
    // A gradient that stays within a byte: 47 * 5 = 235 and 31 * 7 = 217.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) image.setPixel(x, y, qRgb(x * 5, y * 7, 128));
    ASSERT_TRUE(image.save(path));

    TextureRowOnLayer row;
    ASSERT_TRUE(row.parameter);
    row.stack.settleAndForget();
    row.open();
    auto& popover = QBPopoverManager::sharedManager();
    ASSERT_TRUE(popover.popoverIsPresented());
    QString filterSeen;
    // Starts as true so that the check below also fails if the chooser is never called.
    bool popoverOpenAtDialog = true;
    // Takes the place of the file dialog. It notes the state of the popover at the moment it is
    // called, which could not be seen afterwards.
    row.picker()->setFileChooser([&](QWidget*, const QString& filter) -> std::optional<QString> {
        filterSeen = filter;
        popoverOpenAtDialog = popover.popoverIsPresented();
        return path;
    });
    QTest::mouseClick(row.picker()->loadCustomTexturesButton(), Qt::LeftButton);
    EXPECT_FALSE(popoverOpenAtDialog) << "the popover closes before the dialog";
    EXPECT_EQ(filterSeen, TexturePicker::openFilter());
    // The file is loaded after the click returns, so the test waits for the value. The ID is the
    // file's name without its folder.
    ASSERT_TRUE(uitest::waitUntil([&] { return idOf(valueOf(row.parameter)) == "my grain.png"; }, 30000));
    EXPECT_EQ(row.stack.undo.undoCount(), 1u);
    ASSERT_TRUE(uitest::waitUntil([&] { return !row.w.cell->pictogramPending(); }, 30000));
    EXPECT_FALSE(row.w.cell->textureIsEmpty());
    EXPECT_TRUE(row.w.cell->popupButton()->isEnabled());

    // Moved to the third group on purpose: a custom texture belongs to none of the groups, so
    // opening must go back to the first and push no thumbnail.
    row.picker()->groupSelectionControl()->setSelectedSegmentTag(2);
    row.open();
    ASSERT_TRUE(popover.popoverIsPresented());
    EXPECT_EQ(row.picker()->groupSelectionControl()->selectedSegmentTag(), 0);
    EXPECT_TRUE(row.picker()->pushedButtons().empty());

    // Cancelling the dialog changes nothing.
    row.picker()->setFileChooser([](QWidget*, const QString&) -> std::optional<QString> { return std::nullopt; });
    QTest::mouseClick(row.picker()->loadCustomTexturesButton(), Qt::LeftButton);
    // The condition is never true, so this just runs the event loop for 100 ms. A late change to
    // the value would show up in the checks that follow.
    uitest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(idOf(valueOf(row.parameter)), "my grain.png");
    EXPECT_EQ(row.stack.undo.undoCount(), 1u);
}

TEST(QBDirtAndScratchesCell, BadFilesAndResetGiveTheEmptyTextureWithThePrompt) {
    QTemporaryDir dir;
    QImage good(64, 64, QImage::Format_RGB32);
    good.fill(qRgb(90, 120, 150));
    QByteArray goodBytes;
    {
        // The inner scope ends the buffer before goodBytes is read and cut below.
        QBuffer buffer(&goodBytes);
        buffer.open(QIODevice::WriteOnly);
        good.save(&buffer, "PNG");
    }
    // Three ways to fail: bytes with no PNG signature, a real file cut in half, and a header with
    // correct checksums that claims 100000 * 100000 = 10 billion pixels, about 30 GB at 3 bytes
    // each.
    const std::pair<const char*, QByteArray> files[] = {
        {"corrupt.png", QByteArray(2000, '\x5a')},
        {"truncated.png", goodBytes.left(goodBytes.size() / 2)},
        {"huge.png", pngHeaderOnly(100000, 100000)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed before the click, so that the whole content is on disk when the picker reads it.
        f.close();

        TextureRowOnLayer row;
        ASSERT_TRUE(row.parameter);
        // Starts from a real texture, so the empty one seen later must come from the failed file
        // and not from the row's first state.
        row.parameter->updateValues(
            QBValueList{umbrix::archive::Object(QBTexture::textureWithID(std::string("Paper 1"), std::nullopt))}, false);
        row.stack.settleAndForget();
        ASSERT_TRUE(uitest::waitUntil([&] { return !row.w.cell->pictogramPending(); }, 30000));
        EXPECT_TRUE(row.w.cell->popupButton()->isEnabled());
        row.open();
        row.picker()->setFileChooser([path](QWidget*, const QString&) -> std::optional<QString> { return path; });
        QTest::mouseClick(row.picker()->loadCustomTexturesButton(), Qt::LeftButton);
        // Waits for any change and not for an empty value, so a wrong texture fails at the check
        // below instead of running into the time limit.
        ASSERT_TRUE(uitest::waitUntil([&] { return idOf(valueOf(row.parameter)) != "Paper 1"; }, 30000));
        uitest::settle();
        EXPECT_TRUE(valueOf(row.parameter)->isEmpty());
        EXPECT_TRUE(row.w.cell->textureIsEmpty());
        EXPECT_TRUE(row.w.cell->selectTextureView()->isVisibleTo(row.w.cell));
        EXPECT_FALSE(row.w.cell->popupButton()->isEnabled());
        EXPECT_TRUE(row.w.cell->button()->title().isEmpty());
    }

    // Reset: the empty texture, the prompt, the pop-up disabled.
    TextureRowOnLayer row;
    ASSERT_TRUE(row.parameter);
    row.parameter->updateValues(
        QBValueList{umbrix::archive::Object(QBTexture::textureWithID(std::string("Film 2"), std::nullopt))}, false);
    row.stack.settleAndForget();
    row.open();
    QTest::mouseClick(row.picker()->resetButton(), Qt::LeftButton);
    uitest::settle();
    EXPECT_TRUE(valueOf(row.parameter)->isEmpty());
    // Like a pick, a reset is a single undo step and ends the active preset.
    EXPECT_EQ(row.stack.undo.undoCount(), 1u);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
    EXPECT_TRUE(row.w.cell->selectTextureView()->isVisibleTo(row.w.cell));
    EXPECT_FALSE(row.w.cell->popupButton()->isEnabled());
    EXPECT_TRUE(row.w.cell->button()->title().isEmpty());
    EXPECT_TRUE(QBPopoverManager::sharedManager().popoverIsPresented()) << "reset keeps the popover";
    // The manager is shared, so a popover left open here would still be up after this row is gone.
    QBPopoverManager::sharedManager().dismissPopover();
}
