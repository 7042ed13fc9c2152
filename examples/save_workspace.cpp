// Placeholder until the library's entry point lands.
#include <cstdio>
int main() { std::puts("libqxsavevars: the example is not built yet"); return 0; }
