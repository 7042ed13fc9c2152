// The element texts of a numeric array a block at a time; see ElementTexts.hpp.
#include "generator/ElementTexts.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace SaveVars {

// The buffers of one block, kept for reuse by the thread that made them (a writer may hold
// two blocks at once, so there is a small stack of them).
struct ElementTexts::Scratch {
    std::unique_ptr<char[]> slots{new char[kBlock * kSlot]};
    std::unique_ptr<std::uint8_t[]> lengths{new std::uint8_t[kBlock]};
    std::unique_ptr<double[]> values{new double[kBlock]};  // the numbers for the host, doubles or singles
    std::unique_ptr<double[]> gathered{new double[kBlock]};  // the numbers of a block of rows, in order
    std::unique_ptr<std::uint32_t[]> positions{new std::uint32_t[kBlock]};
    std::unique_ptr<char[]> hostSlots{new char[kBlock * kSlot]};
    std::unique_ptr<std::uint8_t[]> hostLengths{new std::uint8_t[kBlock]};
};

namespace {

thread_local std::vector<std::unique_ptr<ElementTexts::Scratch>> spareScratch;

template <class T>
T load(const void* data, vxSize index) {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(data) + index * sizeof(T), sizeof(T));
    return v;
}

std::uint8_t putText(char* slot, const char* text, std::size_t n) {
    std::memcpy(slot, text, n);
    return static_cast<std::uint8_t>(n);
}

// The batch formatter is optional: a host without it gets the same texts one number at a time.
bool hostHasBatchFormatter() {
    return hostOffers(beginDoubleValueStrs) && hostOffers(beginFloatValueStrs) && hostOffers(finishValueStrs);
}

std::size_t oneText(double v, char* buf) { return getDoubleValueStr(v, buf); }
std::size_t oneText(float v, char* buf) { return getFloatValueStr(v, buf); }

template <class T>
void formatOneByOne(const T* values, std::size_t n, char* slots, std::uint8_t* lengths) {
    char buf[kNumberTextBufferSize];
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t length = oneText(values[k], buf);
        std::memcpy(slots + k * kNumberTextSlotSize, buf, kNumberTextSlotSize);
        lengths[k] = static_cast<std::uint8_t>(length);
    }
}

NumberTextBatch* hostTexts(const double* values, std::size_t n, char* slots, std::uint8_t* lengths) {
    if (hostHasBatchFormatter()) return beginDoubleValueStrs(values, n, slots, lengths);
    formatOneByOne(values, n, slots, lengths);
    return nullptr;
}

NumberTextBatch* hostTexts(const float* values, std::size_t n, char* slots, std::uint8_t* lengths) {
    if (hostHasBatchFormatter()) return beginFloatValueStrs(values, n, slots, lengths);
    formatOneByOne(values, n, slots, lengths);
    return nullptr;
}

void finishHostTexts(NumberTextBatch* batch) {
    if (batch) finishValueStrs(batch);
}

}  // namespace

ElementTexts::ElementTexts(const vxArray* a, int part, vxSize rows)
    : data_(vxGetData(a)),
      kind_(numericKindOf(vxGetClassName(a))),
      rows_(rows),
      cols_(rows ? vxGetNumberOfElements(a) / rows : 0),
      stride_(vxIsComplex(a) ? 2 : 1),
      part_(part) {
    if (spareScratch.empty()) {
        scratch_ = new Scratch;
    } else {
        scratch_ = spareScratch.back().release();
        spareScratch.pop_back();
    }
    slots_ = scratch_->slots.get();
    lengths_ = scratch_->lengths.get();
}

ElementTexts::~ElementTexts() {
    finishHostTexts(batch_);  // the host must be done with the buffers before they are reused
    try {
        spareScratch.emplace_back(scratch_);
    } catch (...) {
        delete scratch_;
    }
}

void ElementTexts::begin(vxSize first, std::size_t count) {
    waiting_ = 0;
    count_ = count;
    batch_ = nullptr;
    switch (kind_) {
    case NumericKind::Double: beginFloating<double>(first, count); break;
    case NumericKind::Single: beginFloating<float>(first, count); break;
    default: makeInteger(first, count); break;
    }
}

void ElementTexts::finish() {
    finishHostTexts(batch_);
    batch_ = nullptr;
    if (waiting_ == 0 || waiting_ == count_) return;
    const char* hostSlots = scratch_->hostSlots.get();
    const std::uint8_t* hostLengths = scratch_->hostLengths.get();
    const std::uint32_t* positions = scratch_->positions.get();
    for (std::size_t j = 0; j < waiting_; ++j) {
        std::memcpy(slots_ + positions[j] * kSlot, hostSlots + j * kSlot, kSlot);
        lengths_[positions[j]] = hostLengths[j];
    }
}

// Calls body(k, index) for the k-th position from first on, with the number index of its
// element, walking row by row or in memory order.
template <class Body>
void ElementTexts::forEachPosition(vxSize first, std::size_t count, Body&& body) const {
    const vxSize stride = static_cast<vxSize>(stride_), part = static_cast<vxSize>(part_);
    if (rows_) {
        vxSize r = first / cols_, c = first % cols_;
        for (std::size_t k = 0; k < count; ++k) {
            body(k, (r + c * rows_) * stride + part);
            if (++c == cols_) {
                c = 0;
                ++r;
            }
        }
    } else {
        for (std::size_t k = 0; k < count; ++k) body(k, (first + k) * stride + part);
    }
}

template <class T>
void ElementTexts::gatherRows(T* out, vxSize first, std::size_t count) const {
    // Column by column over the rows of the block, so that the reads go along the memory (a
    // row by row walk would touch a new cache line for every element).
    const vxSize stride = static_cast<vxSize>(stride_), part = static_cast<vxSize>(part_);
    const vxSize end = first + count;
    const vxSize firstRow = first / cols_, lastRow = (end - 1) / cols_;
    if (lastRow - firstRow < 2) {
        // Within two rows there is nothing to gain (and their columns may be many more than
        // the block holds).
        forEachPosition(first, count, [&](std::size_t k, vxSize index) { out[k] = load<T>(data_, index); });
        return;
    }
    // Three rows or more: the block holds at least one whole row, so the walk below makes at
    // most three steps per element.
    for (vxSize c = 0; c < cols_; ++c) {
        for (vxSize r = firstRow; r <= lastRow; ++r) {
            const vxSize position = r * cols_ + c;
            if (position >= first && position < end)
                out[position - first] = load<T>(data_, (r + c * rows_) * stride + part);
        }
    }
}

template <class T>
void ElementTexts::beginFloating(vxSize first, std::size_t count) {
    T* pending = reinterpret_cast<T*>(scratch_->values.get());
    std::uint32_t* positions = scratch_->positions.get();
    T* gathered = reinterpret_cast<T*>(scratch_->gathered.get());
    if (rows_) gatherRows(gathered, first, count);
    std::size_t waiting = 0;
    forEachPosition(first, count, [&](std::size_t k, vxSize index) {
        const T v = rows_ ? gathered[k] : load<T>(data_, index);
        char* slot = slots_ + k * kSlot;
        // The texts formatNumber gives without the host: small integers (and both zeros), NaN
        // and the infinities.
        // (Below a million, v is integral exactly when it equals its conversion to int32.)
        if (std::fabs(v) < T(1000000) && v == static_cast<T>(static_cast<std::int32_t>(v))) {
            if (v == 0 && std::signbit(v)) {
                lengths_[k] = putText(slot, "-0", 2);
            } else {
                const auto r = std::to_chars(slot, slot + kSlot, static_cast<std::int32_t>(v));
                lengths_[k] = static_cast<std::uint8_t>(r.ptr - slot);
            }
        } else if (std::isnan(v)) {
            lengths_[k] = putText(slot, "NaN", 3);
        } else if (std::isinf(v)) {
            lengths_[k] = v > 0 ? putText(slot, "Inf", 3) : putText(slot, "-Inf", 4);
        } else {
            pending[waiting] = v;
            positions[waiting] = static_cast<std::uint32_t>(k);
            ++waiting;
        }
    });
    waiting_ = waiting;
    if (waiting == count) batch_ = hostTexts(pending, waiting, slots_, lengths_);
    else if (waiting) batch_ = hostTexts(pending, waiting, scratch_->hostSlots.get(), scratch_->hostLengths.get());
}

void ElementTexts::makeInteger(vxSize first, std::size_t count) {
    char buf[kNumberBufferSize];
    forEachPosition(first, count, [&](std::size_t k, vxSize index) {
        const std::size_t n = formatNumber(buf, data_, index, kind_);
        std::memcpy(slots_ + k * kSlot, buf, kSlot);
        lengths_[k] = static_cast<std::uint8_t>(n);
    });
}

}  // namespace SaveVars
