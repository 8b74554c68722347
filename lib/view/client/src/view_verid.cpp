/*
 * Prints the library's version line, stamped with the build date.
 */
#include "viewclilib/view_verid.h"

#include "kssvclib/verid_line.h"

extern "C" void viewclilib_print_verid(void) { ks_print_verid_line("viewclilib", nullptr, __DATE__); }
