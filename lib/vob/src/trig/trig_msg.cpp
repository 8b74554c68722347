// The "trigger" catalog of the trigger modules (facility 45).
#include "../catalog.h"
#include "vobstorlib/trig.h"

namespace {

using vob_catalog::Text;

constexpr Text kTexts[] = {
    {TRIG_MSG_VETO, "Trigger \"%s\" has refused to let %s proceed.\n"},
    {TRIG_MSG_CANT_RUN, "Unable to run trigger action \"%s\": %s.\n"},
    {TRIG_MSG_POST_FAILED, "Post-operation trigger \"%s\" failed with exit status %d.\n"},
};

constexpr auto kSlots = vob_catalog::by_index<TRIG_MSG_COUNT>(kTexts, "Error in the trigger module.\n");
constexpr unsigned kFacility = 45;
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "trigger", kFacility, TRIG_MSG_COUNT, kSlots.texts.data(),
                                       kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_trigger_vob_msg_table_adr(void) { return &kCatalog; }
