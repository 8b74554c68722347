// Version-map writes: the batched label writes, creation, import, promotion and deletion of
// maps, and the replay of their log entries.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../read_frame.h"
#include "../replay_row.h"
#include "../write_frame.h"
#include "dbwirelib/db_label_procs.h"
#include "kssvclib/hash.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_d.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_msg.h"
#include "vobstorlib/ver_w.h"
#include "vobstorlib/vob_ver.h"

namespace vermap_write {

// The same tag as the reads in vermap.cpp; check_arguments tests it to decide whether its checks
// run.
constexpr vob_read::Module kModule{"vob/vermap", "lib/vob/vermap_w"};
// Well-known object indices resolved through wk; kWkBackstop matches kWkBackstopLabel in
// vermap.cpp, and kWkIncremental gives the hyperlink type chaining an incremental map to its
// predecessor.
constexpr int kWkLatest = 9;
constexpr int kWkCheckedout = 10;
constexpr int kWkBackstop = 75;
constexpr int kWkIncremental = 76;
// Log entry codes written here; the replay rows at the end of the file route the same codes back,
// and admit rejects a received entry whose code differs.
constexpr vob_oplog_op_t kLogMkvermap = 135;
constexpr vob_oplog_op_t kLogPromote = 136;
constexpr vob_oplog_op_t kLogImport = 137;
constexpr vob_oplog_op_t kLogMklabels = 162;
constexpr vob_oplog_op_t kLogRmlabels = 163;
// Objects per lbtype_next_objs or ob_next_objs call, and hyperlinks per obj_next_hlinks call.
constexpr int kReadBatch = 100;
constexpr int kHlinkBatch = 10;
// Bounds for vermap_batch_size: the default, and the clamp range from 8 to 100.
constexpr int kBatchDefault = 100;
constexpr int kBatchLeast = 8;
// Label batches (162, 163) need feature level 3 and every map operation needs 2; vermap_add_labels
// and vermap_delete also take the older label path below 3.
constexpr int kLabelLevel = 3;
constexpr int kMapLevel = 2;
// The highest suffix temporary_name tries before giving up.
constexpr int kLastSuffix = 99;
// Buffer sizes of a temporary name and of each object name printed after a failed hyperlink.
constexpr std::size_t kTempNameSize = 296;
constexpr std::size_t kNameSize = 256;
// Bucket count of ElementSet's hash table.
constexpr size_t kSetBuckets = 1023;

const imsg_msg_table_t *catalog() { return _vermap_vob_msg_table_adr(); }

// The catalog text is printed here, so a caller only has to return the TBS_ST_FAILED it gets back.
tbs_status_t refuse(int text) {
    imsg_print(IMSG_ERROR, catalog(), text);
    return TBS_ST_FAILED;
}

tbs_status_t wk(vob_vob_h_t vobh, int index, tbs_dbid_t *dbid) { return map_get_wk_obj(vobh, index, dbid); }

// The identifier a log entry carries for a version.
tbs_status_t version_oid(vob_vob_h_t vobh, tbs_dbid_t version, tbs_oid_t *oid) {
    return map_obj_get_oid_readthru(vobh, version, oid);
}

// The received entry's code must be the write's: another is an internal error, 1072.
tbs_status_t admit(vob_write::LoggedWrite &write, vob_oplog_op_t op, const char *routine) {
    if (write.entry()->op != op) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return write.admit();
}

// The versions of a received 162 or 163 entry that this VOB has; the others are remembered as
// missing and left out.
tbs_status_t received_versions(vob_write::LoggedWrite &write, std::vector<tbs_dbid_t> *versions) {
    const vob_oplog_vermap_labels_t &record = write.body().body.vermap_labels;
    try {
        versions->reserve(static_cast<std::size_t>(std::max(record.version_count, 0)));
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    for (int i = 0; i < record.version_count; ++i) {
        tbs_dbid_t version = 0;
        const tbs_status_t status = write.dbid_of(record.version_oids[i], &version);
        if (status == TBS_ST_OK) {
            versions->push_back(version);
        } else if (status != TBS_ST_OPLOG_NO_REPLICA) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// The body of a 162 or 163 entry: the map and the versions' identifiers.
tbs_status_t labels_body(vob_vob_h_t vobh, vob_oplog_op_t op, tbs_dbid_t map, int count, const tbs_dbid_t *versions,
                         std::vector<tbs_oid_t> *oids, vob_oplog_data_t *body) {
    try {
        oids->resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    // The first version without an identifier ends the build with body->op still unset.
    for (int i = 0; i < count; ++i) {
        if (const tbs_status_t status = version_oid(vobh, versions[i], &(*oids)[i]); status != TBS_ST_OK) return status;
    }
    body->op = op;
    body->body.vermap_labels.version_count = count;
    body->body.vermap_labels.version_oids = oids->data();
    return map_obj_get_oid(vobh, map, &body->body.vermap_labels.lbtype_oid);
}

// While failure tracing is on: the map must be a label type and each version a version.
tbs_status_t check_arguments(vob_vob_h_t vobh, const char *routine, tbs_dbid_t map, int count,
                             const tbs_dbid_t *versions) {
    if (!imsg_should_trace(kModule.tag, 1)) return TBS_ST_OK;
    if (map == 0) return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    if (const tbs_status_t status =
            vob_read::check_mtype(vobh, kModule, routine, __LINE__, map, std::initializer_list<vob_mtype_t>{VOB_MTYPE_LABEL_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    for (int i = 0; i < count; ++i) {
        if (versions[i] == 0) return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
        if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, versions[i],
                                                              std::initializer_list<vob_mtype_t>{
                                                                  VOB_MTYPE_DIR_VERSION, VOB_MTYPE_DO_VERSION,
                                                                  VOB_MTYPE_VERSION});
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// One batch of label writes (162: applied, 163: removed) in one write level.
tbs_status_t label_batch(vob_vob_h_t vobh, vob_oplog_op_t op, tbs_dbid_t map, int count, const tbs_dbid_t *versions,
                         const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    (void)event;  // a batch records no event of its own
    const bool apply = op == kLogMklabels;
    const char *routine = apply ? "vermap_mklabels" : "vermap_rmlabels";
    vob_read::trace_called(kModule, routine);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, kLabelLevel, routine);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    std::vector<tbs_dbid_t> received;
    // A replayed entry overrides every passed argument: map comes from its label type identifier
    // and the versions from received_versions, so count can shrink to the versions this VOB has,
    // down to 0.
    if (write.replaying()) {
        tbs_status_t status = admit(write, op, routine);
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.vermap_labels.lbtype_oid, &map);
        if (status == TBS_ST_OK) status = received_versions(write, &received);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        count = static_cast<int>(received.size());
        versions = received.data();
    }
    // Runs after the replay substitution, so it also guards the count built from the entry.
    if (count < 0 || (count > 0 && versions == nullptr)) {
        return write.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    }
    if (const tbs_status_t status = check_arguments(vobh, routine, map, count, versions); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Only applying checks the occurrence count; removal runs on any label type.
    if (apply) {
        int occurs = 0;
        if (const tbs_status_t status = type_get_occurs(vobh, map, &occurs); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (occurs != 1) {
            // Labels of a map go one per element; applying nothing and reporting success
            // would lose the batch, and a replayed entry would count as done.
            if (write.replaying()) return write.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
            imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL,
                       "The label type of a version map must allow one label per element.\n");
            return write.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    // Applying and removing each have their own access check on the map.
    if (const tbs_status_t status = apply ? acc_check_mkvermap(vobh, map) : acc_check_rmvermap(vobh, map);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (apply) {
        // A batch of 0 versions skips the database but is still logged and ended; applying is one
        // database call for the batch, while removal goes version by version and stops at the
        // first error.
        if (count > 0) {
            if (const db_status_t db_status = db_label_apply_vers(write.dbh(), map, versions, count);
                db_status != DB_OK) {
                return write.fail_db(db_status, __LINE__);
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            if (const db_status_t db_status = db_label_remove(write.dbh(), map, versions[i]); db_status != DB_OK) {
                return write.fail_db(db_status, __LINE__);
            }
        }
    }
    std::vector<tbs_oid_t> oids;
    vob_oplog_data_t body{};
    tbs_status_t status = TBS_ST_OK;
    // Only a local call fills the body; both it and oids must outlive the append.
    if (!write.replaying()) status = labels_body(vobh, op, map, count, versions, &oids, &body);
    if (status == TBS_ST_OK) status = write.append(body, 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// The versions carrying label_type, read 100 per call in a read transaction restarted
// between calls; each goes to take.
template <class Take>
tbs_status_t each_labelled(vob_vob_h_t vobh, tbs_dbid_t label_type, const char *routine, Take take) {
    // A non-OK status from take or the restart ends the loop; the cursor is then closed and the
    // restart freed before the level fails. A null cursor after a read means nothing remains, so
    // no restart follows the last batch.
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    utl_trans_restart_t *restart = nullptr;
    if (const tbs_status_t status = utl_setup_transaction_restart(0, 0, &restart); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[kReadBatch];
    tbs_status_t status = TBS_ST_OK;
    do {
        int got = 0;
        status = lbtype_next_objs(vobh, label_type, 0, 0, &cursor, kReadBatch, batch, &got);
        // Only a positive count reaches take, so take never sees an empty batch.
        if (status == TBS_ST_OK && got > 0) status = take(batch, got);
        if (status == TBS_ST_OK && cursor != nullptr) status = utl_restart_trans(restart, vobh, level.handle());
    } while (status == TBS_ST_OK && cursor != nullptr);
    if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
    utl_free_transaction_restart(restart);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

// The import checks of an ordinary label type, in their order.
tbs_status_t check_importable(vob_vob_h_t vobh, tbs_dbid_t label_type) {
    vob_lock_info_t lock{};
    const tbs_status_t locked = obj_get_lock(vobh, label_type, STG_AREA_HEAP, &lock);
    // A lock of any kind refuses the import, its information freed first; NOT_FOUND means
    // unlocked, and any other status is returned as it is.
    if (locked == TBS_ST_OK) {
        ob_free_lock_info(vobh, &lock);
        return refuse(VERMAP_MSG_LOCKED);
    }
    if (locked != TBS_ST_NOT_FOUND) return locked;
    int master_kind = 0;
    if (const tbs_status_t status = type_get_master_kind(vobh, label_type, &master_kind); status != TBS_ST_OK) {
        return status;
    }
    // Shared mastership is refused before the well-known labels are read.
    if (master_kind == TYPE_MASTER_SHARED) return refuse(VERMAP_MSG_SHARED);
    tbs_dbid_t latest = 0;
    tbs_dbid_t checkedout = 0;
    tbs_status_t status = wk(vobh, kWkLatest, &latest);
    if (status == TBS_ST_OK) status = wk(vobh, kWkCheckedout, &checkedout);
    if (status != TBS_ST_OK) return status;
    // The well-known label types LATEST and CHECKEDOUT cannot be imported; both are read before
    // either comparison.
    if (label_type == latest) return refuse(VERMAP_MSG_LATEST);
    if (label_type == checkedout) return refuse(VERMAP_MSG_CHECKEDOUT);
    tbs_dbid_t supertype = 0;
    if (status = type_get_supertype(vobh, label_type, &supertype); status != TBS_ST_OK) return status;
    // A nonzero supertype means the label type is already a map, full or incremental.
    if (supertype != 0) return refuse(VERMAP_MSG_ALREADY_IMPORTED);
    int occurs = 0;
    if (status = type_get_occurs(vobh, label_type, &occurs); status != TBS_ST_OK) return status;
    // Any occurrence count other than 1 gets the per-branch message.
    if (occurs != 1) return refuse(VERMAP_MSG_PER_BRANCH);
    vob_object_flags_t flags = 0;
    if (status = map_obj_get_flags(vobh, label_type, &flags); status != TBS_ST_OK) return status;
    // The local flag is refused with the same message as the global one.
    if ((flags & (OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL)) != 0) return refuse(VERMAP_MSG_GLOBAL);
    return TBS_ST_OK;
}

// The internal "IncrementalLbtype" hyperlink from map to predecessor; its failure named.
tbs_status_t link_predecessor(vob_vob_h_t vobh, tbs_dbid_t map, tbs_dbid_t predecessor, tbs_dbid_t hltype,
                              const vob_event_info_t *event) {
    tbs_dbid_t hlink = 0;
    // vermap_create links a new map to its predecessor with this, and unlink_chain relinks a
    // successor to the deleted map's predecessor.
    const tbs_status_t status = hlink_create(vobh, map, hltype, nullptr, vobh, predecessor, hltype, nullptr, 0, 0, 0,
                                             1, 0, 1, event, nullptr, &hlink);
    if (status == TBS_ST_OK) return status;
    // The names only feed the message and each stays "?" when its lookup fails, since those
    // results are ignored; hlink_create's own status is what returns.
    char type_name[kNameSize] = "?";
    char from[kNameSize] = "?";
    char to[kNameSize] = "?";
    (void)map_obj_get_name(vobh, hltype, sizeof type_name, type_name);
    (void)map_obj_get_name(vobh, map, sizeof from, from);
    (void)map_obj_get_name(vobh, predecessor, sizeof to, to);
    imsg_print(IMSG_ERROR, catalog(), VERMAP_MSG_HLINK_FAILED, type_name, from, to);
    return status;
}

// The temporary name of a map under construction: name + "_in_progress", then ".1" ...
// ".99" appended while taken (each taken one warned about); all taken: 1001.
tbs_status_t temporary_name(vob_vob_h_t vobh, const char *name, char (&temp)[kTempNameSize]) {
    const std::string base = std::string(name) + "_in_progress";
    // The base must fit together with its terminating null; a longer one is refused before any
    // lookup.
    if (base.size() >= kTempNameSize) return vob_read::too_long(kModule, __LINE__);
    std::snprintf(temp, sizeof temp, "%s", base.c_str());
    // Each pass tests the current candidate and warns only about a taken one. Example for name
    // "m": "m_in_progress" taken gives a warning and then "m_in_progress.1"; once
    // "m_in_progress.99" is found taken and warned about, suffix is 100, above kLastSuffix, and
    // TBS_ST_FAILED follows, after 100 names tried.
    for (int suffix = 1;; ++suffix) {
        int conflict = 0;
        if (const tbs_status_t status = utl_check_obj_name_conflict(vobh, VOB_MTYPE_LABEL_TYPE, temp, 1, &conflict);
            status != TBS_ST_OK) {
            return status;
        }
        if (conflict == 0) return TBS_ST_OK;
        imsg_print(IMSG_WARNING, catalog(), VERMAP_MSG_STRANDED_NAME, temp);
        if (suffix > kLastSuffix) return TBS_ST_FAILED;
        // snprintf returns the length it wanted, so a value of the buffer size or more means the
        // suffixed name was cut short.
        if (std::snprintf(temp, sizeof temp, "%s.%d", base.c_str(), suffix) >= static_cast<int>(sizeof temp)) {
            return vob_read::too_long(kModule, __LINE__);
        }
    }
}

// The full map at the root of the predecessor's chain: a map whose supertype is "BACKSTOP",
// reached over the "IncrementalLbtype" hyperlinks. A predecessor that is no map: 1072.
tbs_status_t find_base(vob_vob_h_t vobh, tbs_dbid_t predecessor, tbs_dbid_t backstop, tbs_dbid_t hltype,
                       tbs_dbid_t *base) {
    // The walk holds its own read level under the routine name vermap_create, and every failure
    // leaves through level.fail.
    vob_read::Level level(vobh, kModule, "vermap_create");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t map = predecessor;
    // Each pass classifies map by its supertype: 0 is an ordinary label type, the backstop is a
    // full map and ends the walk, anything else is an incremental map whose link is followed.
    // Example: I2 linked to I1 linked to full map F gives two hops and base F; a full predecessor
    // is its own base.
    for (;;) {
        tbs_dbid_t supertype = 0;
        if (const tbs_status_t status = type_get_supertype(vobh, map, &supertype); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (supertype == 0) {
            imsg_print(IMSG_WARNING, catalog(), VERMAP_MSG_NORMAL_PREV);
            return level.fail(TBS_ST_INVALID_ARG, __LINE__);
        }
        if (supertype == backstop) break;
        ob_cursor_t *cursor = nullptr;
        vob_vob_h_t other = nullptr;
        tbs_dbid_t previous = 0;
        int unavailable = 0;
        int got = 0;
        // Only the first hyperlink from map (direction 1, one per call) is read, and the cursor is
        // closed at once since no second one is used.
        tbs_status_t status =
            obj_next_hlink_objs(vobh, map, hltype, 1, &cursor, 1, &other, &previous, &unavailable, &got);
        if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (got == 0) {
            imsg_print(IMSG_ERROR, catalog(), VERMAP_MSG_NO_PREV_HLINK, static_cast<int>(map));
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        // A link with no VOB handle for its far end, flagged unavailable or giving a zero dbid
        // cannot be followed.
        if (other == nullptr || unavailable != 0 || previous == 0) {
            imsg_print(IMSG_ERROR, catalog(), VERMAP_MSG_PREV_UNAVAILABLE, static_cast<int>(map));
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        map = previous;
    }
    *base = map;
    return level.end();
}

// The element set of the carry-forward (element dbids), a kssvclib hash table.
class ElementSet {
public:
    // Creation can fail, leaving table_ null; ready() must be checked before add or has, which use
    // the table without testing it, and copying is deleted because the destructor frees the table.
    ElementSet() : table_(hash_flen_create(kSetBuckets, sizeof(tbs_dbid_t), 0, sizeof(tbs_dbid_t))) {
        if (table_ != nullptr) hash_set_dynamic(table_, 1);
    }
    ElementSet(const ElementSet &) = delete;
    ElementSet &operator=(const ElementSet &) = delete;
    ~ElementSet() {
        if (table_ != nullptr) hash_delete_ht(table_);
    }
    bool ready() const { return table_ != nullptr; }
    bool add(tbs_dbid_t element) {
        void *record = nullptr;
        // Success is a result of 0 or more from hash_flen_enter; the record pointer it fills is
        // not used.
        return hash_flen_enter(table_, &element, &record) >= 0;
    }
    bool has(tbs_dbid_t element) const { return hash_flen_lookup(table_, &element) != nullptr; }

private:
    hash_table_t *table_;
};

// What vermap_create learns before labelling: backstop and hyperlink type from the well-known
// objects, the base from find_base (left 0 for a full map), and the predecessor's own supertype,
// read after the link to it is made.
struct Build {
    tbs_dbid_t backstop = 0;
    tbs_dbid_t hltype = 0;
    tbs_dbid_t base = 0;
    tbs_dbid_t predecessor_supertype = 0;
};

// The versions an incremental map labels, or all given versions of a full one.
tbs_status_t versions_to_label(vob_vob_h_t vobh, tbs_dbid_t predecessor, const Build &build,
                               const tbs_dbid_t *given_elements, const tbs_dbid_t *versions, int count,
                               std::vector<tbs_dbid_t> *taken) {
    try {
        taken->reserve(kReadBatch);
        if (predecessor == 0) {
            taken->assign(versions, versions + count);
            return TBS_ST_OK;
        }
        std::vector<tbs_dbid_t> elements;
        // Without a caller's element list the elements are looked up for the versions; elements
        // lives until the function returns, so given_elements stays valid.
        if (given_elements == nullptr) {
            elements.resize(static_cast<std::size_t>(count));
            if (count > 0) {
                if (const tbs_status_t status = ver_get_elems(vobh, count, versions, elements.data());
                    status != TBS_ST_OK) {
                    return status;
                }
            }
            given_elements = elements.data();
        }
        // base_versions[i] is what the base selects for element i; a version equal to it adds
        // nothing to an incremental map.
        std::vector<tbs_dbid_t> base_versions(static_cast<std::size_t>(count));
        if (count > 0) {
            if (const tbs_status_t status =
                    elem_get_label_vers(vobh, count, given_elements, build.base, base_versions.data());
                status != TBS_ST_OK) {
                return status;
            }
        }
        // When the predecessor is the base, its labels are already the base's and nothing is
        // carried.
        const bool carry = predecessor != build.base;
        ElementSet set;
        if (carry && !set.ready()) return TBS_ST_NO_MEMORY;
        for (int i = 0; i < count; ++i) {
            if (base_versions[i] == versions[i]) continue;
            taken->push_back(versions[i]);
            if (carry && !set.add(given_elements[i])) return TBS_ST_NO_MEMORY;
        }
        if (!carry) return TBS_ST_OK;
        // When the predecessor's supertype is not the base, each carried version is also compared
        // with the base's label and dropped when equal; otherwise base_of stays all zero and is
        // not consulted.
        const bool other_base = build.base != build.predecessor_supertype;
        return each_labelled(vobh, predecessor, "vermap_create", [&](const tbs_dbid_t *batch, int got) -> tbs_status_t {
            std::vector<tbs_dbid_t> batch_elements(static_cast<std::size_t>(got));
            if (const tbs_status_t status = ver_get_elems(vobh, got, batch, batch_elements.data());
                status != TBS_ST_OK) {
                return status;
            }
            std::vector<tbs_dbid_t> base_of(static_cast<std::size_t>(got));
            if (other_base) {
                if (const tbs_status_t status =
                        elem_get_label_vers(vobh, got, batch_elements.data(), build.base, base_of.data());
                    status != TBS_ST_OK) {
                    return status;
                }
            }
            for (int i = 0; i < got; ++i) {
                // An element with a kept version takes that version rather than the predecessor's.
                if (set.has(batch_elements[i])) continue;
                if (other_base && base_of[i] == batch[i]) continue;
                taken->push_back(batch[i]);
            }
            return TBS_ST_OK;
        });
    } catch (const std::bad_alloc &) {
        // An allocation failure in any vector here, including inside take, becomes
        // TBS_ST_NO_MEMORY.
        return TBS_ST_NO_MEMORY;
    }
}

// The last step of a creation: rename to the final name, the supertype, entry 135, in one
// write transaction (or the replay of a received 135).
tbs_status_t finish(vob_vob_h_t vobh, const char *name, tbs_dbid_t label_type, tbs_dbid_t supertype,
                    const vob_event_info_t *event, const vob_oplog_entry_t *entry, tbs_dbid_t *out) {
    constexpr const char *routine = "vermap_create";
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t conflict = 0;
    // A replay takes everything from the entry: label type, supertype from backstop_oid, name, the
    // origin passed to obj_set_name_genl as conflict, and the entry's event.
    if (write.replaying()) {
        tbs_status_t status = admit(write, kLogMkvermap, routine);
        const vob_oplog_mkvermap_t *record = status == TBS_ST_OK ? &write.body().body.mkvermap : nullptr;
        if (status == TBS_ST_OK) status = write.dbid_of(record->lbtype_oid, &label_type);
        if (status == TBS_ST_OK) status = write.dbid_of(record->backstop_oid, &supertype);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        name = record->name_p;
        conflict = write.origin();
        event = write.event();
    }
    // Rename and supertype change share this write level; a failure in either fails the level.
    tbs_status_t status = obj_set_name_genl(vobh, label_type, name, 0, event, nullptr, 0, 1, 1, conflict, 0, nullptr);
    if (status == TBS_ST_OK) status = type_set_supertype(vobh, label_type, supertype);
    vob_oplog_data_t body{};
    if (status == TBS_ST_OK && !write.replaying()) {
        // backstop_oid carries whatever supertype was set, which for an incremental map is its
        // base rather than the backstop.
        body.op = kLogMkvermap;
        body.body.mkvermap.name_p = const_cast<char *>(name);
        status = map_obj_get_oid(vobh, label_type, &body.body.mkvermap.lbtype_oid);
        if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, supertype, &body.body.mkvermap.backstop_oid);
    }
    if (status == TBS_ST_OK) status = write.append(body, 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (status = write.end(); status != TBS_ST_OK) return status;
    // out is written only after the level has ended successfully, and a null out is allowed.
    if (out != nullptr) *out = label_type;
    return TBS_ST_OK;
}

// Sets the map's supertype to "BACKSTOP" with entry op (136 promote, 137 import) in one write
// level, or replays a received one.
tbs_status_t make_full(vob_vob_h_t vobh, vob_oplog_op_t op, const char *routine, tbs_dbid_t map,
                       const vob_oplog_entry_t *entry, bool check_import, tbs_dbid_t *out) {
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = TBS_ST_OK;
    // On replay the map comes from the oid field the op selects; locally a zero map is refused and
    // an import first passes check_importable, so the checks and the supertype change share one
    // write level.
    if (write.replaying()) {
        status = admit(write, op, routine);
        if (status == TBS_ST_OK) {
            const tbs_oid_t &oid =
                op == kLogPromote ? write.body().body.promotevermap.vermap_oid : write.body().body.importvermap.lbtype_oid;
            status = write.dbid_of(oid, &map);
        }
    } else if (map == 0) {
        status = vob_read::invalid_arg(kModule, routine, __LINE__);
    } else if (check_import) {
        status = check_importable(vobh, map);
    }
    tbs_dbid_t backstop = 0;
    if (status == TBS_ST_OK) status = wk(vobh, kWkBackstop, &backstop);
    // With the backstop as supertype an ordinary label type becomes a full map, and an incremental
    // map stops falling back to its base in vermap_lookup_ver.
    if (status == TBS_ST_OK) status = type_set_supertype(vobh, map, backstop);
    vob_oplog_data_t body{};
    if (status == TBS_ST_OK && !write.replaying()) {
        body.op = op;
        status = map_obj_get_oid(vobh, map, op == kLogPromote ? &body.body.promotevermap.vermap_oid
                                                              : &body.body.importvermap.lbtype_oid);
    }
    if (status == TBS_ST_OK) status = write.append(body, 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (status = write.end(); status != TBS_ST_OK) return status;
    if (out != nullptr) *out = map;
    return TBS_ST_OK;
}

// The handles of the hyperlinks of hltype at object in direction.
tbs_status_t hlink_handles(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                           std::vector<tbs_dbid_t> *handles) {
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[kHlinkBatch];
    tbs_status_t status = TBS_ST_OK;
    try {
        // Reads kHlinkBatch handles at a time until the cursor comes back null, appending each;
        // unlink_chain passes direction 1 for the map's link to its predecessor and 0 for its
        // successors' links to it.
        do {
            int got = 0;
            status = obj_next_hlinks(vobh, object, hltype, direction, &cursor, kHlinkBatch, batch, &got);
            if (status == TBS_ST_OK) handles->insert(handles->end(), batch, batch + got);
        } while (status == TBS_ST_OK && cursor != nullptr);
    } catch (const std::bad_alloc &) {
        status = TBS_ST_NO_MEMORY;
    }
    if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
    return status;
}

// Deletes the hyperlink behind handle (no mastership test, eclipse warning, internal, logged).
tbs_status_t delete_link(vob_vob_h_t vobh, tbs_dbid_t handle, const vob_event_info_t *event) {
    vob_vob_h_t home = nullptr;
    tbs_dbid_t hlink = 0;
    if (const tbs_status_t status = hlink_hlinkh_get_hlink(vobh, handle, &home, &hlink); status != TBS_ST_OK) {
        return status;
    }
    // The hyperlink can live in another VOB; the handle returned by hlink_hlinkh_get_hlink is used
    // when there is one, vobh otherwise.
    return hlink_delete(home != nullptr ? home : vobh, hlink, 0, 1, 1, 1, 0, event, nullptr, 1);
}

// The object at the other end of the hyperlink behind handle (to_end: its to-end).
tbs_status_t link_end(vob_vob_h_t vobh, tbs_dbid_t handle, bool to_end, tbs_dbid_t *object) {
    vob_vob_h_t home = nullptr;
    tbs_dbid_t hlink = 0;
    if (const tbs_status_t status = hlink_hlinkh_get_hlink(vobh, handle, &home, &hlink); status != TBS_ST_OK) {
        return status;
    }
    hlink_info_t info{};
    if (const tbs_status_t status = hlink_get_info(home != nullptr ? home : vobh, hlink, STG_AREA_HEAP, 1, &info);
        status != TBS_ST_OK) {
        return status;
    }
    *object = to_end ? info.to_obj : info.from_obj;
    hlink_free_hlink_info(&info);
    return TBS_ST_OK;
}

// Moves the successors' "IncrementalLbtype" hyperlinks from map to its predecessor, each in a
// write transaction of its own, then deletes map's own one.
tbs_status_t unlink_chain(vob_vob_h_t vobh, tbs_dbid_t map, const vob_event_info_t *event) {
    tbs_dbid_t hltype = 0;
    if (const tbs_status_t status = wk(vobh, kWkIncremental, &hltype); status != TBS_ST_OK) return status;
    std::vector<tbs_dbid_t> own;
    if (const tbs_status_t status = hlink_handles(vobh, map, hltype, 1, &own); status != TBS_ST_OK) return status;
    // A map with no link of its own has no predecessor to relink to, so this returns at once and
    // leaves any links into the map as they are.
    if (own.empty()) return TBS_ST_OK;
    tbs_dbid_t predecessor = 0;
    // Only the first own link is used; its to-end is the predecessor.
    if (const tbs_status_t status = link_end(vobh, own.front(), true, &predecessor); status != TBS_ST_OK) {
        return status;
    }
    std::vector<tbs_dbid_t> successors;
    if (const tbs_status_t status = hlink_handles(vobh, map, hltype, 0, &successors); status != TBS_ST_OK) {
        return status;
    }
    // Each successor is relinked in its own write level; a failure stops the loop with earlier
    // successors already relinked. Example: successors S1, S2 of M with predecessor P: S1 to M
    // becomes S1 to P, S2 to M becomes S2 to P, then M's link to P is deleted.
    for (const tbs_dbid_t handle : successors) {
        vob_read::Level level(vobh, kModule, "vermap_delete");
        tbs_status_t status = level.start_write();
        if (status != TBS_ST_OK) return status;
        tbs_dbid_t successor = 0;
        status = link_end(vobh, handle, false, &successor);
        if (status == TBS_ST_OK) status = delete_link(vobh, handle, event);
        if (status == TBS_ST_OK) status = link_predecessor(vobh, successor, predecessor, hltype, event);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (status = level.end(); status != TBS_ST_OK) return status;
    }
    // The map's own link goes last, outside any level opened here.
    return delete_link(vobh, own.front(), event);
}

}  // namespace vermap_write

using namespace vermap_write;

extern "C" int vermap_batch_size(void) {
    // Unset or empty gives 100; otherwise atoi's value is clamped to 8..100, so "500" gives 100,
    // "3" gives 8 and non-numeric text, read as 0, gives 8.
    const char *text = std::getenv("HELVANE_VERMAP_NUM_VERS_PER_TRANSACTION");
    if (text == nullptr || text[0] == '\0') return kBatchDefault;
    return std::clamp(std::atoi(text), kBatchLeast, kBatchDefault);
}

// One logged 162 batch; vermap_add_labels splits larger sets into such calls.
extern "C" tbs_status_t vermap_mklabels(vob_vob_h_t vobh, tbs_dbid_t map, int count, const tbs_dbid_t *versions,
                                        const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    return label_batch(vobh, kLogMklabels, map, count, versions, event, entry);
}

// One logged 163 batch; vermap_drop_labels removes a whole map's labels with such calls.
extern "C" tbs_status_t vermap_rmlabels(vob_vob_h_t vobh, tbs_dbid_t map, int count, const tbs_dbid_t *versions,
                                        const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    return label_batch(vobh, kLogRmlabels, map, count, versions, event, entry);
}

extern "C" tbs_status_t vermap_add_labels(vob_vob_h_t vobh, const tbs_dbid_t *versions, int count, tbs_dbid_t map,
                                          void *progress_arg, vermap_progress_t progress, const char *view,
                                          const vob_event_info_t *event) {
    constexpr const char *routine = "vermap_add_labels";
    vob_read::trace_called(kModule, routine);
    // Refused inside a transaction; each batch opens its own write level.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (count < 0 || (count > 0 && versions == nullptr)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    const int batch = vermap_batch_size();
    std::vector<tbs_status_t> statuses;
    // Example: 250 versions with a batch size of 100 go as 100, 100 and 50, progress called after
    // each with that slice. A failing batch ends the call, and batches written before it are not
    // undone here.
    for (int start = 0; start < count; start += batch) {
        const int n = std::min(batch, count - start);
        const tbs_dbid_t *part = versions + start;
        // From level 3 a batch is a logged 162 write; below it vob_ver_add_labels runs, and the
        // first failing per-version status is returned.
        if (level >= kLabelLevel) {
            if (const tbs_status_t status = vermap_mklabels(vobh, map, n, part, event, nullptr); status != TBS_ST_OK) {
                return status;
            }
        } else {
            try {
                // statuses is refilled with OK for each batch, so no value of an earlier batch
                // remains.
                statuses.assign(static_cast<std::size_t>(n), TBS_ST_OK);
            } catch (const std::bad_alloc &) {
                return TBS_ST_NO_MEMORY;
            }
            if (const tbs_status_t status = vob_ver_add_labels(vobh, part, nullptr, n, map, nullptr, nullptr, 0, view,
                                                               event, nullptr, statuses.data());
                status != TBS_ST_OK) {
                return status;
            }
            for (const tbs_status_t status : statuses) {
                if (status != TBS_ST_OK) return status;
            }
        }
        if (progress != nullptr) progress(progress_arg, part, n);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t vermap_drop_labels(vob_vob_h_t vobh, tbs_dbid_t map, const vob_event_info_t *event) {
    constexpr const char *routine = "vermap_drop_labels";
    vob_read::trace_called(kModule, routine);
    tbs_dbid_t batch[kReadBatch];
    for (;;) {
        vob_read::Level level(vobh, kModule, routine);
        // Each round is its own write level with the rmlabels batch nested in it; the round that
        // finds no labels still opens and ends a level, then stops.
        tbs_status_t status = level.start_write();
        if (status != TBS_ST_OK) return status;
        // The labels just removed are gone: each round reads the first ones left.
        ob_cursor_t *cursor = nullptr;
        int got = 0;
        status = lbtype_next_objs(vobh, map, 0, 0, &cursor, kReadBatch, batch, &got);
        // The cursor is closed at once: each round uses only its first batch.
        if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
        if (status == TBS_ST_OK && got > 0) status = vermap_rmlabels(vobh, map, got, batch, event, nullptr);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (status = level.end(); status != TBS_ST_OK) return status;
        if (got == 0) return TBS_ST_OK;
    }
}

extern "C" tbs_status_t vermap_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t predecessor,
                                      const tbs_dbid_t *elements, const tbs_dbid_t *versions, int count, int unused1,
                                      int unused2, int full, const char *view, const vob_event_info_t *event,
                                      void *progress_arg, vermap_progress_t progress, const vob_oplog_entry_t *entry,
                                      tbs_dbid_t *out) {
    constexpr const char *routine = "vermap_create";
    (void)unused1;
    (void)unused2;
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, kMapLevel, "create vermap");
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    // A received 135 replays only finish; the labels of the map were written by their own calls
    // during the creation.
    if (entry != nullptr) return finish(vobh, nullptr, 0, 0, nullptr, entry, out);
    // Exactly one of predecessor and full must be set: a full map has none, an incremental one
    // names its predecessor; both or neither is refused.
    if ((predecessor != 0) == (full != 0) || name == nullptr || event == nullptr || count < 0 ||
        (count > 0 && versions == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // The writes below record their own operations.
    vob_event_info_t own_event = *event;
    own_event.op = 0;
    char temp[kTempNameSize];
    // The map is built under a temporary name and gets its final one only in finish; a creation
    // stopped early leaves a label type under that name, which a later temporary_name call warns
    // about as stranded.
    if (const tbs_status_t status = temporary_name(vobh, name, temp); status != TBS_ST_OK) return status;
    Build build;
    tbs_status_t status = wk(vobh, kWkBackstop, &build.backstop);
    if (status == TBS_ST_OK) status = wk(vobh, kWkIncremental, &build.hltype);
    // find_base runs before any label type is created, so a bad predecessor fails with nothing
    // made.
    if (status == TBS_ST_OK && predecessor != 0) status = find_base(vobh, predecessor, build.backstop, build.hltype,
                                                                    &build.base);
    if (status != TBS_ST_OK) return status;
    tbs_dbid_t label_type = 0;
    if (status = lbtype_create(vobh, temp, 1, 0, 0, TYPE_MASTER_UNSHARED, &own_event, nullptr, &label_type);
        status != TBS_ST_OK) {
        return status;
    }
    (void)obj_inval_obj(vobh, label_type, view, 5, 1);
    if (predecessor != 0) {
        if (status = link_predecessor(vobh, label_type, predecessor, build.hltype, &own_event); status != TBS_ST_OK) {
            return status;
        }
        // Read after the link is made; versions_to_label compares it with the base.
        if (status = type_get_supertype(vobh, predecessor, &build.predecessor_supertype); status != TBS_ST_OK) {
            return status;
        }
    }
    std::vector<tbs_dbid_t> taken;
    if (status = versions_to_label(vobh, predecessor, build, elements, versions, count, &taken); status != TBS_ST_OK) {
        return status;
    }
    if (status = vermap_add_labels(vobh, taken.data(), static_cast<int>(taken.size()), label_type, progress_arg,
                                   progress, view, &own_event);
        status != TBS_ST_OK) {
        return status;
    }
    // A full map gets the backstop as supertype, an incremental one its base, which is what
    // vermap_lookup_ver falls back on.
    return finish(vobh, name, label_type, full != 0 ? build.backstop : build.base, &own_event, nullptr, out);
}

// Turns an existing ordinary label type into a full map in place, its labels unchanged; event is
// not used.
extern "C" tbs_status_t vermap_import_lbtype(vob_vob_h_t vobh, tbs_dbid_t label_type, int unused,
                                             const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                             tbs_dbid_t *out) {
    (void)unused;
    (void)event;
    vob_read::trace_called(kModule, "vermap_import_lbtype");
    if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, kMapLevel, "import lbtype");
        status != TBS_ST_OK) {
        return status;
    }
    return make_full(vobh, kLogImport, "vermap_import_lbtype", label_type, entry, true, out);
}

extern "C" tbs_status_t vermap_import_lbtype_copy(vob_vob_h_t vobh, const char *name, tbs_dbid_t crde,
                                                  tbs_dbid_t label_type, const char *view,
                                                  const vob_event_info_t *event, tbs_dbid_t *out) {
    constexpr const char *routine = "vermap_import_lbtype_copy";
    vob_read::trace_called(kModule, routine);
    // crde 0 returns OK with nothing done and out unwritten; otherwise the new full map holds the
    // versions label_type labels whose element's elem_get_crde value equals crde.
    if (crde == 0) return TBS_ST_OK;
    if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, kMapLevel, "import lbtype");
        status != TBS_ST_OK) {
        return status;
    }
    {
        // The importability check runs in a read level closed before the labels are collected.
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = check_importable(vobh, label_type); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    }
    std::vector<tbs_dbid_t> elements;
    std::vector<tbs_dbid_t> versions;
    const tbs_status_t status = each_labelled(vobh, label_type, routine, [&](const tbs_dbid_t *batch, int got) -> tbs_status_t {
        try {
            for (int i = 0; i < got; ++i) {
                tbs_dbid_t element = 0;
                tbs_dbid_t root = 0;
                if (const tbs_status_t read = ver_get_elem(vobh, batch[i], &element); read != TBS_ST_OK) return read;
                if (const tbs_status_t read = elem_get_crde(vobh, element, &root); read != TBS_ST_OK) return read;
                if (root != crde) continue;
                elements.push_back(element);
                versions.push_back(batch[i]);
            }
        } catch (const std::bad_alloc &) {
            return TBS_ST_NO_MEMORY;
        }
        return TBS_ST_OK;
    });
    if (status != TBS_ST_OK) return status;
    // elements and versions stay parallel, so vermap_create need not look up the elements again.
    return vermap_create(vobh, name, 0, elements.data(), versions.data(), static_cast<int>(versions.size()), 0, 0, 1,
                         view, event, nullptr, nullptr, nullptr, out);
}

extern "C" tbs_status_t vermap_promote(vob_vob_h_t vobh, tbs_dbid_t map, const char *view,
                                       const vob_event_info_t *event, void *progress_arg, vermap_progress_t progress,
                                       const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "vermap_promote";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, kMapLevel, "promote vermap");
        status != TBS_ST_OK) {
        return status;
    }
    // Locally the map first gets its own label for every element only its base labels, so it keeps
    // selecting the same versions without the fallback; a received 136 replays only the supertype
    // change. Example: base F labels e1@3 and e2@5, map labels e2@6: e1@3 is added and e2 keeps 6.
    if (entry == nullptr) {
        tbs_dbid_t backstop = 0;
        tbs_dbid_t base = 0;
        tbs_status_t status = wk(vobh, kWkBackstop, &backstop);
        if (status == TBS_ST_OK) status = vermap_get_info(vobh, map, &base);
        if (status != TBS_ST_OK) return status;
        // A map already full is left as it is and nothing is logged.
        if (base == backstop) return TBS_ST_OK;
        std::vector<tbs_dbid_t> taken;
        status = each_labelled(vobh, base, routine, [&](const tbs_dbid_t *batch, int got) -> tbs_status_t {
            try {
                std::vector<tbs_dbid_t> elements(static_cast<std::size_t>(got));
                std::vector<tbs_dbid_t> own(static_cast<std::size_t>(got));
                tbs_status_t read = ver_get_elems(vobh, got, batch, elements.data());
                if (read == TBS_ST_OK) read = elem_get_label_vers(vobh, got, elements.data(), map, own.data());
                if (read != TBS_ST_OK) return read;
                for (int i = 0; i < got; ++i) {
                    // own[i] is 0 when the map labels no version of that element.
                    if (own[i] == 0) taken.push_back(batch[i]);
                }
            } catch (const std::bad_alloc &) {
                return TBS_ST_NO_MEMORY;
            }
            return TBS_ST_OK;
        });
        if (status == TBS_ST_OK) {
            status = vermap_add_labels(vobh, taken.data(), static_cast<int>(taken.size()), map, progress_arg, progress,
                                       view, event);
        }
        if (status != TBS_ST_OK) return status;
    }
    return make_full(vobh, kLogPromote, routine, map, entry, false, nullptr);
}

extern "C" tbs_status_t vermap_check_delete(vob_vob_h_t vobh, tbs_dbid_t map, int *ok) {
    constexpr const char *routine = "vermap_check_delete";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, ok); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, kMapLevel, "delete vermap");
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t backstop = 0;
    tbs_dbid_t supertype = 0;
    tbs_status_t status = wk(vobh, kWkBackstop, &backstop);
    if (status == TBS_ST_OK) status = type_get_supertype(vobh, map, &supertype);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    bool used = false;
    // Only a full map can be in use: the scan over every label type stops at the first whose
    // supertype is this map, and an incremental map is always reported deletable.
    if (supertype == backstop) {
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t batch[kReadBatch];
        do {
            int got = 0;
            status = ob_next_objs(vobh, VOB_MTYPE_LABEL_TYPE, &cursor, kReadBatch, batch, &got);
            for (int i = 0; status == TBS_ST_OK && !used && i < got; ++i) {
                tbs_dbid_t other = 0;
                status = type_get_supertype(vobh, batch[i], &other);
                used = status == TBS_ST_OK && other == map;
            }
        } while (status == TBS_ST_OK && !used && cursor != nullptr);
        if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    }
    if (used) imsg_print(IMSG_ERROR, catalog(), VERMAP_MSG_BACKSTOP_IN_USE);
    return level.end_with(ok, used ? 0 : 1);
}

extern "C" tbs_status_t vermap_delete(vob_vob_h_t vobh, tbs_dbid_t map, int keep, const char *view,
                                      const vob_event_info_t *event) {
    constexpr const char *routine = "vermap_delete";
    vob_read::trace_called(kModule, routine);
    (void)view;
    if (vobh == nullptr || map == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    int ok = 0;
    if (const tbs_status_t status = vermap_check_delete(vobh, map, &ok); status != TBS_ST_OK) return status;
    // ok 0 means vermap_check_delete has already printed the refusal.
    if (ok == 0) return TBS_ST_FAILED;
    if (const tbs_status_t status = unlink_chain(vobh, map, event); status != TBS_ST_OK) return status;
    // keep leaves the label type and its labels, clearing only the map supertype once the chain is
    // unlinked.
    if (keep != 0) return type_clear_vermap_supertype(vobh, map);
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    // From level 3 the labels are removed in logged 163 batches before the label type is deleted;
    // below it lbtype_delete alone runs.
    if (level >= kLabelLevel) {
        if (const tbs_status_t status = vermap_drop_labels(vobh, map, event); status != TBS_ST_OK) return status;
    }
    return lbtype_delete(vobh, map, 1, event, nullptr, 0);
}

// Each row hands only the received entry to the public routine, which takes everything else from
// it; vermap_create goes to finish before its argument checks, and made only catches out.
VOB_REPLAY_ROW({135}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   return vermap_create(call.vobh, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr,
                                        nullptr, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({136}, {.write = [](const vob_replay::Call &call) {
                   return vermap_promote(call.vobh, 0, nullptr, nullptr, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({137}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   return vermap_import_lbtype(call.vobh, 0, 0, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({162}, {.write = [](const vob_replay::Call &call) {
                   return vermap_mklabels(call.vobh, 0, 0, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({163}, {.write = [](const vob_replay::Call &call) {
                   return vermap_rmlabels(call.vobh, 0, 0, nullptr, nullptr, call.entry);
               }});
