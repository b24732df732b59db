#pragma once
// A colour as the models keep it: four floats, red, green, blue, alpha, 0..1.
struct QBColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;

    static QBColor calibratedWhite(float white, float alpha = 1) { return {white, white, white, alpha}; }
    friend bool operator==(const QBColor&, const QBColor&) = default;
};
