// The "vob/actype" catalog of the activity-type modules.
#include "vobstorlib/actype.h"

namespace {

// The texts, in the order of the numbers in kNumbers. The inline numbers are those message
// numbers, and number 4 has no entry. From the fourth text on, the index is therefore one below
// the number: index 3 holds number 5.
constexpr const char *kTexts[] = {
    /*  1 */ "Destroyed activity type \"%s\".",
    /*  2 */ "Predefined root activity type.",
    /*  3 */ "Changed definition of type.",
    /*  5 */ "There are activities of type \"%s\".\n",
    /*  6 */ "Can't delete activity type \"%s\" because of references to it in trigger type restriction lists.\n",
    /*  7 */ "Can't delete activity types when VOB is replicated.\n",
    /*  8 */ "Must specify both process element and process version selector or inherit both from an ancestor type "
             "(\"%s\").\n",
    /*  9 */ "Process element must be specified.\n",
    /* 10 */ "Unable to resolve \"%s\" to a process version.\n",
    /* 11 */ "Unable to locate process version \"%s\" for activity of type \"%s\".\n",
    /* 12 */ "Unable to locate process version \"%s\" for activity of type \"%s\" (inherited from type \"%s\").\n",
    /* 13 */ "Default process",
    /* 14 */ "Predefined default process definition element.",
    /* 15 */ "Predefined process directory element.",
    /* 16 */ "Unable to determine element type for process definition element - %s\n",
    /* 17 */ "Unable to resolve well-known element type object for process definition in VOB \"%s\"\n",
    /* 18 */ "The element type of the specified process element is not process_def_object\n",
    /* 19 */ "Predefined folder type.",
    /* 20 */ "Predefined project type.",
    /* 21 */ "Predefined stream type.",
    /* 22 */ "Predefined activity type.",
    /* 23 */ "Predefined sum-root activity type.",
    /* 24 */ "Lock sum-root activity type.",
    /* 25 */ "Predefined \"%s\" process definition element.",
    /* 26 */ "Predefined \"%s\" activity type.",
};

// Pairs with kTexts by index and ascends without 4. An added text needs its number at the same
// position.
constexpr unsigned short kNumbers[] = {1,  2,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                       15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

// Keeps the two tables the same length, so a text without a number, or a number without a text,
// fails to compile.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);
// Pins the count at 25; adding a message means raising this figure as well.
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 25);

// The count field is taken from kNumbers, so it follows the assertions above.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/actype", 55, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

// Returns the address of the one static catalog. The activity-type files pass it with ACTYPE_MSG_
// numbers to imsg_print and imsg_snprintf.
extern "C" const imsg_msg_table_t *_actype_vob_msg_table_adr(void) { return &kCatalog; }
