// The "vob/role" catalog: message number = index + 1.
#include "../catalog.h"
#include "vobstorlib/role.h"

namespace {

using vob_catalog::Text;

// ROLE_MSG_DESTROYED holds one %s conversion, so any print of it must pass exactly one string
// argument. The other texts take no arguments.
constexpr Text kTexts[] = {
    {ROLE_MSG_ANY, "Predefined object to represent any role."},
    {ROLE_MSG_NO, "Predefined object to represent no role."},
    {ROLE_MSG_ASSIGNEES, "Predefined object to represent role which expands to a list of currently assigned users."},
    {ROLE_MSG_NOT_AVAILABLE, "<object not available>"},
    {ROLE_MSG_DESTROYED, "Destroyed role \"%s\".\n"},
};

// by_index builds the text and number arrays at ROLE_MSG_COUNT entries. That count is handed to
// kCatalog as well, so the two stay in step.
constexpr auto kSlots = vob_catalog::by_index<ROLE_MSG_COUNT>(kTexts, "");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/role", 59, ROLE_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// Returns the address of a namespace-scope constant, so every call yields the same table.
// role_w.cpp passes it when printing removal texts and when defining the default roles.
extern "C" const imsg_msg_table_t *_role_vob_msg_table_adr(void) { return &kCatalog; }
