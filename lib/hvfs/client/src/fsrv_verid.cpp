/*
 * Prints the library's version line with the name "fsrvclilib" and the date this file was
 * compiled.
 */
#include "fsrvclilib/fsrv_verid.h"

#include "kssvclib/verid_line.h"

extern "C" void fsrvclilib_print_verid(void) { ks_print_verid_line("fsrvclilib", nullptr, __DATE__); }
