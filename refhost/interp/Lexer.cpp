// The lexer of the Kalvex language: tokens, statement splitting and the context rules.
#include "refhost/interp/Lexer.hpp"

#include "host/messages.hpp"
#include "refhost/core/Interrupt.hpp"
#include "refhost/core/Names.hpp"
#include "refhost/core/PathNames.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kalvex::interp {

namespace {

// Turns source text into tokens, one for each call of next(), and groups them into statements in
// splitStatements. next() lets skipBlank pass blanks, comments and continuations, then chooses by
// the first character left. The meaning of a character depends on context: prev_ helps to tell a
// transpose from a quoted text, brackets_ decides whether line ends count, and statementStart_
// whether a name may open a command. Code that moves the position from outside goes through
// startAt or the resume methods, which set prev_ and statementStart_ anew but leave brackets_
// alone. Bad input throws with its line and column.
bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// An underscore continues a name but cannot start one: "a_1" is one identifier, while a leading
// "_" ends in next()'s error for invalid characters.
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// '\r' counts as a blank, so a line ending in "\r\n" still ends at its '\n'. The '\n' itself is
// left out because next() has to see it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string locationPrefix(const std::string& file, std::uint32_t line, std::uint32_t column) {
    std::string s = file.empty() ? "Error at line " : "Error in " + fileNameOf(file) + " at line ";
    s += std::to_string(line) + ", column " + std::to_string(column) + ": ";
    return s;
}

void raiseAt(const std::string& identifier, const std::string& file, std::uint32_t line, std::uint32_t column,
             const std::string& text) {
    throw HostUserError(identifier, locationPrefix(file, line, column) + text);
}

const char* tokenName(Tok t) {
    switch (t) {
        case Tok::EndOfInput: return "end of input";
        case Tok::Newline: return "line end";
        case Tok::Semicolon: return "';'";
        case Tok::Comma: return "','";
        case Tok::Number: return "number";
        case Tok::Chars: return "char literal";
        case Tok::String: return "string literal";
        case Tok::Identifier: return "identifier";
        case Tok::Keyword: return "keyword";
        case Tok::Command: return "command";
        case Tok::LParen: return "'('";
        case Tok::RParen: return "')'";
        case Tok::LBracket: return "'['";
        case Tok::RBracket: return "']'";
        case Tok::LBrace: return "'{'";
        case Tok::RBrace: return "'}'";
        case Tok::Plus: return "'+'";
        case Tok::Minus: return "'-'";
        case Tok::Star: return "'*'";
        case Tok::Slash: return "'/'";
        case Tok::Backslash: return "'\\'";
        case Tok::Caret: return "'^'";
        case Tok::DotStar: return "'.*'";
        case Tok::DotSlash: return "'./'";
        case Tok::DotBackslash: return "'.\\'";
        case Tok::DotCaret: return "'.^'";
        case Tok::Quote: return "'''";
        case Tok::DotQuote: return "'.''";
        case Tok::Assign: return "'='";
        case Tok::EqEq: return "'=='";
        case Tok::NotEq: return "'~='";
        case Tok::Less: return "'<'";
        case Tok::LessEq: return "'<='";
        case Tok::Greater: return "'>'";
        case Tok::GreaterEq: return "'>='";
        case Tok::Amp: return "'&'";
        case Tok::AmpAmp: return "'&&'";
        case Tok::Bar: return "'|'";
        case Tok::BarBar: return "'||'";
        case Tok::Tilde: return "'~'";
        case Tok::Colon: return "':'";
        case Tok::Dot: return "'.'";
        case Tok::At: return "'@'";
    }
    return "token";
}

Lexer::Lexer(std::string_view source, std::string fileName) : src_(source), file_(std::move(fileName)) {
    // A UTF-8 byte order mark is not part of the text.
    if (src_.size() >= 3 && static_cast<unsigned char>(src_[0]) == 0xEF &&
        static_cast<unsigned char>(src_[1]) == 0xBB && static_cast<unsigned char>(src_[2]) == 0xBF) {
        // lineStart_ moves with pos_, so the first character after the mark is in column 1 and not
        // in column 4.
        pos_ = lineStart_ = 3;
    }
}

// Only the column comes from `at`; the line is line_, so `at` must lie on the line being read.
void Lexer::fail(const char* id, const std::string& what, std::size_t at) const {
    raiseAt(id, file_, line_, columnOf(at), what);
}

// True when the line holding `at` consists of `marker` and blanks only.
bool Lexer::lineIsOnly(std::size_t at, std::string_view marker) const {
    std::size_t b = at;
    while (b > 0 && src_[b - 1] != '\n') {
        if (!isBlank(src_[b - 1])) return false;
        --b;
    }
    if (src_.compare(at, marker.size(), marker) != 0) return false;
    std::size_t e = at + marker.size();
    while (e < src_.size() && src_[e] != '\n') {
        if (!isBlank(src_[e])) return false;
        ++e;
    }
    return true;
}

// Skips blanks, continuations and comments; leaves pos_ at a line end, a token or the end.
void Lexer::skipBlank(bool& space) {
    const std::size_t n = src_.size();
    while (pos_ < n) {
        char c = src_[pos_];
        if (isBlank(c)) {
            space = true;
            ++pos_;
            continue;
        }
        if (c == '.' && pos_ + 2 < n + 0 && src_[pos_ + 1] == '.' && src_[pos_ + 2] == '.') {
            // Continuation: the rest of the line is ignored, and the line end too.
            std::size_t start = pos_;
            std::size_t e = src_.find('\n', pos_);
            if (e == std::string_view::npos) e = n;
            if (comments_) {
                Comment cm;
                cm.offset = start;
                cm.length = e - start;
                cm.line = cm.lastLine = line_;
                cm.continuation = true;
                comments_->push_back(cm);
            }
            pos_ = e;
            // On a last line without a line end pos_ stays at the end of the text and no further
            // line is counted.
            if (pos_ < n) {
                ++pos_;
                ++line_;
                lineStart_ = pos_;
            }
            space = true;
            continue;
        }
        if (c == '%' || c == '#') {
            if (c == '#') return;  // not a comment character here; the caller reports it
            std::size_t start = pos_;
            std::uint32_t startLine = line_;
            if (pos_ + 1 < n && (src_[pos_ + 1] == '{') && lineIsOnly(pos_, "%{")) {
                // Block comment, possibly nested, up to a line holding only "%}".
                int level = 0;
                // The scan starts on the opening line itself, which takes level from 0 to 1. A
                // nested pair takes it to 2 and back to 1, so only the outermost "%}" reaches 0.
                std::size_t p = pos_;
                std::size_t closeEnd = n;
                bool closed = false;
                while (p < n) {
                    std::size_t e = src_.find('\n', p);
                    if (e == std::string_view::npos) e = n;
                    std::size_t q = p;
                    while (q < e && isBlank(src_[q])) ++q;
                    if (lineIsOnly(q, "%{") && q + 2 <= e) ++level;
                    else if (lineIsOnly(q, "%}") && q + 2 <= e) {
                        if (--level == 0) {
                            closeEnd = q + 2;
                            closed = true;
                        }
                    }
                    // Leaves before the line is counted, so line_ and lineStart_ still describe
                    // the closing line when the comment's last line is recorded.
                    if (closed) break;
                    if (e >= n) {
                        p = n;
                        break;
                    }
                    p = e + 1;
                    ++line_;
                    lineStart_ = p;
                }
                if (!closed) {
                    // An unclosed block comment runs to the end of the text.
                    closeEnd = n;
                }
                if (comments_) {
                    Comment cm;
                    cm.offset = start;
                    cm.length = closeEnd - start;
                    cm.line = startLine;
                    cm.lastLine = line_;
                    cm.block = true;
                    cm.unterminated = !closed;
                    comments_->push_back(cm);
                }
                pos_ = closeEnd;
                // The rest of the closing line is blank.
                while (pos_ < n && src_[pos_] != '\n') ++pos_;
                continue;
            }
            std::size_t e = src_.find('\n', pos_);
            if (e == std::string_view::npos) e = n;
            if (comments_) {
                Comment cm;
                cm.offset = start;
                cm.length = e - start;
                cm.line = cm.lastLine = line_;
                comments_->push_back(cm);
            }
            // The line end stays unread, unlike after a continuation, so that next() can make a
            // Newline token of it and the statement ends there.
            pos_ = e;
            return;
        }
        return;
    }
}

// A quote right after a value transposes it, as in "a'" or "f(x)'". Inside a matrix or cell a
// blank before the quote changes this: "[a 'b']" has an identifier and a char literal, while "[a'
// b]" has a transpose.
bool Lexer::quoteIsTranspose(bool space) const {
    bool after = prev_ == Tok::Identifier || prev_ == Tok::Number || prev_ == Tok::RParen ||
                 prev_ == Tok::RBracket || prev_ == Tok::RBrace || prev_ == Tok::Quote || prev_ == Tok::DotQuote ||
                 prev_ == Tok::Chars || prev_ == Tok::String || prevIsEnd_;
    if (!after) return false;
    // Only the innermost bracket counts. In "[f(a ')]" the quote sits within parentheses, so the
    // blank before it separates nothing and it is a transpose.
    bool inMatrix = !brackets_.empty() && (brackets_.back() == '[' || brackets_.back() == '{');
    return !(space && inMatrix);
}

// The length of the operator that starts at p (0 when none does): the binary and unary operators
// of expressions, two-character ones first.
std::size_t Lexer::operatorLength(std::size_t p) const {
    const std::size_t n = src_.size();
    // Read without a check, so p must be below the length of the source; both callers test this
    // first.
    const char c = src_[p];
    const char d = p + 1 < n ? src_[p + 1] : '\0';
    switch (c) {
        // ".5" gives 0 because it starts a number, ".*" gives 2, and a dot before anything else
        // gives 1.
        case '.': return d == '*' || d == '/' || d == '\\' || d == '^' || d == '\'' ? 2 : isDigit(d) ? 0 : 1;
        case '=':
        case '<':
        case '>': return d == '=' ? 2 : 1;
        case '~':
        case '!': return d == '=' ? 2 : 1;
        case '&': return d == '&' ? 2 : 1;
        case '|': return d == '|' ? 2 : 1;
        case '+':
        case '-':
        case '*':
        case '/':
        case '\\':
        case '^':
        case ':': return 1;
        default: return 0;
    }
}

// Command syntax: a name at the start of a statement, blanks, and then text that does not read as
// the rest of an expression ("clear x", "format long", "type /tmp/x.k", "hold -on", "disp 'a b'").
// An operator followed by a blank or the line end continues an expression ("a - b", "a / 2");
// written against what follows it ("a -b", "a /2") it starts the first word of a command. An
// opening parenthesis, '=' (assignment or comparison), the end of the statement, a comment and a
// continuation never start one. A command whose first word starts with an operator is read as an
// expression after all when its name is a variable as it runs ("a -1" is a - 1 then).
bool Lexer::looksLikeCommand(std::size_t p) const {
    const std::size_t n = src_.size();
    // p stands just behind the name. Without a blank there, as in "x(1)" or "x'", the name cannot
    // be a command.
    if (!commands_ || p >= n || !isBlank(src_[p])) return false;
    while (p < n && isBlank(src_[p])) ++p;
    if (p >= n) return false;
    const char c = src_[p];
    if (c == '\n' || c == ';' || c == ',' || c == '%' || c == '(' || c == '=') return false;
    if (src_.compare(p, 3, "...") == 0) return false;
    const std::size_t op = operatorLength(p);
    if (op == 0) return true;  // a word, a number, a quoted text, a bracket
    const std::size_t after = p + op;
    // In "a ~= b" the operator is 2 long and a blank follows, so this is an expression. In "cd .."
    // the first dot has length 1 and the second stands right behind it, so this is a command.
    return after < n && !isBlank(src_[after]) && src_[after] != '\n';
}

bool Lexer::commandStartsWithOperator(const Token& command) const {
    // Relies on next() having put the whole name, dots included, into the token's text exactly as
    // it is in the source; only then does offset plus size give the end of the name.
    std::size_t p = command.offset + command.text.size();
    while (p < src_.size() && isBlank(src_[p])) ++p;
    return p < src_.size() && operatorLength(p) > 0;
}

void Lexer::startAt(std::size_t offset, std::uint32_t line, std::uint32_t column) {
    pos_ = offset;
    line_ = line;
    // The column counts from 1: offset 120 in column 5 means that the line starts at 116. Columns
    // of later tokens on this line depend on it.
    lineStart_ = offset - (column - 1);
    prev_ = Tok::Newline;
    prevIsEnd_ = false;
    statementStart_ = true;
}

// Expects pos_ just behind the command's name and collects the words up to a line end, ';', ',' or
// '%'. That character is left for the next token, so a terminator is seen by the caller as after
// any other statement.
Token Lexer::lexCommand(Token t) {
    const std::size_t n = src_.size();
    t.kind = Tok::Command;
    while (true) {
        while (pos_ < n && isBlank(src_[pos_])) ++pos_;
        if (pos_ >= n) break;
        char c = src_[pos_];
        if (c == '\n' || c == ';' || c == ',' || c == '%') break;
        std::string word;
        while (pos_ < n) {
            c = src_[pos_];
            if (isBlank(c) || c == '\n' || c == ';' || c == ',' || c == '%') break;
            // Quotes do not end a word but protect what they enclose, blanks and separators too:
            // "x'a b'c" is the single word "xa bc". A doubled quote inside stands for one quote,
            // and '' alone yields an empty word.
            if (c == '\'') {
                ++pos_;
                while (true) {
                    if (pos_ >= n || src_[pos_] == '\n') fail("KALVEX:parse:UnterminatedText", "The quoted text has no closing quote.", pos_);
                    if (src_[pos_] == '\'') {
                        if (pos_ + 1 < n && src_[pos_ + 1] == '\'') {
                            word += '\'';
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    word += src_[pos_++];
                }
                continue;
            }
            word += c;
            ++pos_;
        }
        t.words.push_back(std::move(word));
    }
    t.length = pos_ - t.offset;
    return t;
}

// Continues at offset as if a number had just been read there, so a quote at that place is a
// transpose. offset must not lie before pos_ or beyond the text: the loop only counts line ends
// going forward, and moving back would leave line_ and lineStart_ wrong.
void Lexer::resumeAfterNumbers(std::size_t offset) {
    const char* const text = src_.data();
    for (std::size_t p = pos_; p < offset;) {
        const void* lineEnd = std::memchr(text + p, '\n', offset - p);
        if (!lineEnd) break;
        p = static_cast<std::size_t>(static_cast<const char*>(lineEnd) - text) + 1;
        ++line_;
        lineStart_ = p;
    }
    pos_ = offset;
    prev_ = Tok::Number;
    prevIsEnd_ = false;
    statementStart_ = false;
}

void Lexer::resumeAtStatementStart(std::size_t offset) {
    resumeAfterNumbers(offset);
    // Has to follow the call above, which leaves the context of a number; with that, a name at
    // this place could not open a command.
    prev_ = Tok::Newline;
    statementStart_ = true;
}

void Lexer::lexNumber(Token& t) {
    const std::size_t n = src_.size();
    std::size_t p = pos_;
    while (p < n && isDigit(src_[p])) ++p;
    if (p < n && src_[p] == '.') {
        char d = p + 1 < n ? src_[p + 1] : '\0';
        // "1.*2" is 1 .* 2, "1.'" is a transpose of 1.
        bool op = d == '*' || d == '/' || d == '\\' || d == '^' || d == '\'';
        // The dot is also left alone when it begins "...": in "1..." the number is 1, and the next
        // skipBlank takes the continuation. In "1.5" and "1." the dot belongs to the number.
        if (!op && !(d == '.' && p + 2 < n && src_[p + 2] == '.')) {
            ++p;
            while (p < n && isDigit(src_[p])) ++p;
        }
    }
    if (p < n && (src_[p] == 'e' || src_[p] == 'E' || src_[p] == 'd' || src_[p] == 'D')) {
        std::size_t q = p + 1;
        if (q < n && (src_[q] == '+' || src_[q] == '-')) ++q;
        // An exponent counts only if a digit follows it. "2e-3" is taken whole, while "2e" gives
        // the number 2 and leaves the e to be read as an identifier.
        if (q < n && isDigit(src_[q])) {
            while (q < n && isDigit(src_[q])) ++q;
            p = q;
        }
    }
    std::size_t numEnd = p;
    // "3i" is imaginary, but in "3if" the letter begins a longer name and is left for the next
    // token. numEnd keeps the suffix out of the text that is converted.
    if (p < n && (src_[p] == 'i' || src_[p] == 'j' || src_[p] == 'I' || src_[p] == 'J') &&
        !(p + 1 < n && isIdentChar(src_[p + 1]))) {
        t.imaginary = true;
        ++p;
    }
    std::string_view lit = src_.substr(pos_, numEnd - pos_);
    double v = 0;
    bool simple = true;
    for (char c : lit)
        if (c == 'd' || c == 'D') simple = false;
    // from_chars knows no 'd' exponent, so such a literal goes straight to the second way below,
    // where "1d3" becomes "1e3" and gives 1000.
    auto r = simple ? std::from_chars(lit.data(), lit.data() + lit.size(), v) : std::from_chars_result{lit.data(), std::errc::invalid_argument};
    // Also taken when the value is out of range, where from_chars leaves v at 0: strtod then turns
    // "1e999" into infinity.
    if (r.ec != std::errc() || r.ptr != lit.data() + lit.size()) {
        std::string tmp(lit);
        for (char& c : tmp)
            if (c == 'd' || c == 'D') c = 'e';
        v = std::strtod(tmp.c_str(), nullptr);
    }
    t.kind = Tok::Number;
    t.number = v;
    // The literal's text is source()[offset, offset + length): not copied, to keep long
    // numeric scripts cheap to read (tokenize() fills it in).
    pos_ = p;
}

// Reads up to the closing quote, with a doubled quote standing for one: 'it''s' gives it's. A
// backslash has no special meaning and is kept. pos_ moves only at the end, so an error for a
// missing quote points at the opening one.
void Lexer::lexQuoted(Token& t, char quote) {
    const std::size_t n = src_.size();
    std::size_t p = pos_ + 1;
    std::string value;
    while (true) {
        if (p >= n || src_[p] == '\n') {
            fail("KALVEX:parse:UnterminatedText",
                 quote == '\'' ? "The char literal has no closing quote." : "The string literal has no closing quote.", pos_);
        }
        char c = src_[p];
        if (c == quote) {
            if (p + 1 < n && src_[p + 1] == quote) {
                value += quote;
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        value += c;
        ++p;
    }
    t.kind = quote == '\'' ? Tok::Chars : Tok::String;
    t.text = std::move(value);
    pos_ = p;
}

Token Lexer::next() {
    Token t;
    bool space = false;
    const std::size_t n = src_.size();
    for (;;) {
        skipBlank(space);
        if (pos_ < n && src_[pos_] == '\n') {
            // Inside parentheses or an index brace a line end is mere space. Inside [ ] or { } of
            // a cell it still becomes a Newline token, whose depth above 0 keeps splitStatements
            // from ending the statement there.
            bool inParen = !brackets_.empty() && (brackets_.back() == '(' || brackets_.back() == 'i');
            if (inParen) {
                ++pos_;
                ++line_;
                lineStart_ = pos_;
                space = true;
                continue;
            }
        }
        break;
    }
    t.spaceBefore = space;
    t.offset = pos_;
    t.line = line_;
    t.column = columnOf(pos_);
    // Capped because the field has 16 bits: a plain cast would turn 65536 into 0, and a token deep
    // inside brackets would pass for one at the top level.
    t.depth = static_cast<std::uint16_t>(std::min<std::size_t>(brackets_.size(), 65535));
    t.inMatrix = !brackets_.empty() && (brackets_.back() == '[' || brackets_.back() == '{');
    // The flag is kept here and cleared at once, so that it holds for one token only; the branches
    // that end a statement set it again.
    bool wasStart = statementStart_;
    statementStart_ = false;
    prevIsEnd_ = false;
    auto finish = [&](Tok k, std::size_t len) {
        t.kind = k;
        pos_ += len;
        t.length = len;
    };
    if (pos_ >= n) {
        t.kind = Tok::EndOfInput;
        statementStart_ = true;
        prev_ = t.kind;
        return t;
    }
    char c = src_[pos_];
    char d = pos_ + 1 < n ? src_[pos_ + 1] : '\0';
    if (c == '\n') {
        finish(Tok::Newline, 1);
        ++line_;
        lineStart_ = pos_;
        if (brackets_.empty()) statementStart_ = true;
        prev_ = t.kind;
        return t;
    }
    if (isIdentStart(c)) {
        std::size_t p = pos_ + 1;
        while (p < n && isIdentChar(src_[p])) ++p;
        std::string_view word = src_.substr(pos_, p - pos_);
        t.text.assign(word);
        bool kw = isKeyword(word);
        // A dotted function name takes command syntax too ("kalvex.io.saveVariablesToScript f x").
        std::size_t q = p;
        while (!kw && q + 1 < n && src_[q] == '.' && isIdentStart(src_[q + 1])) {
            q += 2;
            while (q < n && isIdentChar(src_[q])) ++q;
        }
        // q is behind the last part of a dotted name, p behind the first. The command test looks
        // at q, so "s.x = 1" is turned down because of its '=', and then only "s" is taken; the
        // dot and "x" become tokens of their own.
        if (wasStart && brackets_.empty() && !kw && looksLikeCommand(q)) {
            t.text.assign(src_.substr(pos_, q - pos_));
            pos_ = q;
            t = lexCommand(std::move(t));
            prev_ = Tok::Command;
            return t;
        }
        finish(kw ? Tok::Keyword : Tok::Identifier, p - pos_);
        if (kw) {
            prevIsEnd_ = word == "end" && !brackets_.empty();
            // After a block keyword that stands alone ("else", "try", "otherwise") a command may follow.
            if (word == "else" || word == "try" || word == "otherwise" || word == "end") statementStart_ = brackets_.empty();
        }
        prev_ = t.kind;
        return t;
    }
    if (isDigit(c) || (c == '.' && isDigit(d))) {
        lexNumber(t);
        t.length = pos_ - t.offset;
        prev_ = t.kind;
        return t;
    }
    if (c == '\'') {
        if (quoteIsTranspose(space)) {
            finish(Tok::Quote, 1);
        } else {
            lexQuoted(t, '\'');
            t.length = pos_ - t.offset;
        }
        prev_ = t.kind;
        return t;
    }
    if (c == '"') {
        lexQuoted(t, '"');
        t.length = pos_ - t.offset;
        prev_ = t.kind;
        return t;
    }
    switch (c) {
        case ';':
            finish(Tok::Semicolon, 1);
            if (brackets_.empty()) statementStart_ = true;
            break;
        case ',':
            finish(Tok::Comma, 1);
            if (brackets_.empty()) statementStart_ = true;
            break;
        case '(': brackets_.push_back('('); finish(Tok::LParen, 1); break;
        case '[': brackets_.push_back('['); finish(Tok::LBracket, 1); break;
        case '{': {
            // After a value, { } indexes (and acts like parentheses); elsewhere it opens a cell.
            bool index = prev_ == Tok::Identifier || prev_ == Tok::RParen || prev_ == Tok::RBrace || prevIsEnd_;
            bool inMatrix = !brackets_.empty() && (brackets_.back() == '[' || brackets_.back() == '{');
            // 'i' marks a brace that indexes. "c{1}" pushes 'i'; in "[c {1}]" the blank inside a
            // matrix makes the brace a new element, and '{' is pushed.
            brackets_.push_back(index && !(space && inMatrix) ? 'i' : '{');
            finish(Tok::LBrace, 1);
            break;
        }
        case ')':
        case ']':
        case '}': {
            char open = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (!brackets_.empty() && (brackets_.back() == open || (c == '}' && brackets_.back() == 'i'))) brackets_.pop_back();
            else if (!brackets_.empty()) {
                // A mismatched closer: the parser reports it; keep the bracket stack sane.
                brackets_.pop_back();
            }
            finish(c == ')' ? Tok::RParen : c == ']' ? Tok::RBracket : Tok::RBrace, 1);
            // Taken again after the pop, so both brackets of a pair have the same depth: in "f(x)"
            // the parentheses have 0 and the x has 1.
            t.depth = static_cast<std::uint16_t>(brackets_.size());
            break;
        }
        case '+': finish(Tok::Plus, 1); break;
        case '-': finish(Tok::Minus, 1); break;
        case '*': finish(Tok::Star, 1); break;
        case '/': finish(Tok::Slash, 1); break;
        case '\\': finish(Tok::Backslash, 1); break;
        case '^': finish(Tok::Caret, 1); break;
        // Neither "..." nor a dot before a digit gets here: skipBlank and the number branch have
        // taken them.
        case '.':
            if (d == '*') finish(Tok::DotStar, 2);
            else if (d == '/') finish(Tok::DotSlash, 2);
            else if (d == '\\') finish(Tok::DotBackslash, 2);
            else if (d == '^') finish(Tok::DotCaret, 2);
            else if (d == '\'') finish(Tok::DotQuote, 2);
            else finish(Tok::Dot, 1);
            break;
        case '=':
            if (d == '=') finish(Tok::EqEq, 2);
            else finish(Tok::Assign, 1);
            break;
        case '~':
        case '!':
            if (d == '=') finish(Tok::NotEq, 2);
            else finish(Tok::Tilde, 1);
            break;
        case '<':
            if (d == '=') finish(Tok::LessEq, 2);
            else finish(Tok::Less, 1);
            break;
        case '>':
            if (d == '=') finish(Tok::GreaterEq, 2);
            else finish(Tok::Greater, 1);
            break;
        case '&':
            if (d == '&') finish(Tok::AmpAmp, 2);
            else finish(Tok::Amp, 1);
            break;
        case '|':
            if (d == '|') finish(Tok::BarBar, 2);
            else finish(Tok::Bar, 1);
            break;
        case ':': finish(Tok::Colon, 1); break;
        case '@': finish(Tok::At, 1); break;
        default: {
            unsigned char u = static_cast<unsigned char>(c);
            // A byte that is not printable ASCII is shown in hexadecimal, 0xC3 as "\xC3". For a
            // character of several UTF-8 bytes this is its first byte only.
            std::string shown = u >= 32 && u < 127 ? std::string(1, c) : "\\x" + std::string(1, "0123456789ABCDEF"[u >> 4]) + "0123456789ABCDEF"[u & 15];
            fail("KALVEX:parse:InvalidCharacter", "The character '" + shown + "' is not valid here.", pos_);
        }
    }
    prev_ = t.kind;
    return t;
}

// The end token is kept as the last element, so the result is never empty and a reader can stop at
// it.
std::vector<Token> tokenize(std::string_view source, std::string fileName) {
    Lexer lx(source, std::move(fileName));
    std::vector<Token> out;
    for (;;) {
        out.push_back(lx.next());
        Token& t = out.back();
        if (t.kind == Tok::Number) t.text.assign(source.substr(t.offset, t.length));
        if (t.kind == Tok::EndOfInput) break;
    }
    return out;
}

SourceLayout splitStatements(std::string_view source, std::string fileName) {
    SourceLayout layout;
    Lexer lx(source, std::move(fileName));
    // Must come before the first next(), or comments ahead of the first token would be missing
    // from the layout.
    lx.keepComments(&layout.comments);
    StatementSpan cur;
    bool open = false;
    auto close = [&](const Token* term) {
        // Blank lines and repeated separators end here without a statement. So does the line end
        // after "x = 1;", since the semicolon has already closed that statement.
        if (!open) return;
        if (term && (term->kind == Tok::Semicolon || term->kind == Tok::Comma)) {
            cur.terminator = term->kind == Tok::Semicolon ? ';' : ',';
            // A semicolon or comma belongs to the span, so "x = 1;" ends behind the semicolon. A
            // line end does not: there, and at the end of the text, the span stops behind its last
            // token.
            cur.end = term->offset + term->length;
            cur.lastLine = term->line;
        } else {
            cur.terminator = term && term->kind == Tok::Newline ? '\n' : 0;
            // There is a last token whenever a statement is open, because the loop below opens one
            // only in the same pass that adds a token to it.
            const Token& last = cur.tokens.back();
            cur.end = last.offset + last.length;
            cur.lastLine = last.line;
            // A token may span lines only as a block of text; take the line of its end.
            for (std::size_t k = last.offset; k < cur.end; ++k)
                if (source[k] == '\n') ++cur.lastLine;
        }
        layout.statements.push_back(std::move(cur));
        cur = StatementSpan();
        open = false;
    };
    for (std::size_t count = 1;; ++count) {
        // A large script takes a second or more: Ctrl-C stops it every few thousand tokens.
        if (count % 4096 == 0) throwIfInterrupted();
        Token t = lx.next();
        if (t.kind == Tok::EndOfInput) {
            close(nullptr);
            break;
        }
        // Separators inside brackets have a depth above 0, so "a = [1; 2]" stays whole. Blocks are
        // not kept together: "if a, b, end" gives three statements.
        bool separator = t.depth == 0 && (t.kind == Tok::Newline || t.kind == Tok::Semicolon || t.kind == Tok::Comma);
        if (separator) {
            close(&t);
            continue;
        }
        if (!open) {
            open = true;
            cur.begin = t.offset;
            cur.firstLine = t.line;
        }
        // lexNumber leaves the text empty, so it is copied here while the source is at hand;
        // offsets count from the start of the source, a byte order mark included.
        if (t.kind == Tok::Number) t.text.assign(source.substr(t.offset, t.length));
        cur.tokens.push_back(std::move(t));
    }
    return layout;
}

}  // namespace kalvex::interp
