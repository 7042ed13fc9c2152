// The host's number formatter: the text of one double or single as a literal of the host
// language, and reading such a text back.
#pragma once

#include "optional.hpp"

#include <cstddef>
#include <cstdint>

// Size of the caller's buffer for one number text, the terminating NUL included.
constexpr std::size_t kNumberTextBufferSize = 80;

// Write the shortest decimal text that reads back to the same value (NaN, Inf and -Inf for
// the special values) into buf, NUL-terminated; return its length.
std::size_t getDoubleValueStr(double value, char* buf);
std::size_t getFloatValueStr(float value, char* buf);

// Optional: a batch in two steps, so that the caller can lay out earlier texts while the host
// writes these. The texts of values[0 .. n), each exactly as getDoubleValueStr
// (getFloatValueStr) writes it: text k starts at slots + k * kNumberTextSlotSize and is not
// NUL-terminated; its length is lengths[k]. The whole slot may be written. begin returns a
// handle to pass to finishValueStrs, which returns once every text is written, or null when the
// texts are already written. Until then the values must stay and the slots and lengths must not
// be read. A thread has at most one batch begun at a time. The host may share a large batch out
// to threads of its own. A host offers all three or none.
constexpr std::size_t kNumberTextSlotSize = 32;
struct NumberTextBatch;
KALVEX_HOST_OPTIONAL NumberTextBatch* beginDoubleValueStrs(const double* values, std::size_t n, char* slots,
                                                           std::uint8_t* lengths);
KALVEX_HOST_OPTIONAL NumberTextBatch* beginFloatValueStrs(const float* values, std::size_t n, char* slots,
                                                          std::uint8_t* lengths);
KALVEX_HOST_OPTIONAL void finishValueStrs(NumberTextBatch* batch);

// The value of a number text; 0 when the text is not a number.
double convertStrToDouble(const char* text);
