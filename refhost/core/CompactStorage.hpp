// The compact container of an array record: a vector that keeps a few elements inside itself (the
// dimensions of a matrix, the bytes of a scalar or a short text need no heap block of their own)
// and reads and changes like std::vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace kalvex {

// An element count kept in SizeBytes bytes (2, 6 or 8), so that a record can place its own small
// members in the bytes a full-width count would take.
template <std::size_t SizeBytes>
struct PackedSize;
template <>
struct PackedSize<8> {
    static constexpr std::size_t kMax = ~std::size_t{0};
    PackedSize(std::size_t n = 0) noexcept : v(n) {}  // NOLINT: implicit
    operator std::size_t() const noexcept { return v; }  // NOLINT: implicit
    std::size_t v;
};
template <>
struct PackedSize<6> {
    static constexpr std::size_t kMax = (std::size_t{1} << 48) - 1;
    PackedSize(std::size_t n = 0) noexcept  // NOLINT: implicit
        : part{static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n >> 16), static_cast<std::uint16_t>(n >> 32)} {}
    operator std::size_t() const noexcept {  // NOLINT: implicit
        return part[0] | (std::size_t{part[1]} << 16) | (std::size_t{part[2]} << 32);
    }
    std::uint16_t part[3];  // six bytes, aligned to two
};
template <>
struct PackedSize<2> {
    static constexpr std::size_t kMax = 0xFFFF;
    PackedSize(std::size_t n = 0) noexcept : v(static_cast<std::uint16_t>(n)) {}  // NOLINT: implicit
    operator std::size_t() const noexcept { return v; }  // NOLINT: implicit
    std::uint16_t v;
};

// A vector of trivially copyable elements that holds up to N elements inline: it uses a heap
// block only while it holds more than N. Pointers into it stay valid as a std::vector's do, except
// that moving a vector of at most N elements moves the elements themselves. Its count takes
// SizeBytes bytes and comes last, so that a record that declares the vector
// [[no_unique_address]] can place small members in the bytes after it; at most
// PackedSize<SizeBytes>::kMax elements (more raise std::length_error).
template <class T, std::size_t N, std::size_t SizeBytes = sizeof(std::size_t)>
class InlineVector {
    static_assert(std::is_trivially_copyable_v<T>, "InlineVector holds plain values");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    InlineVector() noexcept {}
    InlineVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    InlineVector(const std::vector<T>& values) { assign(values.begin(), values.end()); }  // NOLINT: implicit
    explicit InlineVector(size_type n, const T& value = T()) { assign(n, value); }
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    InlineVector(It first, It last) { assign(first, last); }
    InlineVector(const InlineVector& o) { assign(o.begin(), o.end()); }
    InlineVector(InlineVector&& o) noexcept { take(o); }
    ~InlineVector() { release(); }

    InlineVector& operator=(const InlineVector& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    InlineVector& operator=(InlineVector&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    InlineVector& operator=(const std::vector<T>& values) {
        assign(values.begin(), values.end());
        return *this;
    }
    InlineVector& operator=(std::initializer_list<T> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT: implicit

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type capacity() const noexcept { return onHeap() ? heap_.capacity : N; }
    T* data() noexcept { return onHeap() ? heap_.ptr : inline_; }
    const T* data() const noexcept { return onHeap() ? heap_.ptr : inline_; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    T& operator[](size_type k) noexcept { return data()[k]; }
    const T& operator[](size_type k) const noexcept { return data()[k]; }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }

    void clear() noexcept { resizeStorage(0); }
    // A hint only: a vector that fits inline stays inline.
    void reserve(size_type n) {
        if (onHeap() && n > heap_.capacity) {
            const size_type old = size_;
            resizeStorage(n);
            size_ = old;
        }
    }
    void resize(size_type n, const T& value = T()) {
        const size_type old = size_;
        resizeStorage(n);
        if (n > old) std::fill(data() + old, data() + n, value);
    }
    void assign(size_type n, const T& value) {
        resizeStorage(n);
        std::fill(begin(), end(), value);
    }
    // Sets the size to n; elements beyond the old size are not set (the caller writes them all).
    void resizeForOverwrite(size_type n) { resizeStorage(n); }
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    void assign(It first, It last) {
        const auto n = static_cast<size_type>(std::distance(first, last));
        if (n > N && n > capacity()) {
            // Copy before letting the old block go: the source may lie inside this vector.
            InlineVector fresh;
            fresh.resizeStorage(n);
            std::copy(first, last, fresh.heap_.ptr);
            *this = std::move(fresh);
            return;
        }
        std::vector<T> copy;
        if constexpr (std::is_pointer_v<It>) {
            if (n && first >= data() && first < data() + capacity()) {
                copy.assign(first, last);
                resizeStorage(n);
                std::copy(copy.begin(), copy.end(), data());
                return;
            }
        }
        resizeStorage(n);
        std::copy(first, last, data());
    }
    void push_back(const T& value) {
        const T v = value;
        resizeStorage(size_ + 1);
        back() = v;
    }
    void pop_back() noexcept { resizeStorage(size_ - 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const size_type at = static_cast<size_type>(first - begin());
        const size_type count = static_cast<size_type>(last - first);
        std::memmove(data() + at, data() + at + count, (size_ - at - count) * sizeof(T));
        resizeStorage(size_ - count);
        return begin() + at;
    }
    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    iterator insert(const_iterator pos, It first, It last) {
        const size_type at = static_cast<size_type>(pos - begin());
        std::vector<T> values(first, last);  // the source may lie inside this vector
        const size_type count = values.size();
        const size_type old = size_;
        resizeStorage(old + count);
        std::memmove(data() + at + count, data() + at, (old - at) * sizeof(T));
        std::copy(values.begin(), values.end(), data() + at);
        return begin() + at;
    }
    iterator insert(const_iterator pos, size_type count, const T& value) {
        const size_type at = static_cast<size_type>(pos - begin());
        const T v = value;
        const size_type old = size_;
        resizeStorage(old + count);
        std::memmove(data() + at + count, data() + at, (old - at) * sizeof(T));
        std::fill(data() + at, data() + at + count, v);
        return begin() + at;
    }
    iterator insert(const_iterator pos, const T& value) { return insert(pos, 1, value); }

    friend bool operator==(const InlineVector& a, const InlineVector& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_ * sizeof(T)) == 0);
    }
    friend bool operator==(const InlineVector& a, const std::vector<T>& b) {
        return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    bool onHeap() const noexcept { return size_ > N; }

    void release() noexcept {
        if (onHeap()) ::operator delete(heap_.ptr);
        size_ = 0;
    }
    void take(InlineVector& o) noexcept {
        size_ = o.size_;
        if (o.onHeap())
            heap_ = o.heap_;
        else
            std::memcpy(inline_, o.inline_, sizeof inline_);
        o.size_ = 0;
    }
    // Sets the size to n, keeping the first min(n, size) elements; new elements are not set.
    void resizeStorage(size_type n) {
        if (n > PackedSize<SizeBytes>::kMax) throw std::length_error("InlineVector: too many elements");
        if (n <= N) {
            if (onHeap()) {
                T* p = heap_.ptr;
                std::memcpy(inline_, p, n * sizeof(T));
                ::operator delete(p);
            }
            size_ = n;
            return;
        }
        if (!onHeap()) {
            T* p = static_cast<T*>(::operator new(n * sizeof(T)));
            if (size_) std::memcpy(p, inline_, size_ * sizeof(T));
            heap_.ptr = p;
            heap_.capacity = n;
        } else if (n > heap_.capacity) {
            const size_type room = std::max(n, 2 * heap_.capacity);
            T* p = static_cast<T*>(::operator new(room * sizeof(T)));
            std::memcpy(p, heap_.ptr, size_ * sizeof(T));
            ::operator delete(heap_.ptr);
            heap_.ptr = p;
            heap_.capacity = room;
        }
        size_ = n;
    }

    struct Heap {
        T* ptr;
        size_type capacity;
    };
    union {
        alignas(8) T inline_[N];
        Heap heap_;
    };
    PackedSize<SizeBytes> size_ = 0;
};

}  // namespace kalvex
