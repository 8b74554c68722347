/*
 * Prints sumcmdlib's version line through the shared printer, stamped with the compile date.
 */
#include "sumcmdlib/sumcmdlib.h"

#include "kssvclib/verid_line.h"

extern "C" void sumcmdlib_print_verid(void) { ks_print_verid_line("sumcmdlib", nullptr, __DATE__); }
