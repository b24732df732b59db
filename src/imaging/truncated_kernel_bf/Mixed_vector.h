#pragma once
// One cell of the bilateral grid: a sum of values and the weight they carry.
// Addition and scaling act on both components alike.

struct Mixed_vector {
    float value = 0.0f;
    float weight = 0.0f;

    Mixed_vector& operator+=(const Mixed_vector& o)
    {
        value += o.value;
        weight += o.weight;
        return *this;
    }
    friend Mixed_vector operator+(Mixed_vector a, const Mixed_vector& b) { return a += b; }
    friend Mixed_vector operator*(float s, const Mixed_vector& v) { return {s * v.value, s * v.weight}; }
    friend Mixed_vector operator*(const Mixed_vector& v, float s) { return {v.value * s, v.weight * s}; }
};
