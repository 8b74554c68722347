// The registry attributes of a VOB object entry.
#include "kssvclib/imsg.h"
#include "ob_internal.h"
#include "ob_vob_internal.h"
#include "../utl/utl_vocab.h"
#include "vobstorlib/ob_vob.h"
#include "xdrlib/rgy.h"

namespace {

constexpr int kMsgRgyAttrs = 960;  // vocabulary: "Cannot retrieve attributes from registry entry"

}  // namespace

extern "C" tbs_status_t ob_getstring_from_entry(rgy_entry_t entry, char *buffer) {
    return rgy_getstring_from_entry(entry, RGY_ITEM_ATTRIBUTES, OB_RGY_ATTRS_SIZE, buffer);
}

// Looks up the VOB-object registry entry by replica UUID and copies its attribute string into
// attributes, which must hold OB_RGY_ATTRS_SIZE bytes; TBS_ST_NOT_FOUND when no entry matches.
extern "C" tbs_status_t ob_get_vob_obj_rgy_attrs(const tbs_uuid_t *replica_uuid, char *attributes) {
    ob_trace_called(ob_vob::kTag, "ob_get_vob_obj_rgy_attrs");
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    do {
        u_int count = 0;
        if (const tbs_status_t status = rgy_findbyuuid_entry(RGY_CLASS_VOB_OBJECT, nullptr, 0, RGY_ITEM_REPLICA_UUID,
                                                             replica_uuid, &cursor, 1, &entry, &count);
            status != TBS_ST_OK) {
            rgy_close_cursor(cursor);
            return status;
        }
        // A call that gives no entry but leaves the cursor open is asked again, so the loop ends
        // once an entry arrives or the cursor closes.
        if (count == 0) entry = nullptr;
    } while (entry == nullptr && cursor != nullptr);
    rgy_close_cursor(cursor);
    if (entry == nullptr) return TBS_ST_NOT_FOUND;
    const tbs_status_t status = ob_getstring_from_entry(entry, attributes);
    // An entry without attributes returns TBS_ST_NOT_FOUND quietly; only other failures print the
    // registry message.
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) {
        imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), kMsgRgyAttrs, imsg_strerror(status));
    }
    rgy_delete_entry(entry);
    return status;
}
