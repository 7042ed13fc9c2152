// Saves a small workspace with saveVariablesToScript and shows what it wrote: the script, the
// names written as code and the names saved to the KVD-file.
#include "driver/ModuleEntry.hpp"
#include "host/interpreter.hpp"
#include "host/messages.hpp"
#include "host/vxarray.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

// Runs one save from start to end in a process of its own: it starts the host, puts variables of
// several kinds into the base workspace, calls the save function by name through the interpreter
// and prints the results. The host is initialized before the workspace is touched, and the module
// before its function is called. The script goes to a fresh temporary folder, so no existing file
// is met.
void fillWorkspace(kalvex::Workspace& ws) {
    ws.set("A", vxArray::fromDoubles({2, 3}, {1, 4, 2, 5, 3, 6}));
    ws.set("greeting", vxArray::charRowUtf8("Hello, Kalvex"));

    vxArray point = vxArray::structArray({1, 1}, {"label", "xy"});
    point.setFieldAt(0, 0, vxArray::charRowUtf8("origin"));
    // The struct has one element, index 0; the second argument picks the field in the order given
    // above, so 1 is xy.
    point.setFieldAt(0, 1, vxArray::fromDoubles({1, 2}, {0, 0}));
    ws.set("point", point);

    vxArray mixed = vxArray::cell({1, 3});
    mixed.setCell(0, vxArray::scalar(42));
    mixed.setCell(1, vxArray::charRowUtf8("text"));
    mixed.setCell(2, vxArray::logicalScalar(true));
    ws.set("mixed", mixed);

    ws.set("f", vxArray::functionHandle("@sin"));  // not writable as code: goes to the KVD-file
}

void printNames(const char* title, const vxArray* names) {
    std::cout << title << ":";
    const vxSize n = vxGetNumberOfElements(names);
    if (n == 0) std::cout << " (none)";
    for (vxSize k = 0; k < n; ++k) std::cout << " " << get_string(vxGetCell(names, k));
    std::cout << "\n";
}

}  // namespace

int main() {
    kalvex::initializeHost();
    fillWorkspace(kalvex::Runtime::instance().base());
    KLInitialize_libqxsavevars();

    std::string folder = (std::filesystem::temp_directory_path() / "savevars-example-XXXXXX").string();
    // mkdtemp replaces the six X in the string's own buffer, so folder must be writable, and the
    // script path can only be built afterwards.
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string script = folder + "/workspace.k";

    vxArrayPtr fileName(vxCreateString(script.c_str()));
    const vxArray* inputs[] = {fileName.get()};
    vxArray* outputs[2] = {nullptr, nullptr};
    try {
        inCallFcn(2, outputs, 1, inputs, "kalvex.io.saveVariablesToScript");
    } catch (const HostUserError& e) {
        std::cerr << "saveVariablesToScript failed: " << e.text() << " [" << e.identifier() << "]\n";
        return 1;
    }
    // The owners are created only after the call has succeeded; the first output lists the names
    // written as code, the second those in the KVD-file.
    vxArrayPtr written(outputs[0]), saved(outputs[1]);

    std::cout << "Script: " << script << "\n\n";
    std::ifstream in(script);
    std::cout << in.rdbuf() << "\n";
    printNames("Written as code", written.get());
    printNames("Saved to the KVD-file", saved.get());
    // The folder is left in place, so the printed script path can still be opened after the
    // program ends.
    return 0;
}
