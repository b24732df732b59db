#pragma once
// The header of a layer's last group (its layer properties): an icon before
// the title, always checked, and a title that never turns amber.
#include <QPixmap>

#include "ui/panels/cells/QBOutlineHeaderView.h"

class QLabel;

class QBOutlineHeaderWithIcon : public QBOutlineHeaderView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBOutlineHeaderWithIcon";

    explicit QBOutlineHeaderWithIcon(QWidget* parent = nullptr);

    static QBOutlineHeaderWithIcon* cell() { return cellOf<QBOutlineHeaderWithIcon>(); }
    static double cellHeight() { return cellHeightOf<QBOutlineHeaderWithIcon>(); }

    bool checked() const override { return true; }
    QColor textColorGroupHasChanges() const override { return textColorDefault(); }
    QColor textColorGroupHasChangesMouseOver() const override { return QColor(Qt::white); }

    QPixmap iconImage() const { return iconImage_; }
    void setIconImage(const QPixmap& image);
    QLabel* iconImageView() const { return iconImageView_; }

protected:
    bool hasIcon() const override { return true; }
    void layoutParts() override;

private:
    QPixmap iconImage_;
    QLabel* iconImageView_ = nullptr;
};
