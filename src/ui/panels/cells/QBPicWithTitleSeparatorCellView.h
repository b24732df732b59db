#pragma once
// A separator row with a pictogram and a title beside it, centred together,
// without a rule. Nothing is drawn without a title or a pictogram name; a name
// without an image draws the title alone, where it would stand after a
// zero-width image.
#include "ui/panels/cells/QBSepparatorCellView.h"

class QBPicWithTitleSeparatorCellView : public QBSepparatorCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBPicWithTitleSeparatorCellView";
    static constexpr double kCellHeight = 28;

    // Layout coordinates (origin at the lower left).
    struct PicDrawing {
        umbrix::Rect image;
        umbrix::Rect title;
    };
    static PicDrawing picDrawing(double width, QSizeF imageSize, QSizeF titleSize);

    explicit QBPicWithTitleSeparatorCellView(QWidget* parent = nullptr);

    static QBPicWithTitleSeparatorCellView* cell() { return cellOf<QBPicWithTitleSeparatorCellView>(); }
    static double cellHeight() { return cellHeightOf<QBPicWithTitleSeparatorCellView>(); }

    // Null: none.
    QString pictogramImageName() const { return pictogramImageName_; }
    void setPictogramImageName(const QString& name) { pictogramImageName_ = name; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString pictogramImageName_;
};
