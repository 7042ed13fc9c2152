// The statement list: statements kept one after another in a single text, each followed by a
// line feed, with the end of each. A statement may itself contain line breaks (a continued
// line); an entry is read back as a view without its closing line feed, and the whole text is
// exactly what a script gets when the statements are written one per line.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace SaveVars {

class StatementList {
public:
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using reference = std::string_view;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const StatementList* list, std::size_t index) : list_(list), index_(index) {}
        std::string_view operator*() const { return (*list_)[index_]; }
        std::string_view operator[](difference_type n) const { return (*list_)[index_ + static_cast<std::size_t>(n)]; }
        const_iterator& operator++() { ++index_; return *this; }
        const_iterator operator++(int) { const_iterator t = *this; ++index_; return t; }
        const_iterator& operator--() { --index_; return *this; }
        const_iterator operator--(int) { const_iterator t = *this; --index_; return t; }
        const_iterator& operator+=(difference_type n) { index_ += static_cast<std::size_t>(n); return *this; }
        const_iterator& operator-=(difference_type n) { index_ -= static_cast<std::size_t>(n); return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

    private:
        const StatementList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    StatementList() = default;
    StatementList(std::initializer_list<std::string_view> statements);
    // One entry per string (the form callers and tests that keep statements use).
    StatementList(const std::vector<std::string>& statements);  // NOLINT: implicit on purpose
    operator std::vector<std::string>() const;                   // NOLINT: implicit on purpose
    StatementList(const StatementList& other);
    StatementList& operator=(const StatementList& other);
    StatementList(StatementList&& other) noexcept;
    StatementList& operator=(StatementList&& other) noexcept;
    ~StatementList() = default;

    // Appends one statement.
    void push_back(std::string_view statement) {
        char* p = addStatement(statement.size());
        if (!statement.empty()) std::memcpy(p, statement.data(), statement.size());
    }
    // Appends a statement of exactly length bytes, which the caller writes at the place
    // returned (valid until the list changes again).
    [[gnu::always_inline]] char* addStatement(std::size_t length) {
        char* p = grow(length + 1);
        p[length] = '\n';
        ends_.push_back(used_);
        return p;
    }
    // Appends every statement of other, in order.
    void append(const StatementList& other);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_.get() + start, ends_[i] - 1 - start);
    }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // Empties the list and keeps its storage for reuse.
    void clear() {
        used_ = 0;
        ends_.clear();
    }

    // Every statement followed by a line feed.
    std::string_view text() const { return used_ == 0 ? std::string_view() : std::string_view(text_.get(), used_); }

    friend bool operator==(const StatementList& a, const StatementList& b) {
        return a.ends_ == b.ends_ && a.text() == b.text();
    }
    friend bool operator==(const StatementList& a, const std::vector<std::string>& b);

private:
    // Room for n more bytes at the end of the text, which then counts them as used.
    char* grow(std::size_t n) {
        if (capacity_ - used_ < n) reallocate(used_ + n);
        char* p = text_.get() + used_;
        used_ += n;
        return p;
    }
    void reallocate(std::size_t atLeast);
    // Takes other's text into this empty list.
    void copyText(const StatementList& other);

    // The text is not cleared when it grows: only the used bytes are ever read.
    std::unique_ptr<char[]> text_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::vector<std::size_t> ends_;  // the offset just past each statement's line feed
};

}  // namespace SaveVars
