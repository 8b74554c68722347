// Version line of the library.
#include "xdrlib/xdrlib.h"

#include "kssvclib/imsg.h"

#ifndef XDRLIB_VERSION
// Used only when the build does not define a version.
#define XDRLIB_VERSION "0.0.0"
#endif

extern "C" void xdrlib_print_verid(void) {
    // Pads the library name to 33 columns, then prints the version and the compile date.
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "xdrlib", XDRLIB_VERSION, __DATE__);
}
