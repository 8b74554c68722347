/*
 * Prints the fkadmlib version line through ks_print_verid_line, with this file's compile date.
 */
#include "fkadmlib/fkadmlib.h"

#include "kssvclib/verid_line.h"

extern "C" void fkadmlib_print_verid(void) { ks_print_verid_line("fkadmlib", nullptr, __DATE__); }
