/*
 * Prints the verid line for vvfsclilib, stamped with its compile date.
 */
#include "vvfsclilib/vvfs_verid.h"

#include "kssvclib/verid_line.h"

extern "C" void vvfsclilib_print_verid(void) { ks_print_verid_line("vvfsclilib", nullptr, __DATE__); }
