// The "vob/chkpnt" catalog of the checkpoint modules.
#include "hv_catalogs.h"
#include "vobstorlib/chkpnt.h"

namespace {

constexpr const char *kTexts[CHKPNT_MSG_COUNT] = {
    /* 0 */ "Updated definition of checkpoint.\n",
    /* 1 */ "Trouble generating name from format \"%s\".\n",
    /* 2 */ "Destroyed checkpoint \"%s\".\n",
    /* 3 */ "<object not available>",
};

// Message numbers, matched by index to kTexts; CHKPNT_MSG_COUNT sizes both arrays, so a text added
// to one needs an entry in the other.
constexpr unsigned short kNumbers[CHKPNT_MSG_COUNT] = {1, 2, 3, 4};

constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/chkpnt", HV_FACILITY_VOB_CHKPNT, CHKPNT_MSG_COUNT, kTexts,
                                       kNumbers};

}  // namespace

// Returns the address of the static catalog, which lasts for the life of the program, so callers
// may keep the pointer.
extern "C" const imsg_msg_table_t *_chkpnt_vob_msg_table_adr(void) { return &kCatalog; }
