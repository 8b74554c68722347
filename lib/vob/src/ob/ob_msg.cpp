// The "vob/ob" catalog: the texts the object-base iterators and the VOB-wide reads print so far,
// each at its index; the VOB creation and deletion writes fill their slots.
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
    {OB_MSG_ADMIN_LOCKED, "There is an administrative lock on this versioned object base.\n"},
    {OB_MSG_ADMIN_LOCK_HOLDER, "The lock is held by process id %d\n"},
    {OB_MSG_PROTECTION_NOT_SET, "Protection on \"%s\" is not set properly.\n"},
    {OB_MSG_REMOTE_PROTECT, "Cannot change protection from a remote machine.\n"},
    {OB_MSG_OWNER_ALREADY, "Versioned object base owner is already \"%s\".\n"},
    {OB_MSG_GROUP_ALREADY, "Versioned object base group is already \"%s\".\n"},
    {OB_MSG_GROUP_LISTED, "\"%s\" is already in the group list for this versioned object base.\n"},
    {OB_MSG_GROUP_NOT_LISTED, "\"%s\" is not in the group list for this versioned object base.\n"},
    {OB_MSG_NO_ADMIN_VOB, "Unable to determine administrative VOB of VOB \"%s\".\n"},
    {OB_MSG_NO_CLIENT_VOB, "Unable to determine client VOB of VOB \"%s\".\n"},
    {OB_MSG_NO_EVIL_TWINS,
     "Searching for evil twins not supported at feature level %d (requires feature level %d).\n"},
    {OB_MSG_MTYPE_NOT_AVAILABLE, "\"%s\" objects are not available at VOB feature level %d.\n"},
};

constexpr auto kSlots = vob_catalog::by_index<OB_MSG_COUNT>(kTexts, kUnused);
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/ob", HV_FACILITY_VOB_OB, OB_MSG_COUNT, kSlots.texts.data(),
                                       kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_ob_vob_msg_table_adr(void) { return &kCatalog; }
