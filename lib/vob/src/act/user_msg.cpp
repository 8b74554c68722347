// The "vob/user" catalog: message numbers 1 to 17 for indexes 0 to 16, then 25 and 26.
#include "../catalog.h"
#include "vobstorlib/user.h"

namespace {

using vob_catalog::Text;

// Pairs each user text index with its message number and publishes them as the "vob/user" catalog
// through _user_vob_msg_table_adr. Index 10 is written as USER_MSG_LOGIN_NOT_FOUND, the index
// user_lookup_login_name prints. The last two indexes, 17 and 18, jump to numbers 25 and 26.
constexpr Text kTexts[] = {
    {0, "Predefined object to represent any user.", 1},
    {1, "Predefined object to represent no user.", 2},
    {2, "Updated definition of user:\n", 3},
    {3, "  Added domain\n", 4},
    {4, "  Removed domain\n", 5},
    {5, "  Changed email address\n", 6},
    {6, "  Changed full name\n", 7},
    {7, "User \"%s\" already has login name \"%s\" in domain \"%s\".\n", 8},
    {8, "User \"%s\" already has identity \"%s\" in domain \"%s\".\n", 9},
    {9, "User object with identity \"%s\" not found in VOB \"%s\".\n", 10},
    {USER_MSG_LOGIN_NOT_FOUND, "User object with login name \"%s\" not found in VOB \"%s\".\n", 11},
    {11, "Unable to get user object for current user.\n", 12},
    {12, "User \"%s\" also has email address \"%s\".\n", 13},
    {13, "User \"%s\" also has full name \"%s\".\n", 14},
    {14, "No entry found for domain \"%s\" in user object \"%s\".\n", 15},
    {15, "<object not available>", 16},
    {16, "Destroyed user \"%s\".\n", 17},
    {17, "Predefined object to represent every user.", 25},
    {18, "Predefined object used internally (does not represent a real user).", 26},
};

// The slot arrays are sized USER_MSG_COUNT, so every index in kTexts must be below it.
constexpr auto kSlots = vob_catalog::numbered<USER_MSG_COUNT>(kTexts, "");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/user", 56, USER_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_user_vob_msg_table_adr(void) { return &kCatalog; }
