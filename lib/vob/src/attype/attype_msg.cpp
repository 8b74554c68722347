// The "vob/attype" catalog of the attribute-type modules.
#include "vobstorlib/attype.h"

namespace {

// Each text's message number is the entry at the same index of kNumbers, so position and number
// differ: index 0 is number 1, but from index 7 on the number is the index plus two, since 8 has
// no text here.
constexpr const char *kTexts[] = {
    /*  1 */ "There are attributes of type \"%s\".\n",
    /*  2 */ "Range not allowed for value type %s.\n",
    /*  3 */ "Destroyed attribute type \"%s\".",
    /*  4 */ "Predefined attribute type used to represent \"from\" text of hyperlinks.",
    /*  5 */ "Predefined attribute type used to represent \"to\" text of hyperlinks.",
    /*  6 */ "Changed definition of type.\n",
    /*  7 */ "Can't change value type if attributes of type exist.\n",
    /*  9 */ "Can't make constraint stricter if attributes of type exist.\n",
    /* 10 */ "Can't delete attribute type \"%s\" because another type references it in its attribute type list.\n",
    /* 11 */ "Can't delete attribute type \"%s\" because of references to it in trigger type restriction lists.\n",
    /* 12 */ "Can't change value type if type has shared mastership.\n",
    /* 13 */ "Can't change constraint if type has shared mastership.\n",
    /* 14 */ "Must specify -rmall when removing attribute types in a replicated vob.\n",
    /* 15 */ "Predefined attribute type used to record the promotion level of baselines.",
};

// The numbers are ascending and skip 8, so the eighth text (index 7) is message 9 and the last
// (index 13) is message 15.
constexpr unsigned short kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15};

// Texts and numbers are paired only by index, so the two arrays must stay the same length.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);
// Pins the count: adding a message means extending both arrays and this number together.
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 14);

// The count field is derived from kNumbers, so it follows the arrays without a separate edit.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/attype", 35, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

// Returns the address of the namespace-scope catalog, which lives for the whole program; the
// writes in attype_w.cpp pass it to imsg_print and the type_write helpers to find texts by number.
extern "C" const imsg_msg_table_t *_attype_vob_msg_table_adr(void) { return &kCatalog; }
