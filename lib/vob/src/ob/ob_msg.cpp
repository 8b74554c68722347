// The "vob/ob" catalog: the texts the object-base iterators and the VOB-wide reads print so far,
// and the VOB-wide writes (creation, feature levels, flags) print, each at its index.
// The "vob/ob" catalog: the texts the object-base iterators, the VOB-wide reads and the dump,
// load and reformat print so far, each at its index; the VOB creation and deletion writes fill
// their slots.
#include "../catalog.h"
#include "hv_catalogs.h"
#include "ob_w_internal.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"

namespace {

// The text passed to vob_catalog::by_index together with kTexts: a generic object-base error
// message.
constexpr const char *kUnused = "Error in the object base.\n";

using vob_catalog::Text;

// Each entry pairs a message index with its printf-style format. The conversions fix the arguments
// callers must pass for that index: for example, OB_MSG_TRANS_INCONSISTENT takes three ints,
// kMsgCkoutNotRemoved takes a long (%ld), and OB_MSG_DEFAULT_ROLEMAP_DONE takes an int and then a
// string. Indices come both from OB_MSG_ names and from ob_w constants. Several texts span lines
// through embedded newlines. The three lock-comment texts ("Locked for dump" and its neighbours)
// carry no trailing newline, unlike the rest.
constexpr Text kTexts[] = {
    {ob_w::kMsgNoDatabase, "Unable to create versioned object base database \"%s\".\n"},
    {ob_w::kMsgInAnotherVob, "Can't create versioned object base in another VOB: \"%s\".\n"},
    {ob_w::kMsgDatabaseNotDeleted, "Unable to delete versioned object base database \"%s\".\n"},
    {ob_w::kMsgStorageNotDeleted, "Unable to delete versioned object base directory \"%s\".\n"},
    {OB_MSG_NOT_DELETED, "Versioned object base \"%s\" not deleted.\n"},
    {OB_MSG_WAS_PARTIALLY_DELETED, "Versioned object base \"%s\" was partially deleted.\n"},
    {OB_MSG_MAY_BE_PARTIALLY_DELETED, "Versioned object base \"%s\" may have been partially deleted.\n"},
    {OB_MSG_MAY_BE_INCOMPLETE, "Versioned object base \"%s\" may not have been completely deleted.\n"},
    {OB_MSG_DELETE_IN_TRANSACTION, "Cannot delete versioned object base while transaction in progress: \"%s\"\n"},
    {OB_MSG_TRANS_INCONSISTENT,
     "Transaction on %d VOB(s) was not completed consistently (%d VOB(s) committed, %d VOB(s) aborted).\n"},
    {OB_MSG_NOT_LOCKED_CONSISTENTLY, "VOB is not locked consistently:\n"},
    {OB_MSG_VOB_OBJ_LOCKED_SOME, "VOB object is locked for some users.\n"},
    {OB_MSG_VOB_OBJ_LOCKED, "VOB object is locked.\n"},
    {OB_MSG_VOB_OBJ_UNLOCKED, "VOB object is unlocked.\n"},
    {OB_MSG_MAIN_AREA_LOCKED, "Main database area is locked.\n"},
    {OB_MSG_MAIN_AREA_UNLOCKED, "Main database area is unlocked.\n"},
    {OB_MSG_DO_AREA_LOCKED, "DO link count database area is locked.\n"},
    {OB_MSG_DO_AREA_UNLOCKED, "DO link count database area is unlocked.\n"},
    {OB_MSG_UNLOCK_HINT, "If this state persists, unlock VOB (and reset lock if desired).\n"},
    {OB_MSG_NOT_LOCAL_HOST, "Versioned object base is not on local host.\n"},
    {OB_MSG_ADMIN_LOCKED, "There is an administrative lock on this versioned object base.\n"},
    {OB_MSG_ADMIN_LOCK_HOLDER, "The lock is held by process id %d\n"},
    {OB_MSG_PROTECTION_NOT_SET, "Protection on \"%s\" is not set properly.\n"},
    {OB_MSG_REMOTE_PROTECT, "Cannot change protection from a remote machine.\n"},
    {OB_MSG_POOL_NOT_DELETED, "Unable to delete versioned object base pool directory \"%s\".\n"},
    {OB_MSG_OWNER_ALREADY, "Versioned object base owner is already \"%s\".\n"},
    {OB_MSG_GROUP_ALREADY, "Versioned object base group is already \"%s\".\n"},
    {OB_MSG_GROUP_LISTED, "\"%s\" is already in the group list for this versioned object base.\n"},
    {OB_MSG_GROUP_NOT_LISTED, "\"%s\" is not in the group list for this versioned object base.\n"},
    {ob_w::kMsgReplicasRemain, "Can't turn off replication -- other replicas still exist.\n"},
    {OB_MSG_RGY_ADD_FAILED, "Could not add VOB to object registry.\n"},
    {OB_MSG_NO_ADMIN_VOB, "Unable to determine administrative VOB of VOB \"%s\".\n"},
    {ob_w::kMsgVobsvrNotInitialized, "Error initializing vob_server.\n"},
    {OB_MSG_STG_NOT_RENAMED,
     "Unable to rename versioned object base storage directory \"%s\" prior to deleting it. Possible causes:\n"
     "- The VOB may still be in use by users or Helvane server processes. (Try removing the VOB later.)\n"
     "- The protection of the VOB storage directory or its parent directory may prohibit renaming. (You must have "
     "\"write\" permission to the parent directory and full permission to the VOB storage directory).\n"},
    {OB_MSG_NO_CLIENT_VOB, "Unable to determine client VOB of VOB \"%s\".\n"},
    {ob_w::kMsgCreationLevelInvalid, "The specified creation feature level (%d) is invalid (it must be\nbetween %d and %d).\n"},
    {ob_w::kMsgCreationLevelTooLow, "The specified creation feature level (%d) is less than the minimum required\nfor VOBs of this type (%d).\n"},
    {ob_w::kMsgAboveReplicaLevel, "The family feature level can not be set higher\nthan the smallest replica feature level of all the family's replicas\n(the smallest is %d).\n"},
    {ob_w::kMsgLevelAtMost, "The new VOB family feature level must be no greater than %d.\n"},
    {ob_w::kMsgLevelNotAbove, "The new VOB family feature level must be greater than the\ncurrent feature level (%d).\n"},
    {ob_w::kMsgRaised, "Raised VOB family feature level from %d to %d.\n"},
    {ob_w::kMsgLevelChanged, "The VOB family's feature level was changed by another process.\n"},
    {ob_w::kMsgReplicaLevelUnknown, "The feature level of at least one replica is unknown;\nthe VOB family feature level can not be raised.\n"},
    {ob_w::kMsgHeteroServer, "VOB creation is disallowed between client and heterogeneous server \"%s\".\n"},
    {OB_MSG_DELETE_HETERO_SERVER, "VOB deletion is disallowed between client and heterogeneous server \"%s\".\n"},
    {ob_w::kMsgCkoutNotRemoved, "Could not remove a checked out version; dbid = %ld.\n"},
    {ob_w::kMsgViewRefsLeft, "Some view references are still left in the VOB.\n"},
    {ob_w::kMsgRaiseNotWithSchema, "Unable to raise VOB family feature level. Feature level (%d) is not supported with VOB schema version (%d).\n"},
    {ob_w::kMsgCreateNotWithSchema, "Unable to create VOB. Feature level (%d) is not supported with VOB schema version (%d).\n"},
    {OB_MSG_SCHEMA_UNSUPPORTED, "Specifed VOB schema version (%d) is not supported on host %s.\n"},
    {ob_w::kMsgModMasterNotMaster, "Must enable modmaster property at the replica which masters the VOB object.\n"},
    {ob_w::kMsgViewDosCreated, "Another process has created derived objects in this view.\n"},
    {OB_MSG_NO_SCHEMA, "Could not get the schema of your database \"%s\".\n"},
    {OB_MSG_DUMP_DONE, "Dump has already been performed.\n"},
    {OB_MSG_NO_DATABASE, "Did not find a database in \"%s\".\n"},
    {OB_MSG_NEWER_SCHEMA, "Install new Helvane software before using this database.\n"},
    {OB_MSG_NO_DUMPER, "Could not find dumper.\n"},
    {OB_MSG_NOT_DUMPED, "Database must be dumped before it can be loaded.\n"},
    {OB_MSG_DUMP_FAILED, "Could not dump database.\n"},
    {OB_MSG_LOAD_FAILED, "Could not load database.\n"},
    {OB_MSG_LOADING, "Loading database...\n"},
    {OB_MSG_DUMPING, "Dumping database...\n"},
    {OB_MSG_BACKUP_MADE, "Renamed old database directory to \"%s\".\n"},
    {OB_MSG_BACKUP_HINT, "Please remove this database backup when you are satisfied with the reformat.\n"},
    {OB_MSG_OWNER_CANT_CREATE, "Versioned object base owner (%s.%s) is unable to create this directory.\n"},
    {OB_MSG_REGISTERED_BEFORE, "Vob already registered before reformat\n"},
    {OB_MSG_LOCKED_FOR_DUMP, "Locked for dump"},
    {OB_MSG_UNLOCK_AFTER_LOAD, "Unlock after loading"},
    {OB_MSG_LOCKED_FOR_REPLICA_DUMP, "Locked for replica dump"},
    {OB_MSG_VOBSVR_SETUP_FAILED, "Error updating vob_server.\n"},
    {OB_MSG_SYNC_LOCK_UNKNOWN, "Unable to determine if element (dbid:%d) is sync-locked.\n"},
    {OB_MSG_SYNC_LOCKED,
     "VOB has sync-locked element (dbid:%d), a replica cannot be created while relocate is in progress.\n"},
    {OB_MSG_SYNC_SCAN_FAILED, "Unable to scan VOB for sync-locked elements.\n"},
    {OB_MSG_LOCD_HANDLE_FAILED, "locd_get_handle failed, hostname is \"%s\".\n"},
    {OB_MSG_ACL_CHANGED, "Changed VOB ACL protection to: %s.\n"},
    {OB_MSG_NO_EVIL_TWINS,
     "Searching for evil twins not supported at feature level %d (requires feature level %d).\n"},
    {OB_MSG_CANT_LOCK_POLICY, "Unable to lock policy \"%s\". Continuing.\n"},
    {OB_MSG_CANT_UNLOCK_POLICY, "Unable to unlock policy \"%s\". Continuing.\n"},
    {OB_MSG_CANT_LOCK_ROLEMAP, "Unable to lock rolemap \"%s\". Continuing.\n"},
    {OB_MSG_CANT_UNLOCK_ROLEMAP, "Unable to unlock rolemap \"%s\". Continuing.\n"},
    {OB_MSG_DEFAULT_ROLEMAP_DONE, "  Processed %d \"%s\" objects.\n"},
    {OB_MSG_ACLS_ALREADY, "ACLs are already enforced for the specified VOB.\n"},
    {OB_MSG_MTYPE_NOT_AVAILABLE, "\"%s\" objects are not available at VOB feature level %d.\n"},
    {OB_MSG_ACL_CHANGE_SLOW, "This operation may take a long time to complete.\nDuring this time, all policies and rolemaps will be locked as they are processed.\n"},
    {ob_w::kMsgMinClientRange, "Minimum client feature level must be in the range of \"%d\" to \"%d\".\n"},
    {OB_MSG_PROTECTING_OBJECTS, "Protecting VOB objects...\n"},
    {OB_MSG_APPLYING_CONTAINER_ACLS, "Applying ACLs to element containers...\n"},
    {ob_w::kMsgXvobHlinkNotRemoved, "Unable to remove cross-vob hyperlink, vob=%s hlink dbid=%d: %s\n"},
    {ob_w::kMsgNoMicroReplica, "Micro mkreplica not supported on WINDOWS\n"},
};

// Built at compile time from kTexts and kUnused and sized by OB_MSG_COUNT. Its texts and numbers
// arrays are what kCatalog points into. Both objects are constexpr at namespace scope, so they
// have static storage and those pointers stay valid for the whole program.
constexpr auto kSlots = vob_catalog::by_index<OB_MSG_COUNT>(kTexts, kUnused);
// The catalog record holds, in this order: the "vob_lib" and "vob/ob" strings, HV_FACILITY_VOB_OB,
// OB_MSG_COUNT, and the data pointers of the two arrays in kSlots.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/ob", HV_FACILITY_VOB_OB, OB_MSG_COUNT, kSlots.texts.data(),
                                       kSlots.numbers.data()};

}  // namespace

// Gives C callers the address of kCatalog. Since kCatalog has static storage duration, every call
// returns the same pointer, and it stays valid for the life of the program.
extern "C" const imsg_msg_table_t *_ob_vob_msg_table_adr(void) { return &kCatalog; }
