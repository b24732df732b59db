#pragma once
// The main window's own drawn images: the logotype "main_logo_pro" (set in
// Roboto) and the right-panel toggle's pictograms "panel_filters" (panel
// shown) and "panel_filters_off" (hidden).
class QBMainWindowImages {
public:
    // Registers the painters with the image store (once).
    static void registerImages();
};
