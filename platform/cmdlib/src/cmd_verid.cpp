/*
 * Prints cmdlib's version line, stamped with this file's compile date through __DATE__.
 */
#include "cmdlib/cmdlib.h"

#include "kssvclib/verid_line.h"

extern "C" void cmdlib_print_verid(void) { ks_print_verid_line("cmdlib", nullptr, __DATE__); }
