// libFuzzer target: writes the input to a script file, reads its layout with the host function
// (as the library calls it), checks that the layout can be followed forward by the rewrite,
// and runs an Update without selected variables over it. HostUserError is an answer; anything
// else escaping, a layout the rewrite refuses, or a crash is a failure.
#include "driver/ScriptRewrite.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/messages.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/layout/ScriptLayout.hpp"
#include "refhost/services/Warnings.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// The script file: made once and unlinked at once, so that nothing is left behind however the
// fuzzer ends; it is reached through its descriptor's path.
int scriptDescriptor() {
    static const int fd = [] {
        char name[] = "/tmp/fuzz-layout-XXXXXX";
        const int d = ::mkstemp(name);
        if (d < 0) std::abort();
        ::unlink(name);
        return d;
    }();
    return fd;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "layout invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kalvex::initializeHost();
    static kalvex::WarningCapture quiet;
    const int fd = scriptDescriptor();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::ftruncate(fd, 0) != 0) std::abort();
    if (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

    kalvex::layout::ScriptLayoutInfo info;
    try {
        info = kalvex::layout::readScriptLayoutFile(path);
    } catch (const HostUserError&) {
        return 0;
    }
    // Ranges in increasing order, inside the text, after the header and the lines before the code.
    std::int32_t previous = info.headerLine > 0 ? info.headerLine + 3 : 0;
    check(info.firstCodeLine > previous, "first code line after the header");
    for (const auto& r : info.ranges) {
        check(r.firstLine > previous && r.lastLine >= r.firstLine, "ranges in order");
        check(r.lastLine <= info.lineCount, "ranges inside the text");
        check(r.firstLine >= info.firstCodeLine, "ranges after the first code line");
        previous = r.lastLine;
    }
    check(info.lastKeptLine <= info.lineCount, "last kept line inside the text");
    check(info.loadLine == 0 || (!info.ranges.empty()), "a load line has its range");

    // The library side accepts it and rewrites the script without a selected variable.
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes();
    SaveVars::ScriptFileNames names;
    names.scriptName = u"s";
    names.scriptPath = utf8_to_ustring(path);
    names.kvdPath = utf8_to_ustring(path + "vd");
    SaveVars::SaveCall call(gen, names, {});
    call.oldScript = std::fopen(path.c_str(), "r");
    call.out.file = std::tmpfile();
    if (!call.oldScript || !call.out.file) std::abort();
    try {
        call.layout = SaveVars::readScriptLayout(names.scriptPath);
        SaveVars::writeUpdateBody(call);
    } catch (const HostUserError& e) {
        check(e.identifier() != "KALVEX:savevars:SaveVarsKFileReadError", "the rewrite accepts the layout");
    }
    std::fclose(call.oldScript);
    std::fclose(call.out.file);
    return 0;
}
