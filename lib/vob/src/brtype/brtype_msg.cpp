// The "vob/brtype" catalog of the branch-type modules.
#include "hv_catalogs.h"
#include "vobstorlib/brtype.h"

namespace {

// Message texts of the branch-type catalog, indexed from 0. kNumbers gives each index its message
// number, one higher, and _brtype_vob_msg_table_adr hands out the table that binds both to the VOB
// branch-type facility.
constexpr const char *kTexts[] = {
    /* 0 */ "There are branches of type \"%s\".\n",
    /* 1 */ "Destroyed branch type \"%s\".",
    /* 2 */ "Predefined branch type used to represent the main branch of elements.",
    /* 3 */ "Changed definition of type.\n",
    /* 4 */ "Can't delete branch type \"%s\" because of references to it in trigger type restriction lists.\n",
    /* 5 */ "Can't make constraint stricter if branches of type exist.\n",
    /* 6 */ "Must specify -rmall when removing branch types in a replicated vob.\n",
    /* 7 */ "Removal of a PFL branch type can only be done via removal of the PFL stream.\n",
};

constexpr unsigned short kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Keeps texts and numbers paired one to one and the count at eight, so a text added without its
// number fails to compile.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 8);

constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/brtype", HV_FACILITY_VOB_BRTYPE,
                                       sizeof kNumbers / sizeof kNumbers[0], kTexts, kNumbers};

}  // namespace

extern "C" const imsg_msg_table_t *_brtype_vob_msg_table_adr(void) { return &kCatalog; }
