/*
 * Reports OS feature flags from one file-local value that only nt_osinfo_set_for_test changes.
 */
#include "ntcompatlib/nt_osinfo.h"

namespace {
unsigned int g_flags = 0;
}

extern "C" unsigned int nt_osinfo(void) { return g_flags; }

extern "C" void nt_osinfo_set_for_test(unsigned int flags) { g_flags = flags; }

extern "C" void nt_disable_long_path(void) {}

extern "C" int nt_is_citrix_metaframe(void) { return 0; }
