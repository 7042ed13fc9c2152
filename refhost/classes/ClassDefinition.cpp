// Reading classdef files: the header (name and superclasses), properties, methods and
// enumeration blocks with their attributes. Method bodies are parsed by the language parser.
#include "refhost/classes/Classes.hpp"

#include "host/messages.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/interp/Lexer.hpp"

#include <map>

namespace kalvex::classes {

namespace {

using interp::Tok;
using interp::Token;

using Attributes = std::map<std::string, std::string>;  // name -> value ("true" when only named)

// Turns the text of a classdef source into an ObjectClass and hands it to addClass. The reader
// takes the header line as plain text, blanks it and tokenizes the rest; one shared cursor, i_,
// then moves over the tokens while a separate method reads each kind of block. Property defaults
// and member arguments are kept as text for later evaluation. Methods blocks are skipped and
// remembered as byte and line ranges, copied into a blank text of the same size, rewritten and
// parsed as one program. Offsets must stay equal in the source, the tokenized text and the code
// until that rewriting.
struct MethodBlock {
    Attributes attrs;
    std::uint32_t firstLine = 0, lastLine = 0;
};

// One reader serves one read(): the cursor, slices and blocks are filled as it goes and are not
// reset. src_ is a reference, so the source text must outlive the reader.
class ClassdefReader {
public:
    ClassdefReader(const std::string& source, const std::string& file) : src_(source), file_(file) {}

    std::shared_ptr<ObjectClass> read();

private:
    [[noreturn]] void failAt(const Token& t, const std::string& text) {
        interp::raiseAt("KALVEX:classdef:Syntax", file_, t.line, t.column, text);
    }
    const Token& cur() const { return toks_[i_]; }
    // Depth 0 is required so that the commas, semicolons and newlines inside brackets, as in a
    // matrix default, do not end an item.
    bool separator(const Token& t) const {
        return t.depth == 0 && (t.is(Tok::Newline) || t.is(Tok::Semicolon) || t.is(Tok::Comma));
    }
    void skipSeparators() {
        while (separator(cur())) ++i_;
    }
    // The depth test keeps an "end" inside an index, as in x(end), from closing the block.
    bool atBlockEnd() const { return cur().isKeyword("end") && cur().depth == 0; }
    // Takes the half-open range [from, to) of the untouched source, not of the tokenized copy.
    // Token offsets fit both, since the copy is changed character for character.
    std::string text(std::size_t from, std::size_t to) const { return src_.substr(from, to - from); }

    void readHeader(ObjectClass& cls, std::size_t& bodyStart);
    Attributes readAttributes();
    std::string readClassReference();
    void readAbstractMethods(ObjectClass& cls, const Attributes& a);
    void readProperties(ObjectClass& cls, const Attributes& a);
    void readEnumeration(ObjectClass& cls);
    void readMethods(const Attributes& a);
    void rewriteForParser(std::string& code, ObjectClass& cls);

    const std::string& src_;
    std::string file_;
    std::vector<Token> toks_;
    std::size_t i_ = 0;
    // Half-open byte ranges of src_: one for each methods block with code, plus the rest of the
    // file after the classdef's own "end".
    std::vector<std::pair<std::size_t, std::size_t>> codeSlices_;  // method code kept for the parser
    std::vector<MethodBlock> blocks_;
};

// Carriage returns go too, since readHeader splits lines at '\n' and would otherwise keep the '\r'
// of a CRLF file in the class name.
std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A missing attribute counts as false. Any other text than "false" and "0" counts as true;
// readAttributes has already turned numbers into "true" or "false".
bool flag(const Attributes& a, const char* name) {
    auto it = a.find(name);
    return it != a.end() && it->second != "false" && it->second != "0";
}

// An access attribute: public, protected, private, immutable (SetAccess only) or a list of
// classes ("list:A,B").
struct AccessSpec {
    Access access = Access::Public;
    // Goes with access Private; checkSet looks at this mark before the ordinary access rule.
    bool immutable = false;
    bool listed = false;
    std::vector<std::string> list;
};

// When the attribute is missing the caller's dflt is returned whole, which is how Access is passed
// on to GetAccess and SetAccess. An attribute that is present replaces dflt completely, its class
// list included.
AccessSpec accessOf(const Attributes& a, const char* name, const AccessSpec& dflt, const std::string& file,
                    bool immutableAllowed = false) {
    auto it = a.find(name);
    if (it == a.end()) return dflt;
    const std::string& v = it->second;
    AccessSpec r;
    if (v == "public") return r;
    if (v == "protected") r.access = Access::Protected;
    else if (v == "private") r.access = Access::Private;
    else if (v == "immutable" && immutableAllowed) {
        r.access = Access::Private;
        r.immutable = true;
    } else if (v.rfind("list:", 0) == 0) {
        // The listed classes (and the class itself) only: not public.
        r.access = Access::Protected;
        r.listed = true;
        // Starts after the five characters of "list:". For "list:A,B" the comma at 6 gives "A",
        // then q is 7 and the end of the text, 8, gives "B"; q becomes 9 and the loop ends.
        std::size_t q = 5;
        while (q < v.size()) {
            std::size_t c = v.find(',', q);
            if (c == std::string::npos) c = v.size();
            // Empty items are dropped. An empty list, written {}, thus leaves listed set with no
            // names, so that only the defining class has access.
            if (c > q) r.list.push_back(v.substr(q, c - q));
            q = c + 1;
        }
    } else {
        throw HostUserError("KALVEX:classdef:Attribute",
                            "In '" + file + "': the attribute " + it->first + " must be public, protected, private" +
                                (immutableAllowed ? ", immutable" : "") + " or a list of classes, not '" + v + "'.");
    }
    return r;
}

// "?Name" in attribute values (a class given by its meta-class) is read as "@Name": the lexer
// has no '?'. Only a '?' that follows '=', '{' or ',' and comes before a letter is changed.
void markClassReferences(std::string& text) {
    // Works on the whole text handed in and swaps one character for one, so token offsets still
    // fit the source. The bound k + 1 keeps the look at the next character inside the text.
    for (std::size_t k = 0; k + 1 < text.size(); ++k) {
        if (text[k] != '?' || !std::isalpha(static_cast<unsigned char>(text[k + 1]))) continue;
        // Blanks before the '?' are stepped over, so "Access = ?Foo" is recognized by its '=' just
        // as "Access=?Foo" is.
        std::size_t b = k;
        while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
        if (b > 0 && (text[b - 1] == '=' || text[b - 1] == '{' || text[b - 1] == ',')) text[k] = '@';
    }
}

void ClassdefReader::readHeader(ObjectClass& cls, std::size_t& bodyStart) {
    // The first line that is not blank or a comment: classdef [(attributes)] Name [< A & B]
    std::size_t p = 0;
    while (p < src_.size()) {
        std::size_t eol = src_.find('\n', p);
        if (eol == std::string::npos) eol = src_.size();
        std::string line = trim(src_.substr(p, eol - p));
        if (!line.empty() && line[0] != '%') {
            std::size_t pc = line.find('%');
            if (pc != std::string::npos) line = trim(line.substr(0, pc));
            // The line must start with the eight letters of "classdef". ensureClassLoaded tests
            // this with fileStartsWithClassdef, which skips the same blank and comment lines,
            // before it passes a file on.
            line = trim(line.substr(8));  // after "classdef"
            if (!line.empty() && line[0] == '(') {
                std::size_t close = line.find(')');
                if (close == std::string::npos)
                    throw HostUserError("KALVEX:classdef:Syntax", "In '" + file_ + "': the class attributes have no ')'.");
                std::string attrs = line.substr(1, close - 1);
                std::size_t q = 0;
                // "<=" gives an empty attribute list one harmless pass with an empty item; after
                // the last item q is one past the size and the loop ends.
                while (q <= attrs.size()) {
                    std::size_t c = attrs.find(',', q);
                    if (c == std::string::npos) c = attrs.size();
                    std::string item = trim(attrs.substr(q, c - q));
                    std::string value = "true";
                    if (std::size_t eq = item.find('='); eq != std::string::npos) {
                        value = trim(item.substr(eq + 1));
                        item = trim(item.substr(0, eq));
                    }
                    // "~Abstract" is the short form of "Abstract = false".
                    if (!item.empty() && item[0] == '~') {
                        item = trim(item.substr(1));
                        value = "false";
                    }
                    // Abstract is the one class attribute that has an effect; other names in the
                    // list are passed over without an error.
                    if (item == "Abstract") cls.abstractAttribute = value == "true" || value == "1";
                    q = c + 1;
                }
                line = trim(line.substr(close + 1));
            }
            std::size_t lt = line.find('<');
            cls.name = trim(line.substr(0, lt));
            if (lt != std::string::npos) {
                std::string rest = line.substr(lt + 1);
                std::size_t q = 0;
                // "<=" makes a trailing '&' an error: in "< A &" a last pass starts at the end of
                // the text and finds an empty name.
                while (q <= rest.size()) {
                    std::size_t amp = rest.find('&', q);
                    if (amp == std::string::npos) amp = rest.size();
                    std::string s = trim(rest.substr(q, amp - q));
                    if (s.empty()) throw HostUserError("KALVEX:classdef:Syntax", "In '" + file_ + "': an empty superclass name.");
                    cls.superNames.push_back(s);
                    q = amp + 1;
                }
            }
            bool valid = !cls.name.empty();
            // Dots are accepted because a name may carry its namespace already;
            // defineClassFromSource then adds none.
            for (char c : cls.name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.');
            if (!valid) throw HostUserError("KALVEX:classdef:Syntax", "In '" + file_ + "': the class name '" + cls.name + "' is not valid.");
            // bodyStart is the position of the newline after the header (or the end of the text),
            // so read() blanks the header but keeps its line break.
            bodyStart = eol;
            return;
        }
        p = eol + 1;
    }
    throw HostUserError("KALVEX:classdef:Syntax", "In '" + file_ + "': no classdef line.");
}

// Without a '(' no token is consumed and the map is empty, so the caller falls back to its
// defaults. A name given twice keeps its last value.
Attributes ClassdefReader::readAttributes() {
    Attributes a;
    if (!cur().is(Tok::LParen)) return a;
    const Token open = cur();
    ++i_;
    while (!cur().is(Tok::RParen)) {
        if (cur().is(Tok::EndOfInput)) failAt(open, "The attribute list has no ')'.");
        if (cur().is(Tok::Comma)) {
            ++i_;
            continue;
        }
        bool negated = false;
        if (cur().is(Tok::Tilde)) {
            negated = true;
            ++i_;
        }
        if (!cur().is(Tok::Identifier)) failAt(cur(), "An attribute name was expected.");
        std::string name = cur().text;
        ++i_;
        std::string value = negated ? "false" : "true";
        if (cur().is(Tok::Assign)) {
            ++i_;
            // A reference into toks_ stays good while the cursor moves, because the vector is not
            // changed after read() has filled it; v can still place the error for a missing '}'.
            const Token& v = cur();
            if (v.is(Tok::At)) {
                value = "list:" + readClassReference();
            } else if (v.is(Tok::Identifier) || v.is(Tok::Keyword) || v.is(Tok::Chars)) {
                value = v.text;
                ++i_;
            } else if (v.is(Tok::Number)) {
                // Numbers are reduced to the two words that flag() understands: 1 becomes "true",
                // 0 becomes "false".
                value = v.number != 0 ? "true" : "false";
                ++i_;
            } else if (v.is(Tok::LBrace)) {
                ++i_;
                value = "list:";
                bool first = true;
                while (!cur().is(Tok::RBrace)) {
                    if (cur().is(Tok::EndOfInput)) failAt(v, "The attribute value has no '}'.");
                    if (cur().is(Tok::Comma) || cur().is(Tok::Newline)) {
                        ++i_;
                        continue;
                    }
                    if (!cur().is(Tok::At)) failAt(cur(), "A class (?Name) was expected in the list.");
                    // Builds the comma form that accessOf splits again: {?A, ?pkg.B} becomes
                    // "list:A,pkg.B".
                    value += (first ? "" : ",") + readClassReference();
                    first = false;
                }
                ++i_;
            } else {
                failAt(v, "An attribute value was expected.");
            }
        }
        a[name] = value;
    }
    ++i_;
    return a;
}

// "@Name" or "@pkg.Name" (written ?Name): the class name.
std::string ClassdefReader::readClassReference() {
    ++i_;  // @
    if (!cur().is(Tok::Identifier)) failAt(cur(), "A class name was expected after '?'.");
    std::string name = cur().text;
    ++i_;
    // A dot is taken only together with the identifier after it, so a stray dot is left for the
    // caller to reject.
    while (cur().is(Tok::Dot) && toks_[i_ + 1].is(Tok::Identifier)) {
        name += "." + toks_[i_ + 1].text;
        i_ += 2;
    }
    return name;
}

// The attributes are worked out once for the block and copied into each property. A property may
// be written in two ways, and the lexer gives one of them as a single Command token, so there are
// two paths to the name and the default text.
void ClassdefReader::readProperties(ObjectClass& cls, const Attributes& a) {
    // Access comes first because it is the default of the other two: with (Access=private,
    // GetAccess=public) reading is public and setting stays private.
    AccessSpec both = accessOf(a, "Access", AccessSpec{}, file_);
    AccessSpec get = accessOf(a, "GetAccess", both, file_);
    // Only here is "immutable" accepted; for Access and GetAccess it raises the attribute error.
    AccessSpec set = accessOf(a, "SetAccess", both, file_, true);
    while (true) {
        skipSeparators();
        if (atBlockEnd()) {
            ++i_;
            return;
        }
        const Token& t = cur();
        if (t.is(Tok::EndOfInput)) failAt(t, "The properties block has no 'end'.");
        auto p = std::make_unique<PropertyDef>();
        p->get = get.access;
        p->getListed = get.listed;
        p->getList = get.list;
        p->set = set.access;
        p->immutable = set.immutable;
        p->setListed = set.listed;
        p->setList = set.list;
        p->transient = flag(a, "Transient");
        p->constant = flag(a, "Constant");
        p->dependent = flag(a, "Dependent");
        p->hidden = flag(a, "Hidden");
        if (t.is(Tok::Command)) {
            // "name type = value": a validation in command form.
            p->name = t.text;
            std::string dflt;
            bool after = false;
            // The '=' test comes after the append, so the first "=" is not part of the default
            // while later ones are. The words double, =, 3, +, 4 give "3 + 4", joined by single
            // blanks.
            for (const auto& w : t.words) {
                if (after) dflt += (dflt.empty() ? "" : " ") + w;
                if (w == "=") after = true;
            }
            p->defaultText = dflt;
            ++i_;
        } else {
            if (!t.is(Tok::Identifier)) failAt(t, "A property name was expected.");
            p->name = t.text;
            ++i_;
            std::size_t from = 0, to = 0;
            bool assigned = false;
            // Everything between the name and the first '=' at depth 0, such as a size or a type,
            // is skipped and not stored.
            while (!separator(cur()) && !cur().is(Tok::EndOfInput)) {
                if (!assigned && cur().is(Tok::Assign) && cur().depth == 0) {
                    assigned = true;
                    ++i_;
                    // The range starts at the token after '='. The token itself is not consumed
                    // here, so that the next pass sets its end in "to", even for a value of one
                    // token.
                    from = cur().offset;
                    continue;
                }
                if (assigned) to = cur().offset + cur().length;
                ++i_;
            }
            if (assigned) {
                // If a separator follows '=' directly, "to" is still 0 and cannot exceed "from",
                // which shows that the value is missing.
                if (to <= from) failAt(t, "The property '" + p->name + "' has '=' but no default value.");
                p->defaultText = text(from, to);
            }
        }
        // The list holds the properties of earlier blocks too, so a name repeated in a second
        // properties block is caught.
        for (const auto& q : cls.properties)
            if (q->name == p->name) failAt(t, "The property '" + p->name + "' is defined twice.");
        cls.properties.push_back(std::move(p));
    }
}

// Reads names with optional arguments in parentheses up to the block's "end". The events block has
// the same shape and is read with this method as well.
void ClassdefReader::readEnumeration(ObjectClass& cls) {
    while (true) {
        skipSeparators();
        if (atBlockEnd()) {
            ++i_;
            return;
        }
        const Token& t = cur();
        if (!t.is(Tok::Identifier)) failAt(t, "An enumeration member name was expected.");
        EnumMember m{t.text, "", vxArray()};
        ++i_;
        if (cur().is(Tok::LParen)) {
            const Token open = cur();
            // The cursor is on '(' when the loop starts, so the first pass raises the count to 1
            // and the loop ends after the matching ')'.
            int depth = 0;
            std::size_t from = open.offset + 1, to = from;
            do {
                if (cur().is(Tok::LParen)) ++depth;
                if (cur().is(Tok::RParen)) {
                    --depth;
                    // Each ')' overwrites "to", and the last one met is the outer one: "Red(1,
                    // f(2))" gives the text "1, f(2)".
                    to = cur().offset;
                }
                if (cur().is(Tok::EndOfInput)) failAt(open, "The member arguments have no ')'.");
                ++i_;
            } while (depth > 0);
            m.argsText = trim(text(from, to));
        }
        for (const auto& q : cls.members)
            if (q.name == m.name) failAt(t, "The enumeration member '" + m.name + "' is defined twice.");
        cls.members.push_back(std::move(m));
    }
}

// The declarations of a methods (Abstract) block: "name", "name(args)", "out = name(args)" or
// "[a, b] = name(args)", one per line; they have no code.
void ClassdefReader::readAbstractMethods(ObjectClass& cls, const Attributes& a) {
    // Each pass reads one declaration up to its newline or semicolon. A MethodDef is made from the
    // name and attributes alone; the argument names are not kept.
    while (true) {
        skipSeparators();
        if (atBlockEnd()) {
            ++i_;
            return;
        }
        const Token& t = cur();
        if (t.is(Tok::EndOfInput)) failAt(t, "The methods block has no 'end'.");
        // The method name is the last identifier before '(' or the end of the line that is not
        // followed by '=' (outputs come before it).
        std::string name;
        // In "[a, b] = area(obj)" the name is first a, since nothing better is known; after '=' it
        // is replaced by area, and the '(' then shuts out obj.
        bool afterAssign = false, inArgs = false;
        std::size_t start = i_;
        // A newline inside brackets does not end the declaration, but the end of the input does,
        // at whatever depth; otherwise the cursor would run past the last token.
        while (!(cur().is(Tok::Newline) || cur().is(Tok::Semicolon) || cur().is(Tok::EndOfInput)) || cur().depth > 0) {
            if (cur().is(Tok::EndOfInput)) break;
            if (cur().is(Tok::Assign) && cur().depth == 0) afterAssign = true;
            if (cur().is(Tok::LParen) && cur().depth == 0) inArgs = true;
            if (cur().is(Tok::Command)) {
                // "out = name(args)" may be read as a command; its name and words are enough.
                const auto& w = cur().words;
                // In command form the word after "=" holds name and arguments together:
                // "area(obj)" is cut at '(' to "area", and a word without '(' is taken whole.
                if (!w.empty() && w[0] == "=" && w.size() >= 2) name = w[1].substr(0, w[1].find('('));
                else name = cur().text;
                afterAssign = true;
            } else if (cur().is(Tok::Identifier) && !inArgs && (afterAssign || name.empty())) {
                name = cur().text;
            }
            ++i_;
        }
        if (name.empty() || i_ == start) failAt(t, "An Abstract method declaration was expected.");
        auto m = std::make_unique<MethodDef>();
        m->name = name;
        // This mark makes isAbstract() true for the class until a subclass defines the method, and
        // makes runMethod refuse to call it.
        m->abstract = true;
        m->isStatic_ = flag(a, "Static");
        m->hidden = flag(a, "Hidden");
        AccessSpec acc = accessOf(a, "Access", AccessSpec{}, file_);
        m->access = acc.access;
        m->listed = acc.listed;
        m->accessList = acc.list;
        for (const auto& q : cls.methods)
            if (q->name == name) failAt(t, "The method '" + name + "' is declared twice.");
        cls.methods.push_back(std::move(m));
    }
}

// Does not parse the code. It finds the block's own "end" by counting the keywords that open a
// nested block, then records the byte range for the parser and the line range by which read()
// gives the functions their attributes.
void ClassdefReader::readMethods(const Attributes& a) {
    MethodBlock b;
    b.attrs = a;
    b.firstLine = cur().line;
    std::size_t from = cur().offset;
    int depth = 0;
    while (true) {
        const Token& t = cur();
        if (t.is(Tok::EndOfInput)) failAt(t, "The methods block has no 'end'.");
        if (t.is(Tok::Keyword) && t.depth == 0) {
            const std::string& k = t.text;
            // A keyword closed by "end" has to be in this list: a missing one would let its "end"
            // count for an outer block and cut the methods block short.
            if (k == "function" || k == "if" || k == "for" || k == "while" || k == "switch" || k == "try" ||
                k == "parfor")
                ++depth;
            else if (k == "end") {
                // For a function holding one "if", the count goes 1, 2, 1, 0; the next "end" finds
                // 0 and is the block's own.
                if (depth == 0) break;
                --depth;
            }
        }
        ++i_;
    }
    b.lastLine = cur().line;
    // The slice stops before the closing "end", which would have no opening keyword in the text
    // given to the parser.
    codeSlices_.emplace_back(from, cur().offset);
    blocks_.push_back(std::move(b));
    ++i_;
}

// Two forms of method code the language parser does not read are rewritten in place (on the
// same line): "function v = get.Name(obj)" names the method get__Name (set.Name: set__Name),
// and "A@Super(args)" (a superclass constructor or method call) becomes
// kalvexSuperCall__('A', 'Super', args).
void ClassdefReader::rewriteForParser(std::string& code, ObjectClass& cls) {
    // A replacement of "length" characters from offset "at". Edits are collected first and applied
    // together, since the tokens keep pointing at the old offsets.
    struct Edit {
        std::size_t at, length;
        std::string with;
    };
    std::vector<Edit> edits;
    // Tokens cover the whole class, but code holds only the slices and is blank elsewhere; an edit
    // in a property default would put text into that blank area.
    auto inCode = [&](std::size_t offset) {
        for (const auto& [from, to] : codeSlices_)
            if (offset >= from && offset < to) return true;
        return false;
    };
    for (std::size_t k = 0; k + 2 < toks_.size(); ++k) {
        const Token& t = toks_[k];
        if (!inCode(t.offset)) continue;
        if (t.isKeyword("function")) {
            // Searches the function line for the get or set name, which may come after an output
            // and '='.
            for (std::size_t j = k + 1; j + 2 < toks_.size() && !toks_[j].is(Tok::Newline) && !toks_[j].is(Tok::Semicolon); ++j) {
                const Token& g = toks_[j];
                // The offset g.offset + 3 demands a dot right after the three letters, so a
                // variable called get followed by something else is not taken.
                if (g.is(Tok::Identifier) && (g.text == "get" || g.text == "set") && toks_[j + 1].is(Tok::Dot) &&
                    toks_[j + 2].is(Tok::Identifier) && toks_[j + 1].offset == g.offset + 3) {
                    const Token& name = toks_[j + 2];
                    edits.push_back({g.offset, name.offset + name.length - g.offset,
                                     (g.text == "get" ? kGetterPrefix : kSetterPrefix) + name.text});
                    break;
                }
                // Past the '(' there are just argument names, so the search stops.
                if (g.is(Tok::LParen)) break;
            }
            continue;
        }
        // No blank may stand around the '@': "obj@Base" is a superclass call, while "a @f" can be
        // a value followed by a function handle.
        if (t.is(Tok::Identifier) && toks_[k + 1].is(Tok::At) && toks_[k + 1].offset == t.offset + t.length &&
            toks_[k + 2].is(Tok::Identifier) && toks_[k + 2].offset == toks_[k + 1].offset + 1) {
            std::string super = toks_[k + 2].text;
            std::size_t j = k + 3;
            while (j + 1 < toks_.size() && toks_[j].is(Tok::Dot) && toks_[j + 1].is(Tok::Identifier)) {
                super += "." + toks_[j + 1].text;
                j += 2;
            }
            std::string call = "kalvexSuperCall__('" + t.text + "', '" + super + "'";
            std::size_t end = toks_[j - 1].offset + toks_[j - 1].length;
            // Only a '(' that touches the name belongs to the call. The edit then replaces the
            // text through '(' and leaves the source's own ')' to close the new call; without
            // arguments a ')' is added instead.
            if (toks_[j].is(Tok::LParen) && toks_[j].offset == end) {
                // "obj@Base()" must give kalvexSuperCall__('obj', 'Base') without a comma before
                // the ')'.
                bool empty = j + 1 < toks_.size() && toks_[j + 1].is(Tok::RParen);
                edits.push_back({t.offset, toks_[j].offset + 1 - t.offset, call + (empty ? "" : ", ")});
            } else {
                edits.push_back({t.offset, end - t.offset, call + ")"});
            }
            // runConstructors looks here to see which superclass constructors the class calls
            // itself, and does not run those a second time.
            cls.explicitSuperCalls.emplace_back(t.text, super, t.line);
            // Continues right after the superclass name, so a superclass call among the arguments
            // is found and rewritten too.
            k = j - 1;
        }
    }
    // From the last edit to the first: the replacements differ in length, and working backwards
    // keeps the offsets of the edits still to come correct.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) code.replace(it->at, it->length, it->with);
}

// Header, tokens, blocks, then code, in that order: the blocks supply the slices and line ranges
// that the last part needs. A class without method code keeps an empty program.
std::shared_ptr<ObjectClass> ClassdefReader::read() {
    auto cls = std::make_shared<ObjectClass>();
    cls->file = file_;
    std::size_t bodyStart = 0;
    readHeader(*cls, bodyStart);
    // The header line is blanked: the lexer would read it as a command.
    std::string blanked = src_;
    // Newlines stay, so that the tokens have the line numbers and byte offsets of the file.
    for (std::size_t k = 0; k < bodyStart; ++k)
        if (blanked[k] != '\n') blanked[k] = ' ';
    markClassReferences(blanked);
    toks_ = interp::tokenize(blanked, file_);
    bool done = false;
    std::size_t afterEnd = src_.size();
    while (!done) {
        skipSeparators();
        const Token& t = cur();
        if (t.is(Tok::EndOfInput)) failAt(t, "The classdef of '" + cls->name + "' has no 'end'.");
        if (t.isKeyword("end")) {
            afterEnd = t.offset + t.length;
            ++i_;
            done = true;
            break;
        }
        if (!t.is(Tok::Identifier) && !t.is(Tok::Command)) failAt(t, "A properties, methods or enumeration block was expected.");
        std::string word = t.text;
        if (t.is(Tok::Command)) failAt(t, "'" + word + "' cannot be followed by words here.");
        ++i_;
        Attributes a = readAttributes();
        if (word == "properties") readProperties(*cls, a);
        else if (word == "methods" && flag(a, "Abstract")) readAbstractMethods(*cls, a);
        else if (word == "methods") readMethods(a);
        else if (word == "enumeration") {
            readEnumeration(*cls);
            cls->enumeration = true;
        } else if (word == "events") {
            // A throwaway class takes the names, so that they do not become enumeration members of
            // the class being read.
            ObjectClass events;
            readEnumeration(events);  // event names are read and not used
        } else {
            failAt(t, "'" + word + "' is not a classdef block (properties, methods, enumeration, events).");
        }
    }
    // Text after the classdef holds its local functions; as one more slice it is parsed into the
    // same program, where the methods can call them.
    if (afterEnd < src_.size()) codeSlices_.emplace_back(afterEnd, src_.size());
    // The methods (and the local functions after the classdef) as one program, at their lines.
    std::string code(src_.size(), ' ');
    // The code text has the size and the line breaks of the source, so the parser reports errors
    // at the file's own lines.
    for (std::size_t k = 0; k < src_.size(); ++k)
        if (src_[k] == '\n') code[k] = '\n';
    bool anyCode = false;
    for (const auto& [from, to] : codeSlices_) {
        std::copy(src_.begin() + static_cast<std::ptrdiff_t>(from), src_.begin() + static_cast<std::ptrdiff_t>(to),
                  code.begin() + static_cast<std::ptrdiff_t>(from));
        anyCode = true;
    }
    if (anyCode) {
        // Must come after the slices are copied and before parsing: the edits use source offsets,
        // and these fit the code only until the first change of length.
        rewriteForParser(code, *cls);
        cls->program = interp::parseProgramText(code, file_);
        for (const auto& [fname, line] : interp::programFunctions(cls->program)) {
            const MethodBlock* blk = nullptr;
            for (const auto& b : blocks_)
                if (line >= b.firstLine && line <= b.lastLine) blk = &b;
            if (!blk) continue;  // a local function
            bool nested = false;
            // The first definition of a name stays. This also passes over a function whose name an
            // Abstract block of the same class has declared.
            for (const auto& m : cls->methods) nested = nested || m->name == fname;
            if (nested) continue;
            auto m = std::make_unique<MethodDef>();
            m->name = fname;
            // Property get and set methods are reached through the property, so they are kept out
            // of the lists that methods() and ismethod() give.
            if (fname.rfind(kGetterPrefix, 0) == 0 || fname.rfind(kSetterPrefix, 0) == 0) m->hidden = true;
            m->isStatic_ = flag(blk->attrs, "Static");
            m->sealed = flag(blk->attrs, "Sealed");
            m->hidden = m->hidden || flag(blk->attrs, "Hidden");
            AccessSpec acc = accessOf(blk->attrs, "Access", AccessSpec{}, file_);
            m->access = acc.access;
            m->listed = acc.listed;
            m->accessList = acc.list;
            cls->methods.push_back(std::move(m));
        }
    }
    return cls;
}

}  // namespace

namespace {
// The namespace of a file in namespace folders: ".../+a/+b/Name.k" is in "a.b"; "" otherwise.
std::string namespaceOfFile(const std::string& file) {
    // Climbs from the file's folder as long as the folder names start with '+'. For "x/+a/+b/Pt.k"
    // it collects b, then a in front of it, and stops at x with "a.b".
    std::string ns;
    std::size_t end = file.rfind('/');
    while (end != std::string::npos && end > 0) {
        std::size_t start = file.rfind('/', end - 1);
        std::size_t from = start == std::string::npos ? 0 : start + 1;
        // An empty folder name, as between two slashes, ends the climb as well and keeps
        // file[from] from being a slash.
        if (from >= end || file[from] != '+') break;
        std::string part = file.substr(from + 1, end - from - 1);
        ns = ns.empty() ? part : part + "." + ns;
        if (start == std::string::npos) break;
        end = start;
    }
    return ns;
}
}  // namespace

ObjectClass* defineClassFromSource(const std::string& source, const std::string& file) {
    ClassdefReader r(source, file);
    std::shared_ptr<ObjectClass> cls = r.read();
    // A class in a namespace folder is named with its namespace: +pkg/Pt.k defines pkg.Pt.
    std::string ns = namespaceOfFile(file);
    // A name written with a dot in the classdef line is taken as complete and gets no second
    // prefix.
    if (!ns.empty() && cls->name.find('.') == std::string::npos) cls->name = ns + "." + cls->name;
    return addClass(std::move(cls));
}

}  // namespace kalvex::classes
