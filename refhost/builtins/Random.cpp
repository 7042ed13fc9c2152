// Random numbers: rand, randn, randi and rng. One seedable generator serves all three; the same
// seed gives the same sequence.
#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>

namespace kalvex::builtins {

namespace {

// Lives for the whole process in the static inside generator(). An engine cannot report the seed
// it was given, so seed is kept beside it for rng to return; the two must change together. Both
// start at 0, the state that rng('default') restores.
struct Generator {
    std::mt19937_64 engine{0};
    double seed = 0;
};

Generator& generator() {
    static Generator g;
    return g;
}

// Uniform in the open interval (0, 1), from 53 random bits.
double uniform() {
    // The shift keeps the top 53 of 64 bits, as many as a double holds exactly. The added half
    // keeps the result above zero: bits = 0 gives 2^-54. normal() needs this, because it takes the
    // logarithm.
    std::uint64_t bits = generator().engine() >> 11;
    return (static_cast<double>(bits) + 0.5) * 0x1.0p-53;
}

// Box-Muller transform: u1 sets the radius and u2 the angle. The sine partner is dropped, so each
// value costs two engine draws and nothing is carried over between calls that rng would have to
// save.
double normal() {
    double u1 = uniform(), u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// Sizes, then an optional class name ('double' or 'single', or more for randi).
std::vector<vxSize> sizesAndClass(const std::string& fn, const Args& args, std::size_t from, vxClassID& cls,
                                  bool integersAllowed) {
    // The class name is looked for only at or after from, so randi's range in args[0] can't be
    // taken for one. Lowering end below then hides the name from sizesFrom.
    std::size_t end = args.size();
    cls = vxDOUBLE_CLASS;
    if (end > from && (args[end - 1].classID() == vxCHAR_CLASS || args[end - 1].classID() == vxSTRING_CLASS)) {
        std::string name = requireText(fn, args[end - 1], "The class name");
        vxClassID c = classIdFromName(name);
        bool ok = c == vxDOUBLE_CLASS || c == vxSINGLE_CLASS || (integersAllowed && isIntegerClass(c));
        if (!ok) fail(fn, "InvalidClass", "class '" + name + "' is not supported.");
        cls = c;
        --end;
    }
    return sizesFrom(fn, args, from, end);
}

Results fnRand(const std::string& fn, Args& args, bool isNormal) {
    vxClassID cls;
    std::vector<vxSize> dims = sizesAndClass(fn, args, 0, cls, false);
    vxArray r = vxArray::numeric(cls, dims);
    // Elements are filled in storage order, so the shape does not affect the sequence: after the
    // same seed, rand(2,3) and rand(1,6) draw the same six numbers.
    for (vxSize k = 0; k < r.numel(); ++k) storeElement(r, k, isNormal ? normal() : uniform());
    return {r};
}

Results fnRandi(CallContext&, Args& args) {
    checkArgs("randi", args, 1, 1000);
    const vxArray& range = args[0];
    if (!isNumberLike(range) || (range.numel() != 1 && range.numel() != 2))
        fail("randi", "InvalidRange", "the first input must be imax or [imin imax].");
    std::vector<double> v = realParts(range);
    // A single limit means 1 to that limit: randi(6) has lo = 1 and hi = 6.
    double lo = v.size() == 2 ? v[0] : 1, hi = v.size() == 2 ? v[1] : v[0];
    if (!isIntegerValued(lo) || !isIntegerValued(hi) || hi < lo)
        fail("randi", "InvalidRange", "the limits must be integers with imin <= imax.");
    // The bound is 2^53 - 1, so every offset added to lo is an exact double and the cast to an
    // integer below can't overflow.
    if (hi - lo > 9007199254740991.0) fail("randi", "InvalidRange", "the range is too large.");
    vxClassID cls;
    std::vector<vxSize> dims = sizesAndClass("randi", args, 1, cls, true);
    vxArray r = vxArray::numeric(cls, dims);
    // At least 1, because hi >= lo was checked, so the remainders below never divide by zero. For
    // randi(6) span is 6 and limit is 2^64 - 4, a multiple of 6; the top four engine values are
    // drawn again.
    std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
    // Rejection keeps every value equally likely.
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % span;
    for (vxSize k = 0; k < r.numel(); ++k) {
        std::uint64_t x;
        do x = generator().engine();
        while (x >= limit);
        storeElement(r, k, lo + static_cast<double>(x % span));
    }
    return {r};
}

vxArray stateStruct() {
    Generator& g = generator();
    vxArray s = vxArray::structArray({1, 1}, {"Type", "Seed", "State"});
    std::ostringstream os;
    // The standard library writes the complete engine state as text, and reading it back continues
    // the sequence at exactly this point.
    os << g.engine;
    s.setFieldAt(0, 0, charResult("twister"));
    s.setFieldAt(0, 1, vxArray::scalar(g.seed));
    s.setFieldAt(0, 2, charResult(os.str()));
    return s;
}

void seedWith(double seed) {
    // Checked before anything is assigned, so a rejected seed leaves the generator as it was.
    if (!isIntegerValued(seed) || seed < 0 || seed >= 4294967296.0)
        fail("rng", "InvalidSeed", "the seed must be an integer from 0 to 2^32 - 1.");
    generator().engine.seed(static_cast<std::uint64_t>(seed));
    generator().seed = seed;
}

Results setGenerator(Args& args) {
    checkArgs("rng", args, 0, 2);
    // Captured before any change, since each successful path returns the state from before the
    // call.
    vxArray previous = stateStruct();
    if (args.empty()) return {previous};
    const vxArray& a = args[0];
    if (args.size() == 2) {
        std::string type = requireText("rng", args[1], "The generator");
        if (!equalsIgnoreCase(type, "twister") && !equalsIgnoreCase(type, "default"))
            fail("rng", "InvalidGenerator", "the generator '" + type + "' is not available; use 'twister'.");
    }
    if (a.classID() == vxSTRUCT_CLASS) {
        int f = a.fieldIndex("State");
        int sf = a.fieldIndex("Seed");
        if (a.numel() != 1 || f < 0 || !isText(a.fieldAt(0, f)))
            fail("rng", "InvalidState", "the state must be a struct that rng returned.");
        std::istringstream is(textOf(a.fieldAt(0, f)));
        // Parsed into a local engine first, so malformed text fails without disturbing the running
        // generator. Seed is only reported back; the restored sequence depends on State alone.
        std::mt19937_64 e;
        is >> e;
        if (is.fail()) fail("rng", "InvalidState", "the state must be a struct that rng returned.");
        generator().engine = e;
        if (sf >= 0 && isNumberLike(a.fieldAt(0, sf)) && a.fieldAt(0, sf).numel() == 1)
            generator().seed = realAt(a.fieldAt(0, sf), 0);
        return {previous};
    }
    if (isText(a)) {
        std::string t = textOf(a);
        if (equalsIgnoreCase(t, "default")) seedWith(0);
        else if (equalsIgnoreCase(t, "shuffle"))
            seedWith(static_cast<double>(static_cast<std::uint32_t>(
                std::chrono::system_clock::now().time_since_epoch().count())));
        else fail("rng", "InvalidArgument", "unknown setting '" + t + "'; use a seed, 'default' or 'shuffle'.");
        return {previous};
    }
    seedWith(requireScalar("rng", a, "The seed"));
    return {previous};
}

Results fnRng(CallContext& ctx, Args& args) {
    Results out = setGenerator(args);
    // A call that sets the generator and asks for no output returns nothing, while a bare rng
    // still returns the current state.
    if (!args.empty() && ctx.nargout == 0) out.clear();
    return out;
}

}  // namespace

void registerRandom(Runtime& rt) {
    define(rt, "rand", [](CallContext&, Args& a) { return fnRand("rand", a, false); });
    define(rt, "randn", [](CallContext&, Args& a) { return fnRand("randn", a, true); });
    define(rt, "randi", fnRandi);
    define(rt, "rng", fnRng);
}

}  // namespace kalvex::builtins
