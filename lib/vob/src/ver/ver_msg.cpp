// The "vob/ver" catalog of the version modules.
#include "vobstorlib/ver_msg.h"

namespace {

// Texts in catalog order. Each text's message number sits at the same index in kNumbers, so the
// numbers have gaps (8 to 10, 13 to 15 and others).
constexpr const char *kTexts[] = {
    /*  1 */ "Version label of type \"%s\" already on element.\n",
    /*  2 */ "Version label of type \"%s\" already on branch.\n",
    /*  3 */ "Can't record merge arrow between versions from different elements.\n",
    /*  4 */ "Can't delete merge arrow -- no arrow recorded between the given versions.\n",
    /*  5 */ "Merge arrow already exists from \"%s\" to \"%s\".\n",
    /*  6 */ "Can't delete \"%s\" label on version \"%s\": label not found.\n",
    /*  7 */ "Unrecognized container status returned by version manager: %d.\n",
    /* 11 */ "Moved label \"%s\" from version \"%s\".",
    /* 12 */ "Moved label \"%s\" to version \"%s\".",
    /* 16 */ "Trouble applying label to \"%s\".\n",
    /* 17 */ "Version has no data.\n",
    /* 18 */ "Found more than one common ancestor version:\n",
    /* 19 */ "No common ancestor version found.\n",
    /* 20 */ "Selected ancestor version \"%s\".\n",
    /* 21 */ "(%s) Unable to create temporary file: %s.\n",
    /* 22 */ "Trouble applying label to dbid \"0x%x\".\n",
    /* 24 */ "Cannot modify an lbtype that is a version map.\n",
    /* 25 */ "Modifying an lbtype that is a version map should be done only for repair purposes under the "
             "supervision of Customer Support.\n",
    /* 29 */ "Trouble removing label from \"%s\".\n",
    /* 30 */ "Trouble removing label from dbid \"0x%x\".\n",
    /* 31 */ "VOB schema, feature level, and element's type manager must support large file versions.\n",
    /* 33 */ "Can't apply modmaster label type to checked out version.\n",
};

// Ascending message numbers, paired with kTexts by position: index 7 holds number 11 and its text.
constexpr unsigned short kNumbers[] = {1,  2,  3,  4,  5,  6,  7,  11, 12, 16, 17,
                                       18, 19, 20, 21, 22, 24, 25, 29, 30, 31, 33};

// A text added without its number, or the reverse, fails to compile here instead of shifting the
// pairing.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);

// The entry count comes from kNumbers, so it follows the arrays automatically.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/ver", 28, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

// Returns the address of the one static catalog, the same on every call; callers pass it to
// imsg_print and the error log.
extern "C" const imsg_msg_table_t *_ver_vob_msg_table_adr(void) { return &kCatalog; }
