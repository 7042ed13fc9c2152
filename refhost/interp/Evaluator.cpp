// The evaluator: expressions, calls, assignments and statements of the language.
#include "refhost/interp/Evaluator.hpp"

#include "refhost/core/Interrupt.hpp"
#include "refhost/core/Names.hpp"
#include "refhost/core/Output.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/core/Text.hpp"
#include "refhost/core/Utf.hpp"
#include "refhost/ops/Operations.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace kalvex::interp {

using ops::Index;
using ops::IndexList;

namespace {

// Element k of a real numeric, logical or char array as a double.
double numberAt(const vxArray& v, std::size_t k) {
    // Complex data is stored as pairs of real and imaginary part, so the real part of element k
    // sits at 2k: element 3 is read at position 6. The imaginary part is dropped.
    switch (v.classID()) {
        case vxDOUBLE_CLASS: return v.elements<double>()[v.isComplex() ? 2 * k : k];
        case vxSINGLE_CLASS: return v.elements<float>()[v.isComplex() ? 2 * k : k];
        case vxINT8_CLASS: return v.elements<std::int8_t>()[v.isComplex() ? 2 * k : k];
        case vxUINT8_CLASS: return v.elements<std::uint8_t>()[v.isComplex() ? 2 * k : k];
        case vxINT16_CLASS: return v.elements<std::int16_t>()[v.isComplex() ? 2 * k : k];
        case vxUINT16_CLASS: return v.elements<std::uint16_t>()[v.isComplex() ? 2 * k : k];
        case vxINT32_CLASS: return v.elements<std::int32_t>()[v.isComplex() ? 2 * k : k];
        case vxUINT32_CLASS: return v.elements<std::uint32_t>()[v.isComplex() ? 2 * k : k];
        // A double holds whole numbers exactly up to 2^53, so a larger 64-bit value may be rounded
        // here: 9007199254740993 becomes 9007199254740992.
        case vxINT64_CLASS: return static_cast<double>(v.elements<std::int64_t>()[v.isComplex() ? 2 * k : k]);
        case vxUINT64_CLASS: return static_cast<double>(v.elements<std::uint64_t>()[v.isComplex() ? 2 * k : k]);
        case vxLOGICAL_CLASS: return v.elements<std::uint8_t>()[k] ? 1.0 : 0.0;
        case vxCHAR_CLASS: return v.elements<char16_t>()[k];
        default: throw HostUserError("KALVEX:NotNumeric", "A numeric value was expected.");
    }
}

// The test to make before numberAt: it keeps out null and sparse arrays and the classes for which
// numberAt throws. Char arrays count as numeric here, with their UTF-16 code as the value.
bool plainNumeric(const vxArray& v) {
    return !v.isNull() && !v.isSparse() && (v.isNumeric() || v.classID() == vxLOGICAL_CLASS || v.classID() == vxCHAR_CLASS);
}

// Objects of the class system (class identifier 18) and of the UDD system (17).
bool isObjectArray(const vxArray& v) {
    return !v.isNull() && (v.classID() == vxOBJECT_CLASS || v.classID() == vxOPAQUE_CLASS);
}

// A non-empty object array every element of which is a handle.
bool holdsOnlyHandles(const vxArray& v) {
    // The empty array has to be refused by hand, because all_of over no elements would answer
    // true. A null element makes the answer false as well.
    if (!isObjectArray(v) || v.numel() == 0) return false;
    const auto& objects = v.data().objects();
    return std::all_of(objects.begin(), objects.end(), [](const auto& o) { return o && o->isHandle; });
}

// The same handles in the same places: an assignment through them left the array itself as it was.
bool sameHandles(const vxArray& a, const vxArray& b) {
    // The dims and the class name must agree too, so the same handles in another shape count as a
    // change.
    if (!holdsOnlyHandles(a) || !holdsOnlyHandles(b) || a.dims() != b.dims() || a.className() != b.className())
        return false;
    return a.data().objects() == b.data().objects();
}

// Decides whether obj.name reads a property or calls a method. The first non-null element answers
// for the whole array; an array without such an element has no properties, so the name is then
// taken as a method.
bool hasProperty(const vxArray& obj, const std::string& name) {
    for (const auto& inst : obj.data().objects()) {
        if (!inst) continue;
        for (const auto& p : inst->properties)
            if (p.first == name) return true;
        return false;
    }
    return false;
}

vxArray emptyDouble() { return vxArray::numeric(vxDOUBLE_CLASS, {0, 0}); }

// The value that turns x(i) = value into a deletion: a full double array of exactly 0-by-0. A
// 1-by-0 double, an empty char array or an empty cell does not match and is assigned in the
// ordinary way. The test looks at the value, so a variable holding [] deletes just as the literal
// does.
bool isDeletionValue(const vxArray& v) {
    return !v.isNull() && v.classID() == vxDOUBLE_CLASS && !v.isSparse() && v.dims().size() == 2 && v.rows() == 0 &&
           v.dims()[1] == 0;
}


[[noreturn]] void failAtExpr(const Scope& sc, const Expr& e, const std::string& id, const std::string& text) {
    raiseAt(id, sc.file, e.line, e.column, text);
}

// A name that is neither a variable nor a function; `shown` is the whole dotted name it began.
// An input the running function declares but its caller did not give is named as such.
[[noreturn]] void failUndefined(const Scope& sc, const Expr& where, const std::string& name, const std::string& shown) {
    // The function is null when no user function is running, and then the message is that of an
    // undefined name. For a function declared f(a, b) and called as f(1), reading b ends here and
    // is reported as a missing input. varargin is left out of this because callUser sets it even
    // when there are no extra arguments.
    const Function* fn = sc.function;
    if (fn && name != "varargin" && std::find(fn->params.begin(), fn->params.end(), name) != fn->params.end())
        failAtExpr(sc, where, "KALVEX:NotEnoughInputs", "Not enough input arguments.");
    std::string text = "Undefined variable or function '" + name + "'";
    // For pkg.tool.run where pkg is unknown, the text names 'pkg' and adds the full dotted name in
    // brackets.
    if (shown != name) text += " (in '" + shown + "')";
    failAtExpr(sc, where, "KALVEX:UndefinedFunction", text + ".");
}

// The class system's slots in the run-time; empty slots behave as if there were no classes.
const ObjectModelHooks& objectModel() { return Runtime::instance().objectModel; }

// False stands for two cases, no hook installed and a hook that found no class, and callers go on
// with the ordinary function lookup in both.
bool ensureClassLoaded(const std::string& name, const std::string& path = "") {
    const auto& f = objectModel().ensureClassLoaded;
    return f && f(name, path);
}

bool isDefinedClass(const std::string& name) {
    const auto& f = objectModel().isDefinedClass;
    return f && f(name);
}

// With an empty slot the read is simply allowed; checkSet does the same for writes.
void checkGet(const vxArray& obj, const std::string& name) {
    if (const auto& f = objectModel().checkGet) f(obj, name);
}

void checkSet(const vxArray& obj, const std::string& name) {
    if (const auto& f = objectModel().checkSet) f(obj, name);
}

// True means the hook has delivered the values in out. On false the caller reads the field itself
// with ops::getField.
bool readThroughGetter(const vxArray& obj, const std::string& name, std::vector<vxArray>& out) {
    const auto& f = objectModel().readThroughGetter;
    return f && f(obj, name, out);
}

// The result is to be used only after true; on false the caller stores the value itself with
// ops::setField or its in-place form.
bool assignThroughSetter(const vxArray& obj, const std::string& name, const vxArray& value, vxArray& result) {
    const auto& f = objectModel().assignThroughSetter;
    return f && f(obj, name, value, result);
}

void fillEmptyElements(vxArray& a) {
    if (const auto& f = objectModel().fillEmptyElements) f(a);
}

}  // namespace

// The one evaluator of the process, made on the first call; the language guarantees that this
// initialisation happens once even when threads race for it.
Evaluator& evaluator() {
    static Evaluator ev;
    return ev;
}

// A dynamic step runs its expression on each call, with whatever effects that has, so callers keep
// the returned name for the rest of the step.
std::string Evaluator::fieldName(const PostOp& op, Scope& sc) {
    if (op.kind == PostOp::Field) return op.name;
    // A dynamic name is any text; only a valid name can be a field (it is code when saved).
    std::string name = requireTextOf(eval(*op.args[0], sc), "A dynamic field name");
    requireValidFieldName(name);
    return name;
}

// Tells whether a name can be called, without calling it. For a dotted name only the registered
// functions are asked; the functions of the running program and the files on the search path are
// tried for plain names. evalChain looks for dotted names in files in a separate step.
bool Evaluator::callable(const std::string& name, const Scope& sc, bool dotted) {
    if (!dotted && sc.prog && sc.prog->byName.count(name)) return true;
    if (Runtime::instance().findFunction(name)) return true;
    if (!dotted && !findFile(name).empty()) return true;
    return false;
}

// Evaluates call arguments from left to right. One written argument may give several values or
// none: with c = {1, 2}, f(c{:}, 3) passes three arguments, so the result's size need not be
// args.size().
std::vector<vxArray> Evaluator::evalArgs(const std::vector<ExprPtr>& args, Scope& sc) {
    std::vector<vxArray> out;
    out.reserve(args.size());
    for (const auto& a : args) {
        // A function receives a lone colon as the text ':', whereas buildIndex turns the same node
        // into an index that selects everything.
        if (a->kind == EK::Colon) out.push_back(vxArray::charRow(u":"));
        else evalInto(*a, sc, out);
    }
    return out;
}

// Builds the subscripts for one ( ) or { } step. base is the array being indexed and is needed for
// 'end' inside the subscripts; it must stay alive and in place until this returns, because the end
// contexts point to it.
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
        // A real number literal cannot contain 'end' or run code, so it needs no end context and
        // no general evaluation.
        if (a.kind == EK::Number && !a.imag) {
            idx.push_back(Index::of(vxArray::scalar(a.num)));
            continue;
        }
        // 'end' reads the top entry of this stack, so in a(b(end)) the entry for b covers the one
        // for a while b's subscript is evaluated. The entry holds the position and the number of
        // subscripts as written: in x(c{:}, end) the end is the second of two, however many values
        // c{:} gives.
        st.ends.push_back(EndContext{&base, k, args.size()});
        vals.clear();
        try {
            evalInto(a, sc, vals);
        } catch (...) {
            // The entry must go on an error too: a try statement may handle the error and go on,
            // and a later 'end' would then read a pointer to an array that is gone.
            st.ends.pop_back();
            throw;
        }
        st.ends.pop_back();
        // A comma-separated list supplies several subscripts: with c = {2, 3}, x(c{:}) is x(2, 3).
        for (auto& v : vals) {
            // The text ':' as a value selects everything, so x(':') and a ':' kept in a variable
            // or cell work like a written colon.
            if (!v.isNull() && v.classID() == vxCHAR_CLASS && v.numel() == 1 && v.elements<char16_t>()[0] == u':')
                idx.push_back(Index::all());
            else
                idx.push_back(Index::of(std::move(v)));
        }
    }
    return idx;
}

// The text comes from the display function installed in the run-time, and the output is made to
// end in a line break; an empty text becomes one empty line.
void Evaluator::display(const std::string& name, const vxArray& v) {
    const auto& show = Runtime::instance().displayValue;
    if (!show) throw HostInternalError("No display of values is installed.");
    std::string s = show(name, v);
    if (s.empty() || s.back() != '\n') s += '\n';
    writeOutput(s);
}

// int64(...) and uint64(...) of integer literals are exact, not rounded through double.
bool Evaluator::exactInteger(const Expr& e, vxArray& out) {
    // Accepts just the form name(argument) with nothing after it, which lets evalChain return the
    // result without applying further steps. False means that nothing was decided and the ordinary
    // call has to run.
    if (e.ops.size() != 1 || e.ops[0].kind != PostOp::Paren || e.ops[0].args.size() != 1) return false;
    // The caller has already checked that the name is int64 or uint64, so anything other than
    // int64 means unsigned here.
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
        // The items are placed in column-major order to match the array's storage: in a 2-by-3
        // matrix, row 1, column 2 (counted from 0) goes to 2 * 2 + 1 = 5.
        items.resize(rows * cols);
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c) items[c * rows + r] = a.rows[r][c].get();
    } else {
        return false;
    }
    for (const Expr* x : items) {
        // Only plain digits with an optional minus sign qualify. Literals such as 1.5 or 1e3 make
        // the whole expression fall back to the ordinary call.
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
        // from_chars leaves mag unchanged when the number does not fit, so the largest value is
        // set by hand and the limits below then saturate it.
        if (over) mag = std::numeric_limits<unsigned long long>::max();
        if (isSigned) {
            std::int64_t v;
            // The magnitude is negated in unsigned arithmetic, where wrapping is defined. For
            // -9223372036854775808 the magnitude is 2^63, 0 - mag is 2^63 again, and the cast
            // gives the smallest int64; a larger magnitude is held at that same limit.
            if (neg) v = mag > 9223372036854775808ull ? std::numeric_limits<std::int64_t>::min()
                                                       : static_cast<std::int64_t>(0 - mag);
            else v = mag > 9223372036854775807ull ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(mag);
            out.mutableElements<std::int64_t>()[k] = v;
        } else {
            // Negative literals saturate to 0 in the unsigned type, as uint64(-5) shows.
            out.mutableElements<std::uint64_t>()[k] = neg ? 0 : mag;
        }
    }
    return true;
}

// Evaluates a name with its steps and appends the resulting values to out: none, one or several.
// The name is settled first, as a variable or as a call that may use up leading steps; the rest
// are then applied from left to right. nargout is passed to a call that ends the chain, while a
// call with steps after it is asked for one value.
void Evaluator::evalChain(const Expr& e, Scope& sc, int nargout, std::vector<vxArray>& out) {
    const std::vector<PostOp>& ops = e.ops;
    // The number of steps already used up, by a dotted function name, by its argument list or by
    // the loop at the end.
    std::size_t opi = 0;
    std::vector<vxArray> cur;
    // A variable hides every function of the same name, so x(3) indexes when x exists and calls
    // otherwise.
    if (const vxArray* v = sc.ws->find(e.text)) {
        cur.push_back(*v);
    } else {
        // A function: the longest dotted name that is registered ("kalvex.io.saveVariablesToScript").
        std::string name = e.text;
        // Only the unbroken run of .name steps right after the first name can belong to a dotted
        // function name: a.b(1).c has one such step, b.
        std::size_t fields = 0;
        while (fields < ops.size() && ops[fields].kind == PostOp::Field) ++fields;
        // Name.member of a class defined by a file: the class is read first.
        if (fields > 0 && !(sc.prog && sc.prog->byName.count(name))) ensureClassLoaded(name);
        std::string found;
        std::size_t used = 0;
        // Tries the longest candidate first, so for a.b.c the name a.b.c wins over a.b, and what
        // is left over is applied to the result as field steps. When nothing matches, found and
        // used keep their values.
        auto longestCallable = [&] {
            for (std::size_t k = fields; k > 0; --k) {
                std::string cand = name;
                for (std::size_t j = 0; j < k; ++j) cand += "." + ops[j].name;
                if (callable(cand, sc, true)) {
                    found = cand;
                    used = k;
                    return;
                }
            }
        };
        longestCallable();
        // Steps that no registered name has covered may lead into namespace folders. A function of
        // the running program with the first name rules this out, as it takes precedence.
        if (fields > 0 && used < fields && !(sc.prog && sc.prog->byName.count(name))) {
            // pkg.Name, pkg.Name.method, pkg.fn: classes and functions in namespace folders.
            bool more = false;
            std::string cand = name;
            for (std::size_t j = 0; j < fields; ++j) {
                cand += "." + ops[j].name;
                // The load is written before '|| more' so that it runs for every prefix; the other
                // way round, the first success would skip the remaining ones.
                more = ensureClassLoaded(cand) || more;
            }
            // Loading a class can register functions under dotted names, so the search is repeated
            // once something was loaded.
            if (more) longestCallable();
            // A function file in a namespace folder names a function too.
            for (std::size_t k = fields; k > used; --k) {
                // Stopping at k > used means that a file can replace the registered name found so
                // far only with a longer one.
                std::string fn = name;
                for (std::size_t j = 0; j < k; ++j) fn += "." + ops[j].name;
                if (Runtime::instance().findFunction(fn) || !findFile(fn).empty()) {
                    found = fn;
                    used = k;
                    break;
                }
            }
        }
        if (found.empty()) {
            // Handled before the ordinary call because the argument would otherwise be evaluated
            // to a double first and lose digits above 2^53. A function of the program named int64
            // or uint64 still takes precedence.
            if ((e.text == "int64" || e.text == "uint64") && !(sc.prog && sc.prog->byName.count(e.text))) {
                vxArray exact;
                if (exactInteger(e, exact)) {
                    out.push_back(std::move(exact));
                    return;
                }
            }
            if (!callable(name, sc, false)) {
                // nargin and nargout are looked at last, so a variable or a callable of that name
                // hides them. Their value replaces the call, and any steps after them are applied
                // from the first one on.
                if (e.text == "nargin" || e.text == "nargout") {
                    if (!sc.call) failAtExpr(sc, e, "KALVEX:NotInFunction", "'" + e.text + "' is only valid inside a function.");
                    cur.push_back(vxArray::scalar(e.text == "nargin" ? sc.call->nargin : sc.call->nargout));
                    goto applyOps;
                }
                std::string shownName = name;
                for (std::size_t j = 0; j < fields; ++j) shownName += "." + ops[j].name;
                failUndefined(sc, e, name, shownName);
            }
            // The plain name is called and used is still 0, so in f.x the function f runs without
            // arguments and .x is then read from its result.
            found = name;
        }
        opi = used;
        std::vector<vxArray> args;
        // Only a ( ) directly after the name gives call arguments; with a brace or a field there,
        // the function is called with none.
        if (opi < ops.size() && ops[opi].kind == PostOp::Paren) {
            args = evalArgs(ops[opi].args, sc);
            ++opi;
        }
        // In [a, b] = f(1) the call ends the chain and is asked for two values; in [a, b] = f(1).x
        // it is asked for one, because .x needs a single value to work on.
        int nout = opi == ops.size() ? nargout : 1;
        cur = callNamed(found, args, nout, sc, &e);
        if (opi < ops.size()) {
            if (cur.empty())
                failAtExpr(sc, e, "KALVEX:NoValue", "The function '" + found + "' returned no value to index into.");
            // A function may return more values than it was asked for; the steps below accept
            // exactly one.
            cur.resize(1);
        }
    }
applyOps:
    for (; opi < ops.size(); ++opi) {
        const PostOp& op = ops[opi];
        // Each step needs exactly one value from the step before it. With a 1-by-3 cell c, c{:}.x
        // fails here because c{:} gives three values.
        if (cur.size() != 1) {
            raiseAt("KALVEX:CommaList", sc.file, op.line, op.column,
                    cur.empty() ? "Indexing into an empty list of values." : "Indexing into a comma-separated list of several values.");
        }
        // Moved into a local that outlives the step, since the end contexts made by buildIndex
        // point to it.
        vxArray base = std::move(cur[0]);
        cur.clear();
        switch (op.kind) {
            case PostOp::Paren:
                // Parentheses after a function handle call it instead of indexing it, so 'end' has
                // no meaning of its own in these arguments.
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
                // May give any number of values. As the last step they all go to the caller;
                // before another step the check at the top of the loop insists on one.
                cur = ops::braceIndex(base, idx);
                break;
            }
            case PostOp::Field:
            case PostOp::DynField: {
                std::string name = fieldName(op, sc);
                // A name that is no property is taken as a method: obj.area(2) becomes area(obj,
                // 2), or the class's own "Class.area" when that is registered.
                if (isObjectArray(base) && !hasProperty(base, name)) {
                    // obj.method(args) calls the method with the object as first argument:
                    // "Class.method" when the class registered it, else the function "method".
                    std::vector<vxArray> args{base};
                    if (opi + 1 < ops.size() && ops[opi + 1].kind == PostOp::Paren) {
                        // The argument list is used up together with the method name, and the
                        // output count below depends on opi having moved past it.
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
                // The access check comes before the value is read by either way, the getter or the
                // plain field read.
                checkGet(base, name);
                if (isObjectArray(base) && readThroughGetter(base, name, cur)) break;
                cur = ops::getField(base, name);
                break;
            }
        }
    }
    // Appended, not assigned, so that evalArgs and the matrix and cell builders can collect
    // several expressions in one list.
    for (auto& v : cur) out.push_back(std::move(v));
}

void Evaluator::evalInto(const Expr& e, Scope& sc, std::vector<vxArray>& out) {
    // A chain without parentheses hands on its whole list. Inside ( ) it goes through eval and
    // becomes exactly one value, so f((c{:})) passes just the first element of c.
    if (e.kind == EK::Chain && !e.parenthesised) {
        std::size_t before = out.size();
        evalChain(e, sc, 1, out);
        (void)before;
        return;
    }
    out.push_back(eval(e, sc));
}

// A literal matrix in which a variable named NaN or Inf takes the place of those elements.
vxArray Evaluator::literalMatrixWithVariables(const Expr& e, Scope& sc) {
    // Goes row by row and joins the parts, because a variable named NaN or Inf may hold an array
    // of any size and the result's size is not known beforehand.
    const vxSize rows = e.literal.dims()[0], cols = e.literal.dims()[1];
    const double* d = e.literal.elements<double>();
    std::vector<vxArray> rowValues, parts;
    for (vxSize r = 0; r < rows; ++r) {
        parts.clear();
        for (vxSize c = 0; c < cols; ++c) {
            const vxSize k = c * rows + r;
            const double v = d[k];
            const vxArray* named = nullptr;
            // The binary search relies on e.named being in ascending order. The stored element
            // itself tells which name was written: a NaN value stands for NaN, another listed one
            // for Inf.
            if (std::binary_search(e.named.begin(), e.named.end(), static_cast<std::uint32_t>(k)))
                named = sc.ws->find(std::isnan(v) ? "NaN" : "Inf");
            // When just one of the two names is a variable, the elements written with the other
            // name keep their literal value.
            if (!named) parts.push_back(vxArray::scalar(v));
            else if (std::signbit(v)) parts.push_back(ops::unary(ops::UnaryOp::Negate, *named));
            else parts.push_back(*named);
        }
        rowValues.push_back(parts.size() == 1 ? std::move(parts[0]) : ops::horzcat(parts));
    }
    return rowValues.size() == 1 ? std::move(rowValues[0]) : ops::vertcat(rowValues);
}

vxArray Evaluator::evalMatrix(const Expr& e, Scope& sc) {
    // A matrix read whole by the parser is returned as it is. Only when it has elements written
    // NaN or Inf, and such a variable exists now, must it be put together again; this is asked at
    // each evaluation because the variables may have changed.
    if (!e.literal.isNull()) {
        if (!e.named.empty() && (sc.ws->find("NaN") || sc.ws->find("Inf"))) return literalMatrixWithVariables(e, sc);
        return e.literal;
    }
    if (e.rows.empty()) return emptyDouble();
    // All real number literals in rows of equal length: the array directly.
    std::size_t cols = e.rows[0].size();
    // One pass decides whether the matrix can be filled directly; a single complex or computed
    // element, or a row of another length, sends it the general way.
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
        // Rows are written as text runs but stored by column: in a 2-by-2 matrix [1 2; 3 4] the
        // storage order is 1, 3, 2, 4.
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
        // An element may add several values or none to its row, so [c{:}] joins the contents of c.
        for (const auto& x : r) evalInto(*x, sc, parts);
        // A row that gave no values is skipped and takes no part in the vertical join, while a row
        // of a single value needs no horizontal one.
        if (parts.size() == 1) rowValues.push_back(std::move(parts[0]));
        else if (parts.empty()) continue;
        else rowValues.push_back(ops::horzcat(parts));
    }
    // Reached when rows were written but none gave a value, as in [c{:}] with an empty c.
    if (rowValues.empty()) return emptyDouble();
    if (rowValues.size() == 1) {
        // [x] of a single value is that value ([s] of a struct, [c] of a cell).
        return std::move(rowValues[0]);
    }
    return ops::vertcat(rowValues);
}

// Builds a cell array from rows whose lengths are known only after evaluation, since an element
// such as c{:} may give several values or none.
vxArray Evaluator::evalCell(const Expr& e, Scope& sc) {
    if (e.rows.empty()) return vxArray::cell({0, 0});
    std::vector<std::vector<vxArray>> rows;
    std::vector<vxArray> vals;
    for (const auto& r : e.rows) {
        vals.clear();
        for (const auto& x : r) evalInto(*x, sc, vals);
        // Rows without values are dropped before the lengths are compared, so {c{:}; 1, 2} with an
        // empty c is a 1-by-2 cell.
        if (!vals.empty()) rows.push_back(vals);
    }
    if (rows.empty()) return vxArray::cell({0, 0});
    std::size_t cols = rows[0].size();
    bool uniform = true;
    for (const auto& r : rows)
        if (r.size() != cols) uniform = false;
    // Checked before the cell is made, because the column count of the first row is used to read
    // every other row.
    if (!uniform)
        failAtExpr(sc, e, "KALVEX:catenate:DimensionMismatch",
                   "The rows of a cell literal must have the same number of elements.");
    // Every element is wrapped: a cell inside braces is nested, not joined.
    std::size_t nr = rows.size();
    vxArray c = vxArray::cell({nr, cols});
    // Cells are stored by column: in a cell with two rows, row 1, column 2 (counted from 0) is
    // number 5.
    for (std::size_t i = 0; i < nr; ++i)
        for (std::size_t j = 0; j < cols; ++j) c.setCell(j * nr + i, std::move(rows[i][j]));
    return c;
}

namespace {
// Gathers the first name of each chain in the tree, whether it means a variable or a function;
// makeHandle sorts that out by looking in the workspace. Field names are left out, while the
// expressions of dynamic fields and of subscripts are followed.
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
    // The handle shares ownership of the program, so the functions of its file can still be called
    // after the file has finished running.
    hd->prog = sc.prog;
    if (e.kind == EK::Handle) {
        // A named handle is not resolved here: an unknown name is accepted, and callNamed reports
        // it when the handle is called.
        hd->name = e.text;
        return vxArray::functionHandle("@" + e.text, hd);
    }
    // The node e belongs to its statement and may be dropped with it, so the handle gets a tree of
    // its own by writing the expression out as text and parsing it again. The same text is what
    // the handle array carries.
    std::string text = exprText(e);
    hd->anonymous = true;
    Parser p(text);
    hd->anon = std::shared_ptr<Expr>(p.parseSingleExpression().release());
    std::set<std::string> names;
    collectNames(*hd->anon->kids[0], names);
    // Parameters get their values at the call, so a workspace variable of the same name must not
    // be captured.
    for (const auto& p2 : hd->anon->params) names.erase(p2);
    // Values are taken now, not at the call: after a = 2; f = @(x) a * x; a = 5, f(3) gives 6. A
    // name without a variable is left out and is looked for as a function when the handle runs.
    for (const auto& n : names)
        if (const vxArray* v = sc.ws->find(n)) hd->captured.emplace_back(n, *v);
    return vxArray::functionHandle(text, hd);
}

// Evaluates to exactly one value: a chain that gives several yields its first, and one that gives
// none is an error. Places that accept lists use evalInto or evalChain instead.
vxArray Evaluator::eval(const Expr& e, Scope& sc) {
    switch (e.kind) {
        case EK::Number:
        case EK::Chars:
        case EK::String: return e.literal.isNull() ? literalValue(e) : e.literal;  // made once by the parser, or now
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
            // The top entry belongs to the innermost index being built, which is the one an 'end'
            // refers to.
            const EndContext& c = st.ends.back();
            // An array that does not exist yet is measured as a 0-by-0 double. Binding to a const
            // reference keeps the chosen array alive until the size has been read.
            const vxArray& a = c.array->isNull() ? emptyDouble() : *c.array;
            return vxArray::scalar(static_cast<double>(ops::endValue(a, c.k, c.n)));
        }
        case EK::Binary: {
            // Held in separate variables so that the left operand is evaluated before the right
            // one; as arguments of one call their order would be unspecified.
            vxArray l = eval(*e.kids[0], sc);
            vxArray r = eval(*e.kids[1], sc);
            return ops::binary(e.bop, l, r);
        }
        case EK::Unary: return ops::unary(e.uop, eval(*e.kids[0], sc));
        case EK::AndAnd:
        case EK::OrOr: {
            // An empty operand is an error here, whereas the conditions of if and while go
            // straight to ops::isTrue.
            auto truth = [&](const Expr& x) {
                vxArray v = eval(x, sc);
                if (v.isEmpty())
                    failAtExpr(sc, x, "KALVEX:LogicalScalar",
                               std::string("The operands of ") + (e.kind == EK::AndAnd ? "&&" : "||") +
                                   " must be convertible to logical scalar values.");
                return ops::isTrue(v);
            };
            bool l = truth(*e.kids[0]);
            // The right operand is evaluated only when the left one leaves the answer open, so n >
            // 0 && x(n) > 1 does not touch x when n is 0.
            if (e.kind == EK::AndAnd && !l) return vxArray::logicalScalar(false);
            if (e.kind == EK::OrOr && l) return vxArray::logicalScalar(true);
            return vxArray::logicalScalar(truth(*e.kids[1]));
        }
        case EK::Range: {
            vxArray a = eval(*e.kids[0], sc);
            vxArray b = eval(*e.kids[1], sc);
            // With three parts the middle one is the step: in 1:2:7, b is 2 and the stop, 7, is
            // evaluated last.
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
    // The lookup order is: functions of the running program, registered functions, then a file on
    // the search path. A function in the same file therefore hides a registered one.
    if (sc.prog) {
        auto it = sc.prog->byName.find(name);
        if (it != sc.prog->byName.end()) return callUser(*it->second, sc.prog, args, nargout);
    }
    // A class defined by a file on the search path (read again when the file changed).
    if (isDefinedClass(name)) ensureClassLoaded(name);  // read again when its file changed
    // Looked up after the class was brought up to date, since loading may change what is
    // registered under the name.
    const NativeFunction* fn = rt.findFunction(name);
    std::string path;
    if (!fn) {
        path = findFile(name);
        // The file may define a class; loading it can register a function under the name, which is
        // then called below. If none appears, the file is run as a function file or a script.
        if (!path.empty() && ensureClassLoaded(name, path)) fn = rt.findFunction(name);
    }
    if (fn) {
        ScopePush sp(sc);
        CallContext ctx{rt, *sc.ws, nargout, false};
        return (*fn)(ctx, args);
    }
    if (!path.empty()) {
        // Streaming is tried only for a call that passes nothing and wants nothing back, which is
        // how a script is run. When it declines, the whole file is loaded and run below.
        if (args.empty() && nargout == 0 && runScriptStreamed(path, *sc.ws, sc.call)) return {};
        auto prog = loadProgram(path);
        // The first function in the file is the one called, whatever name it declares; the others
        // are reached through the program's own table.
        if (prog->functionFile && !prog->functions.empty()) return callUser(*prog->functions[0], prog, args, nargout);
        if (!args.empty())
            throw HostUserError("KALVEX:TooManyInputs", "The script '" + name + "' takes no input arguments.");
        // A script used as a value ends here, since x = name asks for one output.
        if (nargout > 0)
            throw HostUserError("KALVEX:TooManyOutputs", "The script '" + name + "' returns no output arguments.");
        // A script works directly on the caller's workspace and keeps the caller's call
        // information, so nargin in a script started from a function gives that function's count.
        runScript(prog, *sc.ws, sc.call);
        return {};
    }
    // With a position the error points at the place of the call; callHandle passes none for a
    // named handle.
    if (where) failUndefined(sc, *where, name, name);
    throw HostUserError("KALVEX:UndefinedFunction", "Undefined function '" + name + "'.");
}

// Runs a function of the language in a workspace of its own: checks the counts, binds the inputs,
// runs the body, then collects the outputs by name.
std::vector<vxArray> Evaluator::callUser(const Function& fn, const std::shared_ptr<const Program>& prog,
                                         std::vector<vxArray>& args, int nargout,
                                         const std::vector<std::pair<std::string, vxArray>>* preset) {
    RecursionGuard rg;
    bool varargin = !fn.params.empty() && fn.params.back() == "varargin";
    bool varargout = !fn.outputs.empty() && fn.outputs.back() == "varargout";
    // varargin and varargout count only in last place, and the fixed names are those before them:
    // f(a, b, varargin) has two fixed inputs.
    std::size_t fixedIn = fn.params.size() - (varargin ? 1 : 0);
    std::size_t fixedOut = fn.outputs.size() - (varargout ? 1 : 0);
    if (args.size() > fixedIn && !varargin)
        throw HostUserError("KALVEX:TooManyInputs", "Too many input arguments for '" + fn.name + "'.");
    // One output may be asked of a function that declares none, because an expression asks for one
    // value before it knows. The call then returns an empty list, and the place that needs a value
    // reports it.
    if (nargout > static_cast<int>(fixedOut) && !varargout && !(nargout == 1 && fn.outputs.empty()))
        throw HostUserError("KALVEX:TooManyOutputs", "Too many output arguments for '" + fn.name + "'.");
    Workspace ws;
    // Preset variables are set before the arguments, so a parameter of the same name overrides
    // them.
    if (preset)
        for (const auto& [n, v] : *preset) ws.set(n, v);
    // Too few arguments are not an error at this point: the parameter stays unset, and reading it
    // later fails as a missing input. A parameter written ~ takes its place in the count but is
    // not stored.
    for (std::size_t i = 0; i < args.size() && i < fixedIn; ++i)
        if (fn.params[i] != "~") ws.set(fn.params[i], args[i]);
    if (varargin) {
        // f(a, varargin) called as f(1, 2, 3) gives a 1-by-2 cell holding 2 and 3; without extra
        // arguments varargin is a 1-by-0 cell, so the body can use it without a test.
        std::size_t extra = args.size() > fixedIn ? args.size() - fixedIn : 0;
        vxArray c = vxArray::cell({1, extra});
        for (std::size_t i = 0; i < extra; ++i) c.setCell(i, args[fixedIn + i]);
        ws.set("varargin", c);
    }
    CallInfo ci{static_cast<int>(args.size()), nargout, fn.name};
    // Naming the function in the scope lets failUndefined recognise its parameters and gives it
    // persistent variables of its own.
    Scope fs{&ws, prog, prog->file, &ci, &fn};
    FrameGuard fg(Frame{&ws, prog->file, fn.name});
    {
        // The inner block ends this guard before the outputs are read from the workspace below.
        SharedWriteBack wb(fs);
        // The returned flow is not needed: a return statement has done its work by ending the body
        // early.
        exec(fn.body, fs);
    }
    std::vector<vxArray> out;
    // At least one output is fetched even when none was asked for, so that a call written as a
    // statement can set ans.
    std::size_t want = static_cast<std::size_t>(std::max(nargout, 1));
    for (std::size_t i = 0; i < fixedOut && out.size() < want; ++i) {
        const vxArray* v = ws.find(fn.outputs[i]);
        if (!v) {
            // A missing output is an error only if the caller asked for it. With nargout 0 and the
            // first output unset, the call quietly returns no values.
            if (static_cast<int>(i) < nargout)
                throw HostUserError("KALVEX:OutputNotAssigned", "Output argument '" + fn.outputs[i] +
                                                                    "' was not assigned a value in the call of '" + fn.name + "'.");
            return out;
        }
        out.push_back(*v);
    }
    // varargout supplies what the fixed outputs did not cover: with [a, varargout] and three
    // outputs wanted, its first two cells are used. An unset cell is returned as a 0-by-0 double.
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

// Runs the statements in the workspace it is given, so the variables of a script stay there
// afterwards. The recursion guard covers scripts as it covers functions.
void Evaluator::runScript(const std::shared_ptr<const Program>& prog, Workspace& ws, const CallInfo* call) {
    RecursionGuard rg;
    Scope sc{&ws, prog, prog->file, call};
    FrameGuard fg(Frame{&ws, prog->file, ""});
    SharedWriteBack wb(sc);
    exec(prog->script, sc);
}

// Calls a handle of one of three kinds: a named one goes through callNamed, an anonymous one runs
// its body in a new workspace, and one without usable data is first rebuilt from its text.
std::vector<vxArray> Evaluator::callHandle(const vxArray& h, std::vector<vxArray>& args, int nargout) {
    std::shared_ptr<const HandleData> hd;
    if (h.data().payload()) {
        auto p = std::static_pointer_cast<const HandleData>(h.data().payload());
        // The cast checks nothing by itself; the magic value confirms that the payload is handle
        // data before the rest of it is used.
        if (p->magic == kHandleMagic) hd = p;
    }
    if (!hd) {
        // A handle made elsewhere (read from a file): rebuild it from its text.
        Workspace empty;
        // The rebuilt handle is made against an empty workspace and so captures no variables. It
        // is not stored back into h, so this work is done again at each call of such a handle.
        vxArray rebuilt = Runtime::instance().makeFunctionHandle(h.data().text(), empty);
        hd = std::static_pointer_cast<const HandleData>(rebuilt.data().payload());
    }
    Runtime& rt = Runtime::instance();
    if (!hd->anonymous) {
        // The name is looked up now, starting with the program the handle was made in, so a local
        // function can be called through its handle from another file.
        Scope sc{&rt.currentWorkspace(), hd->prog, hd->prog ? hd->prog->file : "", nullptr};
        return callNamed(hd->name, args, nargout, sc, nullptr);
    }
    RecursionGuard rg;
    const Expr& fx = *hd->anon;
    // Fewer arguments than parameters are accepted; a parameter without a value causes an error
    // only if the body reads it.
    if (args.size() > fx.params.size())
        throw HostUserError("KALVEX:TooManyInputs", "Too many input arguments for '" + h.data().text() + "'.");
    Workspace ws;
    // The captured values go in first and the arguments after them. The workspace lives for this
    // one call, so nothing the body does changes the captured values.
    for (const auto& [n, v] : hd->captured) ws.set(n, v);
    for (std::size_t i = 0; i < args.size(); ++i)
        if (fx.params[i] != "~") ws.set(fx.params[i], args[i]);
    Scope sc{&ws, hd->prog, "", nullptr};
    FrameGuard fg(Frame{&ws, "", ""});
    const Expr& body = *fx.kids[0];
    std::vector<vxArray> out;
    // A body that is a plain chain passes nargout on, so the function it calls can return several
    // values or none; another kind of body gives exactly one.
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
            // Serves only to give 'end' a size; the operations below receive cur itself, which may
            // be null.
            vxArray base = cur.isNull() ? emptyDouble() : cur;
            IndexList idx = buildIndex(op.args, base, sc);
            if (last) {
                // Elements can be deleted only from an array that exists; for an unknown variable
                // the same statement goes on as an ordinary assignment.
                if (isDeletionValue(rhs) && !cur.isNull()) return ops::parenDelete(cur, idx);
                vxArray r = ops::parenAssign(cur, idx, rhs);
                fillEmptyElements(r);  // a grown object array
                return r;
            }
            vxArray sub;
            if (!cur.isNull()) {
                try {
                    // Reading beyond the end is normal when the assignment is to grow the array,
                    // so an error here is taken to mean that there is no part yet.
                    sub = ops::parenIndex(cur, idx);
                } catch (const HostUserError&) {
                    sub = vxArray();
                }
                // A new struct element starts with the fields the array already has: when s has
                // fields a and b and two elements, s(3).a = 1 begins with an element that has
                // both.
                if (sub.isNull() && cur.classID() == vxSTRUCT_CLASS) sub = vxArray::structArray({1, 1}, cur.data().fields());
            }
            // The subscripts in idx are used for the read and for the store, so their expressions
            // run once.
            vxArray r = ops::parenAssign(cur, idx, assignInto(sub, ops, i + 1, rhs, sc));
            fillEmptyElements(r);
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
                    // A part is passed on only when the braces select exactly one cell; otherwise
                    // the next step starts from nothing.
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
            const bool isObject = isObjectArray(cur);
            // For an object the class's set method gets the first chance, and the plain store
            // follows when it declines. A struct, or a value that does not exist yet, goes
            // straight to the plain store.
            auto setProperty = [&](const vxArray& value) {
                vxArray r;
                if (isObject && assignThroughSetter(cur, name, value, r)) return r;
                return ops::setField(cur, name, value);
            };
            if (last) {
                if (isObject) checkSet(cur, name);
                return setProperty(rhs);
            }
            vxArray sub;
            if (!cur.isNull() && cur.classID() == vxSTRUCT_CLASS && cur.numel() == 1) {
                // A missing field leaves sub null, and the next step then creates it: s.a.b = 1
                // works on a struct without a field a.
                int f = cur.fieldIndex(name);
                if (f >= 0) sub = cur.fieldAt(0, f);
            } else if (isObject) {
                auto got = ops::getField(cur, name);
                if (got.size() == 1) sub = got[0];
            }
            if (isObject && holdsOnlyHandles(sub)) {
                // p.h.v = 5 with a handle in p.h changes the handle's object: the property still
                // holds the same handles, so it is read, not set again (its SetAccess and set
                // method do not apply).
                checkGet(cur, name);
                vxArray changed = assignInto(sub, ops, i + 1, rhs, sc);
                // Other handles in the result mean that the property itself has changed after all,
                // so the checks and the set method for writing apply below.
                if (sameHandles(changed, sub)) return cur;
                checkSet(cur, name);
                return setProperty(changed);
            }
            // Asked before the nested steps are evaluated, so their subscript expressions do not
            // run when the check throws.
            if (isObject) checkSet(cur, name);
            return setProperty(assignInto(sub, ops, i + 1, rhs, sc));
        }
    }
    return cur;
}

void Evaluator::assign(const Expr& lhs, vxArray rhs, Scope& sc) {
    assignTo(lhs, std::move(rhs), sc);
    // A grown object array holds default objects in its new elements.
    if (!lhs.ops.empty() && lhs.ops[0].kind == PostOp::Paren)
        if (vxArray* v = sc.ws->find(lhs.text); v && isObjectArray(*v))
            fillEmptyElements(*v);
}

namespace {
// Index arguments that can be evaluated twice without any effect (the fast path below may decline
// after building the index, and the general way builds it again): number literals, as generated
// scripts write them.
bool simpleIndexArguments(const std::vector<ExprPtr>& args) {
    for (const ExprPtr& a : args) {
        if (a->kind == EK::Number && !a->imag) continue;
        return false;
    }
    // An empty argument list is declined and left to the general way.
    return !args.empty();
}
}  // namespace

namespace {
// Subscripts that are all real number literals: their positions, when each is a positive whole
// number (false otherwise, or when there are more than Positions::kMax).
bool literalPositions(const std::vector<ExprPtr>& args, ops::Positions& out) {
    // Fills out.at in the order written: x(2, 3) gives count 2 with 2 and 3. When the answer is
    // false, out may be partly filled and must not be used.
    if (args.empty() || args.size() > ops::Positions::kMax) return false;
    out.count = args.size();
    for (std::size_t k = 0; k < args.size(); ++k) {
        const Expr& a = *args[k];
        if (a.kind != EK::Number || a.imag) return false;
        out.at[k] = ops::positionOf(a.num);
        // A position of 0 marks a literal that is no positive whole number, such as 0 or 1.5; the
        // general way then deals with it.
        if (out.at[k] == 0) return false;
    }
    return true;
}
}  // namespace

// Tries the cheap ways first and ends with assignInto, which handles a chain of any length. A way
// that declines must leave the variable as it was, because the next one starts from the same
// state.
void Evaluator::assignTo(const Expr& lhs, vxArray rhs, Scope& sc) {
    if (lhs.ops.empty()) {
        sc.ws->set(lhs.text, std::move(rhs));
        return;
    }
    ops::Positions at;
    if (lhs.ops.size() <= 2 && lhs.ops[0].kind != PostOp::Field && lhs.ops[0].kind != PostOp::DynField &&
        literalPositions(lhs.ops[0].args, at)) {
        // x(i) = v, c{i} = v and s(i).f = v with literal subscripts, as generated scripts write
        // them: the variable changes in place without index arrays. Each form declines, with
        // nothing changed, where the general way below has more to do (growth, conversions,
        // errors, objects).
        if (vxArray* slot = sc.ws->find(lhs.text); slot && !slot->isNull()) {
            const PostOp& op = lhs.ops[0];
            if (lhs.ops.size() == 1) {
                // Braces and parentheses need different operations: c{2} = v stores v as the
                // content of the cell, x(2) = v assigns it as an element.
                if (op.kind == PostOp::Brace ? ops::cellElementAssignInPlace(*slot, at, rhs)
                                             : ops::elementAssignInPlace(*slot, at, rhs))
                    return;
            } else if (op.kind == PostOp::Paren && lhs.ops[1].kind == PostOp::Field && slot->classID() == vxSTRUCT_CLASS) {
                // On false, for example when the element is beyond the end, control goes on to the
                // way for s(k).f = v further down, which can grow the array.
                if (ops::structElementFieldAssignInPlace(*slot, at, lhs.ops[1].name, rhs)) return;
            }
        }
    }
    if (lhs.ops.size() == 1) {
        // x(i) = v, x{i} = v, x.f = v: changed in place, so that filling an array element by
        // element does not copy it each time.
        const PostOp& op = lhs.ops[0];
        // This way needs a variable that exists and has a value; creating a new one is left to
        // assignInto.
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
            // If evaluating a subscript removed the variable, the general way below takes over and
            // starts from nothing.
            if (slot && !slot->isNull()) {
                switch (op.kind) {
                    case PostOp::Paren:
                        if (isDeletionValue(rhs)) *slot = ops::parenDelete(*slot, idx);
                        else ops::parenAssignInPlace(*slot, idx, rhs);
                        return;
                    case PostOp::Brace: ops::braceAssignInPlace(*slot, idx, rhs); return;
                    case PostOp::Field:
                    case PostOp::DynField:
                        if (isObjectArray(*slot)) {
                            checkSet(*slot, name);
                            vxArray obj = *slot, r;
                            if (assignThroughSetter(obj, name, rhs, r)) {
                                // The set method returns the whole changed object, which is stored
                                // by name and takes the place of the old value.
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
    if (lhs.ops.size() == 2 && lhs.ops[0].kind == PostOp::Paren && lhs.ops[1].kind == PostOp::Field &&
        simpleIndexArguments(lhs.ops[0].args)) {
        // s(k).f = v: the struct array changes in place and grows at its end, so that filling it
        // element by element neither copies it each time nor probes beyond its end.
        const vxArray* existing = sc.ws->find(lhs.text);
        if (existing && !existing->isNull() && existing->classID() == vxSTRUCT_CLASS) {
            IndexList idx;
            {
                vxArray base = *existing;  // for 'end'; released before the change
                idx = buildIndex(lhs.ops[0].args, base, sc);
            }
            vxArray* slot = sc.ws->find(lhs.text);
            if (slot && ops::structElementFieldAssignInPlace(*slot, idx, lhs.ops[1].name, rhs)) return;
        }
    }
    vxArray cur;
    if (const vxArray* v = sc.ws->find(lhs.text)) cur = *v;
    // The result is stored only after every step has succeeded, so an error in the middle leaves
    // the variable with the array it had.
    vxArray result = assignInto(cur, lhs.ops, 0, rhs, sc);
    sc.ws->set(lhs.text, std::move(result));
}

// ---- statements --------------------------------------------------------------------------------

bool Evaluator::caseMatches(const vxArray& value, const vxArray& c) {
    // Compares a switch value with one case value. A cell matches when one of its elements does,
    // nested cells included, so case {1, 'a'} covers both the number and the text.
    if (c.isNull()) return false;
    if (c.classID() == vxCELL_CLASS) {
        for (std::size_t i = 0; i < c.numel(); ++i)
            if (caseMatches(value, c.cellAt(i))) return true;
        return false;
    }
    bool vt = value.classID() == vxCHAR_CLASS || value.classID() == vxSTRING_CLASS;
    bool ct = c.classID() == vxCHAR_CLASS || c.classID() == vxSTRING_CLASS;
    if (vt || ct) {
        // Text matches only text, so '1' does not match 1. A char vector and a string scalar with
        // the same characters do match, because their contents are compared; a char matrix or a
        // missing string matches nothing.
        if (!(vt && ct) || !isText(value) || !isText(c)) return false;
        return textOf(value) == textOf(c);
    }
    // Numbers must be single values on both sides, and an empty value matches no case. The classes
    // may differ, since both sides are compared as doubles: int8(3) matches 3.
    if (!plainNumeric(value) || !plainNumeric(c) || value.isEmpty() || c.numel() != 1) return false;
    if (value.numel() != 1) return false;
    // NaN is not equal to itself, so a NaN value matches no case.
    return numberAt(value, 0) == numberAt(c, 0);
}

namespace {
// Makes the value of a catch variable. The stack is read from the shared evaluator state, so this
// has to run before clearErrorLocation.
vxArray errorStruct(const HostUserError& e) {
    vxArray s = vxArray::structArray({1, 1}, {"identifier", "message", "stack"});
    s.setFieldAt(0, 0, vxArray::charRowUtf8(e.identifier()));
    s.setFieldAt(0, 1, vxArray::charRowUtf8(e.text()));
    const std::vector<ErrorFrame>& calls = state().errorStack;
    // An N-by-1 struct array with the innermost call first, in the order in which noteErrorLeaving
    // added the calls; it is 0-by-1 when no named code was running.
    vxArray st = vxArray::structArray({calls.size(), 1}, {"file", "name", "line"});
    for (std::size_t k = 0; k < calls.size(); ++k) {
        st.setFieldAt(k, 0, vxArray::charRowUtf8(calls[k].file));
        st.setFieldAt(k, 1, vxArray::charRowUtf8(calls[k].name));
        st.setFieldAt(k, 2, vxArray::scalar(calls[k].line));
    }
    s.setFieldAt(0, 2, st);
    return s;
}

// The name a call stack shows for the code running in a scope: the function, a local function
// after its file's name, or the script; "" for code typed at the prompt.
std::string frameName(const Scope& sc) {
    // For the file tool.k the function tool is shown as "tool", a function part in it as
    // "tool>part", and a script as "tool".
    std::string stem = fileNameOf(sc.file);
    if (stem.size() > 2 && stem.compare(stem.size() - 2, 2, ".k") == 0) stem.resize(stem.size() - 2);
    if (!sc.function) return stem;
    if (stem.empty() || stem == sc.function->name) return sc.function->name;
    return stem + ">" + sc.function->name;
}

// Notes the statement an error is leaving: the first one is where it was raised; after that,
// each call it leaves adds the statement that was running there.
void noteErrorLeaving(const std::exception& err, const Stmt& s, const Scope& sc) {
    State& st = state();
    const std::size_t depth = Runtime::instance().depth();
    // An error that some native function caught and dropped must not hide the location of a
    // later one: errors are told apart by their exception object.
    const bool fresh = !st.errorWhereSet || st.errorObject != &err;
    // A new error replaces the recorded place and empties the stack, so entries of an earlier
    // error do not mix with it.
    if (fresh) {
        st.errorWhere = ErrorLocation{sc.file, s.line, s.column};
        st.errorWhereSet = true;
        // A plain rethrow passes on the same exception object, so its address stays the same while
        // the error leaves one statement after another.
        st.errorObject = &err;
        st.errorStack.clear();
    } else if (depth >= st.errorStackDepth) {
        return;  // an enclosing statement of the same call
    }
    // The depth last noted marks the calls already recorded. If an error starts at depth 3 inside
    // an if, the statement is noted and the enclosing if, also at depth 3, is skipped; the calling
    // statement at depth 2 is noted next.
    st.errorStackDepth = depth;
    std::string name = frameName(sc);
    // Code typed at the prompt has no name and adds no entry, though its place is still recorded
    // above when the error starts there.
    if (!name.empty()) st.errorStack.push_back(ErrorFrame{std::move(name), sc.file, s.line, sc.function != nullptr});
}
}  // namespace

void Evaluator::execExpression(const Expr& e, bool show, Scope& sc) {
    if (e.kind == EK::Chain && !e.parenthesised) {
        if (e.ops.empty()) {
            // A variable alone is shown under its own name and leaves ans as it was; written in
            // parentheses it takes the last path and sets ans.
            if (const vxArray* v = sc.ws->find(e.text)) {
                if (show) display(e.text, *v);
                return;
            }
        }
        std::vector<vxArray> out;
        // Zero outputs are asked for, so a function without any can be called as a statement;
        // values it returns all the same go to ans.
        evalChain(e, sc, 0, out);
        for (auto& v : out) {
            if (v.isNull()) continue;
            // With several values, as from c{:}, ans is set for each in turn and ends up with the
            // last.
            sc.ws->set("ans", v);
            if (show) display("ans", v);
        }
        return;
    }
    vxArray v = eval(e, sc);
    sc.ws->set("ans", v);
    if (show) display("ans", v);
}

Flow Evaluator::exec(const Block& b, Scope& sc) {
    for (const auto& s : b) {
        Flow f = execStmt(*s, sc);
        // Break, continue and return stop the block and travel upwards as its result until a loop
        // or a call takes them.
        if (f != Flow::Normal) return f;
    }
    return Flow::Normal;
}

Flow Evaluator::execStmt(const Stmt& s, Scope& sc) {
    // Stands outside the try, so an interrupt found here is not recorded as an error of this
    // statement.
    throwIfInterrupted();
    try {
        switch (s.kind) {
            case SK::Assign: {
                const Expr& lhs = *s.lhs;
                // The right side is evaluated before the subscripts on the left, because assign
                // evaluates those itself. With display on, x(2) = 5 shows the whole of x.
                assign(lhs, eval(*s.expr, sc), sc);
                if (s.display)
                    if (const vxArray* v = sc.ws->find(lhs.text)) display(lhs.text, *v);
                return Flow::Normal;
            }
            case SK::MultiAssign: {
                std::vector<vxArray> vals;
                // Targets written ~ are counted too, so [~, i] = f(x) asks the function for two
                // values.
                int n = static_cast<int>(s.targets.size());
                if (s.expr->kind == EK::Chain && !s.expr->parenthesised) evalChain(*s.expr, sc, n, vals);
                else vals.push_back(eval(*s.expr, sc));
                // All targets are checked before the first is assigned, so a list that is too
                // short changes no variable. A missing value for ~ is accepted.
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
            case SK::Expression: execExpression(*s.expr, s.display, sc); return Flow::Normal;
            case SK::Command: {
                // A name that is a variable makes "a -1" the expression a - 1.
                const std::size_t dot = s.name.find('.');
                if ((s.expr || s.asExpressionError) && sc.ws->find(dot == std::string::npos ? s.name : s.name.substr(0, dot))) {
                    // The parser kept the error of reading the text as an expression; it is raised
                    // only now, when the name has turned out to be a variable.
                    if (!s.expr) throw *s.asExpressionError;
                    execExpression(*s.expr, s.display, sc);
                    return Flow::Normal;
                }
                std::vector<vxArray> args;
                // The words arrive as char rows, so the command 'name 12' passes the text '12' and
                // not the number.
                for (const auto& w : s.words) args.push_back(vxArray::charRowUtf8(w));
                // Carries just the position, for the message when the name cannot be found.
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
                // Conditions are evaluated in order up to the first true one; those after it do
                // not run.
                for (std::size_t i = 0; i < s.conds.size(); ++i)
                    if (ops::isTrue(eval(*s.conds[i], sc))) return exec(s.blocks[i], sc);
                if (s.hasElse) return exec(s.elseBlock, sc);
                return Flow::Normal;
            }
            case SK::While: {
                while (ops::isTrue(eval(*s.expr, sc))) {
                    throwIfInterrupted();
                    Flow f = exec(s.body, sc);
                    // Break ends here and is not passed on, Return goes up to the enclosing call,
                    // and Continue needs no test because the next round starts anyway.
                    if (f == Flow::Break) break;
                    if (f == Flow::Return) return f;
                }
                return Flow::Normal;
            }
            case SK::For: {
                if (s.expr->kind == EK::Range) {
                    // The range itself is never made: element j is made when the loop reaches
                    // it, with the value the range would hold there, so that 1:1e10 takes no
                    // memory and the loop starts at once.
                    const Expr& e = *s.expr;
                    // The second part is the stop in a:b but the step in a:b:c, which is why its
                    // use below depends on the number of parts. The parts are evaluated once, so
                    // changes made to their variables in the body do not alter the loop.
                    vxArray start = eval(*e.kids[0], sc), second = eval(*e.kids[1], sc);
                    const ops::RangeElements range = e.kids.size() == 2
                                                         ? ops::RangeElements(start, nullptr, second)
                                                         : ops::RangeElements(start, &second, eval(*e.kids[2], sc));
                    for (vxSize j = 0; j < range.count(); ++j) {
                        throwIfInterrupted();
                        // The loop variable is set anew in each round, so a change made to it in
                        // the body does not affect the number of rounds: 1:2:7 gives 1, 3, 5, 7
                        // regardless.
                        assign(*s.lhs, range.element(j), sc);
                        Flow f = exec(s.body, sc);
                        if (f == Flow::Break) break;
                        if (f == Flow::Return) return f;
                    }
                    return Flow::Normal;
                }
                vxArray v = eval(*s.expr, sc);
                // The loop runs over columns: a 3-by-2 matrix gives two rounds with a 3-by-1 item
                // each. An empty value gives no rounds and leaves the loop variable as it was.
                std::size_t n = v.isEmpty() ? 0 : static_cast<std::size_t>(v.cols());
                // A full real double row can be read element by element, without building a column
                // index for each round.
                bool fast = v.classID() == vxDOUBLE_CLASS && !v.isComplex() && !v.isSparse() && v.rows() == 1;
                for (std::size_t j = 0; j < n; ++j) {
                    throwIfInterrupted();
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
                // The case values are evaluated one at a time, and the first match runs its block
                // alone. A break inside the block is passed on to the enclosing loop.
                for (std::size_t i = 0; i < s.conds.size(); ++i)
                    if (caseMatches(v, eval(*s.conds[i], sc))) return exec(s.blocks[i], sc);
                if (s.hasElse) return exec(s.elseBlock, sc);
                return Flow::Normal;
            }
            case SK::Try: {
                // Every failure but an interrupt is an error the code can handle, also a failure
                // inside the host (a container's limit, memory that ran out).
                std::optional<HostUserError> caught;
                try {
                    // The flow is returned as it is, so break, continue or return inside a try
                    // still reaches its loop or call.
                    return exec(s.body, sc);
                } catch (const std::exception& err) {
                    caught = asHostError(err);
                }
                // The error struct is made first because clearing the location afterwards also
                // marks the error as handled for what follows.
                if (!s.name.empty()) sc.ws->set(s.name, errorStruct(*caught));
                clearErrorLocation();
                // Runs after the catch clause has ended, so an error raised in this block is not
                // caught by the same try and goes to an enclosing one.
                return exec(s.elseBlock, sc);
            }
            case SK::Break: return Flow::Break;
            case SK::Continue: return Flow::Continue;
            case SK::Return: return Flow::Return;
            case SK::Global:
            case SK::Persistent: {
                State& st = state();
                // Global names share one store, while persistent names have a store for each
                // function, so two functions can use the same name without meeting.
                Workspace* store = s.kind == SK::Global ? &st.globals : &st.persistents[sc.function];
                for (const auto& n : s.words) {
                    // A name seen for the first time starts as a 0-by-0 double; later declarations
                    // find the value already there.
                    if (!store->find(n)) store->set(n, emptyDouble());
                    // The stored value replaces a workspace variable of the same name, so after x
                    // = 3; global x the variable holds the global's value.
                    sc.ws->set(n, *store->find(n));
                    bool known = false;
                    for (const auto& l : sc.shared)
                        if (l.first == n) known = true;
                    // Records which store the name belongs to. Declaring it again, for instance in
                    // a loop, must not add a second entry.
                    if (!known) sc.shared.emplace_back(n, store);
                }
                return Flow::Normal;
            }
        }
    } catch (const std::exception& err) {
        // Each statement the error leaves comes through here, from the innermost outwards; the
        // plain throw keeps the exception object that noteErrorLeaving recognises the error by.
        noteErrorLeaving(err, s, sc);
        throw;
    }
    return Flow::Normal;
}

}  // namespace kalvex::interp
