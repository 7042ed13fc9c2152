// The texts of many elements of one real numeric array (or of one part of a complex array),
// made a block at a time: the doubles and singles that need the host's formatter go to it in
// one batch (one by one to a host without the optional batch formatter), and the generator
// writes small integers, the special values and the integer classes itself. Every text is exactly what formatNumber writes for the element.
#pragma once

#include "generator/NumberText.hpp"
#include "host/numberformat.hpp"
#include "host/vxarray.hpp"

#include <cstddef>
#include <cstdint>

namespace SaveVars {

class ElementTexts {
public:
    // The most elements one block holds.
    static constexpr std::size_t kBlock = 2048;
    static constexpr std::size_t kSlot = kNumberTextSlotSize;

    // The elements of a real array (part 0), or the real (0) or imaginary (1) parts of a
    // complex one, of a known kind. With rows > 0 the positions run row by row over a
    // rows-by-(n / rows) matrix, otherwise in memory order.
    ElementTexts(const vxArray* a, int part, vxSize rows = 0);
    ElementTexts(const ElementTexts&) = delete;
    ElementTexts& operator=(const ElementTexts&) = delete;
    ~ElementTexts();

    // Makes the texts of the elements at positions first .. first + count - 1 (count at most
    // kBlock). Text k of the block is at slots() + k * kSlot (the whole slot may be read), its
    // length lengths()[k]; both stay valid until the next make.
    void make(vxSize first, std::size_t count) {
        begin(first, count);
        finish();
    }
    // make in two steps: the host may write the texts while the caller does other work (one
    // block of a thread begun at a time), and they may be read once finish returns.
    void begin(vxSize first, std::size_t count);
    void finish();
    const char* slots() const { return slots_; }
    const std::uint8_t* lengths() const { return lengths_; }

    // True for the kinds this class writes (every numeric class but an unknown one).
    static bool handles(NumericKind kind) { return kind != NumericKind::Unknown; }

    // The buffers of a block (kept per thread for reuse).
    struct Scratch;

private:
    template <class T>
    void beginFloating(vxSize first, std::size_t count);
    void makeInteger(vxSize first, std::size_t count);
    template <class Body>
    void forEachPosition(vxSize first, std::size_t count, Body&& body) const;
    // The numbers at positions first .. first + count - 1 of a row by row walk, into out.
    template <class T>
    void gatherRows(T* out, vxSize first, std::size_t count) const;

    const void* data_;
    NumericKind kind_;
    vxSize rows_, cols_;
    int stride_, part_;
    Scratch* scratch_;
    char* slots_;
    std::uint8_t* lengths_;
    // The block begun: how many of its numbers went to the host (all: into the slots
    // themselves), and the host's batch.
    std::size_t waiting_ = 0, count_ = 0;
    NumberTextBatch* batch_ = nullptr;
};

}  // namespace SaveVars
