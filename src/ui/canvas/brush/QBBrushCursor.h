#pragma once
// The circular brush cursor of the canvas: two rings the size of the brush,
// a yellow ring for the hard core left by the softness, and a centre mark
// (a plus sign for painting, a minus sign for erasing) or the left-right
// arrows while a brush control is being dragged. Each call draws anew.
//
// Geometry is given in the cursor image's own points with the origin at the
// lower left; `geometry` holds the rules, `image` and `cursor` draw them.
#include <QCursor>
#include <QImage>
#include <QRectF>
#include <optional>
#include <vector>

class QBBrushCursor {
public:
    // What a brush cursor of diameter d draws (points, y up).
    struct Geometry {
        QRectF outerRing;                    // stroked 1.5 white 0.7, filled white 0.15
        QRectF innerRing;                    // stroked 1.5 black 0.7
        bool arrows = false;                 // "leftright_cursor" centred
        std::vector<QRectF> whiteBars;       // filled white 0.7
        std::vector<QRectF> blackBars;       // filled black 0.7
        std::optional<QRectF> softnessRing;  // stroked 1 yellow 0.5
    };
    static Geometry geometry(double diameter, double softness, bool erase, bool showsAdjustArrows);

    // The cursor drawn into an image of diameter x diameter points at the
    // device-pixel ratio (the primary screen's when 0 or less); the image
    // carries the ratio.
    static QImage image(double diameter, double softness, bool erase, bool showsAdjustArrows, qreal ratio = 0);
    // The same as a cursor with its hot spot at the centre.
    static QCursor brushCursorWithDiameter(double diameter, double softness, bool erase, bool showsAdjustArrows,
                                           qreal ratio = 0);

    // The largest cursor, in device pixels a side, the display takes (asked
    // of the X server once; 64 when there is no X server to ask).
    static int largestCursorSize();
    // Replaces the server's answer (tests of large brushes on a server with
    // huge cursors); 0 or less asks the server again.
    static void setLargestCursorSize(int side);
    // Whether a brush cursor of `diameter` points at `ratio` fits a real
    // cursor; larger ones are drawn by the canvas at the pointer.
    static bool fitsCursor(double diameter, qreal ratio = 0);
    // The small cross shown while the canvas draws the brush itself.
    static QCursor crossCursor(qreal ratio = 0);
};
