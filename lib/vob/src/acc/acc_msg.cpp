// The "vob/acc" catalog of the access checks.
#include "vobstorlib/acc_check.h"

namespace {

// Defines the message catalog of the access checks. kTexts holds the texts, and kNumbers holds, at
// the same index, the message number each text answers to. The numbers are sparse, so a text's
// leading comment must match kNumbers at its index, or a message id prints the wrong text.
// kCatalog bundles both arrays, and _acc_vob_msg_table_adr hands out its address to imsg_print and
// imsg_snprintf. The format placeholders must follow the argument order that
// acc_report_lock_on_obj passes: kind, name, VOB name, then operation.
constexpr const char *kTexts[] = {
    /*  1 */ "No permission to perform operation \"%s\".\n",
    /*  2 */ "Must be one of: ",
    /*  3 */ "member of element group",
    /*  4 */ "element owner",
    /*  5 */ "object owner",
    /*  6 */ "object creator",
    /*  7 */ "VOB owner",
    /*  8 */ "root",
    /*  9 */ "Lock on %s prevents operation \"%s\".\n",
    /* 10 */ "Lock on %s \"%s\" prevents operation \"%s\".\n",
    /* 11 */ "Lock (obsolete) on %s prevents operation \"%s\".\n",
    /* 12 */ "Lock (obsolete) on %s \"%s\" prevents operation \"%s\".\n",
    /* 13 */ "Object locked except for users:%s.\n",
    /* 14 */ "Must be a member of new group.\n",
    /* 15 */ "modify vob",
    /* 16 */ "member of object group",
    /* 18 */ "No permission to update VOB with artificial identity and date.\n",
    /* 20 */ "Permissions are more restricted because of set-ID on element.\n",
    /* 21 */ "Unable to perform operation \"%s\" in replica \"%s\" of VOB \"%s\".\n",
    /* 23 */ "user associated with event",
    /* 24 */ "Master replica of %s is \"%s\".\n",
    /* 25 */ "Master replica of %s \"%s\" is \"%s\".\n",
    /* 26 */ "member of Helvane group",
    /* 27 */ "A type cannot be made directly into a local instance.\n",
    /* 35 */ "Operation \"%s\" not allowed on the local instance of a global %s.\n",
    /* 36 */ "Operation \"%s\" not allowed on the global definition of %s.\n",
    /* 37 */ "Lock on global %s \"%s\" (in VOB %s) prevents operation \"%s\".\n",
    /* 38 */ "Lock (obsolete) on global %s (in VOB %s) prevents operation \"%s\".\n",
    /* 39 */ "Lock (obsolete) on global %s \"%s\" (in VOB %s) prevents operation \"%s\".\n",
    /* 40 */ "Lock on global %s (in VOB %s) prevents operation \"%s\".\n",
    /* 41 */ "Can't perform operation \"%s\" on a predefined %s.\n",
    /* 42 */ "No permission to override process execution\n",
    /* 43 */ "No permission to override process execution in VOB \"%s\"\n",
    /* 44 */ "Must be root\n",
    /* 49 */ "Replica has been deleted.\n",
    /* 50 */ "Can't change to a group (%s) that is not in the VOB's group list.\n",
    /* 51 */ "Can't create object with group (%s) that is not in the VOB's group list.\n",
    /* 53 */ "Restore replica lock prevents operation \"%s\".\n",
    /* 56 */ "member of Administrators group",
    /* 57 */ "Only VOB owner or privileged user may remove a version labeled with an instance of a locked type.\n",
    /* 58 */ "VOB does not allow modification by remote VOB owner.\n",
    /* 59 */ "root on server",
    /* 60 */ "Cannot determine calling user's identity.\n",
    /* 61 */ "ACL on \"%s\" kind does not grant you \"%s\" permission.\n",
    /* 62 */ "You do not have permission to perform this operation.\n\n",
    /* 63 */ "This mtype is not access controlled by an ACL.\n",
    /* 64 */ "VOB ACL recovery is enabled. You have full access to elements, policies and rolemaps.\n",
    /* 66 */ "ACL on \"%s\" kind (rolemap: \"%s\") does not grant you \"%s\" permission.\n",
};

// Ascending message numbers, one per text, in the same order as kTexts.
constexpr unsigned short kNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                       18, 20, 21, 23, 24, 25, 26, 27, 35, 36, 37, 38, 39, 40, 41, 42,
                                       43, 44, 49, 50, 51, 53, 56, 57, 58, 59, 60, 61, 62, 63, 64, 66};

// Adding or removing a text means changing both arrays and both counts together, so the arrays
// stay the same length.
static_assert(sizeof kTexts / sizeof kTexts[0] == 48);
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 48);

// The 48 here matches the length both static_asserts fix.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/acc", 46, 48, kTexts, kNumbers};

}  // namespace

// The catalog has static storage, so callers may keep the returned pointer.
extern "C" const imsg_msg_table_t *_acc_vob_msg_table_adr(void) { return &kCatalog; }
