// Single-precision math used by the simulation. Matches replay only when every
// build computes these the same way, so trigonometry lives out of line (in
// fmath.cpp) where the compiler cannot fold it at compile time with its own
// higher-precision arithmetic.
#pragma once

#include <cfloat>
#include <cmath>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "floats must be IEEE single precision");
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in single precision");

namespace quillmar {

float fsin(float x);
float fcos(float x);
float fatan2(float y, float x);

// IEEE square root is correctly rounded, so folding it is harmless.
inline float fsqrt(float x) { return std::sqrt(x); }
inline float fabs32(float x) { return std::fabs(x); }
inline float ffloor(float x) { return std::floor(x); }
// Rounds halves away from zero.
inline float fround(float x) { return std::round(x); }

inline constexpr float kPi = 3.14159274101257324f;  // nearest float to pi
inline constexpr float kTau = 6.28318548202514648f;  // nearest float to 2 pi

inline float dist_sq(float ax, float ay, float bx, float by) {
    const float dx = ax - bx;
    const float dy = ay - by;
    const float xx = dx * dx;
    const float yy = dy * dy;
    return xx + yy;
}

}  // namespace quillmar
