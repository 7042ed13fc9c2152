// Namespaces of the class system: a static function added to a namespace becomes callable by
// its dotted name ("kalvex.io.saveVariablesToScript").
#include "host/classsystem.hpp"
#include "refhost/core/NativeMethod.hpp"
#include "refhost/core/Runtime.hpp"

#include <map>
#include <memory>
#include <set>

namespace kcos {

// Keeps a tree of namespaces and makes the functions added to them callable. Top namespaces live
// in one process-wide map, inner ones in their parent, and both are created when first asked for.
// A function goes from its namespace into the Runtime under its dotted name, and a call by that
// name ends in invokeMethodInfo. Signatures merely collect type names in the order they are added.
std::unique_ptr<COSMethodSignature> COSMethodSignature::createMethodSignature() {
    return std::make_unique<COSMethodSignature>();
}
void COSMethodSignature::addInputType(const std::string& interned) { inputs_.push_back(interned); }
void COSMethodSignature::addOutputType(const std::string& interned) { outputs_.push_back(interned); }
void COSMethodSignature::setLastInputRepeating(bool r) { repeating_ = r; }

static std::set<std::string>& internedNames() {
    static std::set<std::string> names{"any", "asciiString", "cell", "struct"};
    return names;
}
// Interning only records that the name is known, for findInterned; the text comes back unchanged
// and a repeated call adds nothing.
std::string makeInterned(const std::string& text) {
    internedNames().insert(text);
    return text;
}
bool findInterned(const std::string& text) { return internedNames().count(text) != 0; }

class Namespace {
public:
    explicit Namespace(std::string full) : fullName(std::move(full)) {}
    std::string fullName;
    std::map<std::string, std::unique_ptr<Namespace>> inner;
    std::vector<std::shared_ptr<COSMethodInfo>> functions;
    std::vector<std::unique_ptr<COSClassInfo>> classes;
};

static std::map<std::string, std::unique_ptr<Namespace>>& topNamespaces() {
    static std::map<std::string, std::unique_ptr<Namespace>> tops;
    return tops;
}

Namespace* omGetNamespace(const std::string& top) {
    auto& slot = topNamespaces()[top];
    // The lookup above leaves an empty slot for a new name, filled here. Since the map holds
    // pointers, a Namespace keeps its address as others are added.
    if (!slot) slot = std::make_unique<Namespace>(top);
    return slot.get();
}

Namespace* omGetInnerNamespace(Namespace* ns, const std::string& inner) {
    if (!ns) return nullptr;
    auto& slot = ns->inner[inner];
    // The full name grows from the parent's: "io" inside "kalvex" becomes "kalvex.io".
    if (!slot) slot = std::make_unique<Namespace>(ns->fullName + "." + inner);
    return slot.get();
}

void omAddStaticFunction(Namespace* ns, std::unique_ptr<COSMethodInfo> fn) {
    if (!ns || !fn) return;
    // The method is shared by the namespace and the lambda registered below, so it lives as long
    // as either still holds it.
    std::shared_ptr<COSMethodInfo> method(std::move(fn));
    ns->functions.push_back(method);
    kalvex::Runtime::instance().registerFunction(
        ns->fullName + "." + method->name(), [method](kalvex::CallContext& ctx, std::vector<vxArray>& args) {
            return kalvex::invokeMethodInfo(*method, args, ctx.nargout);
        });
}

void omAddClass(Namespace* ns, std::unique_ptr<COSClassInfo> cls) {
    // Classes are only stored here; unlike functions, they are not registered with the Runtime.
    if (ns && cls) ns->classes.push_back(std::move(cls));
}

bool omGetKcosUsingUSM() { return false; }

}  // namespace kcos
