// The name rule of the host language and a scanner of the names generated code uses.
#include "generator/CodeNames.hpp"

#include "host/vxarray.hpp"

#include <cstdint>
#include <cstring>

namespace SaveVars {

bool isValidName(std::string_view name) { return !name.empty() && vxIsValidKvdName(std::string(name).c_str()); }

bool isValidQualifiedName(std::string_view name) {
    for (;;) {
        const std::size_t dot = name.find('.');
        if (!isValidName(name.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        name.remove_prefix(dot + 1);
    }
}

namespace {

constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

// The characters that continue a number once its first digit is seen: digits, the letters of an
// exponent or imaginary unit, the point (and, as for names, the underscore).
struct NumberChars {
    bool in[256] = {};
    constexpr NumberChars() {
        for (int c = 0; c < 256; ++c) in[c] = isNameChar(static_cast<char>(c)) || c == '.';
    }
};
constexpr NumberChars kNumberChars;

// Whether the 16 characters from p are all digits or points: the body of a long number, passed
// in one test.
bool sixteenDigitsOrPoints(const char* p) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    Bytes b;
    std::memcpy(&b, p, sizeof b);
    const auto digitOrPoint = (b - static_cast<unsigned char>('0') < 10) | (b == static_cast<unsigned char>('.'));
    std::uint64_t halves[2];
    static_assert(sizeof digitOrPoint == sizeof halves);
    std::memcpy(halves, &digitOrPoint, sizeof halves);
    return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

class Scanner {
public:
    explicit Scanner(std::string_view code) : code_(code) {}

    std::vector<StatementNames> run() {
        beginStatement();
        while (pos_ < code_.size()) step();
        endStatement();
        return std::move(statements_);
    }

private:
    void beginStatement() {
        current_ = StatementNames{};
        targetPath_ = {};
        atStart_ = true;
        depth_ = 0;
    }

    void endStatement() {
        if (!current_.target.empty() || !current_.used.empty()) statements_.push_back(std::move(current_));
        current_ = StatementNames{};
    }

    void skipQuoted(char quote) {
        ++pos_;
        while (pos_ < code_.size()) {
            const char c = code_[pos_++];
            if (c == quote) {
                if (pos_ < code_.size() && code_[pos_] == quote) {
                    ++pos_;
                    continue;
                }
                return;
            }
            if (c == '\n') return;  // an unterminated text ends with its line
        }
    }

    void skipToLineEnd() {
        while (pos_ < code_.size() && code_[pos_] != '\n') ++pos_;
    }

    // After a name at the start of a statement: what follows decides whether it is the
    // assigned variable, a command with words as arguments, or a name used in an expression.
    void startName(std::string name) {
        std::size_t p = pos_;
        while (p < code_.size() && code_[p] == ' ') ++p;
        const char next = p < code_.size() ? code_[p] : '\n';
        const bool spaced = p > pos_;
        if (next == '=' && !(p + 1 < code_.size() && code_[p + 1] == '=')) {
            targetPath_ = code_.substr(pos_ - name.size(), name.size());
            current_.target = std::move(name);
            current_.wholeTarget = true;
        } else if (next == '(' || next == '{' || next == '.') {
            // An indexed or field assignment names its variable first; anything else is a use.
            if (const std::size_t equals = assignsAtTopLevel(p); equals != std::string_view::npos) {
                std::size_t end = equals;
                while (end > pos_ && code_[end - 1] == ' ') --end;
                targetPath_ = code_.substr(pos_ - name.size(), end - (pos_ - name.size()));
                current_.target = std::move(name);
            } else {
                use(std::move(name));
                const std::size_t after = afterSubscripts(p);
                current_.memberCall = after < code_.size() && code_[after] == '.';
            }
        } else if (spaced && (isLetter(next) || isDigit(next) || next == '-' || next == '\'')) {
            use(std::move(name));
            commandWords();
        } else {
            use(std::move(name));
        }
    }

    // Where the "=" is when the statement from p is a target path followed by "="; npos otherwise.
    std::size_t assignsAtTopLevel(std::size_t p) const {
        constexpr std::size_t none = std::string_view::npos;
        int depth = 0;
        for (; p < code_.size(); ++p) {
            const char c = code_[p];
            if (c == '(' || c == '{' || c == '[') ++depth;
            else if (c == ')' || c == '}' || c == ']') --depth;
            else if (c == '\n' || c == ';' || c == ',' ) { if (depth == 0) return none; }
            else if (c == '=' && depth == 0) return p + 1 < code_.size() && code_[p + 1] == '=' ? none : p;
            else if (depth == 0 && !(isNameChar(c) || c == '.' || c == ' ')) return none;
        }
        return none;
    }

    // The position after the subscript groups ("(2, 1)", "{3}") that start at p; code_.size()
    // when one does not close.
    std::size_t afterSubscripts(std::size_t p) const {
        while (p < code_.size() && (code_[p] == '(' || code_[p] == '{')) {
            int depth = 0;
            for (; p < code_.size(); ++p) {
                const char c = code_[p];
                if (c == '(' || c == '{' || c == '[') ++depth;
                else if ((c == ')' || c == '}' || c == ']') && --depth == 0) break;
                else if (c == '\n' || c == '\'' || c == '"') return code_.size();
            }
            if (p < code_.size()) ++p;
        }
        return p;
    }

    void use(std::string name) {
        const char next = pos_ < code_.size() ? code_[pos_] : '\n';
        const std::size_t start = pos_ - name.size();
        const std::size_t afterTarget = start + targetPath_.size();
        current_.onTarget.push_back(!targetPath_.empty() && code_.substr(start, targetPath_.size()) == targetPath_ &&
                                    afterTarget < code_.size() && code_[afterTarget] == '.');
        current_.used.push_back(std::move(name));
        current_.bare.push_back(next != '(' && next != '{');
    }

    // The words of a command up to the end of the statement are texts, not names.
    void commandWords() {
        while (pos_ < code_.size() && code_[pos_] != '\n' && code_[pos_] != ';' && code_[pos_] != ',') ++pos_;
    }

    // Numbers (each with its exponent and imaginary unit) and the spaces and signs between them,
    // the bulk of a matrix, in one loop: the state ends as a step for each would leave it.
    void numbers() {
        const char* p = code_.data() + pos_;
        const char* const end = code_.data() + code_.size();
        char previous = previous_;
        while (p < end) {
            if (isDigit(*p)) {
                ++p;
                while (end - p >= 16 && sixteenDigitsOrPoints(p)) p += 16;
                while (p < end && kNumberChars.in[static_cast<unsigned char>(*p)]) ++p;
                previous = '0';
            } else if (*p == ' ') {
                ++p;
            } else if (*p == '-' || *p == '+') {
                previous = *p++;
            } else {
                break;
            }
        }
        pos_ = static_cast<std::size_t>(p - code_.data());
        atStart_ = false;
        previous_ = previous;
    }

    void step() {
        const char c = code_[pos_];
        if (c == '\n') {
            ++pos_;
            if (depth_ == 0 && !continued_) {
                endStatement();
                beginStatement();
            }
            continued_ = false;
            return;
        }
        if (c == '.' && code_.substr(pos_, 3) == "...") {
            continued_ = true;
            skipToLineEnd();
            return;
        }
        if (c == '%') {
            skipToLineEnd();
            return;
        }
        if (c == '\'' || c == '"') {
            skipQuoted(c);
            atStart_ = false;
            previous_ = c;
            return;
        }
        if (isDigit(c)) {
            numbers();
            return;
        }
        if (isLetter(c)) {
            const std::size_t start = pos_;
            while (pos_ < code_.size() && isNameChar(code_[pos_])) ++pos_;
            std::string name(code_.substr(start, pos_ - start));
            if (previous_ == '.') {
                // A field name.
            } else if (atStart_) {
                startName(std::move(name));
            } else {
                use(std::move(name));
            }
            atStart_ = false;
            previous_ = 'a';
            return;
        }
        ++pos_;
        if (c == ' ') return;
        if (c == '(' || c == '{' || c == '[') ++depth_;
        else if ((c == ')' || c == '}' || c == ']') && depth_ > 0) --depth_;
        else if ((c == ';' || c == ',') && depth_ == 0) {
            endStatement();
            beginStatement();
            previous_ = c;
            return;
        }
        atStart_ = false;
        previous_ = c;
    }

    std::string_view code_;
    std::size_t pos_ = 0;
    std::vector<StatementNames> statements_;
    StatementNames current_;
    std::string_view targetPath_;  // the text of the current statement's target ("s(2).f")
    bool atStart_ = true;
    bool continued_ = false;
    int depth_ = 0;
    char previous_ = ' ';
};

}  // namespace

std::vector<StatementNames> statementNames(std::string_view code) { return Scanner(code).run(); }

}  // namespace SaveVars
