// Simple assignments read straight from the text: the statements generated scripts are made of,
// "x = 0.5;", "c{12} = 'text';", "s(3).label = 'item';", "m(2,4) = -1e-3;". The scan accepts a
// name, index steps of whole-number literals and field names written without blanks, '=', one
// number, char or string literal and the ';' that ends the statement. Anything else (comments,
// continuations, other expressions, 'd' exponents, imaginary literals, a missing ';') makes it
// give up, and the statement is parsed token by token. The tree is the one the token-by-token
// parse builds, with the value of the right side made once here instead of at each evaluation.
#include "refhost/interp/Parser.hpp"

#include "refhost/core/Names.hpp"
#include "refhost/core/Utf.hpp"

#include <charconv>

namespace kalvex::interp {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

constexpr std::size_t kMaxSteps = 4;
constexpr std::size_t kMaxSubscripts = 4;

// The scan fills what it uses; nothing is set beforehand (the record is made for every statement).
struct Span {
    std::size_t at, length;
};

struct Step {
    PostOp::Kind kind;
    std::size_t at;  // of the '(' , '{' or '.'
    Span name;       // Field
    std::size_t count;
    Span subscripts[kMaxSubscripts];
    double values[kMaxSubscripts];
};

struct SimpleAssignmentScan {
    std::size_t steps;
    Step step[kMaxSteps];
    EK valueKind;
    Span value;  // the literal as written (a number with its sign, a text with its quotes)
    double number;
    bool doubledQuotes;
    std::size_t end;  // of the ';'
};

// A number literal as the lexer reads it, up to a blank or ';'. False for 'd' exponents,
// imaginary literals and values out of range.
bool scanNumber(std::string_view src, std::size_t p, std::size_t& end, double& value) {
    const std::size_t n = src.size();
    const std::size_t start = p;
    while (p < n && isDigit(src[p])) ++p;
    if (p < n && src[p] == '.') {
        const char d = p + 1 < n ? src[p + 1] : '\0';
        if (d == '*' || d == '/' || d == '\\' || d == '^' || d == '\'' || d == '.') return false;
        ++p;
        while (p < n && isDigit(src[p])) ++p;
    }
    if (p == start || (p == start + 1 && src[start] == '.')) return false;
    if (p < n && (src[p] == 'e' || src[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < n && (src[q] == '+' || src[q] == '-')) ++q;
        if (!(q < n && isDigit(src[q]))) return false;
        while (q < n && isDigit(src[q])) ++q;
        p = q;
    }
    if (p >= n || !(isBlank(src[p]) || src[p] == ';')) return false;
    auto r = std::from_chars(src.data() + start, src.data() + p, value);
    if (r.ec != std::errc() || r.ptr != src.data() + p) return false;
    end = p;
    return true;
}

// Index steps, '=', the literal and ';' after the name that ends at p.
bool scanSimpleAssignment(std::string_view src, std::size_t p, SimpleAssignmentScan& out) {
    const std::size_t n = src.size();
    out.steps = 0;
    out.number = 0;
    out.doubledQuotes = false;
    while (p < n && (src[p] == '(' || src[p] == '{' || src[p] == '.')) {
        if (out.steps == kMaxSteps) return false;
        Step& s = out.step[out.steps++];
        s.at = p;
        s.count = 0;
        if (src[p] == '.') {
            ++p;
            if (p >= n || !isLetter(src[p])) return false;
            s.kind = PostOp::Field;
            s.name.at = p;
            while (p < n && isNameChar(src[p])) ++p;
            s.name.length = p - s.name.at;
            continue;
        }
        const char close = src[p] == '(' ? ')' : '}';
        s.kind = src[p] == '(' ? PostOp::Paren : PostOp::Brace;
        ++p;
        for (;;) {
            if (s.count == kMaxSubscripts) return false;
            Span& sub = s.subscripts[s.count];
            sub.at = p;
            // Up to 15 digits: the whole number is exact in a double.
            std::uint64_t whole = 0;
            while (p < n && isDigit(src[p])) whole = whole * 10 + static_cast<std::uint64_t>(src[p++] - '0');
            sub.length = p - sub.at;
            if (sub.length == 0 || sub.length > 15) return false;
            s.values[s.count] = static_cast<double>(whole);
            ++s.count;
            if (p < n && src[p] == ',') {
                ++p;
                continue;
            }
            if (p < n && src[p] == close) {
                ++p;
                break;
            }
            return false;
        }
    }
    while (p < n && isBlank(src[p])) ++p;
    if (p >= n || src[p] != '=' || (p + 1 < n && src[p + 1] == '=')) return false;
    ++p;
    while (p < n && isBlank(src[p])) ++p;
    if (p >= n) return false;
    out.value.at = p;
    const char c = src[p];
    if (c == '\'' || c == '"') {
        out.valueKind = c == '\'' ? EK::Chars : EK::String;
        ++p;
        for (;;) {
            if (p >= n || src[p] == '\n') return false;
            if (src[p] == c) {
                if (p + 1 < n && src[p + 1] == c) {
                    out.doubledQuotes = true;
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            ++p;
        }
    } else {
        out.valueKind = EK::Number;
        const bool negative = c == '-';
        if (negative) ++p;
        if (!scanNumber(src, p, p, out.number)) return false;
        if (negative) out.number = -out.number;
    }
    out.value.length = p - out.value.at;
    while (p < n && isBlank(src[p])) ++p;
    if (p >= n || src[p] != ';') return false;
    out.end = p;
    return true;
}

}  // namespace

vxArray literalValue(const Expr& e) {
    switch (e.kind) {
        case EK::Number: return e.imag ? vxArray::complexScalar(0, e.num) : vxArray::scalar(e.num);
        case EK::Chars: {
            bool ascii = true;
            for (char c : e.text)
                if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
            if (!ascii) return vxArray::charRowUtf8(e.text);
            vxArray a = vxArray::chars({e.text.empty() ? 0u : 1u, e.text.size()});
            if (!e.text.empty()) {
                char16_t* units = a.mutableElements<char16_t>();
                for (std::size_t k = 0; k < e.text.size(); ++k) units[k] = static_cast<char16_t>(e.text[k]);
            }
            return a;
        }
        case EK::String: return vxArray::stringScalar(utf16Of(e.text));
        default: return vxArray();
    }
}

namespace {
// The name that starts at p when one does (not a keyword): its end, else p.
std::size_t nameEnd(std::string_view src, std::size_t p) {
    if (p >= src.size() || !isLetter(src[p])) return p;
    std::size_t e = p + 1;
    bool lowercase = src[p] >= 'a';  // every keyword is lowercase letters only
    for (; e < src.size() && isNameChar(src[e]); ++e)
        if (src[e] < 'a' || src[e] > 'z') lowercase = false;
    return lowercase && isKeyword(src.substr(p, e - p)) ? p : e;
}
}  // namespace

std::size_t Parser::nameEndAt(std::size_t at) const {
    if (at != nameAt_) {
        nameAt_ = at;
        nameEnd_ = nameEnd(lex_.source(), at);
    }
    return nameEnd_;
}

bool Parser::nextIsOnlyAName() const {
    if (!shortcuts_ || !ahead_.empty() || lex_.insideBrackets()) return false;
    const std::size_t p = lex_.position();
    return nameEndAt(p) != p;
}

namespace {

// Whether a statement the scan made before has the nodes this scan needs.
bool shapeFits(const Stmt& s, const SimpleAssignmentScan& scan) {
    const std::vector<PostOp>& ops = s.lhs->ops;
    if (ops.size() != scan.steps) return false;
    for (std::size_t k = 0; k < scan.steps; ++k) {
        const Step& step = scan.step[k];
        if (ops[k].kind != step.kind || (step.kind != PostOp::Field && ops[k].args.size() != step.count)) return false;
    }
    return true;
}

// The nodes of a statement of the scan's shape, their positions, texts and values not set yet.
StmtPtr makeShape(const SimpleAssignmentScan& scan) {
    auto s = std::make_unique<Stmt>();
    s->kind = SK::Assign;
    s->reusable = true;
    s->lhs = std::make_unique<Expr>();
    s->lhs->kind = EK::Chain;
    std::vector<PostOp>& ops = s->lhs->ops;
    ops.resize(scan.steps);
    for (std::size_t k = 0; k < scan.steps; ++k) {
        ops[k].kind = scan.step[k].kind;
        if (ops[k].kind == PostOp::Field) continue;
        ops[k].args.reserve(scan.step[k].count);
        for (std::size_t j = 0; j < scan.step[k].count; ++j) {
            ops[k].args.push_back(std::make_unique<Expr>());
            ops[k].args.back()->kind = EK::Number;
        }
    }
    s->expr = std::make_unique<Expr>();
    return s;
}

}  // namespace

void Parser::recycle(StmtPtr done) {
    if (!done || !done->reusable) return;
    done->expr->literal = vxArray();  // the assigned variable holds the value alone
    spare_ = std::move(done);
}

StmtPtr Parser::trySimpleAssignment() {
    if (!shortcuts_ || lex_.keepsComments() || ahead_.size() > 1) return nullptr;
    const std::string_view src = lex_.source();
    // The name: the identifier read ahead, or, with nothing read ahead, straight from the text.
    std::size_t nameAt, nameLength;
    std::uint32_t line, column;
    if (ahead_.empty()) {
        if (lex_.insideBrackets()) return nullptr;
        nameAt = lex_.position();
        nameLength = nameEndAt(nameAt) - nameAt;
        if (nameLength == 0) return nullptr;
        line = lex_.line();
        column = lex_.column(nameAt);
    } else {
        const Token& id = ahead_.front();
        if (id.kind != Tok::Identifier || lex_.position() != id.offset + id.length) return nullptr;
        nameAt = id.offset;
        nameLength = id.length;
        line = id.line;
        column = id.column;
    }
    SimpleAssignmentScan scan;
    if (!scanSimpleAssignment(src, nameAt + nameLength, scan)) return nullptr;
    // Every node is filled anew, whether it is new or recycled. Everything lies on the name's line.
    StmtPtr s = spare_ && shapeFits(*spare_, scan) ? std::move(spare_) : makeShape(scan);
    auto columnOf = [&](std::size_t at) { return static_cast<std::uint32_t>(column + (at - nameAt)); };
    s->line = line;
    s->column = column;
    s->display = false;
    Expr& lhs = *s->lhs;
    lhs.line = line;
    lhs.column = column;
    lhs.text.assign(src.substr(nameAt, nameLength));
    for (std::size_t k = 0; k < scan.steps; ++k) {
        const Step& step = scan.step[k];
        PostOp& op = lhs.ops[k];
        op.line = line;
        op.column = columnOf(step.at);
        if (step.kind == PostOp::Field) {
            op.name.assign(src.substr(step.name.at, step.name.length));
            continue;
        }
        for (std::size_t j = 0; j < step.count; ++j) {
            Expr& sub = *op.args[j];
            sub.line = line;
            sub.column = columnOf(step.subscripts[j].at);
            sub.num = step.values[j];
            sub.text.assign(src.substr(step.subscripts[j].at, step.subscripts[j].length));
        }
    }
    Expr& value = *s->expr;
    value.kind = scan.valueKind;
    value.line = line;
    value.column = columnOf(scan.value.at);
    if (scan.valueKind == EK::Number) {
        value.num = scan.number;
        value.text.assign(src.substr(scan.value.at, scan.value.length));
    } else {
        value.num = 0;
        const std::string_view inner = src.substr(scan.value.at + 1, scan.value.length - 2);
        if (!scan.doubledQuotes) {
            value.text.assign(inner);
        } else {
            const char q = src[scan.value.at];
            value.text.clear();
            for (std::size_t k = 0; k < inner.size(); ++k) {
                value.text += inner[k];
                if (inner[k] == q) ++k;
            }
        }
    }
    value.literal = literalValue(value);
    if (!ahead_.empty()) ahead_.clear();
    // The ';' and the blank lines after it are read here as well: the next token starts the
    // next statement.
    std::size_t next = scan.end + 1;
    while (next < src.size() && (isBlank(src[next]) || src[next] == '\n')) ++next;
    lex_.resumeAtStatementStart(next);
    return s;
}

}  // namespace kalvex::interp
