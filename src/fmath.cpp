/*
 * Forwards float trigonometry to the C library's single-precision functions, outside callers'
 * view.
 */
#include "fmath.h"

namespace quillmar {

float fsin(float x) { return ::sinf(x); }
float fcos(float x) { return ::cosf(x); }
float fatan2(float y, float x) { return ::atan2f(y, x); }

}  // namespace quillmar
