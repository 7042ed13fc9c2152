// Texts in arrays.
#include "refhost/core/Text.hpp"

#include "refhost/core/Utf.hpp"

namespace kalvex {

// Tells which arrays count as text and reads their characters out, turning null arrays away before
// any other query. The two readers skip the shape test of isText, so a 2-by-3 char matrix is not
// text but still yields six characters.
bool isStringScalar(const vxArray& a) {
    return !a.isNull() && a.classID() == vxSTRING_CLASS && a.isScalar() && a.data().strings()[0].has_value();
}

bool isText(const vxArray& a) {
    if (a.isNull()) return false;
    // The numel test lets 0-by-0 and 3-by-0 arrays through.
    if (a.classID() == vxCHAR_CLASS) return a.dims().size() == 2 && (a.rows() == 1 || a.numel() == 0);
    return isStringScalar(a);
}

std::u16string utextOf(const vxArray& a) {
    if (a.isNull()) return {};
    if (a.classID() == vxCHAR_CLASS) return std::u16string(a.elements<char16_t>(), a.numel());
    if (isStringScalar(a)) return *a.data().strings()[0];
    return {};
}

std::string textOf(const vxArray& a) {
    if (a.isNull()) return {};
    if (a.classID() == vxCHAR_CLASS) return utf8Of(std::u16string_view(a.elements<char16_t>(), a.numel()));
    if (isStringScalar(a)) return utf8Of(*a.data().strings()[0]);
    return {};
}

}  // namespace kalvex
