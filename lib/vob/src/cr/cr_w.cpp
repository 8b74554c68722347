// Config-record writes: creation, the place of the content, the removal of stranded records
// and of a view's records, the VOB's references in a view, and the copy of a record tree into
// another VOB and the elevation of its content out of the view into the VOB.
#include <cstdio>
#include <string>

#include "../map/vob_ob_peers.h"
#include "cr_internal.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "xdrlib/rgy.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_derived_procs.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_names.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/vob_ob.h"

namespace {

using vob_cr::kModule;

constexpr vob_op_t kOpMakeDo = 34;
constexpr int kStrandBatch = 32;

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

// "<first DO> ... <VOB>" texts name objects by their oid's text.
std::string oid_text(const tbs_oid_t &oid) {
    char text[TBS_ID_STR_SIZE] = "";
    return tbs_oid_to_str(&oid, text);
}

// What the two view-reference calls refuse: an open transaction (internal error, 1001) and
// no derived object (1072).
tbs_status_t view_ref_refusal(vob_vob_h_t vobh, const char *routine, const tbs_oid_t *dos, int count, int line) {
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, line);
        status != TBS_ST_OK) {
        return status;
    }
    if (dos == nullptr || count < 1) return vob_read::invalid_arg(kModule, routine, line);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t cr_add_ref_to_view_data(vob_vob_h_t vobh, struct view_handle *view, const tbs_oid_t *dos,
                                                int count) {
    if (const tbs_status_t status = view_ref_refusal(vobh, "cr_add_ref_to_view_data", dos, count, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    // The view lists the VOBs that refer to a record by their local replicas.
    tbs_oid_t replica{};
    if (const tbs_status_t status = map_get_replica_oid(vobh, &replica); status != TBS_ST_OK) return status;
    const tbs_status_t status = view_cr_add_vob_ref != nullptr
                                    ? view_cr_add_vob_ref(view, dos, static_cast<unsigned int>(count), &replica)
                                    : TBS_ST_NOT_APPLICABLE;
    if (status == TBS_ST_OK || status == TBS_ST_EXISTS) return TBS_ST_OK;
    if (status == TBS_ST_NOT_FOUND) return status;
    imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_ADD_REF_FAILED, imsg_strerror(status),
               oid_text(replica).c_str(), oid_text(dos[0]).c_str());
    return status;
}

extern "C" tbs_status_t cr_rm_ref_to_view_data(vob_vob_h_t vobh, struct view_handle *view, const tbs_oid_t *dos,
                                               int count) {
    if (const tbs_status_t status = view_ref_refusal(vobh, "cr_rm_ref_to_view_data", dos, count, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t replica{};
    if (map_get_replica_oid(vobh, &replica) != TBS_ST_OK) return TBS_ST_OK;
    const tbs_status_t status = view_cr_rm_vob_ref != nullptr
                                    ? view_cr_rm_vob_ref(view, dos, static_cast<unsigned int>(count), &replica)
                                    : TBS_ST_NOT_APPLICABLE;
    if (status != TBS_ST_OK && status != TBS_ST_NO_PERMISSION) {
        imsg_print(IMSG_WARNING, _cr_vob_msg_table_adr(), CR_MSG_RM_REF_FAILED, imsg_strerror(status),
                   oid_text(replica).c_str(), oid_text(dos[0]).c_str());
    }
    return TBS_ST_OK;
}

namespace {

constexpr const char *kCopyRoutine = "cr_copy_cr_elevate_data";
// Entries the processed-records map holds before it starts again.
constexpr size_t kMapBound = 60000;

// Records processed by the outermost copy or elevation: a source record's dbid to the dbid
// its processing produced. Nested calls share it; the outermost call deletes it.
hash_table_t *processed = nullptr;
size_t processed_count = 0;

// The map's slot of a record (entered when new, *seen set when it was there); null when
// memory runs out.
tbs_dbid_t *enter_processed(tbs_dbid_t cr, bool *seen) {
    *seen = false;
    if (hash_int_lookup(processed, cr) == nullptr && processed_count >= kMapBound) {
        hash_delete_ht(processed);
        processed = hash_int_create(20000, sizeof(tbs_dbid_t));
        processed_count = 0;
        if (processed == nullptr) return nullptr;
    }
    void *slot = nullptr;
    const int entered = hash_int_enter(processed, cr, &slot);
    if (entered < 0) return nullptr;
    if (entered == 1) {
        *seen = true;
    } else {
        ++processed_count;
    }
    return static_cast<tbs_dbid_t *>(slot);
}

// The outermost call's map: made when none exists, deleted with this object when made here.
class ProcessedMap {
public:
    ProcessedMap() : owner_(processed == nullptr) {
        if (owner_) {
            processed = hash_int_create(20000, sizeof(tbs_dbid_t));
            processed_count = 0;
        }
    }
    ~ProcessedMap() {
        if (!owner_) return;
        hash_delete_ht(processed);
        processed = nullptr;
        processed_count = 0;
    }
    ProcessedMap(const ProcessedMap &) = delete;
    ProcessedMap &operator=(const ProcessedMap &) = delete;
    bool ready() const { return processed != nullptr; }

private:
    bool owner_;
};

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
    std::string first_do() const { return oid_text(do_count > 0 ? dos[0] : TBS_OID_NULL); }
};

// A view handle: the one passed in, or one obtained here and released with this object.
class ViewHandle {
public:
    explicit ViewHandle(struct view_handle *given) : in_use_(given) {}
    ~ViewHandle() { release(); }
    ViewHandle(const ViewHandle &) = delete;
    ViewHandle &operator=(const ViewHandle &) = delete;

    struct view_handle *get() const { return in_use_; }
    // The handle in use when it serves uuid; else one obtained by uuid (host and path: where
    // the VOB knows the view). A failure prints text 1 and is returned.
    tbs_status_t serve(const tbs_uuid_t &uuid, const char *host, const char *path) {
        if (in_use_ != nullptr && view_get_uuid != nullptr) {
            const tbs_uuid_t served = view_get_uuid(in_use_);
            if (tbs_uuid_eq(&served, &uuid)) return TBS_ST_OK;
        }
        release();
        struct view_handle *view = nullptr;
        const tbs_status_t status = view_get_handle_by_uuid != nullptr
                                        ? view_get_handle_by_uuid(&uuid, host, path, 1, &view)
                                        : TBS_ST_NOT_APPLICABLE;
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NO_VIEW_SERVER, imsg_strerror(status));
            return status;
        }
        in_use_ = view;
        obtained_ = view;
        return TBS_ST_OK;
    }

private:
    void release() {
        if (obtained_ != nullptr && view_free_handle != nullptr) view_free_handle(obtained_);
        if (in_use_ == obtained_) in_use_ = nullptr;
        obtained_ = nullptr;
    }

    struct view_handle *in_use_;
    struct view_handle *obtained_ = nullptr;
};

// A content fetched from a view, or re-read from the VOB, released with this object.
class Content {
public:
    Content() = default;
    ~Content() {
        if (from_view_ != nullptr && view_cr_free != nullptr) view_cr_free(view_, from_view_);
        if (from_vob_ != nullptr) (void)cr_free_cr(vobh_, from_vob_);
    }
    Content(const Content &) = delete;
    Content &operator=(const Content &) = delete;
    void take_from_view(struct view_handle *view, tbs_cr_compressed_t *data) {
        view_ = view;
        from_view_ = data;
    }
    void take_from_vob(vob_vob_h_t vobh, tbs_cr_compressed_t *data) {
        vobh_ = vobh;
        from_vob_ = data;
    }
    const tbs_cr_compressed_t *get() const { return from_view_ != nullptr ? from_view_ : from_vob_; }

private:
    struct view_handle *view_ = nullptr;
    tbs_cr_compressed_t *from_view_ = nullptr;
    vob_vob_h_t vobh_ = nullptr;
    tbs_cr_compressed_t *from_vob_ = nullptr;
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
    return oid_text(replica);
}

// Which record failed, and where: text 16 for the record that failed, text 15 for a record
// whose sub-record failed; with failure tracing the record's further derived objects.
void report_failure(vob_vob_h_t source, const Record &record, bool in_sub) {
    const std::string name = vob_name(source);
    imsg_print(IMSG_FOLLOW_ON, _cr_vob_msg_table_adr(), in_sub ? CR_MSG_IN_SUB : CR_MSG_IN_DO,
               record.first_do().c_str(), name.c_str());
    if (imsg_should_trace(kModule.tag, 1)) {
        for (int i = 1; i < record.do_count; ++i) {
            imsg_print(IMSG_FOLLOW_ON, _cr_vob_msg_table_adr(), i % 3 == 1 ? CR_MSG_MORE_DOS_LINE : CR_MSG_MORE_DOS,
                       oid_text(record.dos[i]).c_str());
        }
    }
    imsg_print(IMSG_FOLLOW_ON, _cr_vob_msg_table_adr(), CR_MSG_END);
}

template <class... Args>
void trace3(int text, Args... args) {
    if (imsg_should_trace(kModule.tag, 3)) imsg_print(IMSG_TRACE, _cr_vob_msg_table_adr(), text, args...);
}

// One call on one record of the tree: the steps between reading the record and the end of
// the call. The target level is the one write transaction the call commits or aborts.
class CopyElevate {
public:
    CopyElevate(vob_vob_h_t source, tbs_dbid_t cr, bool copy, bool elevate, struct view_handle *view,
                vob_vob_h_t dest)
        : source_(source),
          cr_(cr),
          copy_(copy),
          elevate_(elevate),
          view_(view),
          dest_(dest),
          target_(copy && dest != nullptr && dest != source ? dest : source),
          level_(target_, kModule, kCopyRoutine) {}
    ~CopyElevate() { stg_free(slots_); }
    CopyElevate(const CopyElevate &) = delete;
    CopyElevate &operator=(const CopyElevate &) = delete;

    // The whole call past its argument checks. result: the record it produced (copying).
    tbs_status_t run(tbs_dbid_t *result);
    // A raise went through: the target's transaction is aborted as the call barrier does.
    void abort_target() {
        level_.abort();
        map_db_abort_api_call(target_);
    }

private:
    enum class Step { kGoOn, kDone };

    tbs_status_t fetch_content();
    tbs_status_t reread_elevated(tbs_status_t view_status);
    tbs_status_t check_destination(Step *step, tbs_dbid_t *result);
    tbs_status_t process_subs();
    tbs_status_t write_elevate();
    tbs_status_t write_copy(tbs_dbid_t *result);
    tbs_status_t fill_existing(tbs_dbid_t existing, tbs_dbid_t *result);
    tbs_status_t drop_view_ref(vob_vob_h_t vobh, tbs_dbid_t view);
    const tbs_cr_compressed_t *content() const { return content_.get() != nullptr ? content_.get() : record_.data; }
    // A failure that ends the call without the diagnostics (a transaction start or commit).
    tbs_status_t at_once(tbs_status_t status) {
        quiet_ = true;
        return status;
    }

    vob_vob_h_t source_;
    tbs_dbid_t cr_;
    bool copy_;
    bool elevate_;
    ViewHandle view_;
    vob_vob_h_t dest_;
    vob_vob_h_t target_;
    vob_read::Level level_;
    Record record_;
    Content content_;
    char host_[256] = "";
    char path_[1024] = "";
    tbs_uuid_t uuid_{};
    tbs_dbid_t existing_ = 0;  // the destination's reference-only record to give the content
    tbs_dbid_t *slots_ = nullptr;
    int slot_count_ = 0;
    bool in_sub_ = false;
    bool quiet_ = false;
};

// The content of a record that names a view, from the view.
tbs_status_t CopyElevate::fetch_content() {
    tbs_cr_compressed_t *data = nullptr;
    const tbs_status_t status = view_cr_get != nullptr
                                    ? view_cr_get(view_.get(), record_.dos,
                                                  static_cast<unsigned int>(record_.do_count), &data)
                                    : TBS_ST_NOT_APPLICABLE;
    if (status == TBS_ST_OK) {
        content_.take_from_view(view_.get(), data);
        return TBS_ST_OK;
    }
    return reread_elevated(status);
}

// The view no longer holds the record (or failed with view_status): the record read again,
// which may hold its content by now (0; the record holds it from here on).
tbs_status_t CopyElevate::reread_elevated(tbs_status_t view_status) {
    if (view_status == TBS_ST_NOT_FOUND) {
        tbs_dbid_t view = 0;
        tbs_cr_compressed_t *data = nullptr;
        const tbs_status_t status = cr_get_cr(source_, cr_, &view, &data);
        if (status == TBS_ST_NOT_FOUND) {
            imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NO_VIEW_OBJECT);
            return status;
        }
        if (status != TBS_ST_OK) return status;
        if (view == 0) {
            content_.take_from_vob(source_, data);
            record_.view = 0;
            return TBS_ST_OK;
        }
        (void)cr_free_cr(source_, data);
    }
    imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NOT_IN_VIEW, host_, path_, imsg_strerror(view_status));
    return view_status;
}

// What the destination already holds for the record's derived objects: a record that is the
// result (kDone), one that names a view and is to take the content, or none (then a reference
// is listed in the view, or the content will be copied).
tbs_status_t CopyElevate::check_destination(Step *step, tbs_dbid_t *result) {
    *step = Step::kGoOn;
    for (;;) {
        tbs_dbid_t found = 0;
        tbs_status_t status = cr_get_crh_by_oid(dest_, record_.dos, record_.do_count, &found);
        if (status == TBS_ST_OK) {
            *result = found;
            if (!elevate_) {
                *step = Step::kDone;
                return TBS_ST_OK;
            }
            tbs_dbid_t view = 0;
            if (status = cr_get_view(dest_, found, &view); status != TBS_ST_OK) {
                if (status == TBS_ST_NOT_FOUND) {
                    imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NO_VIEW_OBJECT);
                }
                return status;
            }
            if (view == 0) *step = Step::kDone;
            existing_ = found;
            return TBS_ST_OK;
        }
        if (status != TBS_ST_NOT_FOUND) return status;
        if (elevate_) return TBS_ST_OK;
        status = cr_add_ref_to_view_data(dest_, view_.get(), record_.dos, record_.do_count);
        if (status != TBS_ST_NOT_FOUND) return status;
        // The view dropped the record: elevated meanwhile, its content is copied instead.
        if (status = reread_elevated(status); status != TBS_ST_OK) return status;
        elevate_ = true;
    }
}

// The sub-records, depth first, each into its result slot.
tbs_status_t CopyElevate::process_subs() {
    trace3(CR_MSG_MUST_COPY, record_.first_do().c_str());
    if (record_.sub_count == 0) {
        trace3(CR_MSG_NO_SUBS);
        return TBS_ST_OK;
    }
    trace3(CR_MSG_SUBS, record_.sub_count);
    int count = record_.sub_count;
    if (count >= 2) {
        cr_collapse_sub_cr_array(&count, record_.subs);
        trace3(CR_MSG_COLLAPSED, count);
    }
    slots_ = static_cast<tbs_dbid_t *>(stg_malloc(sizeof(tbs_dbid_t) * static_cast<size_t>(count)));
    if (slots_ == nullptr) return TBS_ST_NO_MEMORY;  // nothing of this record written yet
    slot_count_ = count;
    for (int i = 0; i < count; ++i) {
        slots_[i] = 0;
        const tbs_status_t status = cr_copy_cr_elevate_data(source_, record_.subs[i], copy_, elevate_, view_.get(),
                                                            dest_, &slots_[i]);
        if (status != TBS_ST_OK) {
            in_sub_ = true;
            return status;
        }
    }
    return TBS_ST_OK;
}

// Elevation alone: the content set in the source's own record, then the source's reference in
// the view dropped.
tbs_status_t CopyElevate::write_elevate() {
    if (const tbs_status_t status = level_.start_write(); status != TBS_ST_OK) return at_once(status);
    tbs_dbid_t view = 0;
    if (const tbs_status_t status = cr_get_view(source_, cr_, &view); status != TBS_ST_OK) {
        if (status == TBS_ST_NOT_FOUND) imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NO_VIEW_OBJECT);
        return status;
    }
    if (view == 0) return TBS_ST_OK;
    if (const tbs_status_t status = cr_set_data(source_, cr_, nullptr, nullptr, nullptr, content());
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = level_.end(); status != TBS_ST_OK) return at_once(status);
    (void)cr_rm_ref_to_view_data(source_, view_.get(), record_.dos, record_.do_count);
    return TBS_ST_OK;
}

// A copy: the destination's record made, or an existing one given the content.
tbs_status_t CopyElevate::write_copy(tbs_dbid_t *result) {
    if (const tbs_status_t status = level_.start_write(); status != TBS_ST_OK) return at_once(status);
    tbs_dbid_t existing = existing_;
    if (existing == 0) {
        const tbs_status_t status = cr_get_crh_by_oid(dest_, record_.dos, record_.do_count, &existing);
        if (status == TBS_ST_NOT_FOUND) {
            tbs_uuid_t uuid{};
            const char *host = nullptr;
            const char *path = nullptr;
            if (!elevate_) {
                // A reference names the view the source's record names, reached above.
                if (view_get_uuid == nullptr || view_get_host == nullptr || view_get_host_path == nullptr) {
                    return TBS_ST_NOT_APPLICABLE;
                }
                uuid = view_get_uuid(view_.get());
                host = view_get_host(view_.get());
                path = view_get_host_path(view_.get());
            }
            return cr_create(dest_, host, path, elevate_ ? nullptr : &uuid, elevate_ ? content() : nullptr,
                             record_.dos, record_.do_count, slots_, slot_count_, record_.pdep_hash,
                             record_.script_hash, record_.deps, record_.dep_count, result);
        }
        if (status != TBS_ST_OK) return status;
        *result = existing;
        if (!elevate_) return TBS_ST_OK;
    }
    return fill_existing(existing, result);
}

// An existing destination record that names a view takes the content, and the destination's
// reference in that view is dropped.
tbs_status_t CopyElevate::fill_existing(tbs_dbid_t existing, tbs_dbid_t *result) {
    *result = existing;
    tbs_dbid_t view = 0;
    if (const tbs_status_t status = cr_get_view(dest_, existing, &view); status != TBS_ST_OK) {
        if (status == TBS_ST_NOT_FOUND) imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NO_VIEW_OBJECT);
        return status;
    }
    if (view == 0) return TBS_ST_OK;
    if (const tbs_status_t status = cr_set_data(dest_, existing, nullptr, nullptr, nullptr, content());
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = level_.end(); status != TBS_ST_OK) return at_once(status);
    return drop_view_ref(dest_, view);
}

// The VOB's reference in the view its record named dropped; the content is committed, so
// nothing here fails the call.
tbs_status_t CopyElevate::drop_view_ref(vob_vob_h_t vobh, tbs_dbid_t view) {
    char host[256] = "";
    char path[1024] = "";
    tbs_uuid_t uuid{};
    if (ob_view_get_info(vobh, view, sizeof host, host, sizeof path, path, &uuid) != TBS_ST_OK) return TBS_ST_OK;
    // A handle of its own: the content fetched through the one in use is still to be released.
    ViewHandle named(view_.get());
    if (named.serve(uuid, host, path) != TBS_ST_OK) return TBS_ST_OK;
    (void)cr_rm_ref_to_view_data(vobh, named.get(), record_.dos, record_.do_count);
    return TBS_ST_OK;
}

tbs_status_t CopyElevate::run(tbs_dbid_t *result) {
    if (const tbs_status_t status = record_.read(source_, cr_); status != TBS_ST_OK) {
        if (status == TBS_ST_NOT_FOUND) imsg_print(IMSG_ERROR, _cr_vob_msg_table_adr(), CR_MSG_NOT_FOUND, cr_);
        return status;
    }
    tbs_status_t status = [&]() -> tbs_status_t {
        if (record_.view != 0) {
            if (const tbs_status_t read =
                    ob_view_get_info(source_, record_.view, sizeof host_, host_, sizeof path_, path_, &uuid_);
                read != TBS_ST_OK) {
                return read;
            }
            if (const tbs_status_t served = view_.serve(uuid_, host_, path_); served != TBS_ST_OK) return served;
            if (elevate_) {
                if (const tbs_status_t fetched = fetch_content(); fetched != TBS_ST_OK) return fetched;
            }
        }
        if (record_.view == 0) {
            if (!copy_) return TBS_ST_OK;  // nothing to elevate
            elevate_ = true;
        }
        if (copy_) {
            Step step = Step::kGoOn;
            if (const tbs_status_t checked = check_destination(&step, result); checked != TBS_ST_OK) return checked;
            if (step == Step::kDone) return TBS_ST_OK;
        }
        if (const tbs_status_t subs = process_subs(); subs != TBS_ST_OK) return subs;
        return copy_ ? write_copy(result) : write_elevate();
    }();
    if (status == TBS_ST_OK) {
        trace3(CR_MSG_DONE, record_.first_do().c_str());
        if (level_.dbh() != nullptr) status = level_.end();
        return status;
    }
    if (!quiet_) report_failure(source_, record_, in_sub_);
    level_.abort();
    return status;
}

}  // namespace

extern "C" tbs_status_t cr_copy_cr_elevate_data(vob_vob_h_t source, tbs_dbid_t cr, int copy, int elevate,
                                                struct view_handle *view, vob_vob_h_t dest, tbs_dbid_t *dest_cr) {
    vob_read::trace_called(kModule, kCopyRoutine);
    ProcessedMap map;
    if (const tbs_status_t status = vob_read::refuse_in_transaction(source, kModule, kCopyRoutine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (dest != nullptr && dest != source) {
        if (const tbs_status_t status = vob_read::refuse_in_transaction(dest, kModule, kCopyRoutine, __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
    }
    if ((copy == 0 && elevate == 0) || (copy != 0 && (dest == nullptr || dest_cr == nullptr))) {
        return vob_read::invalid_arg(kModule, kCopyRoutine, __LINE__);
    }
    if (!map.ready()) return TBS_ST_NO_MEMORY;
    if (copy != 0 && dest == source) {
        *dest_cr = cr;
        if (elevate == 0) return TBS_ST_OK;
        copy = 0;
    }
    bool seen = false;
    tbs_dbid_t *slot = enter_processed(cr, &seen);
    if (slot == nullptr) return TBS_ST_NO_MEMORY;
    if (seen) {
        if (dest_cr != nullptr) *dest_cr = *slot;
        return TBS_ST_OK;
    }
    tbs_dbid_t result = 0;
    CopyElevate call(source, cr, copy != 0, elevate != 0, view, dest);
    tbs_status_t status = TBS_ST_OK;
    try {
        status = call.run(&result);
    } catch (...) {
        call.abort_target();
        throw;
    }
    if (dest_cr != nullptr) {
        *dest_cr = result;
        // The map may have started again inside: the record is entered anew then.
        if (tbs_dbid_t *stored = enter_processed(cr, &seen); stored != nullptr) *stored = result;
    }
    return status;
}

extern "C" tbs_status_t cr_copy_cr(vob_vob_h_t source, tbs_dbid_t cr, vob_vob_h_t dest, tbs_dbid_t *dest_cr) {
    return cr_copy_cr_elevate_data(source, cr, 1, 0, nullptr, dest, dest_cr);
}

extern "C" tbs_status_t cr_elevate_cr_data(vob_vob_h_t vobh, tbs_dbid_t cr, struct view_handle *view) {
    return cr_copy_cr_elevate_data(vobh, cr, 0, 1, view, nullptr, nullptr);
}
