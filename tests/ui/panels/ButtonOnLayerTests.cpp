// A button on a real layer of a real picture: one click is one undo step.
#include <gtest/gtest.h>

#include <QTest>

#include "LayerOnChart.h"
#include "effects/model/QBGroup.h"
#include "ui/common/QBButton.h"
#include "ui/support/UiTestSupport.h"

TEST(QBButtonOnALayer, AClickSwitchesAGroupOffAsOneUndoStep) {
    LayerOnChart chart;
    const QBGroupRef glow = chart.layer->groups()[6];
    ASSERT_EQ(glow->identifier(), "QBGlowGroup");
    // A glow that shows, so that switching it off changes the picture.
    bool raised = false;
    for (const auto& p : glow->parameters())
        if (!raised && p->maxValue() > p->defaultValue()) p->setValue(p->maxValue()), raised = true;
    ASSERT_TRUE(raised);
    chart.settleAndForget();

    // A check box: pushed while the group is on.
    QWidget window;
    QBButton box(&window);
    box.setGeometry(10, 10, 80, 22);
    box.setTitle(QStringLiteral("Glow"));
    box.setNormalStateThreeImageName(QStringLiteral("button"));
    box.setPushed(glow->enabled());
    box.setAction([&](QBAbstractButton* b) { glow->setEnabled(b->isPushed()); });
    window.show();
    ASSERT_TRUE(glow->enabled());

    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_FALSE(glow->enabled());
    EXPECT_FALSE(box.isPushed());
    EXPECT_EQ(chart.undo.undoCount(), 1u);
    // The stack asks for a new preview.
    EXPECT_TRUE(uitest::waitUntil([&] { return chart.stateChanges > 0; }));

    chart.undo.undo();
    EXPECT_TRUE(glow->enabled());
    EXPECT_FALSE(chart.undo.canUndo());
    chart.undo.redo();
    EXPECT_FALSE(glow->enabled());
}
