// The "vob/ob" catalog: the texts the object-base iterators and the VOB-wide reads print so far.
#include "vobstorlib/ob_cursor.h"
#include "hv_catalogs.h"

namespace {

constexpr const char *kTexts[] = {
    /*  99 */ "Searching for evil twins not supported at feature level %d (requires feature level %d).\n",
    /* 106 */ "\"%s\" objects are not available at VOB feature level %d.\n",
    /*  10 */ "Transaction on %d VOB(s) was not completed consistently (%d VOB(s) committed, %d VOB(s) aborted).\n",
    /*  11 */ "VOB is not locked consistently:\n",
    /*  12 */ "VOB object is locked for some users.\n",
    /*  13 */ "VOB object is locked.\n",
    /*  14 */ "VOB object is unlocked.\n",
    /*  15 */ "Main database area is locked.\n",
    /*  16 */ "Main database area is unlocked.\n",
    /*  17 */ "DO link count database area is locked.\n",
    /*  18 */ "DO link count database area is unlocked.\n",
    /*  19 */ "If this state persists, unlock VOB (and reset lock if desired).\n",
    /*  61 */ "Unable to determine administrative VOB of VOB \"%s\".\n",
    /*  72 */ "Unable to determine client VOB of VOB \"%s\".\n",
};

constexpr unsigned short kNumbers[] = {99, 106, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 61, 72};

constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/ob", HV_FACILITY_VOB_OB, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

extern "C" const imsg_msg_table_t *_ob_vob_msg_table_adr(void) { return &kCatalog; }
