// The JSON text of a 32-bit float, written straight into a buffer.
#pragma once

#include <cstddef>

namespace quillmar {

// Longest float text: '-', the 39 digits of FLT_MAX and ".0", with room to
// spare.
inline constexpr size_t kMaxFloatText = 48;

// Writes at p, which has room for kMaxFloatText bytes, and returns the end:
// - NaN and the infinities as null;
// - a whole value in plain digits and ".0" (2500.0, 100000.0, never 1e+05),
//   the exact integer also for the largest floats;
// - anything else as the shortest text that reads back as the same float
//   (nearest to it among those, ties to an even last digit), with an
//   exponent when that is shorter than the plain form: 0.001, 1e-04,
//   0.00015, 1.5e-05. These are the texts std::to_chars writes.
char* write_float_text(char* p, float v);

}  // namespace quillmar
