// The "vob/trig" catalog of the trigger modules.
#include "../catalog.h"
#include "hv_catalogs.h"
#include "vobstorlib/trig.h"

namespace {

using vob_catalog::Text;

constexpr Text kTexts[] = {
    {TRIG_MSG_VETO, "Trigger \"%s\" has refused to let %s proceed.\n"},
    {TRIG_MSG_CANT_RUN, "Unable to run trigger action \"%s\": %s.\n"},
    {TRIG_MSG_POST_FAILED, "Post-operation trigger \"%s\" failed with exit status %d.\n"},
};

constexpr auto kSlots = vob_catalog::by_index<TRIG_MSG_COUNT>(kTexts, "Error in the trigger module.\n");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/trig", HV_FACILITY_VOB_TRIG, TRIG_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_trig_vob_msg_table_adr(void) { return &kCatalog; }
