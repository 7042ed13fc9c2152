// Code of a class (a constructor, a customisation method) runs inside the generator's work and
// may start a nested save or write through the stream. Around every such call the generator's
// writing context (names, levels, object state, the VarStream array and the line width) is kept
// and put back whole, so a nested call cannot leave the object being written with another's
// state.
#pragma once

#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

class AuthorCodeGuard {
public:
    explicit AuthorCodeGuard(SaveVarsStream& gen) : gen_(gen), saved_(gen.getWritingContext()) {}
    ~AuthorCodeGuard() { gen_.setWritingContext(saved_); }
    AuthorCodeGuard(const AuthorCodeGuard&) = delete;
    AuthorCodeGuard& operator=(const AuthorCodeGuard&) = delete;

private:
    SaveVarsStream& gen_;
    WritingContext saved_;
};

}  // namespace SaveVars
