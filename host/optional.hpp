// Optional host capabilities. Beyond what every host offers, a host may offer a faster way to do
// work the library can also do with the operations every host has (a batch number formatter is
// one). Such an operation is declared KALVEX_HOST_OPTIONAL, a weak reference: the plug-in loads
// in a host that lacks it, and its address is then null. The library calls it only after
// hostOffers says the host has it, and otherwise does the same work with the operations every
// host has, with the same result. docs/host-interface.md marks these operations optional, and
// the symbol check of the plug-in requires them to stay weak.
#pragma once

#define KALVEX_HOST_OPTIONAL __attribute__((weak))

// True when the host offers the optional operation op (pass the function itself).
template <class Operation>
inline bool hostOffers(Operation* op) noexcept {
    return op != nullptr;
}
