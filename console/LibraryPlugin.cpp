// The console's loader of the libqxsavevars plug-in.
#include "console/LibraryPlugin.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kalvex::console {

namespace {

std::string programFolder() {
    char buf[PATH_MAX];
    // readlink does not end its result with a zero byte, so one byte of the buffer is held back
    // for it. If the link cannot be read, the current folder stands in.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    return std::filesystem::path(buf).parent_path().string();
}

}  // namespace

std::string libraryPluginPath() {
    // An empty variable counts as unset. A set one is used as it is, without checking that the
    // file exists.
    if (const char* p = std::getenv("KALVEX_PLUGIN"); p && *p) return p;
    std::string folder = programFolder();
    std::string beside = folder + "/libqxsavevars.so";
    std::string installed = folder + "/../lib/kalvex/libqxsavevars.so";
    std::error_code ec;
    // With neither file present the path beside the program is returned, so the load error refers
    // to that place.
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) return installed;
    return beside;
}

std::string loadLibraryPlugin() {
    std::string path = libraryPluginPath();
    // RTLD_NOW resolves the plug-in's undefined symbols here, so a missing host function fails the
    // load with a message instead of stopping the program at a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return why ? why : "cannot open " + path;
    }
    auto initialize = reinterpret_cast<void (*)()>(::dlsym(handle, "KLInitialize_libqxsavevars"));
    if (!initialize) return path + " has no module initializer KLInitialize_libqxsavevars";
    initialize();  // the plug-in stays loaded for the life of the process
    return "";
}

}  // namespace kalvex::console
