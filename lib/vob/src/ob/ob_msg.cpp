// The "vob/ob" catalog: the texts the object-base iterators, the VOB-wide reads and the dump,
// load and reformat print so far, each at its index; the VOB creation and deletion writes fill
// their slots.
#include "../catalog.h"
#include "hv_catalogs.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"

namespace {

constexpr const char *kUnused = "Error in the object base.\n";

using vob_catalog::Text;

constexpr Text kTexts[] = {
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
    {OB_MSG_RGY_ADD_FAILED, "Could not add VOB to object registry.\n"},
    {OB_MSG_REGISTERED_BEFORE, "Vob already registered before reformat\n"},
    {OB_MSG_NO_ADMIN_VOB, "Unable to determine administrative VOB of VOB \"%s\".\n"},
    {OB_MSG_LOCKED_FOR_DUMP, "Locked for dump"},
    {OB_MSG_UNLOCK_AFTER_LOAD, "Unlock after loading"},
    {OB_MSG_LOCKED_FOR_REPLICA_DUMP, "Locked for replica dump"},
    {OB_MSG_VOBSVR_SETUP_FAILED, "Error updating vob_server.\n"},
    {OB_MSG_NO_CLIENT_VOB, "Unable to determine client VOB of VOB \"%s\".\n"},
    {OB_MSG_SYNC_LOCK_UNKNOWN, "Unable to determine if element (dbid:%d) is sync-locked.\n"},
    {OB_MSG_SYNC_LOCKED,
     "VOB has sync-locked element (dbid:%d), a replica cannot be created while relocate is in progress.\n"},
    {OB_MSG_SYNC_SCAN_FAILED, "Unable to scan VOB for sync-locked elements.\n"},
    {OB_MSG_LOCD_HANDLE_FAILED, "locd_get_handle failed, hostname is \"%s\".\n"},
    {OB_MSG_SCHEMA_UNSUPPORTED, "Specifed VOB schema version (%d) is not supported on host %s.\n"},
    {OB_MSG_NO_EVIL_TWINS,
     "Searching for evil twins not supported at feature level %d (requires feature level %d).\n"},
    {OB_MSG_MTYPE_NOT_AVAILABLE, "\"%s\" objects are not available at VOB feature level %d.\n"},
};

constexpr auto kSlots = vob_catalog::by_index<OB_MSG_COUNT>(kTexts, kUnused);
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/ob", HV_FACILITY_VOB_OB, OB_MSG_COUNT, kSlots.texts.data(),
                                       kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_ob_vob_msg_table_adr(void) { return &kCatalog; }
