// The "vob/replica" catalog of the replica modules. Slots not yet printed by any module hold
// a neutral text until their module fills them.
#include "../catalog.h"
#include "hv_catalogs.h"
#include "vobstorlib/replica.h"

namespace {

using vob_catalog::Text;

constexpr Text kTexts[] = {
    {REPLICA_MSG_EXPORTSYNC, "Exported synchronization information for replica \"%s\"."},
    {REPLICA_MSG_IMPORTSYNC, "Imported synchronization information from replica \"%s\"."},
    {REPLICA_MSG_DELETED, "Replica has been deleted.\n"},
    {REPLICA_MSG_OLD_ROW, "Old row was:"},
    {REPLICA_MSG_NEW_ROW, "New row is:"},
    {REPLICA_MSG_CHEPOCH, "Changed epoch row for replica\n"},
    {REPLICA_MSG_REPLAY_FROM_DELETED, "Replaying operation from deleted replica \"%s\""},
    {REPLICA_MSG_IMPORT_FROM_DELETED, "Importing oplog(s) from a deleted replica \"%s\" is not allowed.\n"},
    {REPLICA_MSG_RESTORE_HINT, "If you are recovering the replica from back up, please run \"fkcmd restorereplica\". "
                               "If not, please call Corvane Quoril Customer Support.\n"},
};

constexpr auto kSlots = vob_catalog::by_index<REPLICA_MSG_COUNT>(kTexts, "Error in the replica modules.\n");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/replica", HV_FACILITY_VOB_REPLICA, REPLICA_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_replica_vob_msg_table_adr(void) { return &kCatalog; }
