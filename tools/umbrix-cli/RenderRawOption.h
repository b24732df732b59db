#pragma once
// Camera raws in umbrix-cli render. A layer prepares every effect for the
// camera data of its source (the colour temperature slider switches to kelvin
// with the camera's as-shot balance for a raw picture) and renders a raw
// source from its linear values; the renderer does the same before it applies
// --set, so that e.g. --set QBWhiteBalanceEffect_Temperature=4200 is a kelvin
// value on a raw picture.
class QBLayer;
class QBImage;

namespace umbrix::cli {

// Gives the layer the picture's camera data (every effect pair is prepared
// for it) and switches a raw picture to export mode (linear values).
void preparePictureForChain(QBLayer& layer, QBImage& input);

}  // namespace umbrix::cli
