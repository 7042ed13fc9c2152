// The pieces of text that char data is written as: each UTF-16 unit (or surrogate pair) of a
// quoted run becomes a piece that is either plain (it stays inside the quotes) or not (it closes
// the run, names the character, and reopens the run).
#pragma once

#include "generator/AsciiUnits.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace SaveVars {

struct CharPiece {
    char text[24];
    std::size_t length = 0;
    bool plain = true;
    std::string_view view() const { return std::string_view(text, length); }
};

inline bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Characters that make an editor show a line otherwise than it runs: the bidirectional
// embeddings, overrides and isolates, and the line and paragraph separators.
inline bool isMisleadingInText(char16_t u) {
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029;
}

// The piece of unit u, or of the pair (u, next) when they form a surrogate pair; returns the
// number of units used (1 or 2). hasNext says whether next follows u in the same run.
inline int makeCharPiece(CharPiece& piece, char16_t u, bool hasNext, char16_t next) {
    char* t = piece.text;
    piece.plain = true;
    // A surrogate pair becomes the one UTF-8 character it encodes.
    if (isHighSurrogate(u) && hasNext && isLowSurrogate(next)) {
        const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(next) - 0xDC00);
        t[0] = static_cast<char>(0xF0 | (c >> 18));
        t[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        t[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        t[3] = static_cast<char>(0x80 | (c & 0x3F));
        piece.length = 4;
        return 2;
    }
    if (u == 39) {
        t[0] = t[1] = '\'';
        piece.length = 2;
    } else if (u == 10) {
        static constexpr std::string_view nl = "', newline, '";
        nl.copy(t, nl.size());
        piece.length = nl.size();
        piece.plain = false;
    } else if (u < 32 || isHighSurrogate(u) || isLowSurrogate(u) || isMisleadingInText(u)) {
        // A lone surrogate has no UTF-8 form; naming its code keeps the text unit for unit. A
        // character that would change how the line looks is named by its code too.
        piece.length = static_cast<std::size_t>(std::snprintf(t, sizeof piece.text, "', char(%d), '", int(u)));
        piece.plain = false;
    } else if (u < 0x80) {
        t[0] = static_cast<char>(u);
        piece.length = 1;
    } else if (u < 0x800) {
        t[0] = static_cast<char>(0xC0 | (u >> 6));
        t[1] = static_cast<char>(0x80 | (u & 0x3F));
        piece.length = 2;
    } else {
        t[0] = static_cast<char>(0xE0 | (u >> 12));
        t[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        t[2] = static_cast<char>(0x80 | (u & 0x3F));
        piece.length = 3;
    }
    return 1;
}

// Calls f(piece) for the pieces of the run of `count` units whose j-th unit is units[at(j)].
template <class At, class F>
void forEachPiece(const char16_t* units, vxSize count, At at, F f) {
    CharPiece piece;
    for (vxSize j = 0; j < count;) {
        const bool hasNext = j + 1 < count;
        const int used = makeCharPiece(piece, units[at(j)], hasNext, hasNext ? units[at(j + 1)] : u'\0');
        j += static_cast<vxSize>(used);
        f(piece);
    }
}

// The quoted-run wrap rule: after a piece, a line that has become too long is closed with
// "' ...", and the run is reopened on the next line under the indent.
inline void wrapQuotedRun(StatementStream& stmt, std::size_t& lineStart, std::size_t indent, std::size_t width) {
    if (stmt.size() - lineStart > width) {
        stmt.append("' ...\n");
        lineStart = stmt.size();
        stmt.append(indent == 0 ? 1 : indent, ' ');
        stmt.append(" '");
    }
}

// Writes the run of `count` units whose j-th unit is units[at(j)] as a quoted run wrapped by
// the rule above. Printable ASCII other than the quote is one piece per unit of length one, so
// a stretch of it is copied up to the point where the line passes the width, and the check
// after its last unit is the one the unit-by-unit rule would make first.
template <class At>
void appendWrappedRun(StatementStream& stmt, std::size_t& lineStart, std::size_t indent, std::size_t width,
                      const char16_t* units, vxSize count, At at) {
    CharPiece piece;
    for (vxSize j = 0; j < count;) {
        const char16_t u = units[at(j)];
        if (u >= 32 && u <= 126 && u != 39) {
            const std::size_t used = stmt.size() - lineStart;
            const vxSize room = used < width ? static_cast<vxSize>(width + 1 - used) : 1;
            const vxSize end = count - j < room ? count : j + room;
            stmt.push_back(static_cast<char>(u));
            for (++j; j < end; ++j) {
                const char16_t v = units[at(j)];
                if (v < 32 || v > 126 || v == 39) break;
                stmt.push_back(static_cast<char>(v));
            }
        } else {
            const bool hasNext = j + 1 < count;
            j += static_cast<vxSize>(makeCharPiece(piece, u, hasNext, hasNext ? units[at(j + 1)] : u'\0'));
            stmt.append(piece.view());
        }
        wrapQuotedRun(stmt, lineStart, indent, width);
    }
}

// appendWrappedRun for units read in order (a row, or the units of an array in storage order):
// the stretches are found and narrowed eight units at a time.
inline void appendOrderedWrappedRun(StatementStream& stmt, std::size_t& lineStart, std::size_t indent,
                                    std::size_t width, const char16_t* units, vxSize count) {
    CharPiece piece;
    for (vxSize j = 0; j < count;) {
        // A break follows the byte that takes the line past the width.
        const std::size_t length = stmt.size() - lineStart;
        const std::size_t room = length > width ? 1 : width - length + 1;
        const std::size_t m = plainByteRun(units + j, std::min<std::size_t>(count - j, room));
        if (m != 0) {
            const std::size_t at = stmt.size();
            stmt.resize(at + m);
            narrowAscii(stmt.data() + at, units + j, m);
            j += m;
        } else {
            const bool hasNext = j + 1 < count;
            j += static_cast<vxSize>(makeCharPiece(piece, units[j], hasNext, hasNext ? units[j + 1] : u'\0'));
            stmt.append(piece.view());
        }
        wrapQuotedRun(stmt, lineStart, indent, width);
    }
}

}  // namespace SaveVars
