// The "vob/lbtype" catalog of the label-type modules.
#include "vobstorlib/lbtype.h"
#include "hv_catalogs.h"

namespace {

// Texts are paired with message numbers by position, so entry 0 has number 1 and entry 10 has
// number 11; the %s texts take a type name.
constexpr const char *kTexts[] = {
    /*  0 */ "There are labels of type \"%s\".\n",
    /*  1 */ "Destroyed label type \"%s\".",
    /*  2 */ "Predefined label type used to represent the latest version on a branch.",
    /*  3 */ "Predefined label type used to represent checked out versions.",
    /*  4 */ "Changed definition of type.\n",
    /*  5 */ "Can't delete label type \"%s\" because of references to it in trigger type restriction lists.\n",
    /*  6 */ "Can't make constraint stricter if labels of type exist.\n",
    /*  7 */ "Can't change constraint if type has shared mastership.\n",
    /*  8 */ "Must specify -rmall when removing label types in a replicated vob.\n",
    /*  9 */ "Predefined label type used to represent a backstop for baselines.",
    /* 10 */ "Label type \"%s\" is of type modmaster and mastered by a remote replica.\n",
};

// One number per text, in the same order as kTexts.
constexpr unsigned short kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Keeps the two arrays the same length, so every text has a number and vice versa.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);

// No facility number is fixed for this catalog; 38 is one no other catalog uses.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/lbtype", HV_FACILITY_VOB_LBTYPE, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

// Returns the address of the static catalog; every imsg_print and comment in the label-type writes
// passes this table.
extern "C" const imsg_msg_table_t *_lbtype_vob_msg_table_adr(void) { return &kCatalog; }
