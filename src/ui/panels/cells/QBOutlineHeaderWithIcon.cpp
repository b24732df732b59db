/*
 * Adds a picture label to the group header and places it in the icon slot of the shared layout
 * whenever the header lays out its parts.
 */
#include "ui/panels/cells/QBOutlineHeaderWithIcon.h"

#include <QLabel>

#include "ui/common/QBCoordinates.h"

QBOutlineHeaderWithIcon::QBOutlineHeaderWithIcon(QWidget* parent) : QBOutlineHeaderView(parent) {
    iconImageView_ = new QLabel(this);
    iconImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconImageView_->setScaledContents(true);
    // The group cannot be switched off: no checkbox is shown.
    setShowsRightItem(false);
    // While the base constructor runs, a virtual call reaches only the base version, so the icon
    // is first placed here.
    layoutParts();
}

void QBOutlineHeaderWithIcon::setIconImage(const QPixmap& image) {
    iconImage_ = image;
    iconImageView_->setPixmap(image);
}

void QBOutlineHeaderWithIcon::layoutParts() {
    QBOutlineHeaderView::layoutParts();
    if (!iconImageView_) return;
    const Layout l = layoutFor(width(), height(), true);
    iconImageView_->setGeometry(QBCoordinates::toWidgetRect(l.icon, height()));
}
