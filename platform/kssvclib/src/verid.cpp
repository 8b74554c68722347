/*
 * Prints the library's version line with its name padded to a fixed column; ks_system_init does
 * nothing.
 */
#include "kssvclib/verid.h"

#include "kssvclib/imsg.h"

namespace {
constexpr const char *kVersion = "0.1.0";
constexpr int kNameWidth = 33;
}  // namespace

extern "C" void ks_system_init(void) {}

extern "C" void kssvclib_print_verid(void) {
    // __DATE__ is the compile date of this file.
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", kNameWidth, "kssvclib", kVersion, __DATE__);
}
