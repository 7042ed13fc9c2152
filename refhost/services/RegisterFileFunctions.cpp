// The services' registration: the file, path and session functions.
#include "refhost/services/Registration.hpp"

#include "refhost/core/Runtime.hpp"
#include "refhost/services/FileFunctions.hpp"

namespace kalvex {

void registerServices(Runtime& rt) {
    services::registerPathFunctions(rt);
    services::registerFileSystemFunctions(rt);
    services::registerSessionFunctions(rt);
}

}  // namespace kalvex
