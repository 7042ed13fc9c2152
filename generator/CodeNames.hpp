// Names in host-language code: whether a text is a valid name, and which names a piece of
// generated code assigns and which it calls (every name it uses that is not a field, a quoted
// text or a comment).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace SaveVars {

// A valid name of a variable, field, property or enumeration member: a letter, then letters,
// digits and underscores, not too long and not a keyword (the host's rule).
bool isValidName(std::string_view name);
// A class name: valid names joined by dots (package, then class).
bool isValidQualifiedName(std::string_view name);

// One statement of generated code: the variable it assigns (empty when it assigns nothing) and
// the names it uses otherwise, in order of appearance (a name may repeat).
struct StatementNames {
    std::string target;
    bool wholeTarget = false;  // the statement assigns the whole variable, not an element or field
    std::vector<std::string> used;
    std::vector<bool> bare;  // per use: not followed by "(" or "{" (a value, or a call without arguments)
    // per use: the statement's own target followed by a member of it ("a(2) = a(2).setMode(4);"),
    // which reads the element or field being assigned, never a function of that name
    std::vector<bool> onTarget;
    // The statement calls a method of the name it begins with ("h.update(5);", "h(2).update(5);"):
    // that first use is the variable, never a function of that name.
    bool memberCall = false;
};

// The statements of a text of generated code (one buffer entry: possibly several statements,
// and statements continued over several lines with "..." or inside brackets). In command
// syntax ("clear saveVarsTmp;") the command is used and its arguments are not names.
std::vector<StatementNames> statementNames(std::string_view code);

}  // namespace SaveVars
