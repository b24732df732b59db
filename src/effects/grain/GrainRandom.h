#pragma once
// The random source of the grain: a small permuted congruential generator
// (64-bit state, 32-bit output) owned by one render, seeded from the effect's
// seed. It can jump ahead in O(log n) steps, so rows of the noise plane can be
// drawn concurrently while every pixel still gets the value a single
// top-to-bottom pass would draw for it.
#include <cstdint>

namespace umbrix {

class GrainRandom {
public:
    static constexpr uint64_t kMultiplier = 6364136223846793005ULL;
    static constexpr uint64_t kStream = 0x5851f42d4c957f2dULL;
    // Largest value of draw31().
    static constexpr uint32_t kMax31 = 0x7fffffffu;

    explicit GrainRandom(uint32_t seed) noexcept : _increment((kStream << 1) | 1u) {
        next();
        _state += seed;
        next();
    }

    // Uniform in 0 .. 2^32 - 1.
    uint32_t next() noexcept {
        const uint64_t old = _state;
        _state = old * kMultiplier + _increment;
        const auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rot = static_cast<uint32_t>(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((0u - rot) & 31u));
    }

    // Uniform in 0 .. 2^31 - 1.
    uint32_t draw31() noexcept { return next() >> 1; }

    // Skips `steps` draws.
    void advance(uint64_t steps) noexcept {
        uint64_t mult = 1, plus = 0;
        jump(steps, &mult, &plus);
        _state = mult * _state + plus;
    }

    // The state `steps` draws on is mult x state + plus (modulo 2^64), the
    // same for every generator (they share the stream).
    static void jump(uint64_t steps, uint64_t* mult, uint64_t* plus) noexcept {
        uint64_t accMult = 1, accPlus = 0;
        uint64_t curMult = kMultiplier, curPlus = (kStream << 1) | 1u;
        while (steps > 0) {
            if (steps & 1u) {
                accMult *= curMult;
                accPlus = accPlus * curMult + curPlus;
            }
            curPlus = (curMult + 1) * curPlus;
            curMult *= curMult;
            steps >>= 1;
        }
        *mult = accMult;
        *plus = accPlus;
    }

    // The raw state, for kernels that run several draws side by side.
    uint64_t state() const noexcept { return _state; }
    void setState(uint64_t state) noexcept { _state = state; }

private:
    uint64_t _state = 0;
    uint64_t _increment;
};

}  // namespace umbrix
