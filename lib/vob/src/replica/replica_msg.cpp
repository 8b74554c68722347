// The "vob/replica" catalog of the replica modules. Slots not yet printed by any module hold
// a neutral text until their module fills them.
#include "../catalog.h"
#include "hv_catalogs.h"
#include "vobstorlib/replica.h"

namespace {

using vob_catalog::Text;

// Each entry pairs a catalog index with its text, and texts with %s or %d take their values when
// printed (sync_event passes the replica name to the import and export texts). The list need not
// follow index order, since kSlots is built from it by index. The two row headings end without a
// newline because row_text appends the row's entries and then the newline itself.
constexpr Text kTexts[] = {
    {REPLICA_MSG_DESTROYED, "Destroyed replica \"%s\"."},
    {REPLICA_MSG_CHANGED, "Changed information associated with replica."},
    {REPLICA_MSG_EXPORTSYNC, "Exported synchronization information for replica \"%s\"."},
    {REPLICA_MSG_IMPORTSYNC, "Imported synchronization information from replica \"%s\"."},
    {REPLICA_MSG_NOT_MASTERED_HERE, "Replica not mastered by current replica nor by itself.\n"},
    {REPLICA_MSG_DELETED, "Replica has been deleted.\n"},
    {REPLICA_MSG_STILL_MASTERS, "There are still objects mastered by this replica.\n"},
    {REPLICA_MSG_OLD_ROW, "Old row was:"},
    {REPLICA_MSG_NEW_ROW, "New row is:"},
    {REPLICA_MSG_RESTORE_STARTED, "Restore started on replica."},
    {REPLICA_MSG_RESTORE_FINISHED, "Restore finished on replica."},
    {REPLICA_MSG_RESTORE_PROPAGATION, "Restore propagation started on replica\n%s"},
    {REPLICA_MSG_RECOVERY_NOT_LOCAL, "Recovery not permitted for replicas other than current replica.\n"},
    {REPLICA_MSG_MARKED_FOR_DELETE, "Marked replica \"%s\" for deletion."},
    {REPLICA_MSG_DELETE_LOCAL, "Cannot delete the local replica object.\n"},
    {REPLICA_MSG_LEVEL_NOT_GREATER,
     "The new replica feature level must be greater than the current replica\nfeature level (%d)\n"},
    {REPLICA_MSG_LEVEL_REMOTE, "Can't raise the replica feature level of a remote replica.\n"},
    {REPLICA_MSG_LEVEL_TOO_HIGH,
     "The replica feature level can not be set higher than what this replica\ncan support (%d).\n"},
    {REPLICA_MSG_LEVEL_NO_ATTRS, "DB doesn't use attrs to represent feature levels but the VOB family's current\n"
                                 "feature (%d) level is below FL 2.\n"},
    {REPLICA_MSG_LEVEL_VOB_MASTER, "You must set the feature level of the replica that\nmasters the VOB object "
                                   "before setting the feature level of any other\nreplica in the family.\n"},
    {REPLICA_MSG_LEVEL_RAISED_FROM, "Raised replica feature level from %d to %d.\n"},
    {REPLICA_MSG_LEVEL_RAISED_TO, "Raised replica feature level to %d.\n"},
    {REPLICA_MSG_CANT_ACK,
     "This replica is undergoing restoration.\nIt can not acknowledge the restore replica operation received "
     "from\nreplica \"%s\".  If that replica is waiting for an update from this\nreplica before completing its "
     "restoration, The Farlink administrator\nfor that replica will have to manually determine if its "
     "restoration is\ncomplete.  For reference, this replica's own epoch row is:\n"},
    {REPLICA_MSG_DBID, "(dbid: %lu)"},
    {REPLICA_MSG_LEVEL_ATTYPE_COMMENT, "Predefined attribute type used to manage feature levels."},
    {REPLICA_MSG_OWN_CONNECTIVITY, "You cannot change the connectivity state for your own replica.\n"},
    {REPLICA_MSG_CHEPOCH, "Changed epoch row for replica\n"},
    {REPLICA_MSG_REPLAY_FROM_DELETED, "Replaying operation from deleted replica \"%s\""},
    {REPLICA_MSG_STILL_MASTERS_REPLAY, "There are still objects mastered by replica \"%s\""},
    {REPLICA_MSG_NOT_REPLICATED, "This VOB is not replicated\n"},
    {REPLICA_MSG_IMPORT_FROM_DELETED, "Importing oplog(s) from a deleted replica \"%s\" is not allowed.\n"},
    {REPLICA_MSG_LEVEL_RAISED_REMOTELY, "Remotely raised replica feature level from %d to %d.\n"},
    {REPLICA_MSG_LEVEL_SCHEMA, "Unable to raise replica feature level. Feature level (%d) is not supported with "
                               "VOB schema version (%d).\n"},
    {REPLICA_MSG_RESTORE_HINT, "If you are recovering the replica from back up, please run \"fkcmd restorereplica\". "
                               "If not, please call Corvane Quoril Customer Support.\n"},
};

// Built at compile time into REPLICA_MSG_COUNT slots, each holding its text from kTexts or, where
// kTexts has no entry for that index, the neutral text given here, together with a parallel array
// of numbers. Both arrays have static storage, so the pointers kCatalog takes into them stay valid
// for the whole run.
constexpr auto kSlots = vob_catalog::by_index<REPLICA_MSG_COUNT>(kTexts, "Error in the replica modules.\n");
// Registered under the tag "vob/replica", the same tag kWrite traces under, with one text and one
// number per slot, so its count and both arrays agree at REPLICA_MSG_COUNT.
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/replica", HV_FACILITY_VOB_REPLICA, REPLICA_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// Gives out the address of the one static table, so every caller sees the same texts. row_text and
// catalog_text index its texts directly, with no range check, so any index they pass must be below
// REPLICA_MSG_COUNT.
extern "C" const imsg_msg_table_t *_replica_vob_msg_table_adr(void) { return &kCatalog; }
