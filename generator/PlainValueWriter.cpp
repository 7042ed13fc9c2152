// The direct path for container elements that are plain values: a real double scalar, or a
// char row of printable ASCII whose statement fits on one line. It writes the very statement
// the type dispatch would write, without the dispatch, the name buffers or the scratch text;
// anything else is left to the dispatch.
#include "generator/NumberText.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <cstring>

namespace SaveVars {

namespace {

// A 1 x n array with n >= 1 (a scalar or a row).
bool isRowOrScalar(const vxArray* a, vxSize& n) {
    if (vxGetNumberOfDimensions(a) != 2) return false;
    const vxSize* d = vxGetDimensions(a);
    if (d[0] != 1 || d[1] == 0) return false;
    n = d[1];
    return true;
}

char* copyInto(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

}  // namespace

bool SaveVarsStream::writePlainValue(const vxArray* value, std::string_view head, std::string_view tail) {
    if (!value || !saveToK_) return false;
    const vxClassID cls = vxGetClassID(value);
    vxSize n = 0;
    if (!isRowOrScalar(value, n)) return false;
    const std::size_t nameLength = head.size() + tail.size();

    if (cls == vxCHAR_CLASS) {
        if (n > cutOffSizes_.maxCharElems) return false;
        // A text that reaches the line width is broken by the char writer.
        if (nameLength + 3 + n >= textWidth()) return false;
        const char16_t* units = vxGetChars(value);
        if (!units) return false;
        // The statement is written in place at the end of the buffer. One pass copies the
        // units while it checks them, for a text without quotes; a text with quotes is
        // written again with each quote doubled.
        std::string& text = kcodeBuffer_.beginStatement();
        const std::size_t start = text.size();
        text.resize(start + nameLength + 3 + n + 3);
        char* p = copyInto(copyInto(copyInto(text.data() + start, head), tail), " = '");
        bool outside = false;
        std::size_t quotes = 0;
        for (vxSize j = 0; j < n; ++j) {
            const char16_t u = units[j];
            outside |= static_cast<char16_t>(u - 32) > 94;
            quotes += u == u'\'';
            p[j] = static_cast<char>(u);
        }
        if (outside) {
            kcodeBuffer_.cancelStatement();
            return false;
        }
        p += n;
        if (quotes != 0) {
            text.resize(start + nameLength + 3 + n + quotes + 3);
            p = text.data() + start + nameLength + 4;
            for (vxSize j = 0; j < n; ++j) {
                const char c = static_cast<char>(units[j]);
                *p++ = c;
                if (c == '\'') *p++ = '\'';
            }
        }
        copyInto(p, "';");
        kcodeBuffer_.endStatement();
    } else if (cls == vxDOUBLE_CLASS) {
        if (n != 1 || cutOffSizes_.maxNumericElems < 1 || vxIsSparse(value) || vxIsComplex(value) ||
            std::strcmp(vxGetClassName(value), "double") != 0)
            return false;
        char buf[kNumberBufferSize];
        const std::size_t len = formatNumber(buf, vxGetData(value), 0, NumericKind::Double);
        std::string& text = kcodeBuffer_.beginStatement();
        const std::size_t start = text.size();
        text.resize(start + nameLength + 3 + len + 1);
        char* p = copyInto(copyInto(copyInto(text.data() + start, head), tail), " = ");
        copyInto(copyInto(p, std::string_view(buf, len)), ";");
        kcodeBuffer_.endStatement();
    } else {
        return false;
    }
    return true;
}

}  // namespace SaveVars
