// Recording the names and host classes of the library's classes at registration.
#pragma once

#include "api/ApiClasses.hpp"

#include <string>

namespace SaveVars {

void setApiFullName(ApiClass c, std::string name);
void recordApiClass(ApiClass c, kcos::COSClass* cls);

}  // namespace SaveVars
