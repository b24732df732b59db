#pragma once
// The background of a drop-down panel: a frame with optional tongues (small
// pointers) along its top and bottom edges, or one in the middle of its right
// edge, composed from eleven named pieces so that the panel takes any size.
//
// Pieces: "<base>_<part>" for the parts top_left, top, tongue_top, top_right,
// left, bottom_left, bottom, tongue_bottom, bottom_right, center and right;
// the base is `backgroundImageName` ("drop_1_back" unless set). The pieces
// are looked up anew at every drawing; a missing one counts as empty.
//
// The panel is composed in seven columns side by side (left edge, left slot,
// left stretch, centre slot, right stretch, right slot, right edge), each
// drawn in three parts from the top down: a top cap, a stretched fill and a
// bottom cap. A slot shows a tongue piece where its bit is set and otherwise
// a filler tiled from "top" or "bottom", as the stretches do. Flags above 32
// are composed with width and height exchanged; 64 is composed as a top-centre
// tongue and then turned a quarter clockwise, which brings the tongue to the
// middle of the right edge; other values above 32 are drawn scaled into the
// view. The result is laid over what lies under the view, so its corners
// outside the rounded rim show that (the view is never opaque).
//
// The panel swallows mouse presses, releases and right clicks so that they
// never reach what lies under it.
#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

class QBDropView : public QWidget {
    Q_OBJECT
public:
    // Tongue positions, combinable (RightEdge alone).
    enum : std::uint64_t {
        TopCenter = 1,
        BottomCenter = 2,
        TopLeft = 4,
        TopRight = 8,
        BottomLeft = 16,
        BottomRight = 32,
        RightEdge = 64,
    };
    static constexpr const char* kDefaultImageName = "drop_1_back";

    // One column of the composition, left to right.
    struct Column {
        double x = 0, width = 0;
        QString top, fill, bottom;   // part names
        bool topFiller = false;      // the top cap is a filler tiled from `top`
        bool bottomFiller = false;   // the bottom cap is a filler tiled from `bottom`
        double bottomFillerWidth = 0;  // the width the bottom filler is made at
    };
    // The seven columns of a panel `width` wide for the tongue bits `bits`;
    // `t` is the width of "tongue_top", `tb` of "tongue_bottom", `eLeft` and
    // `eRight` of "top_left" and "top_right". The stretches are never
    // narrower than 0.
    static std::array<Column, 7> columns(std::uint64_t bits, double width, double t, double tb, double eLeft,
                                         double eRight);

    explicit QBDropView(QWidget* parent = nullptr);

    std::uint64_t tonguePositionFlag() const { return tonguePositionFlag_; }
    // No redisplay: the caller asks for one.
    void setTonguePositionFlag(std::uint64_t flag) { tonguePositionFlag_ = flag; }
    // "drop_1_back" when unset (and stored so from then on).
    QString backgroundImageName() const;
    void setBackgroundImageName(const QString& name) { backgroundImageName_ = name; }

    // The panel composed for a view of `size` points at a device-pixel ratio,
    // before it is drawn into the view: exchanged sides for flags above 32
    // (turned back for 64).
    QImage composedImage(const QSizeF& size, qreal ratio) const;
    // Composes a W x H panel (points) with the given tongue bits, unturned.
    QImage composePanel(double width, double height, std::uint64_t bits, qreal ratio) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    std::uint64_t tonguePositionFlag_ = 0;
    mutable QString backgroundImageName_;
};
