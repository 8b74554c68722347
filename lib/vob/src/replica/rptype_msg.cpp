// The "vob/rptype" catalog of the replica-type modules.
#include "hv_catalogs.h"
#include "vobstorlib/replica.h"

namespace {

// Texts are indexed by the message codes that rptype_w passes, and those with "%s" take the type
// name.
constexpr const char *kTexts[] = {
    /* 0 */ "Predefined replica type for unfiltered replicas.",
    /* 1 */ "Destroyed replica type \"%s\".",
    /* 2 */ "Changed definition of type.",
    /* 3 */ "There are replicas of type \"%s\".\n",
    /* 4 */ "There are subtypes of type \"%s\".\n",
    /* 5 */ "Can't delete replica types when VOB is replicated.\n",
    /* 6 */ "Must specify -rmall when removing replica types in a replicated vob.\n",
};

// Numbers pair with kTexts by position.
constexpr unsigned short kNumbers[] = {1, 2, 3, 4, 5, 6, 7};

// Both counts are checked against RPTYPE_MSG_COUNT, so a text added without a number fails to
// compile.
static_assert(sizeof kTexts / sizeof kTexts[0] == RPTYPE_MSG_COUNT);
static_assert(sizeof kNumbers / sizeof kNumbers[0] == RPTYPE_MSG_COUNT);

constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/rptype", HV_FACILITY_VOB_RPTYPE, RPTYPE_MSG_COUNT, kTexts,
                                       kNumbers};

}  // namespace

// rptype_w reaches the texts and imsg_print's catalog through this.
extern "C" const imsg_msg_table_t *_rptype_vob_msg_table_adr(void) { return &kCatalog; }
