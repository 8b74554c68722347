/*
 * Prints cmilib's version line, stamped with this file's compile date through __DATE__.
 */
#include "cmilib/cmilib.h"

#include "kssvclib/verid_line.h"

extern "C" void cmilib_print_verid(void) { ks_print_verid_line("cmilib", nullptr, __DATE__); }
