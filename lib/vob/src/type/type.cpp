// Generic type reads: lookup by name, occurrence rule and the supertype chain.
#include <algorithm>
#include <set>

#include "../read_batch.h"
#include "../read_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "type_internal.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"

namespace {

using type_read::kModule;
using type_read::kTypeKinds;
constexpr int kManagerSize = 256;
constexpr int kSupertypeBatch = 2;

bool is_type_kind(vob_mtype_t mtype) {
    return std::find(kTypeKinds.begin(), kTypeKinds.end(), mtype) != kTypeKinds.end();
}

}  // namespace

extern "C" tbs_status_t type_lookup(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int refuse_obsolete,
                                    tbs_dbid_t *type) {
    constexpr const char *routine = "type_lookup";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, name, type);
        status != TBS_ST_OK) {
        return status;
    }
    *type = 0;
    if (!is_type_kind(mtype)) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__, 0,
                          routine, utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t found = 0;
    if (const tbs_status_t status = map_obj_resolve_name(vobh, mtype, name, &found); status != TBS_ST_OK) {
        return status == TBS_ST_NOT_FOUND ? frame.not_found() : frame.fail(status, __LINE__);
    }
    if (refuse_obsolete) {
        int obsolete = 0;
        if (const tbs_status_t status = obj_get_obsolete(vobh, found, &obsolete); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        if (obsolete) {
            imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_OBSOLETE, name);
            return frame.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    return frame.end_with(type, found);
}

extern "C" tbs_status_t type_get_occurs(vob_vob_h_t vobh, tbs_dbid_t type, int *occurs) {
    constexpr const char *routine = "type_get_occurs";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, occurs); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, type, kTypeKinds); status != TBS_ST_OK) {
        return status;
    }
    vob_occurs_t answer = 0;
    char manager[kManagerSize];
    if (const db_status_t db_status = db_type_get_info(frame.dbh(), type, &answer, nullptr, kManagerSize, manager);
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end_with(occurs, static_cast<int>(answer));
}

extern "C" tbs_status_t type_next_supertypes(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *supertypes, int *count) {
    return vob_read::next_batch(vobh, kModule, "type_next_supertypes", __LINE__, type, kTypeKinds, cursor, supertypes,
                                count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status =
                                        db_type_next_supertypes(dbh, type, server, max, supertypes, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

extern "C" tbs_status_t type_get_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *supertype) {
    constexpr const char *routine = "type_get_supertype";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, supertype); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t found[kSupertypeBatch] = {};
    int count = 0;
    tbs_status_t status = type_next_supertypes(vobh, type, &cursor, kSupertypeBatch, found, &count);
    if (status == TBS_ST_OK && cursor != nullptr && count > 1) {
        tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, kModule.source, __LINE__, 0);
        status = TBS_ST_FAILED;
    }
    const tbs_dbid_t answer = status == TBS_ST_OK && cursor != nullptr ? found[0] : 0;
    if (const tbs_status_t closed = ob_cursor_close(vobh, &cursor); status == TBS_ST_OK) status = closed;
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end_with(supertype, answer);
}

extern "C" tbs_status_t type_get_root_type(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *root) {
    constexpr const char *routine = "type_get_root_type";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, root); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || type == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, type, kTypeKinds); status != TBS_ST_OK) {
        return status;
    }
    std::set<tbs_dbid_t> seen{type};
    tbs_dbid_t at = type;
    for (;;) {
        tbs_dbid_t next = 0;
        if (const tbs_status_t status = type_get_supertype(vobh, at, &next); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        if (next == 0) break;
        if (!seen.insert(next).second) {
            return frame.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        }
        at = next;
    }
    return frame.end_with(root, at);
}

extern "C" tbs_status_t type_has_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t candidate, int *flag) {
    constexpr const char *routine = "type_has_supertype";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    if (type == 0) return TBS_ST_OK;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    std::set<tbs_dbid_t> seen{type};
    int found = 0;
    for (tbs_dbid_t at = type; at != 0 && !found;) {
        tbs_dbid_t next = 0;
        if (const tbs_status_t status = type_get_supertype(vobh, at, &next); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        if (next != 0 && next == candidate) {
            found = 1;
        } else if (next != 0 && !seen.insert(next).second) {
            tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, kModule.source, __LINE__,
                              0);
            return frame.fail(TBS_ST_FAILED, __LINE__);
        }
        at = next;
    }
    return frame.end_with(flag, found);
}
