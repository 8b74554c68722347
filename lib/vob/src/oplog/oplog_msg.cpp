// The "vob/oplog" catalog of the operation-log modules. Slots not yet printed by any module
// hold a neutral text until their module fills them.
#include "../catalog.h"
#include "hv_catalogs.h"
#include "vobstorlib/oplog.h"

namespace {

using vob_catalog::Text;

constexpr Text kTexts[] = {
    {OPLOG_MSG_NO_NEW_ENTRY, "Can not store a _new_ oplog entry during replay.\nNew operation is \"%s\".\n"},
};

constexpr auto kSlots = vob_catalog::by_index<OPLOG_MSG_COUNT>(kTexts, "Error in the operation log.\n");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/oplog", HV_FACILITY_VOB_OPLOG, OPLOG_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_oplog_vob_msg_table_adr(void) { return &kCatalog; }
