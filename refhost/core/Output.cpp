// The console's output writer.
#include "refhost/core/Output.hpp"

#include "refhost/core/Interrupt.hpp"

#include <algorithm>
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
    // A long text goes out in pieces (a large display takes seconds on a terminal), and Ctrl-C
    // stops it between two, at the end of a line so that the report of the interrupt starts on
    // a line of its own.
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
        if (at > 0 && interruptRequested()) {
            if (text[at - 1] != '\n') std::fputc('\n', stdout);
            std::fflush(stdout);
            throw Interrupted{};
        }
        std::fwrite(text.data() + at, 1, std::min(kPiece, text.size() - at), stdout);
    }
    std::fflush(stdout);
}

}  // namespace kalvex
