// The library's catalog "svrstats" and its version line.
#include "srvstatslib/svrstats.h"
#include "hv_catalogs.h"

#ifndef SRVSTATSLIB_VERSION
// Used when the build does not supply a version string.
#define SRVSTATSLIB_VERSION "0.0.0"
#endif

namespace {

constexpr const char *kTexts[] = {
    "Operation \"%s\" failed\n",
    "Unable to allocate needed memory. FILE=%s LINE=%d\n",
};
constexpr unsigned short kNumbers[] = {1, 2};
// Keeps one text per message number up to SVRSTATS_MSG_NO_MEMORY, so the catalog is never asked
// for an index past the end of kTexts.
static_assert(sizeof kTexts / sizeof kTexts[0] == SVRSTATS_MSG_NO_MEMORY + 1);

constexpr imsg_msg_table_t kCatalog = {
    "svrstats_lib", "svrstats", HV_FACILITY_SVRSTATS, static_cast<unsigned short>(sizeof kTexts / sizeof kTexts[0]), kTexts, kNumbers,
};

}  // namespace

extern "C" const imsg_msg_table_t *_svrstats_svrstats_msg_table_adr(void) { return &kCatalog; }

extern "C" void srvstatslib_print_verid(void) {
    // Prints the library name left-aligned in 33 columns, then the version and the build date.
    imsg_print(IMSG_PLAIN, &kCatalog, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "srvstatslib", SRVSTATSLIB_VERSION,
               __DATE__);
}
