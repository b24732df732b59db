// The preset-group picker: the grid of group buttons, the order of closing
// and answering, the not-found answer, and images taken once.
#include <gtest/gtest.h>

#include <QTest>

#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/panels/pickers/QBPresetGroupSelectionController.h"
#include "ui/support/UiTestSupport.h"

using GroupPicker = QBPresetGroupSelectionController;

namespace {

// Each pixmap is filled before it is stored, because a pixmap made from a size alone starts with
// undefined pixels. A count of zero gives an empty list.
std::vector<QPixmap> groupImages(int count, QSize size, QColor color) {
    std::vector<QPixmap> images;
    for (int i = 0; i < count; ++i) {
        QPixmap p(size);
        p.fill(color);
        images.push_back(p);
    }
    return images;
}

// A button's frame in the grid's y-up layout coordinates.
umbrix::Rect layoutFrame(const GroupPicker& picker, int index) {
    // The height turns Qt's downward y into one measured from the bottom of the groups view, so
    // the lowest row has y 0 and the first row the largest y. The index is not checked; callers
    // compare the button count first.
    return QBCoordinates::toLayout(QRectF(picker.groupButtons()[std::size_t(index)]->geometry()),
                                   picker.groupsView()->height());
}

// A visible window for the popover to be attached to. The test declares it before the picker, so
// it is destroyed after it.
struct Anchor {
    QWidget window;
    Anchor() {
        window.resize(200, 60);
        window.move(60, 60);
        window.show();
    }
};

}  // namespace

TEST(QBPresetGroupSelectionController, ThirteenGroupsMakeFourRowsOfButtonsTwoPointsLargerThanTheLastImage) {
    GroupPicker thirteen;
    thirteen.setImages(groupImages(13, QSize(60, 40), Qt::darkGray));
    // This has to stop the test on failure, since the loop below indexes up to button 12.
    ASSERT_EQ(thirteen.groupButtons().size(), 13u);
    struct Place {
        int index;
        double x, y;
    };
    // A 60 by 40 image gives a 62 by 42 button, and the steps of 67 and 47 leave 5 between
    // neighbours. Index 3 ends the first row at 3 * 67 = 201, index 4 starts the second at 141 -
    // 47 = 94, and index 12 stands alone at y 0.
    for (const Place& place : {Place{0, 0, 141}, Place{1, 67, 141}, Place{3, 201, 141}, Place{4, 0, 94},
                               Place{8, 0, 47}, Place{12, 0, 0}}) {
        SCOPED_TRACE(place.index);
        const umbrix::Rect r = layoutFrame(thirteen, place.index);
        EXPECT_EQ(r.origin.x, place.x);
        EXPECT_EQ(r.origin.y, place.y);
        EXPECT_EQ(r.size.width, 62);
        EXPECT_EQ(r.size.height, 42);
    }

    // Every button takes the last image's size, whatever the others' are.
    auto images = groupImages(12, QSize(50, 30), Qt::gray);
    // The odd one out goes last: sizing from the first image, or button by button, would give the
    // front button 52 by 32 instead.
    images.push_back(groupImages(1, QSize(60, 40), Qt::gray).front());
    GroupPicker lastDecides;
    lastDecides.setImages(images);
    EXPECT_EQ(lastDecides.groupButtons().front()->size(), QSize(62, 42)) << "the last image sets every size";
}

TEST(QBPresetGroupSelectionController, ButtonImagesPutTheGroupPictureOnAClearOrOrangeMargin) {
    QPixmap picture(QSize(60, 40));
    picture.fill(Qt::blue);
    for (const bool pushed : {false, true}) {
        const QImage image = (pushed ? GroupPicker::pushedStateImageWithImage(picture)
                                     : GroupPicker::normalStateImageWithImage(picture))
                                 .toImage();
        // One extra pixel on each side turns 60 by 40 into 62 by 42. The picture then covers x 1
        // to 60 and y 1 to 40, so (1, 1) and (60, 40) are its opposite corners, while (0, 0) and
        // (61, 20) lie in the margin.
        EXPECT_EQ(image.size(), QSize(62, 42));
        EXPECT_EQ(image.pixelColor(0, 0), pushed ? QBColors::orange() : QColor(Qt::transparent));
        EXPECT_EQ(image.pixelColor(61, 20), pushed ? QBColors::orange() : QColor(Qt::transparent));
        EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::blue));
        EXPECT_EQ(image.pixelColor(60, 40), QColor(Qt::blue));
    }
}

TEST(QBPresetGroupSelectionController, AButtonClosesThePopoverBeforeTheAnswerAndCloseAnswersThePushedGroup) {
    Anchor anchor;
    GroupPicker picker;
    picker.setImages(groupImages(6, QSize(60, 40), Qt::gray));
    auto& popover = QBPopoverManager::sharedManager();

    // The flags start at the opposite of what is expected, so a callback that never runs cannot
    // pass for a correct one.
    struct Answer {
        qint64 index = -1;
        bool closed = false;
        bool popoverShown = true;
        int calls = 0;
    } answer;
    picker.setCallback([&](qint64 index, bool closed) {
        answer.index = index;
        answer.closed = closed;
        // The popover's state is sampled inside the callback. Read after the click, it could not
        // tell whether closing came before or after the answer.
        answer.popoverShown = popover.popoverIsPresented() || picker.isVisible();
        ++answer.calls;
    });

    popover.showPopoverView(&picker, &anchor.window, 0, 10, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.window()));
    QTest::mouseClick(picker.groupButtons()[2], Qt::LeftButton);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.index, 2);
    EXPECT_TRUE(answer.closed);
    EXPECT_FALSE(answer.popoverShown) << "the popover is gone before the answer";

    // Close: the pushed group, or not found when none is.
    struct Case {
        qint64 selected;
        qint64 expected;
    };
    // With six groups the valid indices are 0 to 5. So 3 stays selected, while 99, -1 and the
    // not-found value all leave no button pushed and read back as not found.
    for (const Case c : {Case{3, 3}, Case{GroupPicker::kNotFound, GroupPicker::kNotFound}, Case{99, GroupPicker::kNotFound},
                         Case{-1, GroupPicker::kNotFound}}) {
        SCOPED_TRACE(c.selected);
        // The close button takes the popover down in each round, so it is shown again here. Picker
        // and callback are reused, and the selection of the round before is replaced on the next
        // line.
        popover.showPopoverView(&picker, &anchor.window, 0, 10, nullptr);
        picker.setSelectedIndex(c.selected);
        int pushed = 0;
        for (QBButton* b : picker.groupButtons()) pushed += b->isPushed() ? 1 : 0;
        EXPECT_EQ(pushed, c.expected == GroupPicker::kNotFound ? 0 : 1);
        EXPECT_EQ(picker.selectedIndex(), c.expected);
        // Clears the count and flags of the previous click, so that exactly one call is expected
        // in each round.
        answer = Answer{};
        QTest::mouseClick(picker.closeButton(), Qt::LeftButton);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.index, c.expected) << "never an index outside the list";
        EXPECT_TRUE(answer.closed);
        EXPECT_FALSE(popover.popoverIsPresented());
    }
}

TEST(QBPresetGroupSelectionController, ImagesAreTakenOnce) {
    GroupPicker picker;
    EXPECT_TRUE(picker.groupButtons().empty()) << "no images, an empty view";
    picker.setImages(groupImages(5, QSize(60, 40), Qt::gray));
    const QBButton* first = picker.groupButtons().front();
    // The second list differs in count, size and colour, so each check below would notice a
    // different part of it getting through.
    picker.setImages(groupImages(9, QSize(30, 20), Qt::red));
    EXPECT_EQ(picker.images().size(), 5u);
    ASSERT_EQ(picker.groupButtons().size(), 5u);
    // The same address shows that the buttons were kept, not rebuilt with equal properties.
    EXPECT_EQ(picker.groupButtons().front(), first);
    EXPECT_EQ(first->size(), QSize(62, 42));
    EXPECT_EQ(picker.images().front().toImage().pixelColor(0, 0), QColor(Qt::gray));
}
