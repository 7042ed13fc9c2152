// The operations that can also be called as functions by name: horzcat, vertcat and colon.
#include "refhost/core/Arguments.hpp"
#include "refhost/ops/Operations.hpp"
#include "refhost/ops/Registration.hpp"

namespace kalvex {

void registerOperations(Runtime& rt) {
    define(rt, "horzcat", [](CallContext&, Args& args) -> Results {
        checkArgs("horzcat", args, 0, 100000);
        return {ops::horzcat(args)};
    });
    define(rt, "vertcat", [](CallContext&, Args& args) -> Results {
        checkArgs("vertcat", args, 0, 100000);
        return {ops::vertcat(args)};
    });
    define(rt, "colon", [](CallContext&, Args& args) -> Results {
        checkArgs("colon", args, 2, 3);
        if (args.size() == 2) return {ops::range(args[0], args[1])};
        return {ops::range(args[0], args[1], args[2])};
    });
}

}  // namespace kalvex
