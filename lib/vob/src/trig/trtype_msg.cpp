// The "vob/trtype" catalog of the trigger-type modules (facility 44).
#include "vobstorlib/trtype.h"

namespace {

// A text and the entry at the same position in kNumbers form one message. The static_asserts keep
// both arrays at TRTYPE_MSG_COUNT entries.
constexpr const char *kTexts[] = {
    /* 0 */ "Destroyed trigger type \"%s\".\n",
    /* 1 */ "Changed definition of type.\n",
    /* 2 */ "There are triggers of type \"%s\".\n",
    /* 3 */ "Can't delete trigger type \"%s\" because of references to it in other trigger type restriction lists.\n",
    /* 4 */ "Can't redefine a trigger type from element to all element if instances exist.\n",
    /* 5 */ "Must specify -rmall when removing trigger types in a replicated vob.\n",
    /* 6 */ ("Cannot delete all trigger types.  There must be a restriction list loop, or a chain that has more than "
             "%d links.\n"),
};

constexpr unsigned short kNumbers[] = {1, 2, 4, 5, 6, 7, 8};

static_assert(sizeof kTexts / sizeof kTexts[0] == TRTYPE_MSG_COUNT);
static_assert(sizeof kNumbers / sizeof kNumbers[0] == TRTYPE_MSG_COUNT);

constexpr unsigned kFacility = 44;
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/trtype", kFacility, TRTYPE_MSG_COUNT, kTexts, kNumbers};

}  // namespace

// Returns the address of the static catalog. The print and format calls take it to resolve message
// indexes.
extern "C" const imsg_msg_table_t *_trtype_vob_msg_table_adr(void) { return &kCatalog; }
