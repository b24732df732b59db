#pragma once
// The working geometry of the crop tool: a rectangle that can be turned about
// its centre, resized from any corner or side with the opposite point held,
// moved, and kept inside the picture, optionally with a locked aspect ratio.
// Pure double-precision geometry, y growing upward.
//
// Corners of the unturned rectangle: a (minX, minY), b (minX, maxY),
// c (maxX, maxY), d (maxX, minY). Zones: 0..3 the corners a, b, c, d; 4 the
// midpoint of a-b, 5 of b-c, 6 of c-d, 7 of a-d; 8 the centre. Local axes:
// xl = (cos, sin) from a to d, yl = (-sin, cos) from a to b.
//
// How the crop tool uses it: make one from the current crop and ratio, set
// the rotation; for every drag set the anchor zone and call addOffset
// (resize) or addTranslation (move, anchor 8); after every change
// constrainByRect with the picture's bounds; read the result back with
// getCGRect. The tool keeps its own minimum crop size: constrainByRect never
// enlarges the rectangle.
#include <array>

#include "platform/foundation/Geometry.h"

// No ratio locked.
extern const umbrix::Size KVAspectRatioFreeform;
// The rectangle's own ratio: (FLT_MAX, FLT_MAX), as for crop descriptions.
extern const umbrix::Size KVAspectRatioOriginal;

class KVRect {
public:
    // A rectangle with the corners of `rect`, rotation 0 and anchor zone 8.
    // The ratio is `ratio` divided by its larger side; KVAspectRatioOriginal
    // takes the rectangle's own size; (0, 0) is free. A ratio that cannot be
    // normalised (a side zero, negative or not finite, or "original" of a
    // rectangle without area) gives the free ratio.
    KVRect(const umbrix::Rect& rect, umbrix::Size ratio);
    static KVRect rectWithCGRect(const umbrix::Rect& rect, umbrix::Size ratio) { return KVRect(rect, ratio); }
    KVRect copy() const { return *this; }

    // Grows the rectangle by dx in width and dy in height in its own axes
    // (a negative value shrinks it): a moves by -R(dx, dy), b by -R(dx, 0),
    // d by -R(0, dy). A locked ratio is brought back by the anchor zone's rule
    // (a corner zone may turn it between landscape and portrait). Then the
    // whole rectangle moves so that the anchor zone's point is where it was.
    // Offsets that are not finite, or that would make a corner so, change
    // nothing.
    void addOffset(umbrix::Size offset);
    // Moves every corner by the offset turned into the rectangle's axes.
    void addTranslation(umbrix::Size offset);
    // Moves every corner by the offset as it is.
    void addSimpleTranslation(umbrix::Size offset);

    // Turns the rectangle about its centre to `radians`, kept in 0..2 pi (2 pi
    // itself stays); nothing when unchanged or not finite.
    void setRotation(double radians);
    // Turns the four corners about the centre by `radians`.
    void rotatePoints(double radians);

    // Brings the rectangle inside `bounds`. Anchor zone 8: the locked ratio is
    // restored about the centre, the rectangle shrinks about its centre until
    // its extent fits and moves inside. Zones 0..7: the moving corners or side
    // are pulled back, with the anchor held, until inside; `minSide` only
    // weights how a free corner's correction is shared between width and
    // height. A rectangle that cannot be brought inside that way shrinks about
    // its centre and moves inside as for zone 8. Empty or non-finite bounds,
    // and a rectangle without area, are left as they are.
    void constrainByRect(const umbrix::Rect& bounds, double minSide);
    void constrainByRect(const umbrix::Rect& bounds) { constrainByRect(bounds, 18.0); }

    // The unturned rectangle (origin: corner a turned back about the centre;
    // size |a d| x |a b|) and the angle; either may be null.
    void getCGRect(umbrix::Rect* rect, double* rotation) const;

    // Orders the ratio: (min, max) when ascending (portrait), (max, min)
    // otherwise; nothing while a constrain runs.
    void swapAspectRatioAscending(bool ascending);

    double minX() const;
    double maxX() const;
    double minY() const;
    double maxY() const;
    // (minX, minY, maxX - minX, maxY - minY) of the corners.
    umbrix::Rect boundingRect() const;

    // The point of a zone 0..8; (0, 0) for any other zone.
    umbrix::Point pointAtZone(int zone) const;

    static umbrix::Point pointBetweenPoint(umbrix::Point p1, umbrix::Point p2);
    static double distanceBetweenPoint(umbrix::Point p1, umbrix::Point p2);
    // p turned about o: ((p.x - o.x) c - (p.y - o.y) s + o.x, (p.y - o.y) c + (p.x - o.x) s + o.y).
    static umbrix::Point rotatePoint(umbrix::Point p, umbrix::Point origin, double sine, double cosine);
    // The same with the rectangle's own sine and cosine.
    umbrix::Point rotatePoint(umbrix::Point p, umbrix::Point origin) const;

    int anchorPoint() const { return anchor_; }
    // Zones outside 0..8 are ignored.
    void setAnchorPoint(int zone);
    double rotation() const { return rotation_; }
    umbrix::Size aspectRatio() const { return ratio_; }
    umbrix::Point a() const { return a_; }
    umbrix::Point b() const { return b_; }
    umbrix::Point c() const { return c_; }
    umbrix::Point d() const { return d_; }

private:
    struct Corners {
        umbrix::Point a, b, c, d;
    };
    enum class Axis { X, Y };
    enum class Factor { One, Two, Ratio, TwoRatio, TwoInverse };  // 1, 2, rw/rh, 2 rw/rh, 2 rh/rw
    struct Limit {
        bool ratioRay = false;  // L (the ratio's diagonal) rather than E (an edge)
        char corner = 0;        // 'a' .. 'd'; 0 ends a list
        Axis axis = Axis::X;
        Factor factor = Factor::One;
    };
    struct ZoneLimits {
        bool onY;                       // the limits act on the height offset
        const char* freeCorner;         // free ratio: the free-corner rule's corners, or none
        std::array<Limit, 4> locked;    // locked ratio
        std::array<Limit, 4> free;      // free ratio, side zones
    };
    static const ZoneLimits kZoneLimits[8];

    bool ratioLocked() const { return !(ratio_.width == 0 && ratio_.height == 0); }
    umbrix::Point xAxis() const { return {cos_, sin_}; }
    umbrix::Point yAxis() const { return {-sin_, cos_}; }
    // R(vx, vy) = vx xl + vy yl.
    umbrix::Point local(double vx, double vy) const;
    static umbrix::Point zonePoint(const Corners& k, int zone);
    Corners corners() const { return {a_, b_, c_, d_}; }
    void setCorners(const Corners& k);
    bool hasArea() const;
    bool inside(const umbrix::Rect& bounds, double tolerance) const;

    // The limits of a resize-zone constrain (see constrainByRect).
    // Corners are named 'a' .. 'd'.
    double edgeLimit(double t, char corner, Axis axis, double k, const umbrix::Rect& bounds) const;
    double ratioLimit(double t, char corner, Axis axis, double k, const umbrix::Rect& bounds,
                      umbrix::Point anchor, double width, double height) const;
    // The free corner's rule: Pi limits the width, Pj the height, then the far
    // corner Pm's correction shared between the two.
    void freeCornerLimit(char pi, char pj, char pm, const umbrix::Rect& bounds, double minSide);
    umbrix::Point corner(char name) const;
    // Zone 8's steps 2 and 3: shrink about the centre until the extent fits,
    // then move inside.
    void fitAboutCentre(const umbrix::Rect& bounds);

    umbrix::Point a_, b_, c_, d_;
    double sin_ = 0;
    double cos_ = 1;
    bool aspectRatioLocked_ = false;  // set only while a constrain runs
    int anchor_ = 8;
    double rotation_ = 0;
    umbrix::Size ratio_;
};
