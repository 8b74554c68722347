/*
 * Prints the cmbuildlib version line, stamped with the compile date.
 */
#include "cm/cm_verid.h"

#include "kssvclib/verid_line.h"

extern "C" void cmbuildlib_print_verid(void) { ks_print_verid_line("cmbuildlib", nullptr, __DATE__); }
