#pragma once
// The shell's own interface images, drawn by our code and registered with
// QBImageStore:
//  - "spinner00"..."spinner11": twelve fins with the light one fin further
//    clockwise in each picture, a fading trail behind it;
//  - "horizontal_progress_view_01"..."_05": five fins in a row, the light
//    moving from left to right;
//  - "top_bar": the main window's background tile;
//  - "img_1"..."img_5": the tips' pictures, the engine's renders of the
//    procedural scene (made at build time into the resources' images
//    folder as "tips_*") annotated with what each tip is about.
#include <QString>
#include <QStringList>

class QBShellImages {
public:
    // Registers the painters (once; later calls do nothing).
    static void registerImages();
    // The engine renders the tips' pictures are made from.
    static QStringList tipRenderNames();
};
