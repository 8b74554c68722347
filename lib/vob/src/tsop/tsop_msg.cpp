// The "vob/tsop" catalog of the type-manager operations.
#include "vobstorlib/tsop.h"

namespace {

// The texts are in ascending catalog-number order, and entry i belongs to kNumbers[i], not to
// number i + 1, because numbers are skipped. For example, kTexts[5] is message 8. A new message
// must go in at the same index in both arrays.
constexpr const char *kTexts[] = {
    /*  1 */ "No type manager for type \"%s\".\n",
    /*  2 */ "Unexpected value (%d) returned by type manager \"%s\"\n",
    /*  3 */ "Unable to store new version.\n",
    /*  4 */ "Unable to construct version.\n",
    /*  5 */ "Unable to delete branches and/or versions.\n",
    /*  8 */ "Can't create container \"%s\" for new version,\n or can't access data \"%s\": %s.\n",
    /* 10 */ "Can't create container for element \"%s\": %s.\n",
    /* 12 */ "Type manager \"%s\" failed %s operation.\n",
    /* 13 */ "By default, won't create version with data identical to predecessor.\n",
    /* 14 */ "Unable to get container information.\n",
    /* 15 */ "(%s) No version info records.\n",
    /* 16 */ "(%s) Unable to create temporary file: %s.\n",
    /* 17 */ "Malformed \"%s\" container info record on line %d\n",
    /* 18 */ "Files are identical\n",
    /* 19 */ "Trivial merge: \"%s\" is same as base \"%s\".\n",
    /* 20 */ "Trivial merge: only \"%s\" differs from base \"%s\".\n",
    /* 21 */ "Copying \"%s\" to output file.\n",
    /* 22 */ "Unable to transfer a file: %s.\n",
    /* 25 */ "Unable to store new version due to unavailable cleartext.\n",
};

// One number per text, in the same order as kTexts.
constexpr unsigned short kNumbers[] = {1, 2, 3, 4, 5, 8, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 25};

// This compile-time check catches a count mismatch between the arrays, but not a wrong pairing
// within them.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);

// The count field is derived from kNumbers, so it follows the arrays automatically.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/tsop", 31, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

// C linkage lets C callers fetch the table for imsg_print. The address is of a static object, so
// it stays valid for the whole run.
extern "C" const imsg_msg_table_t *_tsop_vob_msg_table_adr(void) { return &kCatalog; }
