// Questions about values: size, numel, ndims, length, class, isa, isequal, isequaln, the is*
// tests, and struct field queries (isfield, fieldnames, rmfield).
#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/udd/Udd.hpp"
#include "refhost/core/Names.hpp"

#include "host/vxarray.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace kalvex::builtins {

namespace {

// Answers questions about a value's size, class, equality and fields. The handlers check their
// arguments, read the array and hand back a Results list, while the one-argument tests are plain
// predicates that defineTest wraps. isequal and isequaln share equalValues, which picks a
// comparison by class and comes back to itself through cells, struct fields and object properties,
// carrying nanEqual all the way down. The pairs of objects under comparison sit in a static set
// shared by those nested calls, and each entry must be removed when its comparison ends.
// registerPredicates binds the handlers to their names.
vxArray logicalResult(bool v) { return vxArray::logicalScalar(v); }

// Builds a 1-by-N double row, so dimensions 2, 3 and 4 become [2 3 4].
vxArray sizeRow(const std::vector<vxSize>& dims) {
    vxArray r = vxArray::numeric(vxDOUBLE_CLASS, {1, dims.size()});
    double* p = r.mutableElements<double>();
    for (std::size_t i = 0; i < dims.size(); ++i) p[i] = static_cast<double>(dims[i]);
    return r;
}

// With dimension arguments the picked sizes go into one value. Without them ctx.nargout decides
// between one row and separate scalars.
Results fnSize(CallContext& ctx, Args& args) {
    checkArgs("size", args, 1, 1000);
    const std::vector<vxSize>& dims = args[0].dims();
    // A dimension past the stored ones has size 1, so asking a 2-by-3 array for its fifth
    // dimension gives 1 and is no error.
    auto dimAt = [&](std::size_t k) -> vxSize { return k < dims.size() ? dims[k] : 1; };
    if (args.size() >= 2) {
        checkNargout("size", ctx, 1);
        std::vector<vxSize> picked;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (!isNumberLike(args[i]) || args[i].numel() == 0)
                fail("size", "InvalidDimension", "the dimension must be a positive integer or a vector of them.");
            // An argument may be a vector, and the picks of all arguments are joined in order: for
            // a 2-by-3-by-4 array, both (1, [2 3]) and ([1 2 3]) give [2 3 4].
            for (double d : realParts(args[i])) {
                if (!isIntegerValued(d) || d < 1)
                    fail("size", "InvalidDimension", "the dimension must be a positive integer.");
                // Dimensions count from 1 and dims from 0. The check above keeps d at 1 or more,
                // so the unsigned subtraction can't wrap.
                picked.push_back(dimAt(static_cast<std::size_t>(d) - 1));
            }
        }
        if (picked.size() == 1) return {vxArray::scalar(static_cast<double>(picked[0]))};
        return {sizeRow(picked)};
    }
    if (ctx.nargout <= 1) return {sizeRow(dims)};
    Results out;
    std::size_t n = static_cast<std::size_t>(ctx.nargout);
    for (std::size_t k = 0; k < n; ++k) {
        vxSize v = dimAt(k);
        // The last output takes the product of the dimensions left over, so the outputs still
        // multiply to the element count. A 2-by-3-by-4 array gives 2 and 12 for two outputs, and
        // 2, 3, 4 and 1 for four.
        if (k == n - 1)
            for (std::size_t j = n; j < dims.size(); ++j) v *= dims[j];
        out.push_back(vxArray::scalar(static_cast<double>(v)));
    }
    return out;
}

Results fnNdims(CallContext&, Args& args) {
    checkArgs("ndims", args, 1, 1);
    return {vxArray::scalar(static_cast<double>(args[0].dims().size()))};
}

Results fnNumel(CallContext&, Args& args) {
    checkArgs("numel", args, 1, 1);
    return {vxArray::scalar(static_cast<double>(args[0].numel()))};
}

Results fnLength(CallContext&, Args& args) {
    checkArgs("length", args, 1, 1);
    const vxArray& a = args[0];
    vxSize n = 0;
    // An array without elements has length 0 even if another dimension is larger: 0-by-5 gives 0,
    // not 5.
    if (a.numel() != 0)
        for (vxSize d : a.dims()) n = std::max(n, d);
    return {vxArray::scalar(static_cast<double>(n))};
}

Results fnClass(CallContext&, Args& args) {
    checkArgs("class", args, 1, 1);
    return {charResult(args[0].className())};
}

// The category names are tested first and apply to values of every class. Then come the object
// kinds, and last a plain comparison with the class name. The order matters, since each branch
// returns its own answer.
bool isaCategory(const vxArray& a, const std::string& name) {
    vxClassID c = a.classID();
    if (name == "numeric") return isNumericClass(c);
    if (name == "float") return c == vxDOUBLE_CLASS || c == vxSINGLE_CLASS;
    if (name == "integer") return isIntegerClass(c);
    // This branch returns before the "handle" test below, so for these objects "handle" has to
    // match a name in the chain of superclasses like any other class.
    if (c == vxOPAQUE_CLASS) {
        // UDD objects: the class or one of its superclasses.
        for (const auto* u = udd_system::findClass(a.className()); u; u = u->super)
            if (u->name == name) return true;
        // Covers a class that findClass doesn't know: the loop above then never runs, and the
        // object still matches its own class name.
        return a.className() == name;
    }
    // One instance marked as a handle is enough; null entries are passed over.
    if (name == "handle" && (c == vxOBJECT_CLASS)) {
        for (const auto& o : a.data().objects())
            if (o && o->isHandle) return true;
        return false;
    }
    if (c == vxOBJECT_CLASS) return classes::isaClass(a, name);
    return a.className() == name;
}

Results fnIsa(CallContext&, Args& args) {
    checkArgs("isa", args, 2, 2);
    std::string name = requireText("isa", args[1], "The class name");
    return {logicalResult(isaCategory(args[0], name))};
}

// ---- isequal ----------------------------------------------------------------------------------

bool equalValues(const vxArray& x, const vxArray& y, bool nanEqual);

// Lets an unset cell or field compare as a 0-by-0 double. The result is a reference, either to the
// argument itself or to the static empty array, so the argument must outlive its use.
const vxArray& orEmpty(const vxArray& a) {
    static const vxArray empty = vxArray::numeric(vxDOUBLE_CLASS, {0, 0});
    return a.isNull() ? empty : a;
}

// NaN is unequal to itself under ==, hence the second test for isequaln. Zero and minus zero count
// as equal.
bool sameNumber(double a, double b, bool nanEqual) { return a == b || (nanEqual && std::isnan(a) && std::isnan(b)); }

// The elements of one column of a sparse matrix in row order, zeros included: element k of a
// column is the next stored one when its row is k.
class SparseColumnCursor {
public:
    // Entries jc[column] up to, but not including, jc[column + 1] belong to the column: with jc =
    // {0, 2, 3}, column 0 holds stored elements 0 and 1, and column 1 holds element 2. The cursor
    // keeps a reference, so the array must outlive it.
    SparseColumnCursor(const vxArray& s, vxSize column)
        : s_(s), k_(s.data().jc()[column]), end_(s.data().jc()[column + 1]) {}
    // The row of the next stored element, `none` when the column has no more.
    vxSize nextRow(vxSize none) const { return k_ < end_ ? s_.data().ir()[k_] : none; }
    // Element `row` of the column (real and imaginary part); rows are asked for in order.
    std::pair<double, double> at(vxSize row) {
        // The cursor moves on only when the asked row is the stored one. If a caller skipped a
        // stored row, the cursor would stay there and all later rows of the column would read as
        // zero.
        if (k_ < end_ && s_.data().ir()[k_] == row) {
            const vxSize k = k_++;
            return {realAt(s_, k), imagAt(s_, k)};
        }
        return {0.0, 0.0};
    }

private:
    const vxArray& s_;
    // The next stored element and the end of the column; k_ never passes end_.
    vxIndex k_, end_;
};

// Sparse arrays are compared by their stored elements: a sparse array may be far too large to
// be made full. Against a full array of the same size the full one is walked (it fits already).
bool equalSparse(const vxArray& x, const vxArray& y, bool nanEqual) {
    auto same = [nanEqual](std::pair<double, double> a, std::pair<double, double> b) {
        return sameNumber(a.first, b.first, nanEqual) && sameNumber(a.second, b.second, nanEqual);
    };
    // equalNumbers has already found the dimensions equal, so one row and column count serves both
    // arrays.
    const vxSize m = x.rows(), n = x.cols();
    if (x.isSparse() != y.isSparse()) {
        const vxArray& s = x.isSparse() ? x : y;
        const vxArray& f = x.isSparse() ? y : x;
        // Walks each position, zeros too, because a nonzero in the full array may face a place
        // where the sparse one stores nothing. The full array is indexed by column: with 3 rows,
        // row 2 of column 1 is element 5.
        for (vxSize c = 0; c < n; ++c) {
            SparseColumnCursor column(s, c);
            for (vxSize r = 0; r < m; ++r)
                if (!same(column.at(r), {realAt(f, c * m + r), imagAt(f, c * m + r)})) return false;
        }
        return true;
    }
    for (vxSize c = 0; c < n; ++c) {
        SparseColumnCursor a(x, c), b(y, c);
        for (;;) {
            // Merges the two columns by taking the lower of the next stored rows. A side with
            // nothing at that row reads as zero, so an explicitly stored zero equals an absent
            // one. With rows {0, 2} against {2}, rows 0 and 2 are visited. The row count m serves
            // as "no more", so the minimum is m only once both columns are used up.
            const vxSize row = std::min(a.nextRow(m), b.nextRow(m));
            if (row == m) break;
            if (!same(a.at(row), b.at(row))) return false;
        }
    }
    return true;
}

// The class is not compared, so a double 1 equals an int8 1; the size and the values decide.
bool equalNumbers(const vxArray& x0, const vxArray& y0, bool nanEqual) {
    if (x0.dims() != y0.dims()) return false;
    if (x0.isSparse() || y0.isSparse()) return equalSparse(x0, y0, nanEqual);
    const vxArray& x = x0;
    const vxArray& y = y0;
    vxSize n = x.numel();
    // A double holds whole numbers exactly only up to 2^53, so 9007199254740992 and
    // 9007199254740993 would look equal through realAt. Two real arrays of the same 64-bit class
    // are therefore compared by their bytes, 8 per element. Mixed classes take the loop below and
    // compare as doubles.
    bool exact64 = (x.classID() == vxINT64_CLASS || x.classID() == vxUINT64_CLASS) &&
                   x.classID() == y.classID() && !x.isComplex() && !y.isComplex();
    if (exact64) return std::memcmp(x.data().bytes.data(), y.data().bytes.data(), n * 8) == 0;
    for (vxSize k = 0; k < n; ++k) {
        if (!sameNumber(realAt(x, k), realAt(y, k), nanEqual) || !sameNumber(imagAt(x, k), imagAt(y, k), nanEqual))
            return false;
    }
    return true;
}

// The order of the fields doesn't matter. map holds, for each field of x, its position in y:
// fields {a, b} against {b, a} give {1, 0}. The equal count together with the successful lookups
// shows that both have the same names.
bool equalStructs(const vxArray& x, const vxArray& y, bool nanEqual) {
    if (x.dims() != y.dims()) return false;
    const auto& fx = x.data().fields();
    const auto& fy = y.data().fields();
    if (fx.size() != fy.size()) return false;
    std::vector<int> map;
    for (const auto& f : fx) {
        int j = y.fieldIndex(f);
        if (j < 0) return false;
        map.push_back(j);
    }
    for (vxSize k = 0; k < x.numel(); ++k)
        for (std::size_t f = 0; f < fx.size(); ++f)
            if (!equalValues(x.fieldAt(k, static_cast<int>(f)), y.fieldAt(k, map[f]), nanEqual)) return false;
    return true;
}

// Pairs of objects being compared further up: a graph of handles that refers back to itself
// compares as equal where it loops back (so the comparison ends).
std::set<std::pair<const ObjectInstance*, const ObjectInstance*>>& objectsInComparison() {
    // Static because the recursion runs through equalValues, which has no parameter to carry the
    // set.
    static std::set<std::pair<const ObjectInstance*, const ObjectInstance*>> pairs;
    return pairs;
}

bool equalObjects(const vxArray& x, const vxArray& y, bool nanEqual) {
    if (x.classID() != y.classID() || x.className() != y.className() || x.dims() != y.dims()) return false;
    const auto& ox = x.data().objects();
    const auto& oy = y.data().objects();
    auto& active = objectsInComparison();
    for (std::size_t k = 0; k < ox.size(); ++k) {
        const auto& p = ox[k];
        const auto& q = oy[k];
        // Two references to one instance, or two nulls, are equal without a look at the
        // properties. Past the next line both pointers are set and have equally many properties.
        if (p == q) continue;
        if (!p || !q || p->properties.size() != q->properties.size()) return false;
        auto key = std::make_pair(p.get(), q.get());
        // The entry belongs to the call further up that inserted it, so it is not erased here.
        // That call still compares the remaining properties and gives the real answer.
        if (!active.insert(key).second) continue;  // already being compared further up
        bool same = true;
        try {
            // Properties are matched by position, and the name at each position must agree as
            // well. The loop stops at the first difference.
            for (std::size_t i = 0; same && i < p->properties.size(); ++i)
                same = p->properties[i].first == q->properties[i].first &&
                       equalValues(p->properties[i].second, q->properties[i].second, nanEqual);
        } catch (...) {
            // The set outlives this call. A pair left behind by an exception would make a later
            // comparison of the same two objects skip them as equal.
            active.erase(key);
            throw;
        }
        active.erase(key);
        if (!same) return false;
    }
    return true;
}

// The order of the branches carries the rules. Numbers come first, as they may be equal across
// classes; strings come next, as a char text may equal a string; after that the classes must
// agree.
bool equalValues(const vxArray& x0, const vxArray& y0, bool nanEqual) {
    const vxArray& x = orEmpty(x0);
    const vxArray& y = orEmpty(y0);
    vxClassID cx = x.classID(), cy = y.classID();
    if (isNumberLike(x) && isNumberLike(y)) return equalNumbers(x, y, nanEqual);
    if (cx == vxSTRING_CLASS || cy == vxSTRING_CLASS) {
        // Brings both sides to a list of texts in which nullopt stands for a missing string. A
        // value that is neither a string array nor a char text makes the comparison false.
        auto texts = [](const vxArray& a, std::vector<std::optional<std::u16string>>& out) {
            if (a.classID() == vxSTRING_CLASS) {
                out = a.data().strings();
                return true;
            }
            if (a.classID() == vxCHAR_CLASS && isText(a)) {
                out = {utextOf(a)};
                return true;
            }
            return false;
        };
        std::vector<std::optional<std::u16string>> tx, ty;
        if (!texts(x, tx) || !texts(y, ty)) return false;
        // A char text's dimensions count its characters, yet it stands for one string: 'abc' is
        // 1-by-3 but must match the 1-by-1 string "abc".
        std::vector<vxSize> dx = cx == vxCHAR_CLASS ? std::vector<vxSize>{1, 1} : std::vector<vxSize>(x.dims());
        std::vector<vxSize> dy = cy == vxCHAR_CLASS ? std::vector<vxSize>{1, 1} : std::vector<vxSize>(y.dims());
        if (dx != dy || tx.size() != ty.size()) return false;
        for (std::size_t k = 0; k < tx.size(); ++k) {
            // A missing string behaves like NaN: it equals another missing one for isequaln only,
            // and never equals a present text.
            if (!tx[k] || !ty[k]) {
                if (!(nanEqual && !tx[k] && !ty[k])) return false;
                continue;
            }
            if (*tx[k] != *ty[k]) return false;
        }
        return true;
    }
    if (cx != cy) return false;
    switch (cx) {
    case vxCELL_CLASS:
        if (x.dims() != y.dims()) return false;
        for (vxSize k = 0; k < x.numel(); ++k)
            if (!equalValues(x.cellAt(k), y.cellAt(k), nanEqual)) return false;
        return true;
    case vxSTRUCT_CLASS: return equalStructs(x, y, nanEqual);
    case vxFUNCTION_CLASS: {
        const ArrayData& a = x.data();
        const ArrayData& b = y.data();
        // The text alone decides for a named function. One whose text starts with "@(" is
        // anonymous, and there the same text isn't enough: payload() must be equal too.
        if (a.text() != b.text()) return false;
        bool anonymous = a.text().rfind("@(", 0) == 0;
        return !anonymous || a.payload() == b.payload();
    }
    case vxOBJECT_CLASS:
    case vxOPAQUE_CLASS: return equalObjects(x, y, nanEqual);
    default: return false;
    }
}

// Each further argument is compared with the first, and the first difference ends the work.
Results fnIsequal(const std::string& fn, Args& args, bool nanEqual) {
    if (args.size() < 2) fail(fn, "NotEnoughInputs", "at least two inputs are needed.");
    for (std::size_t i = 1; i < args.size(); ++i)
        if (!equalValues(args[0], args[i], nanEqual)) return {logicalResult(false)};
    return {logicalResult(true)};
}

// ---- simple tests -----------------------------------------------------------------------------

using Test = bool (*)(const vxArray&);

// The name and the test are captured by value because the stored function runs long after this
// call has returned.
void defineTest(Runtime& rt, const std::string& name, Test test) {
    define(rt, name, [name, test](CallContext&, Args& args) -> Results {
        checkArgs(name, args, 1, 1);
        return {logicalResult(test(args[0]))};
    });
}

// Looks at the shape only, so 1-by-0 passes; isvector adds the demand for at least one element.
bool isVectorShape(const vxArray& a) { return a.dims().size() == 2 && (a.rows() == 1 || a.cols() == 1); }

// ---- fields -----------------------------------------------------------------------------------

Results fnIsfield(CallContext&, Args& args) {
    checkArgs("isfield", args, 2, 2);
    const vxArray& s = args[0];
    const vxArray& names = args[1];
    // A first input that is no struct gives false, not an error. The flag stands first in the
    // conditions below, so fieldIndex is never called on such a value.
    bool isStruct = s.classID() == vxSTRUCT_CLASS;
    if (names.classID() == vxCELL_CLASS) {
        vxArray r = vxArray::logical(names.dims());
        for (vxSize k = 0; k < names.numel(); ++k) {
            const vxArray& e = names.cellAt(k);
            bool hit = isStruct && isText(e) && s.fieldIndex(textOf(e)) >= 0;
            r.mut().bytes[k] = hit ? 1 : 0;
        }
        return {r};
    }
    // A string scalar goes on to the single answer at the end. Other string arrays get one answer
    // per element in their own shape, false for a missing string.
    if (names.classID() == vxSTRING_CLASS && names.numel() != 1) {
        vxArray r = vxArray::logical(names.dims());
        for (vxSize k = 0; k < names.numel(); ++k) {
            const auto& t = names.data().strings()[k];
            r.mut().bytes[k] = isStruct && t && s.fieldIndex(ustring_to_utf8(*t)) >= 0 ? 1 : 0;
        }
        return {r};
    }
    return {logicalResult(isStruct && isText(names) && s.fieldIndex(textOf(names)) >= 0)};
}

std::vector<std::string> fieldsOf(const std::string& fn, const vxArray& a) {
    if (a.classID() == vxSTRUCT_CLASS) return a.data().fields();
    if (a.classID() == vxOBJECT_CLASS) {
        return classes::visibleProperties(a);
    }
    fail(fn, "InvalidInput", "the input must be a struct or an object, not " + a.className() + ".");
}

Results fnFieldnames(CallContext&, Args& args) {
    checkArgs("fieldnames", args, 1, 1);
    std::vector<std::string> f = fieldsOf("fieldnames", args[0]);
    // Keeps the result a column even without names: a 0-by-1 cell.
    if (f.empty()) return {vxArray::cell({0, 1})};
    return {cellColumnOfTexts(f)};
}

// Collects the names, checks them all, and only then builds a new struct array, so the input stays
// as it was.
Results fnRmfield(CallContext&, Args& args) {
    checkArgs("rmfield", args, 2, 2);
    const vxArray& s = args[0];
    if (s.classID() != vxSTRUCT_CLASS) fail("rmfield", "NotStruct", "the first input must be a struct.");
    std::vector<std::string> remove;
    const vxArray& names = args[1];
    if (names.classID() == vxCELL_CLASS) {
        for (vxSize k = 0; k < names.numel(); ++k) {
            if (!isText(names.cellAt(k))) fail("rmfield", "InvalidFieldName", "field names must be texts.");
            remove.push_back(textOf(names.cellAt(k)));
        }
    } else if (names.classID() == vxSTRING_CLASS) {
        for (const auto& t : names.data().strings()) {
            if (!t) fail("rmfield", "InvalidFieldName", "field names must not be missing.");
            remove.push_back(ustring_to_utf8(*t));
        }
    } else {
        remove.push_back(requireText("rmfield", names, "The field name"));
    }
    // One unknown name rejects the whole call. A name given twice passes, since both lookups go to
    // the unchanged input, and its field is left out once.
    for (const auto& r : remove)
        if (s.fieldIndex(r) < 0)
            fail("rmfield", "NoSuchField", "there is no field '" + r + "' to remove.");
    const auto& fields = s.data().fields();
    std::vector<std::string> kept;
    std::vector<int> keptIndex;
    for (std::size_t f = 0; f < fields.size(); ++f)
        if (std::find(remove.begin(), remove.end(), fields[f]) == remove.end()) {
            // Remembers where each kept field stood: removing b from {a, b, c} gives kept {a, c}
            // and keptIndex {0, 2}. The copy below reads by the old position and writes by the new
            // one.
            kept.push_back(fields[f]);
            keptIndex.push_back(static_cast<int>(f));
        }
    vxArray r = vxArray::structArray(s.dims(), kept);
    for (vxSize k = 0; k < s.numel(); ++k)
        for (std::size_t f = 0; f < kept.size(); ++f) r.setFieldAt(k, static_cast<int>(f), s.fieldAt(k, keptIndex[f]));
    return {r};
}

}  // namespace

void registerPredicates(Runtime& rt) {
    // size can return one output per dimension asked for, so it is registered with kAnyOutputs.
    define(rt, "size", fnSize, kAnyOutputs);
    define(rt, "ndims", fnNdims);
    define(rt, "numel", fnNumel);
    define(rt, "length", fnLength);
    define(rt, "class", fnClass);
    define(rt, "isa", fnIsa);
    // The two names differ only in the last flag, which lets NaN equal NaN and missing equal
    // missing.
    define(rt, "isequal", [](CallContext&, Args& a) { return fnIsequal("isequal", a, false); });
    define(rt, "isequaln", [](CallContext&, Args& a) { return fnIsequal("isequaln", a, true); });
    defineTest(rt, "isempty", [](const vxArray& a) { return a.numel() == 0; });
    defineTest(rt, "isreal", [](const vxArray& a) {
        return !a.isComplex() && a.classID() != vxCELL_CLASS && a.classID() != vxSTRUCT_CLASS &&
               a.classID() != vxFUNCTION_CLASS && a.classID() != vxSTRING_CLASS;
    });
    defineTest(rt, "issparse", [](const vxArray& a) { return a.isSparse(); });
    defineTest(rt, "iscell", [](const vxArray& a) { return a.classID() == vxCELL_CLASS; });
    defineTest(rt, "iscellstr", [](const vxArray& a) { return isCellOfTexts(a); });
    defineTest(rt, "isstruct", [](const vxArray& a) { return a.classID() == vxSTRUCT_CLASS; });
    defineTest(rt, "ischar", [](const vxArray& a) { return a.classID() == vxCHAR_CLASS; });
    defineTest(rt, "isstring", [](const vxArray& a) { return a.classID() == vxSTRING_CLASS; });
    defineTest(rt, "islogical", [](const vxArray& a) { return a.classID() == vxLOGICAL_CLASS; });
    defineTest(rt, "isnumeric", [](const vxArray& a) { return a.isNumeric(); });
    defineTest(rt, "isfloat", [](const vxArray& a) { return a.classID() == vxDOUBLE_CLASS || a.classID() == vxSINGLE_CLASS; });
    defineTest(rt, "isinteger", [](const vxArray& a) { return isIntegerClass(a.classID()); });
    defineTest(rt, "is_function_handle", [](const vxArray& a) { return a.classID() == vxFUNCTION_CLASS; });
    defineTest(rt, "isobject", [](const vxArray& a) { return a.classID() == vxOBJECT_CLASS; });
    // Zero columns are allowed, so 1-by-0 is a row although it is not a vector.
    defineTest(rt, "isrow", [](const vxArray& a) { return a.dims().size() == 2 && a.rows() == 1; });
    defineTest(rt, "iscolumn", [](const vxArray& a) { return a.dims().size() == 2 && a.cols() == 1; });
    defineTest(rt, "isvector", [](const vxArray& a) { return isVectorShape(a) && a.numel() >= 1; });
    defineTest(rt, "isscalar", [](const vxArray& a) { return a.isScalar(); });
    defineTest(rt, "ismatrix", [](const vxArray& a) { return a.dims().size() == 2; });
    // isText must come first, so that textOf is reached only for a text; other values give false.
    defineTest(rt, "isvarname", [](const vxArray& a) { return isText(a) && isValidName(textOf(a)); });
    define(rt, "iskeyword", [](CallContext&, Args& a) -> Results {
        checkArgs("iskeyword", a, 1, 1);
        return {logicalResult(isText(a[0]) && isKeyword(textOf(a[0])))};
    });
    define(rt, "isfield", fnIsfield);
    define(rt, "fieldnames", fnFieldnames);
    define(rt, "rmfield", fnRmfield);
}

}  // namespace kalvex::builtins
