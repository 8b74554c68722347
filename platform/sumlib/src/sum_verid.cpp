/*
 * Prints sumlib's version line through the shared printer, stamped with the compile date.
 */
#include "sumlib/sum_verid.h"

#include "kssvclib/verid_line.h"

extern "C" void sumlib_print_verid(void) { ks_print_verid_line("sumlib", nullptr, __DATE__); }
