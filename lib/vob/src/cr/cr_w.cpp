// Config-record writes: creation, the place of the content, and the copy of a record tree
// into another VOB with the content raised into the VOB.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "../map/vob_ob_peers.h"
#include "cr_internal.h"
#include "kssvclib/fileutl.h"
#include "xdrlib/rgy.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_derived_procs.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_names.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/vob_ob.h"

namespace {

using vob_cr::kModule;

constexpr vob_op_t kOpMakeDo = 34;
constexpr int kStrandBatch = 32;
constexpr size_t kMapBound = 60000;

// The view a write is given, registered with the VOB (0 for none).
tbs_status_t view_dbid(vob_vob_h_t vobh, vob_read::Level &level, const char *host, const char *path,
                       const tbs_uuid_t *uuid, tbs_dbid_t *view) {
    *view = 0;
    if (host == nullptr || path == nullptr || uuid == nullptr) return TBS_ST_OK;
    db_dbid_t registered = 0;
    tbs_boolean_t created = 0;
    if (const db_status_t db_status = db_view_create(level.dbh(), uuid, host, path, &registered, &created);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    (void)vobh;
    *view = registered;
    return TBS_ST_OK;
}

// The right to create a record (and, from outside, to set its content): not checked while the
// handle replays.
tbs_status_t check_create_right(vob_vob_h_t vobh) {
    if (map_is_replaying(vobh) != 0) return TBS_ST_OK;
    return acc_check_simple_create(kOpMakeDo, vobh, 0);
}

}  // namespace

extern "C" tbs_status_t cr_create(vob_vob_h_t vobh, const char *view_host, const char *view_path,
                                  const tbs_uuid_t *view_uuid, const tbs_cr_compressed_t *data, const tbs_oid_t *dos,
                                  int do_count, const tbs_dbid_t *subs, int sub_count, uint32_t pdep_hash,
                                  uint32_t script_hash, const tbs_cr_dep_hash_t *deps, int dep_count,
                                  tbs_dbid_t *new_cr) {
    constexpr const char *routine = "cr_create";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, new_cr); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    const bool with_view = view_host != nullptr && view_path != nullptr && view_uuid != nullptr;
    if (with_view == (data != nullptr) || do_count < 1 || dos == nullptr) {
        return level.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    }
    if (const tbs_status_t status = check_create_right(vobh); status != TBS_ST_OK) return level.fail(status, __LINE__);
    tbs_dbid_t view = 0;
    if (const tbs_status_t status = view_dbid(vobh, level, view_host, view_path, view_uuid, &view);
        status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t record = 0;
    const db_status_t db_status = db_cr_create(level.dbh(), view, data, dos, do_count, subs, sub_count, pdep_hash,
                                               script_hash, deps, dep_count, &record);
    if (db_status == DB_EXISTS) {
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        return TBS_ST_EXISTS;
    }
    if (db_status == DB_NOT_FOUND) {
        imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NO_VOB_OBJECT);
        return level.fail_db(DB_ERROR, __LINE__);
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    return level.end_with(new_cr, record);
}

tbs_status_t vob_cr::set_data(vob_vob_h_t vobh, tbs_dbid_t cr, const char *view_host, const char *view_path,
                              const tbs_uuid_t *view_uuid, const tbs_cr_compressed_t *data, bool check_right) {
    constexpr const char *routine = "cr_set_data";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    const bool with_view = view_host != nullptr && view_path != nullptr && view_uuid != nullptr;
    if (with_view == (data != nullptr)) return level.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    if (check_right) {
        if (const tbs_status_t status = check_create_right(vobh); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    tbs_dbid_t view = 0;
    if (const tbs_status_t status = view_dbid(vobh, level, view_host, view_path, view_uuid, &view);
        status != TBS_ST_OK) {
        return status;
    }
    if (const db_status_t db_status = db_cr_set_data(level.dbh(), cr, view, data); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t cr_set_data(vob_vob_h_t vobh, tbs_dbid_t cr, const char *view_host, const char *view_path,
                                    const tbs_uuid_t *view_uuid, const tbs_cr_compressed_t *data) {
    return vob_cr::set_data(vobh, cr, view_host, view_path, view_uuid, data, false);
}

extern "C" tbs_status_t cr_delete_stranded_crs(vob_vob_h_t vobh, tbs_dbid_t view, int option, int *count) {
    constexpr const char *routine = "cr_delete_stranded_crs";
    vob_read::trace_called(kModule, routine);
    if (count != nullptr) *count = 0;
    for (;;) {
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
        int deleted = 0;
        int unused = 0;
        if (const db_status_t db_status =
                db_cr_delete_strands(level.dbh(), view, option, kStrandBatch, &deleted, &unused);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        if (count != nullptr) *count += deleted;
        if (deleted == 0) return TBS_ST_OK;
    }
}

namespace {

// Errors of the view-reference removal: text (with the uuid when it takes one), then text 20.
void view_refs_error(int text, const char *uuid = nullptr) {
    imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), text, uuid);
    imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_REMOVE_REFS_FAILED);
}

// 0 when the view's tag entry is gone from the registry, or when the view answers
// (*incomplete set when its object entry is missing: nothing may be removed then); else the
// failure after its messages.
tbs_status_t view_gone_or_answering(const tbs_uuid_t *uuid, bool *incomplete) {
    *incomplete = false;
    char host[256] = "";
    char global_path[1024] = "";
    tbs_status_t status = rgy_getinfo_by_uuid(RGY_CLASS_VIEW_TAG, nullptr, 0, RGY_ITEM_VIEW_UUID, uuid, sizeof host,
                                              host, sizeof global_path, global_path, 0, nullptr, 0, nullptr);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) {
        view_refs_error(CR_MSG_NO_REGISTRY);
        return status;
    }
    char uuid_text[TBS_ID_STR_SIZE] = "";
    tbs_uuid_to_str(uuid, uuid_text);
    char host_path[1024] = "";
    if (rgy_getinfo_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, 0, RGY_ITEM_VIEW_UUID, uuid, 0, nullptr, sizeof host_path,
                            host_path, 0, nullptr, 0, nullptr) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NO_VIEW_OBJECT_ENTRY, uuid_text);
        *incomplete = true;
    }
    const char *storage = fileutl_is_localhost(host) && host_path[0] != '\0' ? host_path : global_path;
    struct view_handle *view = nullptr;
    status = view_get_handle_config != nullptr
                 ? view_get_handle_config(storage, host, host_path, uuid, 1, &view)
                 : TBS_ST_NOT_APPLICABLE;
    if (status != TBS_ST_OK) {
        view_refs_error(CR_MSG_VIEW_NOT_AVAILABLE, uuid_text);
        return status;
    }
    if (view_free_handle != nullptr) view_free_handle(view);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t cr_remove_view_refs(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t view) {
    constexpr const char *routine = "cr_remove_view_refs";
    vob_read::trace_called(kModule, routine);
    if (view_uuid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    bool incomplete = false;
    if (const tbs_status_t status = view_gone_or_answering(view_uuid, &incomplete); status != TBS_ST_OK) {
        return status;
    }
    if (incomplete) {
        imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_REMOVE_REFS_FAILED);
        return TBS_ST_OK;
    }
    db_rcursor_h_t cursor = 0;
    for (bool first = true;; first = false) {
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
        int removed = 0;
        const db_status_t db_status = db_cr_remove_by_view(level.dbh(), view, &cursor, &removed);
        // A database without the procedure answers the first batch as incompatible.
        if (db_status == DB_INCOMPATIBLE && first && cursor == 0) return level.end();
        if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        if (imsg_should_trace(kModule.tag, 3)) {
            char trace[64];
            std::snprintf(trace, sizeof trace, "Removed %d config recs from view\n", removed);
            imsg_print_shared(IMSG_TRACE, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, trace);
        }
        if (cursor == 0) return TBS_ST_OK;
    }
}

namespace {

// Records processed by the outermost copy or elevation: a source record to what it produced.
std::unordered_map<tbs_dbid_t, tbs_dbid_t> *processed = nullptr;

// A record as read from its VOB, released when it goes.
struct Record {
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t view = 0;
    tbs_cr_compressed_t *data = nullptr;
    tbs_oid_t *dos = nullptr;
    int do_count = 0;
    tbs_dbid_t *subs = nullptr;
    int sub_count = 0;
    uint32_t pdep_hash = 0;
    uint32_t script_hash = 0;
    tbs_cr_dep_hash_t *deps = nullptr;
    int dep_count = 0;
    Record() = default;
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    ~Record() {
        if (vobh != nullptr) (void)cr_free_cr_info(vobh, data, dos, do_count, subs, sub_count, deps, dep_count);
    }
    tbs_status_t read(vob_vob_h_t from, tbs_dbid_t cr) {
        const tbs_status_t status = cr_get_cr_info(from, cr, &view, &data, &dos, &do_count, &subs, &sub_count,
                                                   &pdep_hash, &script_hash, &deps, &dep_count);
        if (status == TBS_ST_OK) vobh = from;
        return status;
    }
    std::string first_do() const {
        char text[TBS_ID_STR_SIZE] = "";
        tbs_oid_to_str(do_count > 0 ? &dos[0] : &TBS_OID_NULL, text);
        return text;
    }
};

// The name of a VOB in the diagnostics: its mount directory, its storage, or its replica.
std::string vob_name(vob_vob_h_t vobh) {
    const char *name = nullptr;
    if (map_get_mount_dir_pname(vobh, 1, 1, &name) == TBS_ST_OK && name != nullptr) return name;
    if (map_get_stg_pname(vobh, &name) == TBS_ST_OK && name != nullptr) return name;
    tbs_oid_t replica{};
    if (const tbs_status_t status = vob_ob_get_replica_oid(vobh, &replica); status != TBS_ST_OK) {
        imsg_print_shared(IMSG_ERROR, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED,
                          "vob_ob_get_replica_oid", imsg_strerror(status));
        replica = TBS_OID_NULL;
    }
    char text[TBS_ID_STR_SIZE] = "";
    return tbs_oid_to_str(&replica, text);
}

// Which record failed, and where, after a failure of the record or of a sub-record.
void report_failure(vob_vob_h_t source, const Record &record, bool in_sub) {
    const std::string name = vob_name(source);
    imsg_print(IMSG_FOLLOW_ON, _cr_vob_msg_table_adr(), in_sub ? CR_MSG_IN_SUB : CR_MSG_IN_DO,
               record.first_do().c_str(), name.c_str());
    if (imsg_should_trace(kModule.tag, 1)) {
        for (int i = 1; i < record.do_count; ++i) {
            char text[TBS_ID_STR_SIZE] = "";
            imsg_print(IMSG_FOLLOW_ON, _cr_vob_msg_table_adr(), i % 3 == 1 ? CR_MSG_MORE_DOS_LINE : CR_MSG_MORE_DOS,
                       tbs_oid_to_str(&record.dos[i], text));
        }
    }
    imsg_print(IMSG_FOLLOW_ON, _cr_vob_msg_table_adr(), CR_MSG_END);
}

void trace3(int text, const char *value) {
    if (imsg_should_trace(kModule.tag, 3)) imsg_print(IMSG_TRACE, _cr_vob_msg_table_adr(), text, value);
}
void trace3(int text, int value) {
    if (imsg_should_trace(kModule.tag, 3)) imsg_print(IMSG_TRACE, _cr_vob_msg_table_adr(), text, value);
}

// The destination's record made or given the content, in one write level on dest. existing:
// a record of the destination that only names a view (0 for none).
tbs_status_t write_copy(vob_vob_h_t dest, const Record &record, const std::vector<tbs_dbid_t> &subs,
                        tbs_dbid_t existing, tbs_dbid_t *dest_cr) {
    constexpr const char *routine = "cr_copy_cr_elevate_data";
    vob_read::Level level(dest, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t target = existing;
    if (target == 0) {
        const tbs_status_t found = cr_get_crh_by_oid(dest, record.dos, record.do_count, &target);
        if (found == TBS_ST_NOT_FOUND) {
            const tbs_status_t status =
                cr_create(dest, nullptr, nullptr, nullptr, record.data, record.dos, record.do_count, subs.data(),
                          static_cast<int>(subs.size()), record.pdep_hash, record.script_hash, record.deps,
                          record.dep_count, dest_cr);
            if (status != TBS_ST_OK) return level.fail(status, __LINE__);
            return level.end();
        }
        if (found != TBS_ST_OK) return level.fail(found, __LINE__);
    }
    *dest_cr = target;
    tbs_dbid_t view = 0;
    if (const tbs_status_t status = cr_get_view(dest, target, &view); status != TBS_ST_OK) {
        if (status == TBS_ST_NOT_FOUND) imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NO_VIEW_OBJECT);
        return level.fail(status, __LINE__);
    }
    if (view == 0) return level.end();
    if (const tbs_status_t status = cr_set_data(dest, target, nullptr, nullptr, nullptr, record.data);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    // The view keeps a reference of this VOB that only the view client can drop.
    imsg_print(IMSG_WARNING, _cr_vob_msg_table_adr(), CR_MSG_NO_VIEW_SERVER, imsg_strerror(TBS_ST_NOT_APPLICABLE));
    return TBS_ST_OK;
}

// One record of the tree and its sub-records. in_sub: set when the failure came from a
// sub-record.
tbs_status_t copy_elevate(vob_vob_h_t source, tbs_dbid_t cr, bool copy, bool elevate, struct view_handle *view,
                          vob_vob_h_t dest, tbs_dbid_t *dest_cr, bool *in_sub) {
    *in_sub = false;
    if (copy && dest == source) {
        *dest_cr = cr;
        if (!elevate) return TBS_ST_OK;
        copy = false;
    }
    if (const auto seen = processed->find(cr); seen != processed->end()) {
        if (dest_cr != nullptr) *dest_cr = seen->second;
        return TBS_ST_OK;
    }
    if (processed->size() >= kMapBound) processed->clear();
    (*processed)[cr] = 0;
    Record record;
    if (const tbs_status_t status = record.read(source, cr); status != TBS_ST_OK) {
        if (status == TBS_ST_NOT_FOUND) imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NOT_FOUND, cr);
        return status;
    }
    tbs_status_t status = TBS_ST_OK;
    tbs_dbid_t existing = 0;
    std::vector<tbs_dbid_t> subs;
    do {
        if (record.view != 0) {
            // The content lives in the view: only the view client can hand it over.
            status = TBS_ST_NOT_APPLICABLE;
            imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NO_VIEW_SERVER, imsg_strerror(status));
            break;
        }
        if (!copy) return TBS_ST_OK;  // nothing to raise
        elevate = true;
        tbs_dbid_t found = 0;
        status = cr_get_crh_by_oid(dest, record.dos, record.do_count, &found);
        if (status == TBS_ST_OK) {
            tbs_dbid_t dest_view = 0;
            status = cr_get_view(dest, found, &dest_view);
            if (status == TBS_ST_NOT_FOUND) imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NO_VIEW_OBJECT);
            if (status != TBS_ST_OK) break;
            if (dest_view == 0) {
                *dest_cr = found;
                (*processed)[cr] = found;
                return TBS_ST_OK;
            }
            existing = found;
        } else if (status != TBS_ST_NOT_FOUND) {
            break;
        }
        status = TBS_ST_OK;
        trace3(CR_MSG_MUST_COPY, record.first_do().c_str());
        if (record.sub_count == 0) {
            if (imsg_should_trace(kModule.tag, 3)) imsg_print(IMSG_TRACE, _cr_vob_msg_table_adr(), CR_MSG_NO_SUBS);
        } else {
            trace3(CR_MSG_SUBS, record.sub_count);
            subs.assign(record.subs, record.subs + record.sub_count);
            int count = record.sub_count;
            if (count >= 2) {
                subs.resize(static_cast<size_t>(cr_collapse_sub_cr_array(&count, subs.data())));
                trace3(CR_MSG_COLLAPSED, count);
            }
            for (tbs_dbid_t &sub : subs) {
                bool deeper = false;
                status = copy_elevate(source, sub, copy, elevate, view, dest, &sub, &deeper);
                if (status != TBS_ST_OK) {
                    *in_sub = true;
                    break;
                }
            }
            if (status != TBS_ST_OK) break;
        }
        status = write_copy(dest, record, subs, existing, dest_cr);
    } while (false);
    if (status != TBS_ST_OK) {
        report_failure(source, record, *in_sub);
        return status;
    }
    trace3(CR_MSG_DONE, record.first_do().c_str());
    (*processed)[cr] = *dest_cr;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t cr_copy_cr_elevate_data(vob_vob_h_t source, tbs_dbid_t cr, int copy, int elevate,
                                                struct view_handle *view, vob_vob_h_t dest, tbs_dbid_t *dest_cr) {
    constexpr const char *routine = "cr_copy_cr_elevate_data";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(source, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (dest != nullptr && dest != source) {
        if (const tbs_status_t status = vob_read::refuse_in_transaction(dest, kModule, routine, __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
    }
    if ((copy == 0 && elevate == 0) || (copy != 0 && (dest == nullptr || dest_cr == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    std::unordered_map<tbs_dbid_t, tbs_dbid_t> owned;
    const bool outermost = processed == nullptr;
    if (outermost) processed = &owned;
    bool in_sub = false;
    tbs_dbid_t ignored = 0;
    const tbs_status_t status = copy_elevate(source, cr, copy != 0, elevate != 0, view, dest,
                                             dest_cr != nullptr ? dest_cr : &ignored, &in_sub);
    if (outermost) processed = nullptr;
    return status;
}

extern "C" tbs_status_t cr_copy_cr(vob_vob_h_t source, tbs_dbid_t cr, vob_vob_h_t dest, tbs_dbid_t *dest_cr) {
    return cr_copy_cr_elevate_data(source, cr, 1, 0, nullptr, dest, dest_cr);
}

extern "C" tbs_status_t cr_elevate_cr_data(vob_vob_h_t vobh, tbs_dbid_t cr, struct view_handle *view) {
    return cr_copy_cr_elevate_data(vobh, cr, 0, 1, view, nullptr, nullptr);
}
