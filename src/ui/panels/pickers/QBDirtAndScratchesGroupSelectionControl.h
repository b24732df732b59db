#pragma once
// The texture picker's three-way group switch: segment buttons tagged 0, 1
// and 2 ("Paper", "Metal", "Film"). Exactly the segment of the selected tag
// is pushed; a click selects its segment and sends the action only when the
// tag changed.
#include <QWidget>
#include <functional>
#include <vector>

class QBAbstractButton;
class QBButton;

class QBDirtAndScratchesGroupSelectionControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSegmentWidth = 86;
    static constexpr int kSegmentHeight = 22;

    explicit QBDirtAndScratchesGroupSelectionControl(QWidget* parent = nullptr);

    int selectedSegmentTag() const { return selectedSegmentTag_; }
    void setSelectedSegmentTag(int tag);
    void onSegmentClick(QBAbstractButton* sender);
    void adjustSegmentsStates();
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    const std::vector<QBButton*>& segments() const { return segments_; }

private:
    std::vector<QBButton*> segments_;  // index = tag
    int selectedSegmentTag_ = 0;
    std::function<void()> action_;
};
