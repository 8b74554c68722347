// The "vob/pool" catalog of the pool modules.
#include "vobstorlib/pool.h"
#include "hv_catalogs.h"

namespace {

// Message texts of the "vob/pool" catalog. Entry i pairs with kNumbers[i], so a text is found by
// its message number, not by its position in this array.
constexpr const char *kTexts[] = {
    /*  1 */ "Pool is obsolete: \"%s\".\n",
    /*  2 */ "Invalid pool size or age.\n",
    /*  3 */ "Reclaim size of pool cannot be larger than maximum size.\n",
    /*  4 */ "Predefined pool used to store versions.",
    /*  5 */ "Predefined pool used to store derived objects.",
    /*  6 */ "Predefined pool used to store cleartext versions.",
    /*  7 */ "Changed definition of pool.",
    /*  8 */ "Can't update definition of source pool.\n",
    /*  9 */ "There are elements using pool \"%s\".\n",
    /* 10 */ "There are derived objects stored in pool \"%s\".\n",
    /* 11 */ "Locked by remove pool command.",
    /* 12 */ "Destroyed pool \"%s\".",
    /* 13 */ "",
    /* 14 */ "Pool must be unlocked before it can be removed.\n",
    /* 15 */ "Linktext for pool must be an absolute path.\n",
    /* 16 */ "Linktext for pool does not appear to be a global path.\n",
    /* 17 */ "Unable to copy container \"%s\" to \"%s\": %s.\n",
    /* 18 */ "Problem scanning pool \"%s\": %s.\n",
    /* 19 */ ("The most likely cause for being unable to determine a \ntype manager name is that a new type "
              "manager is not installed \nin the this machine's type manager directory.\n"),
    /* 20 */ "Unable to restore the original pool id info file.\n",
    /* 21 */ "Unable to refresh pool identity information.\n",
    /* 22 */ "Pool identity is incorrect in \"%s\".\n",
    /* 23 */ "Can't link \"%s\" to \"%s\": %s.\n",
    /* 24 */ "Unable to check if preserving \"%s\": %s\n",
    /* 25 */ "Unable to force delete of containers: %s\n",
    /* 26 */ "Unable to create a container in vob \"%s\", because group \"%s\" not in vob's group list.\n",
    /* 35 */ "Your account must be permitted to lock the pool before it can be removed.\n",
    /* 36 */ "Unable to retrieve effective ACL for object, container path=%s: %s\n",
    /* 38 */ "Unable to apply ACL during oplog replay; container \"%s\" will only be accessible to VOB owner.\n",
    /* 39 */ "Unable to change protection on container \"%s\": %s.\n",
};

// Message numbers parallel to kTexts. They rise but skip 27 to 34 and 37, so a number differs from
// its array index past entry 26: number 35 sits at index 26.
constexpr unsigned short kNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                       16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 35, 36, 38, 39};

// Keeps the two parallel arrays the same length, so adding a text without its number (or the
// reverse) fails to compile.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);

// The catalog record: two name strings, the pool facility code, the entry count taken from
// kNumbers, and the two parallel arrays.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/pool", HV_FACILITY_VOB_POOL, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

// C entry point giving the address of the single static catalog. The imsg_print calls in the pool
// modules pass it together with a POOL_MSG_* number.
extern "C" const imsg_msg_table_t *_pool_vob_msg_table_adr(void) { return &kCatalog; }
