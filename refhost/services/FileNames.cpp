// The host's file-name expansion and file opening, over the path rules of refhost/core.
#include "host/services.hpp"
#include "host/vxarray.hpp"
#include "refhost/core/PathNames.hpp"


std::u16string ioExpandFileName(const std::u16string& name) {
    return utf8_to_ustring(kalvex::expandPath(ustring_to_utf8(name)));
}

std::FILE* ioFopenErrorChk(const std::u16string& path, const char* mode) {
    if (path.empty() || !mode) return nullptr;
    return std::fopen(ustring_to_utf8(path).c_str(), mode);
}
