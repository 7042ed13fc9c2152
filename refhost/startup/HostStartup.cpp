// The start-up of the reference host: the one list of its components, bottom floor first.
#include "refhost/startup/HostStartup.hpp"

#include "refhost/builtins/Registration.hpp"
#include "refhost/classes/Registration.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/interp/Registration.hpp"
#include "refhost/kvd/Registration.hpp"
#include "refhost/layout/Registration.hpp"
#include "refhost/ops/Registration.hpp"
#include "refhost/services/Registration.hpp"
#include "refhost/udd/Registration.hpp"

#include <mutex>

namespace kalvex {

// Fills a run-time by calling the registration function of each component in a fixed order,
// operations first and script layout last. initializeHost runs this list on Runtime::instance()
// under a once flag, so concurrent callers wait until the first has finished.
void registerHostComponents(Runtime& rt) {
    registerOperations(rt);
    registerServices(rt);
    registerInterpreter(rt);
    registerClasses(rt);
    udd_system::registerUddSystem(rt);
    registerBuiltins(rt);
    registerDataFiles(rt);
    registerScriptLayout(rt);
}

void initializeHost() {
    static std::once_flag once;
    // If a registration throws, the flag stays unset and the next call runs the whole list again.
    std::call_once(once, [] { registerHostComponents(Runtime::instance()); });
}

}  // namespace kalvex
