/*
 * Prints the jsonlib version line, stamped with its compile date.
 */
#include "jsonlib/json_verid.h"

#include "kssvclib/verid_line.h"

extern "C" void jsonlib_print_verid(void) { ks_print_verid_line("jsonlib", nullptr, __DATE__); }
