// Writes of an object's flag word: single bits, and the merge type of an element type. The
// word is read and written back whole in one transaction, and the new word seeds the flags
// cache.
#include <cstdio>

#include "../read_frame.h"
#include "dbwirelib/db_object_procs.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"

namespace {

constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};
constexpr vob_object_flags_t kMergetypeMask = OBJ_FLAG_MERGETYPE1 | OBJ_FLAG_MERGETYPE2 | OBJ_FLAG_MERGETYPE3;
constexpr int kMergetypeShift = 9;
constexpr int kMaxMergetype = 7;

// Replaces the bits of mask in the object's flag word by those of bits.
tbs_status_t replace_flags(vob_vob_h_t vobh, const char *routine, tbs_dbid_t dbid, vob_object_flags_t mask,
                           vob_object_flags_t bits) {
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    vob_object_flags_t flags = 0;
    vob_mtype_t mtype = 0;
    db_dbid_t type = 0;
    tbs_oid_t oid{};
    if (const db_status_t db_status = db_obj_get_info(level.dbh(), dbid, &flags, &mtype, &type, &oid);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    flags = (flags & ~mask) | (bits & mask);
    if (const db_status_t db_status = db_obj_set_info(level.dbh(), dbid, flags); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    map_objflags_cache_enter(vobh, dbid, flags);
    return level.end();
}

}  // namespace

extern "C" tbs_status_t obj_set_flag(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t mask, int on) {
    constexpr const char *routine = "obj_set_flag";
    vob_read::trace_called(kModule, routine);
    return replace_flags(vobh, routine, dbid, mask, on ? mask : 0);
}

extern "C" tbs_status_t obj_set_mergetype(vob_vob_h_t vobh, tbs_dbid_t eltype, int mergetype) {
    constexpr const char *routine = "obj_set_mergetype";
    vob_read::trace_called(kModule, routine);
    if (mergetype < 0 || mergetype > kMaxMergetype) {
        char text[64];
        std::snprintf(text, sizeof text, "Invalid mergetype value - %d.\n", mergetype);
        tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, kModule.source, __LINE__, 0,
                          text);
        return TBS_ST_FAILED;
    }
    return replace_flags(vobh, routine, eltype, kMergetypeMask,
                         static_cast<vob_object_flags_t>(mergetype) << kMergetypeShift);
}
