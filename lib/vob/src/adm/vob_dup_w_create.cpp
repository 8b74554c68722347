// Relocation into another VOB: the creations that keep the source objects' identifiers. Each
// builds the log entry a replica would receive for the creation, filled from the source
// object, and replays it into the target, which makes the object under the entry's oid.
#include <cstring>
#include <initializer_list>

#include "../read_frame.h"
#include "../vob_call.h"
#include "kssvclib/credutl.h"
#include "kssvclib/stg.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/do.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/oplog_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/slink.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_dup_w.h"

namespace {

// Each exported vob_dup_create_* call checks its arguments, zeroes *oid and *created, and runs a
// create_* helper under vob_barrier_two on source and target. The helpers follow one order. begin
// checks privilege, reads the source oid and returns early when target already holds that oid.
// refuse_locked then runs the lock tests, and the source's attributes and the target's oids are
// read. From these a vob_oplog_data_t body is built, whose op code depends on the target's feature
// level, and replay wraps it in an entry passed to oplog_replay_entry. Symbolic links and elements
// then receive an import event. Versions go through a real checkout in target whose checkin entry
// is replayed; the checkout is cancelled if that fails.
constexpr vob_read::Module kModule{"vob/dup", "lib/vob/vob_dup_w"};

// Ops passed to refuse_locked for the ordinary lock tests, and, for the relocate op, to
// obj_add_event.
constexpr vob_op_t kOpMkelem = 11;
constexpr vob_op_t kOpMkbranch = 12;
constexpr vob_op_t kOpCheckin = 13;
constexpr vob_op_t kOpLnname = 32;
constexpr vob_op_t kOpMkslink = 33;
constexpr vob_op_t kOpRelocate = 71;

// The symbolic-link creation's log codes, older and stored status forms.
constexpr auto kCodeMkslinkV0 = static_cast<vob_oplog_op_t>(30);
// create_slink chooses between this and kCodeMkslinkV0 from the target's feature level.
constexpr auto kCodeMkslink = static_cast<vob_oplog_op_t>(147);

// Feature-level thresholds. For an element: level 1 gives VOB_OPLOG_OP_MKELEM_V1 with converted
// fstats, levels 2 to 7 give VOB_OPLOG_OP_MKELEM_V4, and 8 or more give VOB_OPLOG_OP_MKELEM. A
// symbolic link below level 2 uses kCodeMkslinkV0.
constexpr int kLevelStoredSlink = 2;
constexpr int kLevelStoredElem = 2;
constexpr int kLevelRolemapElem = 8;
// Buffer length handed to slink_get_text through sizeof.
constexpr size_t kSlinkTextSize = 1024;
// Initial size of the storage area each CrChain creates.
constexpr size_t kCrChainArea = 1024;

// Meta-types for which read_oid bypasses the oid cache when the meta-type itself came from the
// database.
bool version_kind(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION ||
           mtype == VOB_MTYPE_DERIVED_OBJECT || mtype == 22 || mtype == VOB_MTYPE_DERIVED_OBJECT_2;
}

// The oid of an object (null for 0); a version kind the meta-type cache did not hold is read
// past the oid cache, which may hold a stale oid for a reused dbid.
tbs_status_t read_oid(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid) {
    *oid = TBS_OID_NULL;
    // A zero dbid yields the null oid with OK, so optional arguments such as an element's
    // dir_version of 0 pass through as a null oid.
    if (dbid == 0) return TBS_ST_OK;
    vob_mtype_t mtype = 0;
    int from_db = 0;
    // from_db is nonzero when the meta-type was not in the cache and had to be read from the
    // database.
    if (const tbs_status_t status = map_obj_get_mtype_general(vobh, dbid, &mtype, &from_db); status != TBS_ST_OK) {
        return status;
    }
    return from_db != 0 && version_kind(mtype) ? map_obj_get_oid_readthru(vobh, dbid, oid)
                                               : map_obj_get_oid(vobh, dbid, oid);
}

// The dbid in target of an object of source that must be there already.
tbs_status_t target_dbid(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t object, tbs_dbid_t *dbid) {
    tbs_oid_t oid{};
    if (const tbs_status_t status = read_oid(source, object, &oid); status != TBS_ST_OK) return status;
    // Fails with the lookup's status, for example TBS_ST_NOT_FOUND, when the object has not yet
    // been relocated into target.
    return map_obj_oid_to_dbid(target, &oid, dbid);
}

// The lock test of the ordinary creation: the VOB object and what governs each of objects.
tbs_status_t refuse_locked(vob_vob_h_t target, vob_op_t op, std::initializer_list<tbs_dbid_t> objects) {
    credutl_whole_credentials_t caller{};
    // Any credential failure is reported as TBS_ST_FAILED rather than the library's own status.
    if (credutl_get_complete_whole_credentials(&caller) != TBS_ST_OK) return TBS_ST_FAILED;
    // The lock-object collection is kept outside the call's arguments, so it is reset first; each
    // test then covers only the VOB and the objects given here.
    acc_reset_lock_objs();
    tbs_status_t status = acc_collect_lock_objs(target, 0, 0);
    // Zero dbids are skipped, so create_slink can pass an empty list and still test the VOB
    // object.
    for (const tbs_dbid_t object : objects) {
        if (status == TBS_ST_OK && object != 0) status = acc_collect_lock_objs(target, object, 0);
    }
    if (status == TBS_ST_OK) status = acc_check_locks(target, &caller, op, 0, nullptr, nullptr);
    // The credentials are freed on every path once obtained, including after a failed collection.
    credutl_free_whole_credentials(&caller);
    return status;
}

// The steps every kept-identifier creation begins with: the caller must be privileged or
// target's owner; *oid is the source object's; with target already holding it *present is
// set and *created is 0.
tbs_status_t begin(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t object, tbs_oid_t *oid, int *created,
                   bool *present) {
    *present = false;
    // Checked on target, before any read, so an unprivileged caller learns nothing of the source
    // object.
    if (const tbs_status_t status = map_is_privileged(target, 0); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = read_oid(source, object, oid); status != TBS_ST_OK) return status;
    tbs_dbid_t existing = 0;
    // The target is searched by the source's oid. OK means the object was relocated earlier and
    // the call succeeds with nothing to do; any status other than NOT_FOUND is returned as is.
    const tbs_status_t found = map_obj_oid_to_dbid(target, oid, &existing);
    if (found == TBS_ST_OK) {
        *created = 0;
        *present = true;
        return TBS_ST_OK;
    }
    if (found != TBS_ST_NOT_FOUND) return found;
    *created = 1;
    return TBS_ST_OK;
}

// What one replay carries besides the body.
struct Replay {
    // Copied into event_buffer in legacy form; its seconds also give the entry's op_time.
    const vob_event_info_t *event;
    // Passed unchanged to oplog_replay_entry.
    const char *label;
    // Caller-owned storage that the entry points at; replay overwrites it on each call.
    vob_event_legacy_info_t *event_buffer;
    // Null except for a version's checkin, where check_in_relocated sets it to the source
    // version's oid.
    tbs_oid_t version_oid{};
    // Set only for a derived-object checkin; it points into a CrChain that must outlive the
    // replay.
    oplog_cr_info_t *cr_info = nullptr;
};

// The entry of a relocation: from target's own replica, id 0 (so outside any sequence), the
// event's time in whole seconds; replayed into target.
tbs_status_t replay(vob_vob_h_t target, const vob_oplog_data_t &body, const Replay &with) {
    // Only tv_sec is kept, so fractions of a second are dropped: an event at 12.7 seconds is
    // logged at 12.
    const vob_event_info_t &event = *with.event;
    *with.event_buffer = vob_event_legacy_info_t{event.area,      event.kind,       event.time.tv_sec,
                                                 event.login_name, event.group_name, event.full_name,
                                                 event.host_name,  event.comment,    event.further_dbid,
                                                 event.op};
    vob_oplog_entry_t entry{};
    entry.op = body.op;
    // The entry claims to come from target's own replica, so the replay applies it as a local
    // operation.
    if (const tbs_status_t status = map_get_replica_oid(target, &entry.replica_oid); status != TBS_ST_OK) {
        return status;
    }
    entry.oplog_id = 0;
    entry.op_time = event.time.tv_sec;
    entry.event_count = 1;
    entry.event = with.event_buffer;
    // create_time is the moment of replay, while op_time is the event's time.
    entry.create_time = unix_nt_time(nullptr);
    entry.order = 0;
    entry.version_oid = with.version_oid;
    entry.cr_info = with.cr_info;
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    // The encoded bytes belong to stream: entry.data points into them until oplog_encode_free runs
    // after the replay, whatever the replay returned.
    if (const tbs_status_t status = oplog_encode_data(&body, &bytes, &length, &stream); status != TBS_ST_OK) {
        return status;
    }
    entry.data = bytes;
    entry.data_size = length;
    const tbs_status_t status = oplog_replay_entry(target, &entry, nullptr, with.label);
    oplog_encode_free(&stream);
    return status;
}

// The "import" event of operation "relocate" on the object just made under oid.
tbs_status_t add_import_event(vob_vob_h_t target, const tbs_oid_t &oid, const vob_event_info_t *event) {
    tbs_dbid_t made = 0;
    // The replay returns no dbid, so the new object is found again through the oid it was made
    // under.
    if (const tbs_status_t status = map_obj_oid_to_dbid(target, &oid, &made); status != TBS_ST_OK) return status;
    tbs_dbid_t event_dbid = 0;
    return obj_add_event(target, made, VOB_EVKIND_IMPORT, kOpRelocate, 0, event, &event_dbid);
}

// Whether the source version has a container (directory versions have none of their own).
tbs_status_t has_container(vob_vob_h_t source, tbs_dbid_t version, bool *has) {
    *has = false;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(source, version, &mtype); status != TBS_ST_OK) return status;
    // A directory version counts as having no container without any lookup.
    if (mtype == VOB_MTYPE_DIR_VERSION) return TBS_ST_OK;
    char pathname[POOL_PNAME_SIZE] = "";
    // Only the status matters; the pathname itself is not used. NOT_FOUND means no container and
    // is not an error.
    const tbs_status_t status = ver_get_container_pname(source, version, 1, sizeof pathname, pathname);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    *has = true;
    return TBS_ST_OK;
}

// The null and zero checks shared by all four entry points; each adds its own further checks.
bool valid(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t object, const vob_event_info_t *event,
           const vob_event_legacy_info_t *event_buffer, const tbs_oid_t *oid, const int *created) {
    return target != nullptr && source != nullptr && object != 0 && event != nullptr && event_buffer != nullptr &&
           oid != nullptr && created != nullptr;
}

tbs_status_t create_slink(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t slink, tbs_dbid_t dir_version,
                          const char *name, const vob_event_info_t *second_event, const Replay &with, tbs_oid_t *oid,
                          int *created) {
    bool present = false;
    if (const tbs_status_t status = begin(target, source, slink, oid, created, &present); status != TBS_ST_OK) {
        return status;
    }
    if (present) return TBS_ST_OK;
    // Two separate tests: the name op on the target directory version, then the symbolic-link op
    // on the VOB object alone.
    if (const tbs_status_t status = refuse_locked(target, kOpLnname, {dir_version}); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = refuse_locked(target, kOpMkslink, {}); status != TBS_ST_OK) return status;
    tbs_fstat_db_t fstat{};
    // The source's stored fstat is carried into the entry, so the new link keeps the source's
    // attributes.
    if (const tbs_status_t status = obj_get_stored_fstat_db(source, slink, &fstat); status != TBS_ST_OK) return status;
    char text[kSlinkTextSize] = "";
    if (const tbs_status_t status = slink_get_text(source, slink, sizeof text, text); status != TBS_ST_OK) {
        return status;
    }
    vob_oplog_data_t body{};
    vob_oplog_mkslink_t &mkslink = body.body.mkslink;
    // dir_version is a target dbid, so its oid and fstat come from target.
    if (const tbs_status_t status = read_oid(target, dir_version, &mkslink.nsdir_ver_oid); status != TBS_ST_OK) {
        return status;
    }
    tbs_fstat_db_t directory{};
    if (const tbs_status_t status = obj_get_stored_fstat_db(target, dir_version, &directory); status != TBS_ST_OK) {
        return status;
    }
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(target, &level); status != TBS_ST_OK) return status;
    body.op = level < kLevelStoredSlink ? kCodeMkslinkV0 : kCodeMkslink;
    mkslink.slink_oid = *oid;
    // The older op carries the converted fstat form; newer levels take the stored form unchanged.
    if (body.op == kCodeMkslinkV0) {
        tbs_fstat_cvt_from_db(&fstat, 1, &mkslink.slink_fstat);
    } else {
        mkslink.slink_fstat_db = fstat;
    }
    mkslink.name_p = const_cast<char *>(name);
    mkslink.link_text_p = text;
    // The target directory's mtime goes into the entry along with the name to be catalogued.
    mkslink.nsdir_ver_fstat_mtime = directory.mtime;
    if (const tbs_status_t status = replay(target, body, with); status != TBS_ST_OK) return status;
    // The import event uses second_event, while the replayed entry uses with.event.
    return add_import_event(target, *oid, second_event);
}

tbs_status_t create_elem(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t element, tbs_dbid_t eltype,
                         tbs_dbid_t dir_version, const char *name, const vob_event_info_t *second_event,
                         const Replay &with, tbs_oid_t *oid, int *created) {
    bool present = false;
    if (const tbs_status_t status = begin(target, source, element, oid, created, &present); status != TBS_ST_OK) {
        return status;
    }
    if (present) return TBS_ST_OK;
    if (const tbs_status_t status = refuse_locked(target, kOpLnname, {dir_version}); status != TBS_ST_OK) {
        return status;
    }
    // The element op is tested against eltype, a target dbid, after the name op on the directory.
    if (const tbs_status_t status = refuse_locked(target, kOpMkelem, {eltype}); status != TBS_ST_OK) return status;
    tbs_dbid_t main = 0;
    tbs_dbid_t zero = 0;
    tbs_fstat_db_t elem_fstat{};
    tbs_fstat_db_t main_fstat{};
    tbs_fstat_db_t zero_fstat{};
    vob_oplog_data_t body{};
    vob_oplog_mkelem_t &mkelem = body.body.mkelem;
    tbs_status_t status = obj_get_stored_fstat_db(source, element, &elem_fstat);
    // The element's main branch and that branch's version 0 are read from the source; their oids
    // go into the entry, so target makes them under the same identifiers.
    if (status == TBS_ST_OK) status = elem_get_main_branch(source, element, &main);
    if (status == TBS_ST_OK) status = branch_get_ver(source, main, 0, &zero);
    if (status == TBS_ST_OK) status = read_oid(source, main, &mkelem.main_branch_oid);
    if (status == TBS_ST_OK) status = read_oid(source, zero, &mkelem.main_zero_ver_oid);
    if (status == TBS_ST_OK) status = obj_get_stored_fstat_db(source, main, &main_fstat);
    if (status == TBS_ST_OK) status = obj_get_stored_fstat_db(source, zero, &zero_fstat);
    if (status == TBS_ST_OK) status = read_oid(target, eltype, &mkelem.eltype_oid);
    if (status == TBS_ST_OK) status = read_oid(target, dir_version, &mkelem.nsdir_ver_oid);
    tbs_fstat_db_t directory{};
    // dir_version may be 0: directory stays zeroed, giving an mtime of 0, and read_oid gives a
    // null nsdir_ver_oid.
    if (status == TBS_ST_OK && dir_version != 0) status = obj_get_stored_fstat_db(target, dir_version, &directory);
    int level = 0;
    if (status == TBS_ST_OK) status = map_get_feature_level(target, &level);
    if (status != TBS_ST_OK) return status;
    if (level < kLevelStoredElem) {
        body.op = VOB_OPLOG_OP_MKELEM_V1;
        tbs_fstat_cvt_from_db(&elem_fstat, 1, &mkelem.elem_fstat);
        tbs_fstat_cvt_from_db(&main_fstat, 0, &mkelem.main_branch_fstat);
        tbs_fstat_cvt_from_db(&zero_fstat, 0, &mkelem.main_zero_ver_fstat);
    } else {
        body.op = level < kLevelRolemapElem ? VOB_OPLOG_OP_MKELEM_V4 : VOB_OPLOG_OP_MKELEM;
        mkelem.elem_fstat_db = elem_fstat;
        mkelem.main_branch_fstat_db = main_fstat;
        mkelem.main_zero_ver_fstat_db = zero_fstat;
    }
    mkelem.elem_oid = *oid;
    mkelem.name_p = const_cast<char *>(name);
    mkelem.nsdir_ver_fstat_mtime = directory.mtime;
    // Always 0 in a relocation entry.
    mkelem.set_master = 0;
    if (const tbs_status_t replayed = replay(target, body, with); replayed != TBS_ST_OK) return replayed;
    return add_import_event(target, *oid, second_event);
}

tbs_status_t create_branch(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t element, tbs_dbid_t branch,
                           tbs_dbid_t brtype, const Replay &with, tbs_oid_t *oid, int *created) {
    bool present = false;
    if (const tbs_status_t status = begin(target, source, branch, oid, created, &present); status != TBS_ST_OK) {
        return status;
    }
    if (present) return TBS_ST_OK;
    tbs_dbid_t from = 0;
    tbs_dbid_t zero = 0;
    tbs_oid_t zero_oid{};
    tbs_fstat_db_t branch_fstat{};
    tbs_fstat_db_t zero_fstat{};
    // Every source read and oid translation comes before the lock test and before any write in
    // target.
    tbs_status_t status = obj_get_stored_fstat_db(source, branch, &branch_fstat);
    // from is the source version the branch sprouts from; like element, it is translated to
    // target's dbid by oid.
    if (status == TBS_ST_OK) status = branch_get_pred_ver(source, branch, &from);
    if (status == TBS_ST_OK) status = branch_get_ver(source, branch, 0, &zero);
    if (status == TBS_ST_OK) status = read_oid(source, zero, &zero_oid);
    if (status == TBS_ST_OK) status = obj_get_stored_fstat_db(source, zero, &zero_fstat);
    // The element and the version the branch sprouts from were relocated before it.
    tbs_dbid_t target_element = 0;
    tbs_dbid_t target_from = 0;
    if (status == TBS_ST_OK) status = target_dbid(target, source, element, &target_element);
    if (status == TBS_ST_OK) status = target_dbid(target, source, from, &target_from);
    bool container = false;
    // Asked of the source's version 0, which decides whether target's version 0 gets a data
    // placeholder.
    if (status == TBS_ST_OK) status = has_container(source, zero, &container);
    if (status != TBS_ST_OK) return status;
    if (const tbs_status_t refused = refuse_locked(target, kOpMkbranch, {target_element, brtype});
        refused != TBS_ST_OK) {
        return refused;
    }
    // The new branch and its version 0 are not in target yet: their oids are the source's.
    vob_oplog_data_t body{};
    // The body is built by the ordinary branch-creation code from target's dbids and the source's
    // fstats; only the two oids are then replaced.
    if (status = oplog_store_mkbranch(target, target_element, 0, &branch_fstat, brtype, target_from, 0, &zero_fstat, 0,
                                      0, 0, &body);
        status != TBS_ST_OK) {
        return status;
    }
    body.body.mkbranch.branch_oid = *oid;
    body.body.mkbranch.zero_ver_oid = zero_oid;
    if (status = replay(target, body, with); status != TBS_ST_OK) return status;
    // Without a container the branch and its version 0 are complete once the entry is replayed.
    if (!container) return TBS_ST_OK;
    tbs_dbid_t target_zero = 0;
    if (status = map_obj_oid_to_dbid(target, &zero_oid, &target_zero); status != TBS_ST_OK) return status;
    // Target's version 0 records the relocation placeholder, shared with the version the branch
    // sprouts from.
    return ver_store_data_write(target, target_zero, POOL_RELOCATE_CONTAINER_PNAME, target_from, VER_CONT_SHARED);
}

// The config-record chain of a derived-object version, in an area of its own.
class CrChain {
public:
    CrChain() = default;
    CrChain(const CrChain &) = delete;
    CrChain &operator=(const CrChain &) = delete;
    // The cr info is freed before the area is deleted, and only once build has completed.
    ~CrChain() {
        if (node_ != nullptr) oplog_free_cr_info(vobh_, node_);
        if (area_ != STG_AREA_NULL) stg_delete_area(area_);
    }

    // On any failure node_ stays null, so the destructor deletes at most the area; a failure
    // before stg_create_area leaves nothing to free.
    tbs_status_t build(vob_vob_h_t source, tbs_dbid_t version, hash_table_t **sent) {
        tbs_dbid_t record = 0;
        if (const tbs_status_t status = do_get_crh(source, version, &record); status != TBS_ST_OK) return status;
        area_ = stg_create_area(kCrChainArea);
        if (area_ == STG_AREA_NULL) return TBS_ST_NO_MEMORY;
        auto *node = static_cast<oplog_cr_info_t *>(stg_alloc(area_, sizeof(oplog_cr_info_t)));
        if (node == nullptr) return TBS_ST_NO_MEMORY;
        *node = oplog_cr_info_t{};
        if (const tbs_status_t status = oplog_build_cr_info(source, sent, record, node); status != TBS_ST_OK) {
            return status;
        }
        vobh_ = source;
        node_ = node;
        return TBS_ST_OK;
    }
    // Null unless build succeeded; check_in_relocated reads it only for derived-object versions.
    oplog_cr_info_t *node() const { return node_; }

private:
    vob_vob_h_t vobh_ = nullptr;
    stg_area_t area_ = STG_AREA_NULL;
    oplog_cr_info_t *node_ = nullptr;
};

// What a relocated version takes from its source, read before anything is written in target.
struct SourceVersion {
    // Set from has_container; false for directory versions and when no container is found.
    bool container = false;
    // True only for the VOB_MTYPE_DO_VERSION meta-type; it selects the derived-object checkin and
    // the CR chain.
    bool derived = false;
    tbs_fstat_db_t fstat{};
    vob_ver_num_t number = 0;
};

// The data placeholder of the checkout made for the relocated version, then its checkin
// replayed under the source version's oid.
tbs_status_t check_in_relocated(vob_vob_h_t target, tbs_dbid_t checkout, tbs_dbid_t pred_version,
                                const SourceVersion &read, const CrChain &chain, Replay &with, const tbs_oid_t *oid) {
    tbs_status_t status = TBS_ST_OK;
    if (read.container) {
        // The data is not copied here: the checkout records the placeholder, shared with the
        // nearest predecessor holding data, or on its own when none does.
        tbs_dbid_t data_pred = 0;
        tbs_dbid_t pred_container = 0;
        // pred_version is a target dbid: the search starts there for the nearest predecessor with
        // data.
        if (status = ver_get_data_pred_ver(target, pred_version, &data_pred, &pred_container); status != TBS_ST_OK) {
            return status;
        }
        // When data_pred is 0, as with no predecessor holding data, the placeholder is written as
        // VER_CONT_NEW; otherwise it is shared with data_pred.
        status = ver_store_data_write(target, checkout, POOL_RELOCATE_CONTAINER_PNAME, data_pred,
                                      data_pred != 0 ? VER_CONT_SHARED : VER_CONT_NEW);
        if (status != TBS_ST_OK) return status;
    }
    tbs_oid_t checkout_oid{};
    // The checkout's oid is named in the checkin entry, which links the replayed checkin to this
    // checkout.
    if (status = map_obj_get_oid(target, checkout, &checkout_oid); status != TBS_ST_OK) return status;
    vob_oplog_data_t body{};
    if (read.derived) {
        // A derived-object checkin is stored with one entry: an empty name, directory 0 and a null
        // directory oid.
        char empty[] = "";
        char *names[] = {empty};
        const tbs_dbid_t dirs[] = {0};
        tbs_oid_t dir_oids[1] = {};
        status = oplog_store_checkin_do(target, oid, read.number, &read.fstat, &checkout_oid, 1, names, dirs, dir_oids,
                                        &body);
        // with is modified here, which is why the version path takes a non-const Replay.
        with.cr_info = chain.node();
    } else {
        status = oplog_store_checkin(target, oid, read.number, &read.fstat, &checkout_oid, &body);
    }
    if (status != TBS_ST_OK) return status;
    // Set only on the version path, so the entry names the version oid it must produce.
    with.version_oid = *oid;
    return replay(target, body, with);
}

// After a failed relocation of a version, the checkout made for it, when it still stands, is
// cancelled: target is left as before and the relocation can be run again.
void take_back_checkout(vob_vob_h_t target, tbs_dbid_t branch, tbs_dbid_t checkout, const tbs_uuid_t *view_uuid,
                        const vob_event_info_t *event) {
    tbs_dbid_t standing = 0;
    // Cancels only when the branch's checkout for this view is still the one made here; read
    // errors and other checkouts are left alone.
    if (branch_get_ckout_ver(target, branch, view_uuid, &standing) != TBS_ST_OK || standing != checkout) return;
    (void)branch_uncheckout(target, branch, 0, view_uuid, nullptr, event, nullptr);
}

tbs_status_t create_version(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t version, tbs_dbid_t pred_version,
                            tbs_dbid_t branch, hash_table_t **cr_sent, const char *view_host,
                            const char *view_stg_path, const tbs_uuid_t *view_uuid, Replay &with, tbs_oid_t *oid,
                            int *created) {
    bool present = false;
    if (const tbs_status_t status = begin(target, source, version, oid, created, &present); status != TBS_ST_OK) {
        return status;
    }
    if (present) return TBS_ST_OK;
    tbs_dbid_t target_branch = 0;
    // The branch must already be in target, because the checkout and lock test act on target's
    // branch.
    if (const tbs_status_t status = target_dbid(target, source, branch, &target_branch); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = refuse_locked(target, kOpCheckin, {target_branch}); status != TBS_ST_OK) {
        return status;
    }
    // Everything of the source is read before the checkout, so that a failed read leaves
    // nothing behind in target.
    SourceVersion read;
    vob_mtype_t mtype = 0;
    tbs_status_t status = map_obj_get_mtype(source, version, &mtype);
    if (status == TBS_ST_OK) status = has_container(source, version, &read.container);
    if (status == TBS_ST_OK) status = obj_get_stored_fstat_db(source, version, &read.fstat);
    if (status == TBS_ST_OK) status = ver_get_ver_num(source, version, &read.number);
    read.derived = mtype == VOB_MTYPE_DO_VERSION;
    // A derived-object version needs cr_sent; without it the call fails with invalid_arg before
    // anything is written.
    if (status == TBS_ST_OK && read.derived && cr_sent == nullptr) {
        status = vob_read::invalid_arg(kModule, "vob_dup_create_version", __LINE__);
    }
    CrChain chain;
    if (status == TBS_ST_OK && read.derived) status = chain.build(source, version, cr_sent);
    if (status != TBS_ST_OK) return status;

    tbs_dbid_t checkout = 0;
    // The checkout is made in target under the caller's view and event; from here on a failure is
    // handled by take_back_checkout.
    if (status = branch_checkout(target, target_branch, view_host, view_stg_path, view_uuid, 0, 1, nullptr, 0,
                                 with.event, 0, nullptr, &checkout);
        status != TBS_ST_OK) {
        return status;
    }
    status = check_in_relocated(target, checkout, pred_version, read, chain, with, oid);
    // The error from the checkin is what the caller sees; the cleanup's own outcome is ignored.
    if (status != TBS_ST_OK) take_back_checkout(target, target_branch, checkout, view_uuid, with.event);
    return status;
}

}  // namespace

extern "C" {

tbs_status_t vob_dup_create_slink(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t slink, tbs_dbid_t dir_version,
                                  const char *name, const vob_event_info_t *event,
                                  const vob_event_info_t *second_event, const char *replay_label,
                                  vob_event_legacy_info_t *event_buffer, tbs_oid_t *oid, int *created) {
    constexpr const char *routine = "vob_dup_create_slink";
    // A symbolic link also needs a directory version and a name, since both go into the entry.
    if (!valid(target, source, slink, event, event_buffer, oid, created) || dir_version == 0 || name == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *oid = TBS_OID_NULL;
    *created = 0;
    // version_oid and cr_info keep their defaults, which only checkins change.
    const Replay with{event, replay_label, event_buffer};
    // Source is passed before target, in the same order by all four entry points.
    return vob_barrier_two(routine, source, target, [&] {
        return create_slink(target, source, slink, dir_version, name, second_event, with, oid, created);
    });
}

tbs_status_t vob_dup_create_elem(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t element, tbs_dbid_t eltype,
                                 tbs_dbid_t dir_version, const char *name, const vob_event_info_t *event,
                                 const vob_event_info_t *second_event, const char *replay_label,
                                 vob_event_legacy_info_t *event_buffer, tbs_oid_t *oid, int *created) {
    constexpr const char *routine = "vob_dup_create_elem";
    if (!valid(target, source, element, event, event_buffer, oid, created) || eltype == 0 || name == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *oid = TBS_OID_NULL;
    *created = 0;
    const Replay with{event, replay_label, event_buffer};
    return vob_barrier_two(routine, source, target, [&] {
        return create_elem(target, source, element, eltype, dir_version, name, second_event, with, oid, created);
    });
}

tbs_status_t vob_dup_create_branch(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t element, tbs_dbid_t branch,
                                   tbs_dbid_t brtype, const vob_event_info_t *event, const char *replay_label,
                                   vob_event_legacy_info_t *event_buffer, tbs_oid_t *oid, int *created) {
    constexpr const char *routine = "vob_dup_create_branch";
    // A branch also needs its element and branch type; element is translated to target's dbid and
    // brtype is lock-tested.
    if (!valid(target, source, branch, event, event_buffer, oid, created) || element == 0 || brtype == 0) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *oid = TBS_OID_NULL;
    *created = 0;
    const Replay with{event, replay_label, event_buffer};
    return vob_barrier_two(routine, source, target,
                           [&] { return create_branch(target, source, element, branch, brtype, with, oid, created); });
}

tbs_status_t vob_dup_create_version(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t version,
                                    tbs_dbid_t pred_version, tbs_dbid_t branch, struct hash_table **cr_sent,
                                    const vob_event_info_t *event, const char *replay_label, const char *view_host,
                                    const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                    vob_event_legacy_info_t *event_buffer, tbs_oid_t *oid, int *created) {
    constexpr const char *routine = "vob_dup_create_version";
    // view_host and view_stg_path are not checked here; they are passed as is to branch_checkout.
    if (!valid(target, source, version, event, event_buffer, oid, created) || pred_version == 0 || branch == 0 ||
        view_uuid == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *oid = TBS_OID_NULL;
    *created = 0;
    // Not const, because create_version fills version_oid and possibly cr_info before the replay.
    Replay with{event, replay_label, event_buffer};
    return vob_barrier_two(routine, source, target, [&] {
        return create_version(target, source, version, pred_version, branch, cr_sent, view_host, view_stg_path,
                              view_uuid, with, oid, created);
    });
}

}  // extern "C"
