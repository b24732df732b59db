#pragma once
// The Zoom control of the info bars: its drop-down button opens a menu of
// fixed zoom levels (25, 50, 100, 150, 200 and 300, each with the symbol the
// control had when the menu was built). A pick is limited to the range, shown
// and reported.
#include <QList>

#include "ui/canvas/infobar/QBInfoBarControlView.h"

class QAction;
class QMenu;

class QBInfoBarZoomControlView : public QBInfoBarControlView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBInfoBarZoomControlView";

    explicit QBInfoBarZoomControlView(QWidget* parent = nullptr);
    ~QBInfoBarZoomControlView() override;

    static QBInfoBarZoomControlView* cell();

    const QList<int>& predefinedZooms() const;
    // Built on first use and kept.
    QMenu* zoomMenu();
    // Where the menu's first item goes, in the drop-down button's parent.
    QPoint menuLocation() const;

    void zoomMenuItemDidClick(QAction* item);

public Q_SLOTS:
    void buttonPressed() override;

private:
    mutable QList<int> predefinedZooms_;
    QMenu* zoomMenu_ = nullptr;
};
