// The statement list: the operations that copy statements in from, or out to, other forms.
#include "generator/StatementList.hpp"

namespace SaveVars {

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

void StatementList::append(const StatementList& other) {
    if (other.empty()) return;
    const std::size_t base = text_.size();
    text_.append(other.text_);
    ends_.reserve(ends_.size() + other.ends_.size());
    for (std::size_t end : other.ends_) ends_.push_back(base + end);
}

bool operator==(const StatementList& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace SaveVars
