// The host's file-name expansion and file opening, over the path rules of refhost/core.
#include "host/services.hpp"
#include "host/vxarray.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/Utf.hpp"

std::u16string ioExpandFileName(const std::u16string& name) {
    return kalvex::pathText(kalvex::expandPath(kalvex::pathBytes(name)));
}

std::FILE* ioFopenErrorChk(const std::u16string& path, const char* mode) {
    if (path.empty() || !mode) return nullptr;
    return std::fopen(kalvex::pathBytes(path).c_str(), mode);
}
