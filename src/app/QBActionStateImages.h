#pragma once
// The pictograms of the compare-layout switch button ("vert_comp": a frame
// split into left and right, "hor_comp": split into top and bottom) and the
// top bar's background ("top_bar_bottom"), drawn by our painters.
class QBActionStateImages {
public:
    // Registers the painters with QBImageStore (once).
    static void registerImages();
};
