#include "refhost/core/Registration.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/services/FileFunctions.hpp"

namespace kalvex {

void registerFileFunctions(Runtime& rt) {
    services::registerPathFunctions(rt);
    services::registerFileSystemFunctions(rt);
    services::registerSessionFunctions(rt);
}

}  // namespace kalvex
