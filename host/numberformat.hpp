// The host's number formatter: the text of one double or single as a literal of the host
// language, and reading such a text back.
#pragma once

#include <cstddef>

// Size of the caller's buffer for one number text, the terminating NUL included.
constexpr std::size_t kNumberTextBufferSize = 80;

// Write the shortest decimal text that reads back to the same value (NaN, Inf and -Inf for
// the special values) into buf, NUL-terminated; return its length.
std::size_t getDoubleValueStr(double value, char* buf);
std::size_t getFloatValueStr(float value, char* buf);
// The value of a number text; 0 when the text is not a number.
double convertStrToDouble(const char* text);
