// The console's output writer.
#include "refhost/core/Output.hpp"

#include <cstdio>
#include <utility>

namespace kalvex {

namespace {
// Sends text to the installed writer, or to standard output with a flush after each call while
// none is set; the writer is a function-local static, built on first use.
std::function<void(std::string_view)>& writer() {
    static std::function<void(std::string_view)> w;
    return w;
}
}  // namespace

void setOutputWriter(std::function<void(std::string_view)> w) { writer() = std::move(w); }

void writeOutput(std::string_view text) {
    if (auto& w = writer()) {
        w(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace kalvex
