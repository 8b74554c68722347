// What the extension asks of the libraries beside the command dispatcher.
#include <array>
#include <cstdio>

#include "admproplib/adm.h"
#include "cm/cm_verid.h"
#include "cmdlib/cmdlib.h"
#include "cmdsynlib/cmdsyn_dispatch.h"
#include "cmilib/cmilib.h"
#include "credmaplib/credmap.h"
#include "dbwirelib/dbrpc.h"
#include "fkadmlib/fkadmlib.h"
#include "fkinfo/fkinfo_msg.h"
#include "fsrvclilib/fsrv_verid.h"
#include "jsonlib/json_verid.h"
#include "kssvclib/verid.h"
#include "perlcmdext_capture.h"
#include "sumcmdlib/sumcmdlib.h"
#include "sumlib/sum_verid.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_verid.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/vob_map.h"
#include "vvfsclilib/vvfs_verid.h"
#include "xdrlib/xdrlib.h"

namespace {

// Version lines are printed in this array's order. The size must match the number of initializers:
// more than the size fails to compile, and fewer would leave null entries that
// perlcmdext_print_versions would call.
constexpr std::array<void (*)(), 21> kPrinters = {
    admproplib_print_verid,   fsrvclilib_print_verid,   cmbuildlib_print_verid, cmdlib_print_verid,
    cmdsynlib_print_verid,    credmaplib_print_verid,   dbwirelib_print_verid,  kssvclib_print_verid,
    fkadmlib_print_verid,     replinfolib_print_verid,  vvfsclilib_print_verid, squidadlib_print_verid,
    squidcorelib_print_verid, sumlib_print_verid,       sumcmdlib_print_verid,  cmilib_print_verid,
    jsonlib_print_verid,      tbssvclib_print_verid,    viewclilib_print_verid, vobstorlib_print_verid,
    xdrlib_print_verid,
};

}  // namespace

extern "C" {

// Kernel services are set up before the cache call, so the VOB library's caches are switched on
// with those services already in place.
void perlcmdext_caches_on(void) {
    ks_system_init();
    vob_ob_all_cache_action(nullptr, MAP_CACHE_ENABLE, 1);
}

// Flushes the caches but leaves them enabled, so the next command refills them.
void perlcmdext_caches_flush(void) { vob_ob_all_cache_action(nullptr, MAP_CACHE_FLUSH, 0); }

void perlcmdext_print_versions(void) {
    // Runs every printer in array order; each prints its own library's line.
    for (const auto printer : kPrinters) {
        printer();
    }
    // The lines go through C's stdout: keep them ahead of what the script prints next.
    std::fflush(stdout);
}

}  // extern "C"
