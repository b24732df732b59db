/*
 * Lays three segments edge to edge and derives their pushed states from one stored tag. A click
 * and the setter both store the tag and then go through adjustSegmentsStates, but only a click can
 * send the action.
 */
#include "ui/panels/pickers/QBDirtAndScratchesGroupSelectionControl.h"

#include "ui/common/QBButton.h"
#include "ui/common/QBText.h"

QBDirtAndScratchesGroupSelectionControl::QBDirtAndScratchesGroupSelectionControl(QWidget* parent) : QWidget(parent) {
    int x = 0;
    for (const char* title : {"Paper", "Metal", "Film"}) {
        auto* segment = new QBButton(this);
        segment->setGeometry(x, 0, kSegmentWidth, kSegmentHeight);
        segment->setNormalStateThreeImageName(QStringLiteral("button_default"));
        segment->setTitle(QBText::localized(QString::fromLatin1(title)));
        segment->setFontSize(12);
        segment->setBehavior(QBAbstractButton::Toggle);
        segment->setAction([this](QBAbstractButton* sender) { onSegmentClick(sender); });
        segments_.push_back(segment);
        x += kSegmentWidth;
    }
    setFixedSize(x, kSegmentHeight);
    adjustSegmentsStates();
}

// Sends no action, so a caller that moves the switch from code does not re-enter its own change
// handler.
void QBDirtAndScratchesGroupSelectionControl::setSelectedSegmentTag(int tag) {
    if (tag == selectedSegmentTag_) return;
    selectedSegmentTag_ = tag;
    adjustSegmentsStates();
}

void QBDirtAndScratchesGroupSelectionControl::onSegmentClick(QBAbstractButton* sender) {
    int tag = -1;
    for (std::size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i] == sender) tag = int(i);
    if (tag < 0) return;
    const bool changed = tag != selectedSegmentTag_;
    selectedSegmentTag_ = tag;
    // Runs for an unchanged tag too, so a click on the selected segment leaves it pushed.
    adjustSegmentsStates();
    if (changed && action_) action_();
}

void QBDirtAndScratchesGroupSelectionControl::adjustSegmentsStates() {
    for (std::size_t i = 0; i < segments_.size(); ++i) segments_[i]->setPushed(int(i) == selectedSegmentTag_);
}
