// The "vob/user" catalog: message numbers 1 to 17 for indexes 0 to 16, then 25 and 26.
#include "../catalog.h"
#include "vobstorlib/user.h"

namespace {

using vob_catalog::Text;

// Each row pairs a USER_MSG_* index with its text and message number. The update texts end in
// newlines because user_w.cpp joins the header and the change lines into one event comment, while
// the texts of the predefined objects have no newline.
constexpr Text kTexts[] = {
    {USER_MSG_ANY, "Predefined object to represent any user.", 1},
    {USER_MSG_NO, "Predefined object to represent no user.", 2},
    {USER_MSG_UPDATED, "Updated definition of user:\n", 3},
    {USER_MSG_ADDED_DOMAIN, "  Added domain\n", 4},
    {USER_MSG_REMOVED_DOMAIN, "  Removed domain\n", 5},
    {USER_MSG_CHANGED_EMAIL, "  Changed email address\n", 6},
    {USER_MSG_CHANGED_FULL_NAME, "  Changed full name\n", 7},
    {USER_MSG_LOGIN_TAKEN, "User \"%s\" already has login name \"%s\" in domain \"%s\".\n", 8},
    {USER_MSG_IDENTITY_TAKEN, "User \"%s\" already has identity \"%s\" in domain \"%s\".\n", 9},
    {USER_MSG_IDENTITY_NOT_FOUND, "User object with identity \"%s\" not found in VOB \"%s\".\n", 10},
    {USER_MSG_LOGIN_NOT_FOUND, "User object with login name \"%s\" not found in VOB \"%s\".\n", 11},
    {USER_MSG_NO_CURRENT, "Unable to get user object for current user.\n", 12},
    {USER_MSG_SAME_EMAIL, "User \"%s\" also has email address \"%s\".\n", 13},
    {USER_MSG_SAME_FULL_NAME, "User \"%s\" also has full name \"%s\".\n", 14},
    {USER_MSG_NO_DOMAIN_ENTRY, "No entry found for domain \"%s\" in user object \"%s\".\n", 15},
    {USER_MSG_NOT_AVAILABLE, "<object not available>", 16},
    {USER_MSG_DESTROYED, "Destroyed user \"%s\".\n", 17},
    {USER_MSG_EVERY, "Predefined object to represent every user.", 25},
    {USER_MSG_SVMAP, "Predefined object used internally (does not represent a real user).", 26},
};

// The slot arrays are built at compile time from kTexts for USER_MSG_COUNT indexes, with "" as the
// remaining argument.
constexpr auto kSlots = vob_catalog::numbered<USER_MSG_COUNT>(kTexts, "");
// The table has static storage, so the pointer handed out below stays valid for the whole run. Its
// texts and numbers point into kSlots.
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/user", 56, USER_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// user.cpp and user_w.cpp pass this table to imsg_print and imsg_snprintf for every user message.
extern "C" const imsg_msg_table_t *_user_vob_msg_table_adr(void) { return &kCatalog; }
