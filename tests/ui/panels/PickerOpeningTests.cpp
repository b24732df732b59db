// Opening a picker from a row of a scrolled outline: the scroll rule (the
// button ends at least 50 points inside the visible band, the top edge
// winning), then the popover below the button.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "effects/frames/QBFrame.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "effects/model/QBCustomCellParameter.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/panels/cells/QBFramesCellView.h"
#include "ui/panels/pickers/QBPickerOpening.h"
#include "ui/support/UiTestSupport.h"

TEST(QBPickerOpening, ScrollOriginRule) {
    struct Case {
        double rectY, rectHeight, visibleY, visibleHeight, expected;
    };
    const Case cases[] = {
        {300, 80, 0, 200, 230},   // below the band: its bottom 50 above the band's bottom
        {120, 40, 100, 300, 70},  // too near the top: 50 above it
        {200, 40, 100, 300, 100}, // well inside: stays
        {100, 400, 120, 200, 50}, // taller than the band: the top edge wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(QBPickerOpening::scrollOriginFor(c.rectY, c.rectHeight, c.visibleY, c.visibleHeight), c.expected)
            << c.rectY;
}

TEST(QBPickerOpening, ARowBelowTheVisibleBandScrollsIntoViewThenTheBelowPopoverOpens) {
    QScrollArea area;
    area.resize(320, 240);
    area.move(60, 60);
    auto* content = new QWidget;
    content->resize(300, 1000);
    auto* cell = new QBFramesCellView(content);
    cell->move(0, 600);
    auto parameter = QBCustomCellParameter::parameterWithCellClass(
        QBPhotoFramesEffect::kCellClass, QBValueList{umbrix::archive::Object(QBFrame::emptyFrame())});
    parameter->setEnabled(true);
    cell->setItem(std::static_pointer_cast<QBParameter>(parameter));
    area.setWidget(content);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    ASSERT_EQ(area.verticalScrollBar()->value(), 0);

    QTest::mouseClick(cell->button(), Qt::LeftButton);
    uitest::settle();
    const int expected = 600 + cell->button()->y() + cell->button()->height() + 50 - area.viewport()->height();
    EXPECT_EQ(area.verticalScrollBar()->value(), expected);
    auto& popover = QBPopoverManager::sharedManager();
    ASSERT_TRUE(popover.popoverIsPresented());
    const QRect anchor(cell->button()->mapToGlobal(QPoint(0, 0)), cell->button()->size());
    EXPECT_GE(popover.popoverWindow()->geometry().top(), anchor.bottom()) << "below the button";
    EXPECT_TRUE(cell->button()->isPushed());
    popover.dismissPopover();
    EXPECT_FALSE(cell->button()->isPushed()) << "the close handler un-pushes the button";
}
