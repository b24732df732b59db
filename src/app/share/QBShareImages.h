#pragma once
// The sharing images, drawn by our own painters: the grid's button plates
// "share_btn", "share_btn_on" (pressed) and "share_btn_over" (under the
// pointer), and for every share and Open In item "share_<name>", a neutral
// disc carrying the item's initials ("share_export" for the popover's
// export row, "share_smugmug_icon": the menu's small one). No maker's logo is drawn.
#include <QString>
#include <QStringList>

class QBShareImages {
public:
    // Registers the painters with the image store (once).
    static void registerImages();
    // Every item that has an icon.
    static const QStringList& itemNames();
    // The initials an item's disc carries ("lightroom" -> "Lr").
    static QString initials(const QString& item);
};
