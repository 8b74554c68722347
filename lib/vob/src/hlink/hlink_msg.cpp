// The "vob/hlink" catalog of the hyperlink modules. Slots not yet printed by any module hold
// a neutral text until their module fills them.
#include "../catalog.h"
#include "vobstorlib/hlink.h"

namespace {

using vob_catalog::Text;

constexpr Text kTexts[] = {
    {HLINK_MSG_INVALID_ID, "Invalid hyperlink identifier: \"%s\".\n"},
    {HLINK_MSG_ID_NOT_AVAILABLE, "<hlink-id not available>"},
    {HLINK_MSG_OBJECT_NOT_AVAILABLE, "<object not available>"},
    {HLINK_MSG_CHANGE_NOT_DIRECT, "Hyperlinks of type \"%s\" can not be directly manipulated. Use the chactivity "
                                  "command to modify an activity's change set.\n"},
    {HLINK_MSG_TYPE_NOT_AVAILABLE, "<hlink type name not available>"},
    {HLINK_MSG_NULL_END, "A predefined hyperlink of type \"%s\" cannot have a null end.\n"},
    {HLINK_MSG_ONCE, "Hyperlinks of type \"%s\" may only appear once between two objects.\n"},
    {HLINK_MSG_CIRCULAR, "Attempt to create a circular relationship with hyperlink type \"%s\".\n"},
    {HLINK_MSG_FAR_UNAVAILABLE, "Object pointed to by hyperlink \"%s\" is unavailable.\n"},
    {HLINK_MSG_PFL_WARNING, "Hyperlinks of type \"%s\" are used to implement PFL and should not be directly "
                            "manipulated unless directed by customer support.\n"},
    {HLINK_MSG_PFL_REFUSED, "Hyperlinks of type \"%s\" are used to implement PFL and cannot be directly "
                            "manipulated.\n"},
};

constexpr auto kSlots = vob_catalog::by_index<HLINK_MSG_COUNT>(kTexts, "Error in the hyperlink modules.\n");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/hlink", 40, HLINK_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_hlink_vob_msg_table_adr(void) { return &kCatalog; }
