#include "refhost/interp/Interpreter.hpp"

#include "host/messages.hpp"
#include "refhost/builtins/Display.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/interp/Parser.hpp"
#include "refhost/ops/Operations.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

namespace kalvex::interp {

using ops::Index;
using ops::IndexList;

namespace {

// ---- small helpers -----------------------------------------------------------------------------

std::u16string utf16Of(const std::string& utf8) {
    vxArray c = vxArray::charRowUtf8(utf8);
    return std::u16string(c.elements<char16_t>(), c.elements<char16_t>() + c.numel());
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8Of(const char16_t* u, std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

bool isText(const vxArray& v) {
    return !v.isNull() && ((v.classID() == vxCHAR_CLASS && (v.rows() <= 1 || v.isEmpty())) ||
                           (v.classID() == vxSTRING_CLASS && v.isScalar()));
}

// The UTF-8 text of a char row or a string scalar.
std::string textOf(const vxArray& v, const char* what) {
    if (!isText(v)) throw HostUserError("KALVEX:InvalidText", std::string(what) + " must be a char row vector or a string scalar.");
    if (v.classID() == vxCHAR_CLASS) return utf8Of(v.elements<char16_t>(), v.numel());
    const auto& s = v.data().strings[0];
    if (!s) return "";
    return utf8Of(s->data(), s->size());
}

// Element k of a real numeric, logical or char array as a double.
double numberAt(const vxArray& v, std::size_t k) {
    switch (v.classID()) {
        case vxDOUBLE_CLASS: return v.elements<double>()[v.isComplex() ? 2 * k : k];
        case vxSINGLE_CLASS: return v.elements<float>()[v.isComplex() ? 2 * k : k];
        case vxINT8_CLASS: return v.elements<std::int8_t>()[v.isComplex() ? 2 * k : k];
        case vxUINT8_CLASS: return v.elements<std::uint8_t>()[v.isComplex() ? 2 * k : k];
        case vxINT16_CLASS: return v.elements<std::int16_t>()[v.isComplex() ? 2 * k : k];
        case vxUINT16_CLASS: return v.elements<std::uint16_t>()[v.isComplex() ? 2 * k : k];
        case vxINT32_CLASS: return v.elements<std::int32_t>()[v.isComplex() ? 2 * k : k];
        case vxUINT32_CLASS: return v.elements<std::uint32_t>()[v.isComplex() ? 2 * k : k];
        case vxINT64_CLASS: return static_cast<double>(v.elements<std::int64_t>()[v.isComplex() ? 2 * k : k]);
        case vxUINT64_CLASS: return static_cast<double>(v.elements<std::uint64_t>()[v.isComplex() ? 2 * k : k]);
        case vxLOGICAL_CLASS: return v.elements<std::uint8_t>()[k] ? 1.0 : 0.0;
        case vxCHAR_CLASS: return v.elements<char16_t>()[k];
        default: throw HostUserError("KALVEX:NotNumeric", "A numeric value was expected.");
    }
}

bool plainNumeric(const vxArray& v) {
    return !v.isNull() && !v.isSparse() && (v.isNumeric() || v.classID() == vxLOGICAL_CLASS || v.classID() == vxCHAR_CLASS);
}

bool hasProperty(const vxArray& obj, const std::string& name) {
    for (const auto& inst : obj.data().objects) {
        if (!inst) continue;
        for (const auto& p : inst->properties)
            if (p.first == name) return true;
        return false;
    }
    return false;
}

vxArray emptyDouble() { return vxArray::numeric(vxDOUBLE_CLASS, {0, 0}); }

bool isDeletionValue(const vxArray& v) {
    return !v.isNull() && v.classID() == vxDOUBLE_CLASS && !v.isSparse() && v.dims().size() == 2 && v.rows() == 0 &&
           v.dims()[1] == 0;
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isIdentifierText(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// ---- interpreter state -------------------------------------------------------------------------

struct CallInfo {
    int nargin = 0;
    int nargout = 0;
    std::string function;
};

struct Scope {
    Scope(Workspace* w, std::shared_ptr<const Program> p, std::string f, const CallInfo* c, const Function* fn = nullptr)
        : ws(w), prog(std::move(p)), file(std::move(f)), call(c), function(fn) {}
    Workspace* ws = nullptr;
    std::shared_ptr<const Program> prog;  // local functions visible here
    std::string file;                     // for messages
    const CallInfo* call = nullptr;       // null outside functions
    const Function* function = nullptr;   // the running function, for its persistent variables
    // Variables declared global or persistent here: copies of shared values, written back to
    // their store before every call out of the scope and at its end, and read again after calls.
    std::vector<std::pair<std::string, Workspace*>> shared;
};

constexpr std::uint32_t kHandleMagic = 0x4B564846;  // "KVHF"

struct HandleData {
    std::uint32_t magic = kHandleMagic;
    bool anonymous = false;
    std::string name;                      // named handle
    std::shared_ptr<const Program> prog;   // scope of local functions
    std::shared_ptr<Expr> anon;            // the parsed @(...) expression (owns its body)
    std::vector<std::pair<std::string, vxArray>> captured;
};

struct CachedFile {
    std::int64_t mtimeNs = 0;
    std::int64_t size = 0;
    std::shared_ptr<const Program> prog;
};

struct EndContext {
    const vxArray* array;
    std::size_t k, n;
};

struct State {
    std::vector<std::string> folders;
    std::map<std::string, CachedFile> cache;
    std::function<void(std::string_view)> writer;
    ErrorLocation errorWhere;
    bool errorWhereSet = false;
    const void* errorObject = nullptr;
    std::vector<EndContext> ends;
    std::vector<Scope*> scopes;
    std::vector<const CallInfo*> calls;
    std::size_t parsed = 0;
    Workspace globals;
    std::map<const Function*, Workspace> persistents;
    int recursion = 0;
};

State& state() {
    static State s;
    return s;
}

struct ScopePush {
    explicit ScopePush(Scope& s) { state().scopes.push_back(&s); }
    ~ScopePush() { state().scopes.pop_back(); }
    ScopePush(const ScopePush&) = delete;
    ScopePush& operator=(const ScopePush&) = delete;
};

void pushShared(Scope& sc) {
    for (const auto& [name, store] : sc.shared)
        if (const vxArray* v = sc.ws->find(name)) store->set(name, *v);
}

void pullShared(Scope& sc) {
    for (const auto& [name, store] : sc.shared)
        if (const vxArray* v = store->find(name)) sc.ws->set(name, *v);
}

// Around a call out of a scope that has global variables: the callee sees and changes them.
struct SharedSync {
    explicit SharedSync(Scope& s) : sc(s) {
        if (!sc.shared.empty()) pushShared(sc);
    }
    ~SharedSync() {
        if (!sc.shared.empty()) pullShared(sc);
    }
    SharedSync(const SharedSync&) = delete;
    SharedSync& operator=(const SharedSync&) = delete;
    Scope& sc;
};

// Writes the shared variables back when a scope ends, also by an error.
struct SharedWriteBack {
    explicit SharedWriteBack(Scope& s) : sc(s) {}
    ~SharedWriteBack() {
        if (!sc.shared.empty()) pushShared(sc);
    }
    SharedWriteBack(const SharedWriteBack&) = delete;
    SharedWriteBack& operator=(const SharedWriteBack&) = delete;
    Scope& sc;
};

struct RecursionGuard {
    RecursionGuard() {
        if (++state().recursion > 512) {
            --state().recursion;
            throw HostUserError("KALVEX:RecursionLimit", "Maximum recursion limit of 512 reached.");
        }
    }
    ~RecursionGuard() { --state().recursion; }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
};

bool statFile(const std::string& path, std::int64_t& mtimeNs, std::int64_t& size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    size = static_cast<std::int64_t>(st.st_size);
    return true;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostUserError("KALVEX:FileNotFound", "Cannot open file '" + path + "'.");
    std::string s;
    in.seekg(0, std::ios::end);
    auto n = in.tellg();
    in.seekg(0, std::ios::beg);
    if (n > 0) {
        s.resize(static_cast<std::size_t>(n));
        in.read(s.data(), n);
        s.resize(static_cast<std::size_t>(in.gcount()));
    }
    return s;
}

std::shared_ptr<const Program> loadProgram(const std::string& path) {
    State& st = state();
    std::int64_t mt = 0, sz = 0;
    if (!statFile(path, mt, sz)) throw HostUserError("KALVEX:FileNotFound", "Cannot open file '" + path + "'.");
    auto it = st.cache.find(path);
    if (it != st.cache.end() && it->second.mtimeNs == mt && it->second.size == sz) return it->second.prog;
    std::string text = readFile(path);
    Parser p(text, path);
    std::shared_ptr<const Program> prog(p.parseProgram().release());
    ++st.parsed;
    st.cache[path] = CachedFile{mt, sz, prog};
    return prog;
}

void forgetFile(const std::string& name) {
    State& st = state();
    if (name.empty()) {
        st.cache.clear();
        return;
    }
    for (auto it = st.cache.begin(); it != st.cache.end();) {
        std::string b = baseName(it->first);
        std::string stem = b.size() > 2 && b.compare(b.size() - 2, 2, ".k") == 0 ? b.substr(0, b.size() - 2) : b;
        if (it->first == name || b == name || stem == name) it = st.cache.erase(it);
        else ++it;
    }
}

// ---- the evaluator -----------------------------------------------------------------------------

enum class Flow { Normal, Break, Continue, Return };

[[noreturn]] void failAtExpr(const Scope& sc, const Expr& e, const std::string& id, const std::string& text) {
    raiseAt(id, sc.file, e.line, e.column, text);
}

class Evaluator {
public:
    vxArray eval(const Expr& e, Scope& sc);
    void evalInto(const Expr& e, Scope& sc, std::vector<vxArray>& out);
    void evalChain(const Expr& e, Scope& sc, int nargout, std::vector<vxArray>& out);
    Flow exec(const Block& b, Scope& sc);
    Flow execStmt(const Stmt& s, Scope& sc);

    std::vector<vxArray> callNamed(const std::string& name, std::vector<vxArray>& args, int nargout, Scope& sc,
                                   const Expr* where);
    std::vector<vxArray> callUser(const Function& fn, const std::shared_ptr<const Program>& prog,
                                  std::vector<vxArray>& args, int nargout,
                                  const std::vector<std::pair<std::string, vxArray>>* preset = nullptr);
    std::vector<vxArray> callHandle(const vxArray& h, std::vector<vxArray>& args, int nargout);
    void runScript(const std::shared_ptr<const Program>& prog, Workspace& ws, const CallInfo* call);
    vxArray makeHandle(const Expr& e, Scope& sc);

private:
    bool callable(const std::string& name, const Scope& sc, bool dotted);
    std::vector<vxArray> evalArgs(const std::vector<ExprPtr>& args, Scope& sc);
    IndexList buildIndex(const std::vector<ExprPtr>& args, const vxArray& base, Scope& sc);
    vxArray evalMatrix(const Expr& e, Scope& sc);
    vxArray evalCell(const Expr& e, Scope& sc);
    bool exactInteger(const Expr& chain, vxArray& out);
    vxArray assignInto(const vxArray& cur, const std::vector<PostOp>& ops, std::size_t i, const vxArray& rhs, Scope& sc);
    void assign(const Expr& lhs, vxArray rhs, Scope& sc);
    void assignTo(const Expr& lhs, vxArray rhs, Scope& sc);
    void display(const std::string& name, const vxArray& v);
    bool caseMatches(const vxArray& value, const vxArray& c);
    std::string fieldName(const PostOp& op, Scope& sc);
};

Evaluator& evaluator() {
    static Evaluator ev;
    return ev;
}

std::string Evaluator::fieldName(const PostOp& op, Scope& sc) {
    if (op.kind == PostOp::Field) return op.name;
    return textOf(eval(*op.args[0], sc), "A dynamic field name");
}

bool Evaluator::callable(const std::string& name, const Scope& sc, bool dotted) {
    if (!dotted && sc.prog && sc.prog->byName.count(name)) return true;
    if (Runtime::instance().findFunction(name)) return true;
    if (!dotted && !findFile(name).empty()) return true;
    return false;
}

std::vector<vxArray> Evaluator::evalArgs(const std::vector<ExprPtr>& args, Scope& sc) {
    std::vector<vxArray> out;
    out.reserve(args.size());
    for (const auto& a : args) {
        if (a->kind == EK::Colon) out.push_back(vxArray::charRow(u":"));
        else evalInto(*a, sc, out);
    }
    return out;
}

IndexList Evaluator::buildIndex(const std::vector<ExprPtr>& args, const vxArray& base, Scope& sc) {
    IndexList idx;
    idx.reserve(args.size());
    State& st = state();
    std::vector<vxArray> vals;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const Expr& a = *args[k];
        if (a.kind == EK::Colon) {
            idx.push_back(Index::all());
            continue;
        }
        if (a.kind == EK::Number && !a.imag) {
            idx.push_back(Index::of(vxArray::scalar(a.num)));
            continue;
        }
        st.ends.push_back(EndContext{&base, k, args.size()});
        vals.clear();
        try {
            evalInto(a, sc, vals);
        } catch (...) {
            st.ends.pop_back();
            throw;
        }
        st.ends.pop_back();
        for (auto& v : vals) {
            if (!v.isNull() && v.classID() == vxCHAR_CLASS && v.numel() == 1 && v.elements<char16_t>()[0] == u':')
                idx.push_back(Index::all());
            else
                idx.push_back(Index::of(std::move(v)));
        }
    }
    return idx;
}

void Evaluator::display(const std::string& name, const vxArray& v) {
    std::string s = kalvex::displayValue(name, v);
    if (s.empty() || s.back() != '\n') s += '\n';
    writeOutput(s);
}

// int64(...) and uint64(...) of integer literals are exact, not rounded through double.
bool Evaluator::exactInteger(const Expr& e, vxArray& out) {
    if (e.ops.size() != 1 || e.ops[0].kind != PostOp::Paren || e.ops[0].args.size() != 1) return false;
    bool isSigned = e.text == "int64";
    const Expr& a = *e.ops[0].args[0];
    std::vector<const Expr*> items;
    std::size_t rows = 1, cols = 1;
    if (a.kind == EK::Number) {
        items.push_back(&a);
    } else if (a.kind == EK::Matrix && !a.rows.empty()) {
        rows = a.rows.size();
        cols = a.rows[0].size();
        for (const auto& r : a.rows) {
            if (r.size() != cols) return false;
        }
        items.resize(rows * cols);
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c) items[c * rows + r] = a.rows[r][c].get();
    } else {
        return false;
    }
    for (const Expr* x : items) {
        if (x->kind != EK::Number || x->imag) return false;
        std::string_view t = x->text;
        if (!t.empty() && t[0] == '-') t.remove_prefix(1);
        if (t.empty()) return false;
        for (char c : t)
            if (c < '0' || c > '9') return false;
    }
    out = vxArray::numeric(isSigned ? vxINT64_CLASS : vxUINT64_CLASS, {rows, cols});
    for (std::size_t k = 0; k < items.size(); ++k) {
        std::string_view t = items[k]->text;
        bool neg = t[0] == '-';
        if (neg) t.remove_prefix(1);
        unsigned long long mag = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), mag);
        bool over = r.ec == std::errc::result_out_of_range;
        if (over) mag = std::numeric_limits<unsigned long long>::max();
        if (isSigned) {
            std::int64_t v;
            if (neg) v = mag > 9223372036854775808ull ? std::numeric_limits<std::int64_t>::min()
                                                       : static_cast<std::int64_t>(0 - mag);
            else v = mag > 9223372036854775807ull ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(mag);
            out.mutableElements<std::int64_t>()[k] = v;
        } else {
            out.mutableElements<std::uint64_t>()[k] = neg ? 0 : mag;
        }
    }
    return true;
}

void Evaluator::evalChain(const Expr& e, Scope& sc, int nargout, std::vector<vxArray>& out) {
    const std::vector<PostOp>& ops = e.ops;
    std::size_t opi = 0;
    std::vector<vxArray> cur;
    if (const vxArray* v = sc.ws->find(e.text)) {
        cur.push_back(*v);
    } else {
        // A function: the longest dotted name that is registered ("kalvex.io.saveVariablesToScript").
        std::string name = e.text;
        std::size_t fields = 0;
        while (fields < ops.size() && ops[fields].kind == PostOp::Field) ++fields;
        // Name.member of a class defined by a file: the class is read first.
        if (fields > 0 && !(sc.prog && sc.prog->byName.count(name))) classes::ensureClassLoaded(name);
        std::string found;
        std::size_t used = 0;
        for (std::size_t k = fields; k > 0; --k) {
            std::string cand = name;
            for (std::size_t j = 0; j < k; ++j) cand += "." + ops[j].name;
            if (callable(cand, sc, true)) {
                found = cand;
                used = k;
                break;
            }
        }
        if (found.empty()) {
            if ((e.text == "int64" || e.text == "uint64") && !(sc.prog && sc.prog->byName.count(e.text))) {
                vxArray exact;
                if (exactInteger(e, exact)) {
                    out.push_back(std::move(exact));
                    return;
                }
            }
            if (!callable(name, sc, false)) {
                if (e.text == "nargin" || e.text == "nargout") {
                    if (!sc.call) failAtExpr(sc, e, "KALVEX:NotInFunction", "'" + e.text + "' is only valid inside a function.");
                    cur.push_back(vxArray::scalar(e.text == "nargin" ? sc.call->nargin : sc.call->nargout));
                    goto applyOps;
                }
                std::string shownName = name;
                for (std::size_t j = 0; j < fields; ++j) shownName += "." + ops[j].name;
                if (fields > 0)
                    failAtExpr(sc, e, "KALVEX:UndefinedFunction", "Undefined variable or function '" + name + "' (in '" + shownName + "').");
                failAtExpr(sc, e, "KALVEX:UndefinedFunction", "Undefined variable or function '" + name + "'.");
            }
            found = name;
        }
        opi = used;
        std::vector<vxArray> args;
        if (opi < ops.size() && ops[opi].kind == PostOp::Paren) {
            args = evalArgs(ops[opi].args, sc);
            ++opi;
        }
        int nout = opi == ops.size() ? nargout : 1;
        cur = callNamed(found, args, nout, sc, &e);
        if (opi < ops.size()) {
            if (cur.empty())
                failAtExpr(sc, e, "KALVEX:NoValue", "The function '" + found + "' returned no value to index into.");
            cur.resize(1);
        }
    }
applyOps:
    for (; opi < ops.size(); ++opi) {
        const PostOp& op = ops[opi];
        if (cur.size() != 1) {
            raiseAt("KALVEX:CommaList", sc.file, op.line, op.column,
                    cur.empty() ? "Indexing into an empty list of values." : "Indexing into a comma-separated list of several values.");
        }
        vxArray base = std::move(cur[0]);
        cur.clear();
        switch (op.kind) {
            case PostOp::Paren:
                if (!base.isNull() && base.classID() == vxFUNCTION_CLASS) {
                    std::vector<vxArray> args = evalArgs(op.args, sc);
                    SharedSync sync(sc);
                    cur = callHandle(base, args, opi + 1 == ops.size() ? nargout : 1);
                    if (opi + 1 < ops.size() && cur.empty())
                        raiseAt("KALVEX:NoValue", sc.file, op.line, op.column, "The function returned no value to index into.");
                } else {
                    IndexList idx = buildIndex(op.args, base, sc);
                    cur.push_back(ops::parenIndex(base, idx));
                }
                break;
            case PostOp::Brace: {
                IndexList idx = buildIndex(op.args, base, sc);
                cur = ops::braceIndex(base, idx);
                break;
            }
            case PostOp::Field:
            case PostOp::DynField: {
                std::string name = fieldName(op, sc);
                if (!base.isNull() && base.classID() == vxOBJECT_CLASS && !hasProperty(base, name)) {
                    // obj.method(args) calls the method with the object as first argument:
                    // "Class.method" when the class registered it, else the function "method".
                    std::vector<vxArray> args{base};
                    if (opi + 1 < ops.size() && ops[opi + 1].kind == PostOp::Paren) {
                        ++opi;
                        std::vector<vxArray> more = evalArgs(ops[opi].args, sc);
                        for (auto& a : more) args.push_back(std::move(a));
                    }
                    int nout = opi + 1 == ops.size() ? nargout : 1;
                    std::string qualified = base.className() + "." + name;
                    cur = callNamed(Runtime::instance().findFunction(qualified) ? qualified : name, args, nout, sc, &e);
                    if (opi + 1 < ops.size() && cur.empty())
                        raiseAt("KALVEX:NoValue", sc.file, op.line, op.column, "The method '" + name + "' returned no value to index into.");
                    break;
                }
                classes::checkGet(base, name);
                if (base.classID() == vxOBJECT_CLASS && classes::readThroughGetter(base, name, cur)) break;
                cur = ops::getField(base, name);
                break;
            }
        }
    }
    for (auto& v : cur) out.push_back(std::move(v));
}

void Evaluator::evalInto(const Expr& e, Scope& sc, std::vector<vxArray>& out) {
    if (e.kind == EK::Chain && !e.parenthesised) {
        std::size_t before = out.size();
        evalChain(e, sc, 1, out);
        (void)before;
        return;
    }
    out.push_back(eval(e, sc));
}

vxArray Evaluator::evalMatrix(const Expr& e, Scope& sc) {
    if (e.rows.empty()) return emptyDouble();
    // All real number literals in rows of equal length: the array directly.
    std::size_t cols = e.rows[0].size();
    bool simple = true;
    for (const auto& r : e.rows) {
        if (r.size() != cols) {
            simple = false;
            break;
        }
        for (const auto& x : r)
            if (x->kind != EK::Number || x->imag) {
                simple = false;
                break;
            }
        if (!simple) break;
    }
    if (simple) {
        std::size_t rows = e.rows.size();
        vxArray a = vxArray::numeric(vxDOUBLE_CLASS, {rows, cols});
        double* d = a.mutableElements<double>();
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c) d[c * rows + r] = e.rows[r][c]->num;
        return a;
    }
    std::vector<vxArray> rowValues;
    rowValues.reserve(e.rows.size());
    std::vector<vxArray> parts;
    for (const auto& r : e.rows) {
        parts.clear();
        for (const auto& x : r) evalInto(*x, sc, parts);
        if (parts.size() == 1) rowValues.push_back(std::move(parts[0]));
        else if (parts.empty()) continue;
        else rowValues.push_back(ops::horzcat(parts));
    }
    if (rowValues.empty()) return emptyDouble();
    if (rowValues.size() == 1) {
        // [x] of a single value is that value ([s] of a struct, [c] of a cell).
        return std::move(rowValues[0]);
    }
    return ops::vertcat(rowValues);
}

vxArray Evaluator::evalCell(const Expr& e, Scope& sc) {
    if (e.rows.empty()) return vxArray::cell({0, 0});
    std::vector<std::vector<vxArray>> rows;
    std::vector<vxArray> vals;
    for (const auto& r : e.rows) {
        vals.clear();
        for (const auto& x : r) evalInto(*x, sc, vals);
        if (!vals.empty()) rows.push_back(vals);
    }
    if (rows.empty()) return vxArray::cell({0, 0});
    std::size_t cols = rows[0].size();
    bool uniform = true;
    for (const auto& r : rows)
        if (r.size() != cols) uniform = false;
    if (!uniform)
        failAtExpr(sc, e, "KALVEX:catenate:DimensionMismatch",
                   "The rows of a cell literal must have the same number of elements.");
    // Every element is wrapped: a cell inside braces is nested, not joined.
    std::size_t nr = rows.size();
    vxArray c = vxArray::cell({nr, cols});
    for (std::size_t i = 0; i < nr; ++i)
        for (std::size_t j = 0; j < cols; ++j) c.setCell(j * nr + i, std::move(rows[i][j]));
    return c;
}

namespace {
void collectNames(const Expr& e, std::set<std::string>& names) {
    if (e.kind == EK::Chain) names.insert(e.text);
    for (const auto& k : e.kids) collectNames(*k, names);
    for (const auto& r : e.rows)
        for (const auto& x : r) collectNames(*x, names);
    for (const auto& op : e.ops)
        for (const auto& a : op.args) collectNames(*a, names);
}
}  // namespace

vxArray Evaluator::makeHandle(const Expr& e, Scope& sc) {
    auto hd = std::make_shared<HandleData>();
    hd->prog = sc.prog;
    if (e.kind == EK::Handle) {
        hd->name = e.text;
        return vxArray::functionHandle("@" + e.text, hd);
    }
    std::string text = exprText(e);
    hd->anonymous = true;
    Parser p(text);
    hd->anon = std::shared_ptr<Expr>(p.parseSingleExpression().release());
    std::set<std::string> names;
    collectNames(*hd->anon->kids[0], names);
    for (const auto& p2 : hd->anon->params) names.erase(p2);
    for (const auto& n : names)
        if (const vxArray* v = sc.ws->find(n)) hd->captured.emplace_back(n, *v);
    return vxArray::functionHandle(text, hd);
}

vxArray Evaluator::eval(const Expr& e, Scope& sc) {
    switch (e.kind) {
        case EK::Number: return e.imag ? vxArray::complexScalar(0, e.num) : vxArray::scalar(e.num);
        case EK::Chars: return vxArray::charRowUtf8(e.text);
        case EK::String: return vxArray::stringScalar(utf16Of(e.text));
        case EK::Chain: {
            std::vector<vxArray> out;
            evalChain(e, sc, 1, out);
            if (out.empty()) {
                failAtExpr(sc, e, "KALVEX:NoValue",
                           "'" + e.text + "' gives no value here (a function without output, or an empty list).");
            }
            return std::move(out[0]);
        }
        case EK::Colon: failAtExpr(sc, e, "KALVEX:parse:Colon", "A lone ':' is only valid as an index.");
        case EK::End: {
            State& st = state();
            if (st.ends.empty()) failAtExpr(sc, e, "KALVEX:parse:End", "'end' is only valid inside an index.");
            const EndContext& c = st.ends.back();
            const vxArray& a = c.array->isNull() ? emptyDouble() : *c.array;
            return vxArray::scalar(static_cast<double>(ops::endValue(a, c.k, c.n)));
        }
        case EK::Binary: {
            vxArray l = eval(*e.kids[0], sc);
            vxArray r = eval(*e.kids[1], sc);
            return ops::binary(e.bop, l, r);
        }
        case EK::Unary: return ops::unary(e.uop, eval(*e.kids[0], sc));
        case EK::AndAnd:
        case EK::OrOr: {
            auto truth = [&](const Expr& x) {
                vxArray v = eval(x, sc);
                if (v.isEmpty())
                    failAtExpr(sc, x, "KALVEX:LogicalScalar",
                               std::string("The operands of ") + (e.kind == EK::AndAnd ? "&&" : "||") +
                                   " must be convertible to logical scalar values.");
                return ops::isTrue(v);
            };
            bool l = truth(*e.kids[0]);
            if (e.kind == EK::AndAnd && !l) return vxArray::logicalScalar(false);
            if (e.kind == EK::OrOr && l) return vxArray::logicalScalar(true);
            return vxArray::logicalScalar(truth(*e.kids[1]));
        }
        case EK::Range: {
            vxArray a = eval(*e.kids[0], sc);
            vxArray b = eval(*e.kids[1], sc);
            if (e.kids.size() == 2) return ops::range(a, b);
            vxArray c = eval(*e.kids[2], sc);
            return ops::range(a, b, c);
        }
        case EK::Matrix: return evalMatrix(e, sc);
        case EK::Cell: return evalCell(e, sc);
        case EK::Anonymous:
        case EK::Handle: return makeHandle(e, sc);
    }
    return vxArray();
}

// ---- calls -------------------------------------------------------------------------------------

std::vector<vxArray> Evaluator::callNamed(const std::string& name, std::vector<vxArray>& args, int nargout, Scope& sc,
                                          const Expr* where) {
    Runtime& rt = Runtime::instance();
    SharedSync sync(sc);
    if (sc.prog) {
        auto it = sc.prog->byName.find(name);
        if (it != sc.prog->byName.end()) return callUser(*it->second, sc.prog, args, nargout);
    }
    // A class defined by a file on the search path (read again when the file changed).
    if (classes::definedClass(name)) classes::ensureClassLoaded(name);  // read again when its file changed
    const NativeFunction* fn = rt.findFunction(name);
    std::string path;
    if (!fn) {
        path = findFile(name);
        if (!path.empty() && classes::ensureClassLoaded(name, path)) fn = rt.findFunction(name);
    }
    if (fn) {
        ScopePush sp(sc);
        CallContext ctx{rt, *sc.ws, nargout, false};
        return (*fn)(ctx, args);
    }
    if (!path.empty()) {
        auto prog = loadProgram(path);
        if (prog->functionFile && !prog->functions.empty()) return callUser(*prog->functions[0], prog, args, nargout);
        if (!args.empty())
            throw HostUserError("KALVEX:TooManyInputs", "The script '" + name + "' takes no input arguments.");
        if (nargout > 0)
            throw HostUserError("KALVEX:TooManyOutputs", "The script '" + name + "' returns no output arguments.");
        runScript(prog, *sc.ws, sc.call);
        return {};
    }
    if (where) failAtExpr(sc, *where, "KALVEX:UndefinedFunction", "Undefined variable or function '" + name + "'.");
    throw HostUserError("KALVEX:UndefinedFunction", "Undefined function '" + name + "'.");
}

std::vector<vxArray> Evaluator::callUser(const Function& fn, const std::shared_ptr<const Program>& prog,
                                         std::vector<vxArray>& args, int nargout,
                                         const std::vector<std::pair<std::string, vxArray>>* preset) {
    RecursionGuard rg;
    bool varargin = !fn.params.empty() && fn.params.back() == "varargin";
    bool varargout = !fn.outputs.empty() && fn.outputs.back() == "varargout";
    std::size_t fixedIn = fn.params.size() - (varargin ? 1 : 0);
    std::size_t fixedOut = fn.outputs.size() - (varargout ? 1 : 0);
    if (args.size() > fixedIn && !varargin)
        throw HostUserError("KALVEX:TooManyInputs", "Too many input arguments for '" + fn.name + "'.");
    if (nargout > static_cast<int>(fixedOut) && !varargout && !(nargout == 1 && fn.outputs.empty()))
        throw HostUserError("KALVEX:TooManyOutputs", "Too many output arguments for '" + fn.name + "'.");
    Workspace ws;
    if (preset)
        for (const auto& [n, v] : *preset) ws.set(n, v);
    for (std::size_t i = 0; i < args.size() && i < fixedIn; ++i)
        if (fn.params[i] != "~") ws.set(fn.params[i], args[i]);
    if (varargin) {
        std::size_t extra = args.size() > fixedIn ? args.size() - fixedIn : 0;
        vxArray c = vxArray::cell({1, extra});
        for (std::size_t i = 0; i < extra; ++i) c.setCell(i, args[fixedIn + i]);
        ws.set("varargin", c);
    }
    CallInfo ci{static_cast<int>(args.size()), nargout, fn.name};
    Scope fs{&ws, prog, prog->file, &ci, &fn};
    FrameGuard fg(Frame{&ws, prog->file, fn.name});
    {
        SharedWriteBack wb(fs);
        exec(fn.body, fs);
    }
    std::vector<vxArray> out;
    std::size_t want = static_cast<std::size_t>(std::max(nargout, 1));
    for (std::size_t i = 0; i < fixedOut && out.size() < want; ++i) {
        const vxArray* v = ws.find(fn.outputs[i]);
        if (!v) {
            if (static_cast<int>(i) < nargout)
                throw HostUserError("KALVEX:OutputNotAssigned", "Output argument '" + fn.outputs[i] +
                                                                    "' was not assigned a value in the call of '" + fn.name + "'.");
            return out;
        }
        out.push_back(*v);
    }
    if (varargout && out.size() < want) {
        const vxArray* v = ws.find("varargout");
        if (v && !v->isNull() && v->classID() == vxCELL_CLASS)
            for (std::size_t i = 0; i < v->numel() && out.size() < want; ++i)
                out.push_back(v->cellAt(i).isNull() ? emptyDouble() : v->cellAt(i));
        if (static_cast<int>(out.size()) < nargout)
            throw HostUserError("KALVEX:OutputNotAssigned", "Not enough values in varargout of '" + fn.name + "'.");
    }
    return out;
}

void Evaluator::runScript(const std::shared_ptr<const Program>& prog, Workspace& ws, const CallInfo* call) {
    RecursionGuard rg;
    Scope sc{&ws, prog, prog->file, call};
    FrameGuard fg(Frame{&ws, prog->file, ""});
    SharedWriteBack wb(sc);
    exec(prog->script, sc);
}

std::vector<vxArray> Evaluator::callHandle(const vxArray& h, std::vector<vxArray>& args, int nargout) {
    std::shared_ptr<const HandleData> hd;
    if (h.data().payload) {
        auto p = std::static_pointer_cast<const HandleData>(h.data().payload);
        if (p->magic == kHandleMagic) hd = p;
    }
    if (!hd) {
        // A handle made elsewhere (read from a file): rebuild it from its text.
        Workspace empty;
        vxArray rebuilt = Runtime::instance().makeFunctionHandle(h.data().text, empty);
        hd = std::static_pointer_cast<const HandleData>(rebuilt.data().payload);
    }
    Runtime& rt = Runtime::instance();
    if (!hd->anonymous) {
        Scope sc{&rt.currentWorkspace(), hd->prog, hd->prog ? hd->prog->file : "", nullptr};
        return callNamed(hd->name, args, nargout, sc, nullptr);
    }
    RecursionGuard rg;
    const Expr& fx = *hd->anon;
    if (args.size() > fx.params.size())
        throw HostUserError("KALVEX:TooManyInputs", "Too many input arguments for '" + h.data().text + "'.");
    Workspace ws;
    for (const auto& [n, v] : hd->captured) ws.set(n, v);
    for (std::size_t i = 0; i < args.size(); ++i)
        if (fx.params[i] != "~") ws.set(fx.params[i], args[i]);
    Scope sc{&ws, hd->prog, "", nullptr};
    FrameGuard fg(Frame{&ws, "", ""});
    const Expr& body = *fx.kids[0];
    std::vector<vxArray> out;
    if (body.kind == EK::Chain && !body.parenthesised) evalChain(body, sc, nargout, out);
    else out.push_back(eval(body, sc));
    return out;
}

// ---- assignment --------------------------------------------------------------------------------

vxArray Evaluator::assignInto(const vxArray& cur, const std::vector<PostOp>& ops, std::size_t i, const vxArray& rhs,
                              Scope& sc) {
    const PostOp& op = ops[i];
    bool last = i + 1 == ops.size();
    switch (op.kind) {
        case PostOp::Paren: {
            vxArray base = cur.isNull() ? emptyDouble() : cur;
            IndexList idx = buildIndex(op.args, base, sc);
            if (last) {
                if (isDeletionValue(rhs) && !cur.isNull()) return ops::parenDelete(cur, idx);
                vxArray r = ops::parenAssign(cur, idx, rhs);
                classes::fillEmptyElements(r);  // a grown object array
                return r;
            }
            vxArray sub;
            if (!cur.isNull()) {
                try {
                    sub = ops::parenIndex(cur, idx);
                } catch (const HostUserError&) {
                    sub = vxArray();
                }
                if (sub.isNull() && cur.classID() == vxSTRUCT_CLASS) sub = vxArray::structArray({1, 1}, cur.data().fields);
            }
            vxArray r = ops::parenAssign(cur, idx, assignInto(sub, ops, i + 1, rhs, sc));
            classes::fillEmptyElements(r);
            return r;
        }
        case PostOp::Brace: {
            vxArray base = cur.isNull() ? vxArray::cell({0, 0}) : cur;
            IndexList idx = buildIndex(op.args, base, sc);
            if (last) return ops::braceAssign(cur, idx, rhs);
            vxArray sub;
            if (!cur.isNull()) {
                try {
                    auto got = ops::braceIndex(cur, idx);
                    if (got.size() == 1) sub = got[0];
                } catch (const HostUserError&) {
                    sub = vxArray();
                }
            }
            return ops::braceAssign(cur, idx, assignInto(sub, ops, i + 1, rhs, sc));
        }
        case PostOp::Field:
        case PostOp::DynField: {
            std::string name = fieldName(op, sc);
            const bool isObject = !cur.isNull() && cur.classID() == vxOBJECT_CLASS;
            if (isObject) classes::checkSet(cur, name);
            auto setProperty = [&](const vxArray& value) {
                vxArray r;
                if (isObject && classes::assignThroughSetter(cur, name, value, r)) return r;
                return ops::setField(cur, name, value);
            };
            if (last) return setProperty(rhs);
            vxArray sub;
            if (!cur.isNull() && cur.classID() == vxSTRUCT_CLASS && cur.numel() == 1) {
                int f = cur.fieldIndex(name);
                if (f >= 0) sub = cur.fieldAt(0, f);
            } else if (!cur.isNull() && cur.classID() == vxOBJECT_CLASS) {
                auto got = ops::getField(cur, name);
                if (got.size() == 1) sub = got[0];
            }
            return setProperty(assignInto(sub, ops, i + 1, rhs, sc));
        }
    }
    return cur;
}

void Evaluator::assign(const Expr& lhs, vxArray rhs, Scope& sc) {
    assignTo(lhs, std::move(rhs), sc);
    // A grown object array holds default objects in its new elements.
    if (!lhs.ops.empty() && lhs.ops[0].kind == PostOp::Paren)
        if (vxArray* v = sc.ws->find(lhs.text); v && !v->isNull() && v->classID() == vxOBJECT_CLASS)
            classes::fillEmptyElements(*v);
}

void Evaluator::assignTo(const Expr& lhs, vxArray rhs, Scope& sc) {
    if (lhs.ops.empty()) {
        sc.ws->set(lhs.text, std::move(rhs));
        return;
    }
    if (lhs.ops.size() == 1) {
        // x(i) = v, x{i} = v, x.f = v: changed in place, so that filling an array element by
        // element does not copy it each time.
        const PostOp& op = lhs.ops[0];
        const vxArray* existing = sc.ws->find(lhs.text);
        if (existing && !existing->isNull()) {
            IndexList idx;
            std::string name;
            {
                vxArray base = *existing;  // for 'end'; released before the change
                if (op.kind == PostOp::Paren || op.kind == PostOp::Brace) idx = buildIndex(op.args, base, sc);
                else name = fieldName(op, sc);
            }
            vxArray* slot = sc.ws->find(lhs.text);  // indices may have run code that changed the workspace
            if (slot && !slot->isNull()) {
                switch (op.kind) {
                    case PostOp::Paren:
                        if (isDeletionValue(rhs)) *slot = ops::parenDelete(*slot, idx);
                        else ops::parenAssignInPlace(*slot, idx, rhs);
                        return;
                    case PostOp::Brace: ops::braceAssignInPlace(*slot, idx, rhs); return;
                    case PostOp::Field:
                    case PostOp::DynField:
                        if (slot->classID() == vxOBJECT_CLASS) {
                            classes::checkSet(*slot, name);
                            vxArray obj = *slot, r;
                            if (classes::assignThroughSetter(obj, name, rhs, r)) {
                                sc.ws->set(lhs.text, std::move(r));
                                return;
                            }
                        }
                        ops::setFieldInPlace(*slot, name, rhs);
                        return;
                }
            }
        }
    }
    vxArray cur;
    if (const vxArray* v = sc.ws->find(lhs.text)) cur = *v;
    vxArray result = assignInto(cur, lhs.ops, 0, rhs, sc);
    sc.ws->set(lhs.text, std::move(result));
}

// ---- statements --------------------------------------------------------------------------------

bool Evaluator::caseMatches(const vxArray& value, const vxArray& c) {
    if (c.isNull()) return false;
    if (c.classID() == vxCELL_CLASS) {
        for (std::size_t i = 0; i < c.numel(); ++i)
            if (caseMatches(value, c.cellAt(i))) return true;
        return false;
    }
    bool vt = value.classID() == vxCHAR_CLASS || value.classID() == vxSTRING_CLASS;
    bool ct = c.classID() == vxCHAR_CLASS || c.classID() == vxSTRING_CLASS;
    if (vt || ct) {
        if (!(vt && ct) || !isText(value) || !isText(c)) return false;
        return textOf(value, "") == textOf(c, "");
    }
    if (!plainNumeric(value) || !plainNumeric(c) || value.isEmpty() || c.numel() != 1) return false;
    if (value.numel() != 1) return false;
    return numberAt(value, 0) == numberAt(c, 0);
}

namespace {
vxArray errorStruct(const HostUserError& e) {
    vxArray s = vxArray::structArray({1, 1}, {"identifier", "message", "stack"});
    s.setFieldAt(0, 0, vxArray::charRowUtf8(e.identifier()));
    s.setFieldAt(0, 1, vxArray::charRowUtf8(e.text()));
    const ErrorLocation& w = state().errorWhere;
    vxArray st = vxArray::structArray({1, 1}, {"file", "name", "line"});
    st.setFieldAt(0, 0, vxArray::charRowUtf8(w.file));
    st.setFieldAt(0, 1, vxArray::charRowUtf8(w.file.empty() ? "" : baseName(w.file)));
    st.setFieldAt(0, 2, vxArray::scalar(w.line));
    s.setFieldAt(0, 2, st);
    return s;
}
}  // namespace

Flow Evaluator::exec(const Block& b, Scope& sc) {
    for (const auto& s : b) {
        Flow f = execStmt(*s, sc);
        if (f != Flow::Normal) return f;
    }
    return Flow::Normal;
}

Flow Evaluator::execStmt(const Stmt& s, Scope& sc) {
    try {
        switch (s.kind) {
            case SK::Assign: {
                const Expr& lhs = *s.lhs;
                assign(lhs, eval(*s.expr, sc), sc);
                if (s.display)
                    if (const vxArray* v = sc.ws->find(lhs.text)) display(lhs.text, *v);
                return Flow::Normal;
            }
            case SK::MultiAssign: {
                std::vector<vxArray> vals;
                int n = static_cast<int>(s.targets.size());
                if (s.expr->kind == EK::Chain && !s.expr->parenthesised) evalChain(*s.expr, sc, n, vals);
                else vals.push_back(eval(*s.expr, sc));
                for (int i = 0; i < n; ++i) {
                    if (!s.targets[static_cast<std::size_t>(i)]) continue;
                    if (i >= static_cast<int>(vals.size()))
                        raiseAt("KALVEX:TooManyOutputs", sc.file, s.line, s.column,
                                "Too many output arguments: " + std::to_string(n) + " requested, " +
                                    std::to_string(vals.size()) + " given.");
                }
                for (int i = 0; i < n; ++i) {
                    const Expr* t = s.targets[static_cast<std::size_t>(i)].get();
                    if (!t) continue;
                    assign(*t, vals[static_cast<std::size_t>(i)], sc);
                    if (s.display)
                        if (const vxArray* v = sc.ws->find(t->text)) display(t->text, *v);
                }
                return Flow::Normal;
            }
            case SK::Expression: {
                const Expr& e = *s.expr;
                if (e.kind == EK::Chain && !e.parenthesised) {
                    if (e.ops.empty()) {
                        if (const vxArray* v = sc.ws->find(e.text)) {
                            if (s.display) display(e.text, *v);
                            return Flow::Normal;
                        }
                    }
                    std::vector<vxArray> out;
                    evalChain(e, sc, 0, out);
                    for (auto& v : out) {
                        if (v.isNull()) continue;
                        sc.ws->set("ans", v);
                        if (s.display) display("ans", v);
                    }
                    return Flow::Normal;
                }
                vxArray v = eval(e, sc);
                sc.ws->set("ans", v);
                if (s.display) display("ans", v);
                return Flow::Normal;
            }
            case SK::Command: {
                std::vector<vxArray> args;
                for (const auto& w : s.words) args.push_back(vxArray::charRowUtf8(w));
                Expr where;
                where.line = s.line;
                where.column = s.column;
                auto out = callNamed(s.name, args, 0, sc, &where);
                if (!out.empty() && !out[0].isNull()) {
                    sc.ws->set("ans", out[0]);
                    if (s.display) display("ans", out[0]);
                }
                return Flow::Normal;
            }
            case SK::If: {
                for (std::size_t i = 0; i < s.conds.size(); ++i)
                    if (ops::isTrue(eval(*s.conds[i], sc))) return exec(s.blocks[i], sc);
                if (s.hasElse) return exec(s.elseBlock, sc);
                return Flow::Normal;
            }
            case SK::While: {
                while (ops::isTrue(eval(*s.expr, sc))) {
                    Flow f = exec(s.body, sc);
                    if (f == Flow::Break) break;
                    if (f == Flow::Return) return f;
                }
                return Flow::Normal;
            }
            case SK::For: {
                vxArray v = eval(*s.expr, sc);
                std::size_t n = v.isEmpty() ? 0 : static_cast<std::size_t>(v.cols());
                bool fast = v.classID() == vxDOUBLE_CLASS && !v.isComplex() && !v.isSparse() && v.rows() == 1;
                for (std::size_t j = 0; j < n; ++j) {
                    vxArray item;
                    if (fast) item = vxArray::scalar(v.elements<double>()[j]);
                    else item = ops::parenIndex(v, IndexList{Index::all(), Index::of(vxArray::scalar(static_cast<double>(j + 1)))});
                    assign(*s.lhs, std::move(item), sc);
                    Flow f = exec(s.body, sc);
                    if (f == Flow::Break) break;
                    if (f == Flow::Return) return f;
                }
                return Flow::Normal;
            }
            case SK::Switch: {
                vxArray v = eval(*s.expr, sc);
                for (std::size_t i = 0; i < s.conds.size(); ++i)
                    if (caseMatches(v, eval(*s.conds[i], sc))) return exec(s.blocks[i], sc);
                if (s.hasElse) return exec(s.elseBlock, sc);
                return Flow::Normal;
            }
            case SK::Try: {
                Flow f;
                try {
                    f = exec(s.body, sc);
                } catch (const HostUserError& err) {
                    if (!s.name.empty()) sc.ws->set(s.name, errorStruct(err));
                    clearErrorLocation();
                    return exec(s.elseBlock, sc);
                } catch (const HostInternalError& err) {
                    if (!s.name.empty()) sc.ws->set(s.name, errorStruct(HostUserError("KALVEX:InternalError", err.what())));
                    clearErrorLocation();
                    return exec(s.elseBlock, sc);
                }
                return f;
            }
            case SK::Break: return Flow::Break;
            case SK::Continue: return Flow::Continue;
            case SK::Return: return Flow::Return;
            case SK::Global:
            case SK::Persistent: {
                State& st = state();
                Workspace* store = s.kind == SK::Global ? &st.globals : &st.persistents[sc.function];
                for (const auto& n : s.words) {
                    if (!store->find(n)) store->set(n, emptyDouble());
                    sc.ws->set(n, *store->find(n));
                    bool known = false;
                    for (const auto& l : sc.shared)
                        if (l.first == n) known = true;
                    if (!known) sc.shared.emplace_back(n, store);
                }
                return Flow::Normal;
            }
        }
    } catch (const HostUserError& err) {
        // The first statement an error leaves is where it was raised. An error that some native
        // function caught and dropped must not hide the location of a later one: errors are told
        // apart by their exception object.
        State& st = state();
        if (!st.errorWhereSet || st.errorObject != &err) {
            st.errorWhere = ErrorLocation{sc.file, s.line, s.column};
            st.errorWhereSet = true;
            st.errorObject = &err;
        }
        throw;
    }
    return Flow::Normal;
}

// ---- registered functions ----------------------------------------------------------------------

Scope* innermostScope(Workspace& ws) {
    auto& scopes = state().scopes;
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
        if ((*it)->ws == &ws) return *it;
    return nullptr;
}

std::vector<vxArray> evalFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (args.empty() || args.size() > 2)
        throw HostUserError("KALVEX:eval:Arguments", "eval takes one or two arguments: eval(code) or eval(code, catchCode).");
    std::string code = textOf(args[0], "The code given to eval");
    Scope* outer = innermostScope(ctx.caller);
    auto runIt = [&](const std::string& text) -> std::vector<vxArray> {
        Parser p(text);
        std::shared_ptr<const Program> prog(p.parseProgram().release());
        if (ctx.nargout > 0 && prog->script.size() == 1 && prog->script[0]->kind == SK::Expression) {
            Scope sc{&ctx.caller, outer ? outer->prog : nullptr, "", outer ? outer->call : nullptr};
            std::vector<vxArray> out;
            evaluator().evalInto(*prog->script[0]->expr, sc, out);
            return out;
        }
        Scope sc{&ctx.caller, outer ? outer->prog : nullptr, "", outer ? outer->call : nullptr};
        evaluator().exec(prog->script, sc);
        return {};
    };
    if (args.size() == 1) return runIt(code);
    std::string fallback = textOf(args[1], "The catch code given to eval");
    try {
        return runIt(code);
    } catch (const HostUserError&) {
        clearErrorLocation();
        return runIt(fallback);
    }
}

std::vector<vxArray> evalinFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (args.size() != 2) throw HostUserError("KALVEX:evalin:Arguments", "evalin takes two arguments: evalin(workspace, code).");
    std::string where = textOf(args[0], "The workspace given to evalin");
    Workspace* ws = nullptr;
    if (where == "base") ws = &ctx.runtime.base();
    else if (where == "caller") ws = &ctx.caller;
    else throw HostUserError("KALVEX:evalin:Workspace", "The workspace given to evalin must be 'base' or 'caller'.");
    std::vector<vxArray> rest{args[1]};
    CallContext inner{ctx.runtime, *ws, ctx.nargout, ctx.calledByName};
    return evalFunction(inner, rest);
}

std::vector<vxArray> runFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (args.size() != 1) throw HostUserError("KALVEX:run:Arguments", "run takes one argument: the script to run.");
    std::string name = textOf(args[0], "The script given to run");
    std::string path = name;
    std::int64_t mt, sz;
    if (!statFile(path, mt, sz) && statFile(path + ".k", mt, sz)) path += ".k";
    if (!statFile(path, mt, sz)) {
        std::string found = isIdentifierText(name) ? findFile(name) : "";
        if (found.empty()) throw HostUserError("KALVEX:run:FileNotFound", "The script '" + name + "' was not found.");
        path = found;
    }
    runScriptFile(path, ctx.caller);
    return {};
}

const CallInfo* currentCall(Workspace& ws) {
    Scope* s = innermostScope(ws);
    return s ? s->call : nullptr;
}

std::vector<vxArray> narginFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (!args.empty()) throw HostUserError("KALVEX:nargin:Arguments", "nargin of another function is not supported.");
    const CallInfo* c = currentCall(ctx.caller);
    if (!c) throw HostUserError("KALVEX:NotInFunction", "'nargin' is only valid inside a function.");
    return {vxArray::scalar(c->nargin)};
}

std::vector<vxArray> nargoutFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (!args.empty()) throw HostUserError("KALVEX:nargout:Arguments", "nargout of another function is not supported.");
    const CallInfo* c = currentCall(ctx.caller);
    if (!c) throw HostUserError("KALVEX:NotInFunction", "'nargout' is only valid inside a function.");
    return {vxArray::scalar(c->nargout)};
}

std::string resolveReadable(const std::string& name) {
    std::int64_t mt, sz;
    if (statFile(name, mt, sz)) return name;
    if (isIdentifierText(name)) {
        std::string f = findFile(name);
        if (!f.empty()) return f;
    }
    if (statFile(name + ".k", mt, sz)) return name + ".k";
    return "";
}

std::vector<vxArray> filereadFunction(CallContext&, std::vector<vxArray>& args) {
    if (args.size() != 1) throw HostUserError("KALVEX:fileread:Arguments", "fileread takes one argument: the file name.");
    std::string name = textOf(args[0], "The file name");
    std::int64_t mt, sz;
    if (!statFile(name, mt, sz)) throw HostUserError("KALVEX:fileread:FileNotFound", "Could not open file '" + name + "'.");
    return {vxArray::charRowUtf8(readFile(name))};
}

std::vector<vxArray> typeFunction(CallContext&, std::vector<vxArray>& args) {
    for (const auto& a : args) {
        std::string name = textOf(a, "The file name");
        std::string path = resolveReadable(name);
        if (path.empty()) throw HostUserError("KALVEX:type:FileNotFound", "File '" + name + "' not found.");
        std::string text = readFile(path);
        writeOutput("\n");
        writeOutput(text);
        if (!text.empty() && text.back() != '\n') writeOutput("\n");
        writeOutput("\n");
    }
    return {};
}

std::vector<vxArray> newlineFunction(CallContext&, std::vector<vxArray>& args) {
    if (!args.empty()) throw HostUserError("KALVEX:newline:Arguments", "newline takes no arguments.");
    return {vxArray::charRow(u"\n")};
}

std::vector<vxArray> rethrowFunction(CallContext&, std::vector<vxArray>& args) {
    if (args.size() != 1 || args[0].isNull() || args[0].classID() != vxSTRUCT_CLASS)
        throw HostUserError("KALVEX:rethrow:Arguments", "rethrow takes one argument: an error structure.");
    const vxArray& s = args[0];
    int fi = s.fieldIndex("identifier"), fm = s.fieldIndex("message");
    std::string id = fi >= 0 && isText(s.fieldAt(0, fi)) ? textOf(s.fieldAt(0, fi), "") : "";
    std::string msg = fm >= 0 && isText(s.fieldAt(0, fm)) ? textOf(s.fieldAt(0, fm), "") : "";
    throw HostUserError(id, msg);
}

}  // namespace

// ---- public interface --------------------------------------------------------------------------

void runCode(const std::string& code, Workspace& ws, const std::string& fileName) {
    Parser p(code, fileName);
    std::shared_ptr<const Program> prog(p.parseProgram().release());
    Scope* outer = innermostScope(ws);
    Scope sc{&ws, prog->functions.empty() && outer ? outer->prog : prog, fileName, outer ? outer->call : nullptr,
             outer ? outer->function : nullptr};
    SharedWriteBack wb(sc);
    evaluator().exec(prog->script, sc);
}

vxArray evaluateExpression(const std::string& expression, Workspace& ws) {
    Parser p(expression);
    ExprPtr e = p.parseSingleExpression();
    Scope* outer = innermostScope(ws);
    Scope sc{&ws, outer ? outer->prog : nullptr, "", outer ? outer->call : nullptr};
    return evaluator().eval(*e, sc);
}

void runScriptFile(const std::string& path, Workspace& ws) {
    std::int64_t mt = 0, sz = 0;
    if (!statFile(path, mt, sz)) throw HostUserError("KALVEX:FileNotFound", "Cannot open file '" + path + "'.");
    // Long scripts without functions are run statement by statement, without keeping their tree.
    constexpr std::int64_t kStreamSize = 4 << 20;
    if (sz > kStreamSize) {
        std::string text = readFile(path);
        if (text.find("function") == std::string::npos) {
            RecursionGuard rg;
            Parser p(text, path);
            Scope sc{&ws, nullptr, path, nullptr};
            FrameGuard fg(Frame{&ws, path, ""});
            while (!p.atScriptEnd()) {
                StmtPtr s = p.parseStatement();
                if (evaluator().execStmt(*s, sc) == Flow::Return) break;
            }
            return;
        }
    }
    evaluator().runScript(loadProgram(path), ws, nullptr);
}

void addSearchFolder(const std::string& folder) {
    auto& f = state().folders;
    for (const auto& x : f)
        if (x == folder) return;
    f.push_back(folder);
}

std::vector<std::string> searchFolders() { return state().folders; }

std::string findFile(const std::string& name) {
    if (!isIdentifierText(name)) return "";
    std::int64_t mt, sz;
    std::vector<std::string> dirs;
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) dirs.emplace_back(buf);
    std::string running = Runtime::instance().folderOfRunningFile();
    if (!running.empty()) dirs.push_back(running);
    for (const auto& f : state().folders) dirs.push_back(f);
    for (const auto& d : dirs) {
        std::string p = d + "/" + name + ".k";
        if (statFile(p, mt, sz)) return p;
    }
    return "";
}

void setOutputWriter(std::function<void(std::string_view)> writer) { state().writer = std::move(writer); }

void writeOutput(std::string_view text) {
    State& st = state();
    if (st.writer) st.writer(text);
    else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

ErrorLocation lastErrorLocation() { return state().errorWhere; }

void clearErrorLocation() {
    state().errorWhere = ErrorLocation{};
    state().errorWhereSet = false;
    state().errorObject = nullptr;
}

std::size_t filesParsed() { return state().parsed; }

std::shared_ptr<const Program> parseProgramText(const std::string& text, const std::string& fileName) {
    Parser p(text, fileName);
    std::shared_ptr<const Program> prog(p.parseProgram().release());
    return prog;
}

std::vector<vxArray> callProgramFunction(const std::shared_ptr<const Program>& prog, const std::string& name,
                                         std::vector<vxArray>& args, int nargout,
                                         const std::vector<std::pair<std::string, vxArray>>& preset) {
    auto it = prog->byName.find(name);
    if (it == prog->byName.end()) throw HostUserError("KALVEX:UndefinedFunction", "Undefined function '" + name + "'.");
    return evaluator().callUser(*it->second, prog, args, nargout, &preset);
}

std::string functionOutputName(const std::shared_ptr<const Program>& prog, const std::string& name) {
    auto it = prog->byName.find(name);
    if (it == prog->byName.end() || it->second->outputs.empty()) return "";
    return it->second->outputs[0];
}

std::vector<std::pair<std::string, std::uint32_t>> programFunctions(const std::shared_ptr<const Program>& prog) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& f : prog->functions) out.emplace_back(f->name, f->line);
    return out;
}

}  // namespace kalvex::interp

namespace kalvex {

void installInterpreter(Runtime& rt) {
    using namespace interp;
    rt.evaluate = [](const std::string& code, Workspace& ws) { runCode(code, ws); };
    rt.evaluateExpression = [](const std::string& text, Workspace& ws) { return evaluateExpression(text, ws); };
    rt.callUserFunction = [](const std::string& name, std::vector<vxArray>& args,
                             int nargout) -> std::optional<std::vector<vxArray>> {
        std::string path = findFile(name);
        if (path.empty()) return std::nullopt;
        Scope* outer = innermostScope(Runtime::instance().currentWorkspace());
        Scope sc{&Runtime::instance().currentWorkspace(), nullptr, "", outer ? outer->call : nullptr};
        return evaluator().callNamed(name, args, nargout, sc, nullptr);
    };
    rt.makeFunctionHandle = [](const std::string& text, Workspace& ws) {
        std::string t = text;
        std::size_t b = t.find_first_not_of(" \t");
        if (b == std::string::npos) throw HostUserError("KALVEX:str2func:Empty", "The function handle text is empty.");
        if (t[b] != '@') t = "@" + t.substr(b);
        Parser p(t);
        ExprPtr e = p.parseSingleExpression();
        if (e->kind != EK::Anonymous && e->kind != EK::Handle)
            throw HostUserError("KALVEX:str2func:Invalid", "'" + text + "' is not a function handle text.");
        Scope* outer = innermostScope(ws);
        Scope sc{&ws, outer ? outer->prog : nullptr, "", nullptr};
        return evaluator().makeHandle(*e, sc);
    };
    rt.capturedValues = [](const vxArray& h) {
        std::vector<std::pair<std::string, vxArray>> out;
        if (h.isNull() || h.classID() != vxFUNCTION_CLASS || !h.data().payload) return out;
        auto hd = std::static_pointer_cast<const HandleData>(h.data().payload);
        if (hd->magic == kHandleMagic && hd->anonymous) out = hd->captured;
        return out;
    };
    rt.callHandle = [](const vxArray& h, std::vector<vxArray>& args, int nargout) {
        if (h.isNull() || h.classID() != vxFUNCTION_CLASS)
            throw HostUserError("KALVEX:NotAFunctionHandle", "The value to call is not a function handle.");
        return evaluator().callHandle(h, args, nargout);
    };
    rt.forgetFile = [](const std::string& name) { interp::forgetFile(name); };

    rt.registerFunction("eval", evalFunction);
    rt.registerFunction("evalin", evalinFunction);
    rt.registerFunction("run", runFunction);
    rt.registerFunction("nargin", narginFunction);
    rt.registerFunction("nargout", nargoutFunction);
    // File display helpers, unless the built-in functions already have them.
    if (!rt.findFunction("fileread")) rt.registerFunction("fileread", filereadFunction);
    if (!rt.findFunction("type")) rt.registerFunction("type", typeFunction);
    if (!rt.findFunction("newline")) rt.registerFunction("newline", newlineFunction);
    if (!rt.findFunction("rethrow")) rt.registerFunction("rethrow", rethrowFunction);
}

}  // namespace kalvex
