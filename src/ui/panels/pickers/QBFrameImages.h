#pragma once
// The pictures of photo frames in the panels: the picker's 68-point preview
// tiles ("frame_preview_<frm_idx>_g<gal_idx>", generated at build time by the
// frame renderer), the selected tile (the preview inside a 2-point border),
// the drawn "No\nFrame" tile of the empty frame, and the frame cell's
// pictogram ("frame_<frm_idx>_g<gal_idx>", "frame_1" for the empty frame).
// A missing image gives a null pixmap (an empty button).
#include <QColor>
#include <QPixmap>

class QBFrame;

class QBFrameImages {
public:
    static constexpr double kPreviewSide = 68.0;
    static constexpr double kPictogramSide = 40.0;
    static constexpr double kSelectionBorder = 2.0;

    static QColor selectionBorderColor() { return QColor::fromRgbF(1.0f, 205.6f / 255.0f, 115.0f / 255.0f); }

    static QPixmap previewImage(const QBFrame& frame, qreal ratio);
    static QPixmap selectedPreviewImage(const QBFrame& frame, qreal ratio);
    static QPixmap noFrameTile(qreal ratio);
    static QPixmap frameImage(const QBFrame& frame, qreal ratio);
};
