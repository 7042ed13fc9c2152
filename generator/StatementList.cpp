// The statement list: the operations that copy statements in from, or out to, other forms.
#include "generator/StatementList.hpp"

#include <utility>

namespace SaveVars {

// Builds, copies, moves and joins lists whose statements share one text buffer. Construction from
// strings goes through push_back, copying takes the text as one block, and moving hands the buffer
// over. used_, capacity_ and ends_ have to agree with text_ afterwards, because reading and
// growing rely on them.
StatementList::StatementList(std::initializer_list<std::string_view> statements) {
    for (std::string_view s : statements) push_back(s);
}

StatementList::StatementList(const std::vector<std::string>& statements) {
    for (const std::string& s : statements) push_back(s);
}

StatementList::operator std::vector<std::string>() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (std::string_view s : *this) out.emplace_back(s);
    return out;
}

StatementList::StatementList(const StatementList& other) : ends_(other.ends_) { copyText(other); }

StatementList& StatementList::operator=(const StatementList& other) {
    if (this == &other) return *this;
    // Needed when other is empty: copyText then returns at once, and used_ must already be 0.
    clear();
    copyText(other);
    ends_ = other.ends_;
    return *this;
}

void StatementList::copyText(const StatementList& other) {
    if (other.used_ == 0) return;
    if (capacity_ < other.used_) {  // room for exactly the copy
        text_.reset(new char[other.used_]);
        capacity_ = other.used_;
    }
    std::memcpy(text_.get(), other.text_.get(), other.used_);
    used_ = other.used_;
}

StatementList::StatementList(StatementList&& other) noexcept
    : text_(std::move(other.text_)),
      used_(std::exchange(other.used_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      ends_(std::move(other.ends_)) {
    other.ends_.clear();
}

StatementList& StatementList::operator=(StatementList&& other) noexcept {
    if (this == &other) return *this;
    text_ = std::move(other.text_);
    // The source's text_ is now null, so its counters drop to 0; a stale capacity_ would let a
    // later push_back write through the null pointer.
    used_ = std::exchange(other.used_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    ends_ = std::move(other.ends_);
    other.ends_.clear();
    return *this;
}

void StatementList::reallocate(std::size_t atLeast) {
    // Doubling keeps repeated appends cheap: a capacity of 0 or 100 becomes 256 and 256 becomes
    // 512, but an atLeast of 1000 would give exactly 1000.
    std::size_t capacity = capacity_ < 128 ? 256 : 2 * capacity_;
    if (capacity < atLeast) capacity = atLeast;
    std::unique_ptr<char[]> text(new char[capacity]);
    if (used_ != 0) std::memcpy(text.get(), text_.get(), used_);
    text_ = std::move(text);
    capacity_ = capacity;
}

void StatementList::append(const StatementList& other) {
    if (other.empty()) return;
    const std::size_t base = used_;
    std::memcpy(grow(other.used_), other.text_.get(), other.used_);
    ends_.reserve(ends_.size() + other.ends_.size());
    // Ends in other count from its own start: with base 2, an end of 3 becomes 5.
    for (std::size_t end : other.ends_) ends_.push_back(base + end);
}

bool operator==(const StatementList& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace SaveVars
