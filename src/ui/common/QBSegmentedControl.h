#pragma once
// A row of image-button segments, exactly one of which is pushed.
//
// Made from six image names (first segment normal and pushed, last segment
// normal and pushed, middle segment normal and pushed) and the titles; the
// segments are built by `adjustSegments`, left to right, each as wide and
// high as its normal image. A missing image gives a segment of zero size; an
// index outside the built segments is ignored.
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QBButton;
class QBAbstractButton;

class QBSegmentedControl : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(QBSegmentedControl*)>;
    enum ImageIndex { FirstNormal = 0, FirstPushed, LastNormal, LastPushed, MiddleNormal, MiddlePushed, ImageCount };

    // The images are looked up now, at the given device-pixel ratio.
    QBSegmentedControl(const QStringList& imageNames, const QStringList& titles, QWidget* parent = nullptr,
                       qreal devicePixelRatio = 2.0);

    // Removes the segments there are and builds one per title.
    void adjustSegments();

    int selectedSegmentIndex() const { return selectedSegmentIndex_; }
    void setSelectedSegmentIndex(int index);
    // Pushes `button` (a segment) and un-pushes every other one.
    void validateSelectionForButton(QBAbstractButton* button);
    // A segment's action: selects it and sends the control's action.
    void selectionChanged(QBAbstractButton* sender);

    void setAction(Action action) { action_ = std::move(action); }
    const QStringList& titles() const { return titles_; }
    const std::vector<QBButton*>& cells() const { return cells_; }
    const std::vector<QPixmap>& images() const { return images_; }
    void setImages(std::vector<QPixmap> images);

    // The pushed segment title's colour (the red part clamped to 1).
    static QColor selectedTitleColor();

    QSize sizeHint() const override { return size(); }

private:
    std::vector<QPixmap> images_;
    QStringList titles_;
    std::vector<QBButton*> cells_;
    int selectedSegmentIndex_ = 0;
    Action action_;
};
