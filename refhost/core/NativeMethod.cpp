// Calling a method-info object with the run-time's values: borrowed inputs, owned outputs.
#include "refhost/core/NativeMethod.hpp"

#include <algorithm>
#include <memory>

namespace kalvex {

std::vector<vxArray> invokeMethodInfo(kcos::COSMethodInfo& method, std::vector<vxArray>& args, int nargout) {
    std::vector<const vxArray*> in;
    in.reserve(args.size());
    for (auto& a : args) in.push_back(&a);
    std::vector<vxArrayPtr> out(static_cast<std::size_t>(std::max(nargout, 1)));
    std::vector<vxArray*> slots(out.size(), nullptr);
    struct Adopt {  // the outputs become owned also when invoke raises an error
        std::vector<vxArray*>& slots;
        std::vector<vxArrayPtr>& out;
        ~Adopt() {
            for (std::size_t k = 0; k < slots.size(); ++k) out[k].reset(slots[k]);
        }
    };
    {
        Adopt adopt{slots, out};
        method.invoke(nargout, slots.data(), static_cast<int>(in.size()), in.data());
    }
    std::vector<vxArray> results;
    for (auto& a : out) {
        if (!a) break;
        results.push_back(std::move(*a));
    }
    return results;
}

}  // namespace kalvex
