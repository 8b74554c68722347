// Checkin: the checks of a checked-out version, its data stored through the type manager with
// no transaction open, and the database changes that make it the next version of its branch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "branch_internal.h"
#include "../do/do_internal.h"
#include "../map/vob_ob_peers.h"
#include "../write_frame.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/credutl.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg_log.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_names.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/do.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_ob_lfs.h"
#include "../replay_row.h"

// The identity of view-private data, which counts as no data object (the view library's: a
// weak reference, null until the process has loaded it).
extern "C" const tbs_oid_t WS_OID_WS_PVT __attribute__((weak));

// Texts of the "vob/branch" catalog a checkin prints.
enum CheckinText {
    // Each enumerator is passed as the text number to imsg_print together with the branch catalog
    // table, so changing a value changes which catalog text is printed. The trailing comments list
    // the arguments each text takes, in order.
    kTextModifiedMeanwhile = 0,
    kTextNotLatest = 1,          // branch path name
    kTextPredDeleted = 2,        // branch path name, version number
    kTextNoConfigRecord = 3,
    kTextNumberTooLow = 5,       // the next number
    kTextMergeExists = 6,        // two version-id strings
    kTextWrongKind = 9,          // element meta type
    kTextRecordMismatch = 11,    // found and expected record dbids
    kTextNoDataFrom = 16,        // replica identity
    kTextNoProcessDefType = 17,  // VOB name
    kTextInPlaceOnly = 18,
    kTextProcessDefMismatch = 19,  // data path
    kTextMustStoreData = 20,
    kTextMissingRecord = 21,     // log id
    kTextWrongLength = 24,       // expected size, found size, version identity
    kTextFileModified = 26       // data path
};

namespace branch_internal {

// Formats both sizes as signed decimal and the version identity as text. It then tries to open a
// per-user log file in the temporary directory. When the file opens, the same mismatch text is
// printed twice: once between imsg_start_log_fd and imsg_end_log_file, and once after, followed by
// a note naming the log path. When it does not open, a log-open error is printed and the mismatch
// text is printed once.
void report_length_mismatch(uint64_t expected, uint64_t found, const tbs_oid_t &oid) {
    char expected_text[32];
    char found_text[32];
    std::snprintf(expected_text, sizeof expected_text, "%" PRId64, static_cast<int64_t>(expected));
    std::snprintf(found_text, sizeof found_text, "%" PRId64, static_cast<int64_t>(found));
    char oid_text[TBS_ID_STR_SIZE];
    tbs_oid_to_str(&oid, oid_text);
    // A size of 0 was expected only when the received entry recorded no data; that case is an
    // error and fails the checkin in store_data. Any other difference is a warning. For example,
    // expected 0 and found 120 gives IMSG_ERROR, while expected 100 and found 120 gives
    // IMSG_WARNING.
    const int kind = expected == 0 ? IMSG_ERROR : IMSG_WARNING;
    char tmpdir[1024] = "";
    std::string path;
    int fd = -1;
    if (fileutl_get_tmpdir(tmpdir, sizeof tmpdir) == TBS_ST_OK) {
        // The path is the temporary directory, then "/version_data_mismatch_log.", then the
        // effective uid. For example, uid 1000 gives ".../version_data_mismatch_log.1000". Each
        // user appends to a file of their own.
        path = std::string(tmpdir) + "/version_data_mismatch_log." + std::to_string(geteuid());
        // O_NOFOLLOW refuses a symbolic link as the last path component. O_APPEND adds to an
        // existing log instead of overwriting it. A newly created file gets mode 0600.
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat status {};
        // A file that cannot be inspected, is not a regular file, or belongs to another uid is
        // closed and treated as not opened.
        if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid())) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        // When the temporary directory could not be read, path is still empty, so the message
        // names an empty path.
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_LOG_OPEN_FAILED, path.c_str());
    } else {
        imsg_start_log_fd(fd);
    }
    imsg_print(kind, _branch_vob_msg_table_adr(), kTextWrongLength, expected_text, found_text, oid_text);
    // Without a log file there is nothing to end and no note to print.
    if (fd < 0) return;
    imsg_end_log_file();
    imsg_print(kind, _branch_vob_msg_table_adr(), kTextWrongLength, expected_text, found_text, oid_text);
    imsg_print(IMSG_NOTE, _branch_vob_msg_table_adr(), BRANCH_MSG_LOG_STORED, path.c_str());
}

}  // namespace branch_internal

namespace {

using branch_internal::kModule;
using branch_internal::pname_or_unknown;
using vob_do::is_do;

// Number of tries with_retries makes while a try answers TBS_ST_RETRY; before the last try it also
// records the latest version's container.
constexpr int kTries = 5;
// Maximum number of event dbids fetched by one db_obj_next_events call.
constexpr int kEventBatch = 64;
// Feature level from which a checkin clears the pending-checkout flags on the branch and on the
// version.
constexpr int kLevelPending = 6;
// Index passed to map_get_wk_obj to find the process-definition element type.
constexpr int kWkProcessDefType = 53;
// Flag bit read from the element type by keeps_times.
constexpr vob_object_flags_t kEltypeKeepTimes = 0x10;
// Op recorded on the creation event that branch_checkin_fix_events writes for the version.
constexpr vob_op_t kOpCheckin = 13;
// Events with this op or kOpUnreserve are dropped from the version by branch_checkin_fix_events,
// along with its creation and checkout events.
constexpr vob_op_t kOpReserve = 37;
constexpr vob_op_t kOpUnreserve = 41;

// A null pointer and the null identity both count as no data identity. When the weak symbol
// WS_OID_WS_PVT is not loaded, its address is null and every other identity counts. Otherwise the
// view-private identity does not count.
bool has_identity(const tbs_oid_t *oid) {
    if (oid == nullptr || tbs_oid_eq(oid, &TBS_OID_NULL)) return false;
    return &WS_OID_WS_PVT == nullptr || !tbs_oid_eq(oid, &WS_OID_WS_PVT);
}

// Text 25 of the common catalog: a file whose status cannot be read, 1001.
tbs_status_t cant_access(const char *path, int error_number) {
    // An error number of 0 prints the text of TBS_ST_FAILED instead. The function always answers
    // TBS_ST_FAILED, so callers can return its result directly.
    imsg_print_shared(IMSG_ERROR, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, path,
                      imsg_strerror(error_number != 0 ? error_number : TBS_ST_FAILED));
    return TBS_ST_FAILED;
}

// Text 46 of the common catalog naming the call that failed with status; status.
tbs_status_t call_failed(const char *call, tbs_status_t status) {
    // Returns the status it was given, so a caller can report and propagate a failure in one
    // statement.
    imsg_print_shared(IMSG_ERROR, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call,
                      imsg_strerror(status));
    return status;
}

// The text mode of the view holding the checkout, through the view server.
tbs_status_t view_text_mode(const char *host, const char *path, const tbs_uuid_t &uuid, tbs_text_mode_t *mode) {
    *mode = TBS_TEXT_MODE_TRANSPARENT;
    // These view entry points are compared with null before use. A process without them gets
    // TBS_ST_NOT_APPLICABLE, reported under the first call's name, and the mode stays transparent.
    if (view_get_handle_config == nullptr || view_get_text_mode == nullptr || view_free_handle == nullptr) {
        return call_failed("view_get_handle_config", TBS_ST_NOT_APPLICABLE);
    }
    struct view_handle *view = nullptr;
    // Every failure path returns after reporting, leaving *mode at its transparent default.
    if (const tbs_status_t status = view_get_handle_config("", host, path, &uuid, 1, &view); status != TBS_ST_OK) {
        return call_failed("view_get_handle_config", status);
    }
    const tbs_status_t status = view_get_text_mode(view, mode);
    // The handle is freed before the status of view_get_text_mode is looked at, so it is released
    // on both success and failure.
    view_free_handle(view);
    if (status != TBS_ST_OK) return call_failed("view_get_text_mode", status);
    return TBS_ST_OK;
}

// A version's data file converted out of a text mode: removed when the checkin ends.
struct TempFile {
    // Set by ver_unformat_cltxt through unformat. It is null when no converted file exists, and in
    // that case the destructor does nothing.
    char *path = nullptr;
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    // Removes the file and frees the name on every return from the scope that owns it, including
    // failures. It does nothing after keep().
    ~TempFile() {
        if (path == nullptr) return;
        (void)std::remove(path);
        stg_free(path);
    }
    // Hands the file over to a caller who removes it.
    void keep() {
        // Only the name's storage is freed; the file stays on disk. A caller must copy the path
        // before calling keep().
        stg_free(path);
        path = nullptr;
    }
};

// A new container still to be removed when the checkin fails.
struct NewContainer {
    // Filled by run_store even when the store fails, so that a container named before the failure
    // is still removed.
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t pool = 0;
    char pname[POOL_PNAME_SIZE] = "";
    // True while a new container exists that no committed version refers to. Callers clear it once
    // the version is committed (checkin_once) or handed on (branch_checkin_atomic_fs). Any earlier
    // return runs the destructor and deletes the container.
    bool marked = false;
    NewContainer() = default;
    NewContainer(const NewContainer &) = delete;
    NewContainer &operator=(const NewContainer &) = delete;
    ~NewContainer() {
        if (marked) (void)pool_delete_container(vobh, pool, pname);
    }
};

// What the checks found: the checkout, its record and the number the version gets.
struct Checked {
    // The checkout dbid, its record and the number the version gets, as branch_checkin_check found
    // them.
    tbs_dbid_t checkout = 0;
    ver_ckout_info_t info{};
    vob_ver_num_t ver_num = 0;
};

// Only the checkout dbid, the checked-out version and the number are compared. A difference
// between the first reading and the recheck makes the try answer TBS_ST_RETRY.
bool same_checkout(const Checked &first, const Checked &again) {
    return first.checkout == again.checkout && first.info.version == again.info.version &&
           first.ver_num == again.ver_num;
}

}  // namespace

// In order: the view's checkout, the access check, another view's reservation, the predecessor
// still there and still the branch's latest (or merged from), merges not drawn already, the
// version number.
extern "C" tbs_status_t branch_checkin_check(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t element, tbs_dbid_t branch,
                                  const char *view_host, const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                  const tbs_dbid_t *merge_from, int merge_count, vob_ver_num_t requested,
                                  tbs_dbid_t *checkout, ver_ckout_info_t *info, vob_ver_num_t *ver_num,
                                  db_status_t *db_status) {
    // Only *db_status is set by database calls. Every other failure leaves it DB_OK, which tells
    // callers whether to report through fail_db or fail.
    vob_read::trace_called(kModule, "branch_checkin_check");
    *db_status = DB_OK;
    // Finds the checkout this view holds on the branch and fills *checkout and *info. Without one
    // the check stops with branch_get_ckout's status.
    if (const tbs_status_t status =
            branch_get_ckout(vobh, branch, nullptr, view_host, view_stg_path, view_uuid, 0, checkout, info);
        status != TBS_ST_OK) {
        return status;
    }
    const tbs_dbid_t version = info->version;
    // The access check is made against the checked-out version, not the branch.
    if (const tbs_status_t status = acc_check_checkin(vobh, element, branch, version); status != TBS_ST_OK) {
        return status;
    }
    // Only an unreserved checkout is passed to branch_check_reserved. A reserved one already holds
    // the branch.
    if (info->reserved == 0) {
        if (const tbs_status_t status = branch_check_reserved(vobh, branch, 0, nullptr, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // A pred_version of 0 means the predecessor no longer exists. The message names the branch and
    // the predecessor's number, taken from the checkout record.
    if (info->pred_version == 0) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextPredDeleted, pname_or_unknown(vobh, branch).c_str(),
                   static_cast<unsigned long>(info->pred_ver_num));
        return TBS_ST_FAILED;
    }
    tbs_dbid_t latest = 0;
    if (const tbs_status_t status = branch_get_latest_ver(vobh, branch, &latest); status != TBS_ST_OK) return status;
    // When another version became the branch's latest after the checkout, the checkin is still
    // accepted if that version is one of merge_from, or if a merge arrow already leads from it to
    // the checked-out version. For example, with predecessor 5 and latest 6, merge_from {6}
    // passes.
    if (latest != info->pred_version) {
        bool merged = false;
        for (int i = 0; i < merge_count && !merged; ++i) merged = merge_from[i] == latest;
        if (!merged) {
            tbs_dbid_t arrow = 0;
            const tbs_status_t status = ver_find_merge(vobh, latest, version, &arrow);
            // TBS_ST_NOT_FOUND just means no arrow exists. Any other failure of the lookup ends
            // the check.
            if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
            merged = status == TBS_ST_OK;
        }
        if (!merged) {
            imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextNotLatest, pname_or_unknown(vobh, branch).c_str());
            return TBS_ST_FAILED;
        }
    }
    // Each requested merge must be new. The first source that already has an arrow to the
    // checked-out version fails the check, naming both versions ("?" for a name that cannot be
    // formed).
    for (int i = 0; i < merge_count; ++i) {
        tbs_dbid_t arrow = 0;
        const tbs_status_t status = ver_find_merge(vobh, merge_from[i], version, &arrow);
        if (status == TBS_ST_NOT_FOUND) continue;
        if (status != TBS_ST_OK) return status;
        char from[BRANCH_PNAME_SIZE] = "?";
        char to[BRANCH_PNAME_SIZE] = "?";
        (void)ver_get_idstr(vobh, merge_from[i], sizeof from, from);
        (void)ver_get_idstr(vobh, version, sizeof to, to);
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextMergeExists, from, to);
        return TBS_ST_FAILED;
    }
    vob_ver_num_t next = 0;
    *db_status = db_branch_get_next_ver_num(dbh, branch, &next);
    if (*db_status != DB_OK) return TBS_ST_FAILED;
    // Without a requested number, the branch's next number is used.
    if (requested == 0) {
        *ver_num = next;
        return TBS_ST_OK;
    }
    // Only a privileged caller may choose the number. It may skip numbers but not go below the
    // next one: with next 7, a request of 5 prints text 5 with 7 and fails, while a request of 9
    // gives 9.
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) return status;
    if (requested < next) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextNumberTooLow, static_cast<unsigned>(next));
        return TBS_ST_FAILED;
    }
    *ver_num = requested;
    return TBS_ST_OK;
}

// Runs in its own write level. Every event of the checked-out version is deleted. Creation,
// checkout, reserve and unreserve events are discarded; the others are remembered. A creation
// event with op kOpCheckin is then added from the caller's event, and the remembered events are
// added after it in their original order. *event_dbid receives the new creation event's dbid,
// which callers use as the event of the log entry.
extern "C" tbs_status_t branch_checkin_fix_events(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version,
                                       const vob_event_info_t *event, tbs_dbid_t *event_dbid) {
    constexpr const char *routine = "branch_checkin_fix_events";
    vob_read::trace_called(kModule, routine);
    *event_dbid = 0;
    (void)element;  // the events are recorded for the version's element, which obj_add_event finds
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // Every batch is read before any event is deleted, so that deleting cannot move the
    // server's cursor.
    std::vector<tbs_dbid_t> events;
    db_rcursor_h_t cursor = 0;
    // A cursor of 0 starts the scan. The server sets it back to 0 after the last batch.
    do {
        db_dbid_t batch[kEventBatch];
        int count = 0;
        if (const db_status_t db_status = db_obj_next_events(level.dbh(), version, 0, &cursor, kEventBatch, batch,
                                                             &count);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        events.insert(events.end(), batch, batch + count);
    } while (cursor != 0);

    // Storage for the strings that event_get_info returns. It lives until the function returns,
    // past the loop that re-adds the kept events, and is deleted on every return.
    struct Area {
        stg_area_t area = stg_create_area(1024);
        ~Area() { stg_delete_area(area); }
    } area;
    // A failed area creation is reported as TBS_ST_NO_MEMORY before any event is deleted.
    if (area.area == STG_AREA_NULL) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
    std::vector<vob_event_info_t> kept;
    for (const tbs_dbid_t dbid : events) {
        vob_event_info_t info{};
        if (const tbs_status_t status = event_get_info(vobh, dbid, area.area, &info); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        const bool dropped = info.kind == VOB_EVKIND_CREATE || info.kind == VOB_EVKIND_CHECKOUT ||
                             info.op == kOpReserve || info.op == kOpUnreserve;
        if (!dropped) kept.push_back(info);
        // The event is deleted whether it is kept or not. Kept events come back as new rows later
        // in this function.
        if (const db_status_t db_status = db_event_delete(level.dbh(), dbid); db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
    }
    // The caller's event is copied, so its kind, op and further_dbid can be overridden without
    // touching the caller's data.
    vob_event_info_t checkin = *event;
    checkin.kind = VOB_EVKIND_CREATE;
    checkin.op = kOpCheckin;
    checkin.further_dbid = 0;
    if (const tbs_status_t status = obj_add_event(vobh, version, VOB_EVKIND_CREATE, kOpCheckin, 0, &checkin, event_dbid);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    for (const vob_event_info_t &info : kept) {
        tbs_dbid_t again = 0;
        // The dbids of the re-added events are not needed, so each goes into a throwaway variable.
        if (const tbs_status_t status = obj_add_event(vobh, version, info.kind, info.op, info.further_dbid, &info, &again);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    return level.end();
}

namespace {

// Everything one checkin try works with.
struct Checkin {
    // the caller's
    tbs_dbid_t branch = 0;
    // The view fields and data_path point into the caller's arguments, or, when replaying, into
    // checked.info. They must stay valid for the whole try.
    const char *view_host = nullptr;
    const char *view_stg_path = nullptr;
    tbs_uuid_t view_uuid{};
    const char *data_path = nullptr;
    // True when the data is a copy. It is forced to true for a derived object held in another VOB.
    bool from_file = false;
    bool cr_flag = false;
    bool keep_times = false;
    const tbs_dbid_t *merge_from = nullptr;
    int merge_count = 0;
    // Passed through unchanged to the type manager's store. A replayed checkin always uses 1.
    int data_store = 0;
    vob_ver_num_t requested = 0;
    const vob_event_info_t *event = nullptr;
    // found on the way
    vob_vob_h_t data_vobh = nullptr;
    bool data_has_identity = false;
    tbs_oid_t data_oid{};
    // 0 when the data has no identity or is not known in its VOB.
    tbs_dbid_t data_object = 0;
    vob_mtype_t data_mtype = 0;
    tbs_fstat_db_t do_fstat{};  // the derived object's stored status, with cr_flag
    bool do_new_oid = false;    // the derived object gives the version its identity
    tbs_dbid_t element = 0;
    vob_mtype_t elem_mtype = 0;
    tbs_dbid_t eltype = 0;
    // True only for a non-directory element without cr_flag and with a non-empty data path. It
    // decides whether a store runs with no transaction open.
    bool store_data = false;
    Checked checked;
    tbs_oid_t ckout_ver_oid{};
    tbs_oid_t new_oid{};
    tbs_oid_t branch_oid{};
    tbs_oid_t element_oid{};
    tbs_dbid_t pool = 0;
    tbs_fstat_db_t elem_fstat{};
    tbs_fstat_db_t data_fstat{};
    // The data predecessor, its container path name and the container status are the values
    // run_store reported. record_data requires the write level to find the same pool, predecessor
    // and container.
    tbs_dbid_t data_pred = 0;
    char pred_container[POOL_PNAME_SIZE] = "";
    int cont_status = 0;
    tbs_dbid_t config_record = 0;  // in the element's VOB
    // replay
    const vob_oplog_entry_t *entry = nullptr;
    bool no_data = false;  // the replica sent no data: size 0 and a note in the event
};

// The data object named by the caller, read in its own VOB: whether it has an identity, its
// dbid there (0 when unknown) and meta type.
tbs_status_t read_data_object(vob_vob_h_t data_vobh, const tbs_oid_t *data_oid, Checkin *ci) {
    // Nothing is read without a data VOB or a data identity. The fields then stay false or 0, and
    // the data counts as a plain file.
    if (data_vobh == nullptr || !has_identity(data_oid)) return TBS_ST_OK;
    ci->data_has_identity = true;
    ci->data_oid = *data_oid;
    vob_read::Level level(data_vobh, kModule, "branch_checkin_loggable");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    const tbs_status_t status = map_obj_oid_to_dbid(data_vobh, data_oid, &ci->data_object);
    // An identity the data VOB does not know leaves data_object 0. The read level still ends
    // normally.
    if (status == TBS_ST_NOT_FOUND) {
        ci->data_object = 0;
        return level.end();
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    if (const tbs_status_t read = map_obj_get_mtype(data_vobh, ci->data_object, &ci->data_mtype);
        read != TBS_ST_OK) {
        return level.fail(read, __LINE__);
    }
    // data_vobh is kept only for a derived object. With cr_flag, its stored status is also read
    // for make_do_version.
    if (is_do(ci->data_mtype)) {
        ci->data_vobh = data_vobh;
        if (ci->cr_flag) {
            if (const tbs_status_t read = obj_get_fstat_db(data_vobh, ci->data_object, OBJ_LINE_COUNT_STORED, &ci->do_fstat);
                read != TBS_ST_OK) {
                return level.fail(read, __LINE__);
            }
        }
    }
    return level.end();
}

// The rules of elements of the process-definition type in a process VOB.
tbs_status_t check_process_def(vob_vob_h_t vobh, const Checkin &ci) {
    // The rules apply only in a process VOB; any other VOB passes at once.
    int pvob = 0;
    if (const tbs_status_t status = map_is_pvob(vobh, &pvob); status != TBS_ST_OK) return status;
    if (pvob == 0) return TBS_ST_OK;
    tbs_dbid_t process_def = 0;
    const tbs_status_t status = map_get_wk_obj(vobh, kWkProcessDefType, &process_def);
    // A process VOB without the process-definition type gets a warning naming the VOB, and the
    // checkin goes on.
    if (status != TBS_ST_OK || process_def == 0) {
        imsg_print(IMSG_WARNING, _branch_vob_msg_table_adr(), kTextNoProcessDefType, map_get_any_vob_name(vobh));
        return TBS_ST_OK;
    }
    if (ci.eltype != process_def) return TBS_ST_OK;
    // A process-definition version must be checked in from its own data, not from a file copy, and
    // its data must be stored.
    if (ci.from_file) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextInPlaceOnly);
        return TBS_ST_FAILED;
    }
    if (!ci.store_data) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextMustStoreData);
        return TBS_ST_FAILED;
    }
    vob_procdef_rec_t *loaded = nullptr;
    // TBS_ST_FAILED from the fetch is treated as "no definition": loaded stays null, and the check
    // below then fails with the mismatch text. Any other failure status is returned.
    const tbs_status_t fetched = procdef_fetch_for_ver(vobh, ci.checked.info.version, nullptr, &loaded);
    if (fetched != TBS_ST_OK && fetched != TBS_ST_FAILED) return fetched;
    tbs_uuid_t data_uuid{};
    tbs_oid_to_uuid(&ci.data_oid, &data_uuid);
    // The data identity, converted to a uuid, must equal the id of the definition fetched for the
    // checked-out version. Data without an identity never matches.
    const bool matches = loaded != nullptr && ci.data_has_identity && tbs_uuid_cmp(&loaded->id, &data_uuid) == 0;
    if (loaded != nullptr) (void)procdef_free(vobh, loaded);
    if (matches) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextProcessDefMismatch, ci.data_path != nullptr ? ci.data_path : "");
    return TBS_ST_FAILED;
}

// The element of the branch, its meta type and type, in the open level dbh. A database
// failure answers 1001 with *db_status set (the caller reports it).
tbs_status_t read_element(vob_vob_h_t vobh, db_db_h_t dbh, Checkin *ci, db_status_t *db_status) {
    db_dbid_t element = 0;
    *db_status = db_branch_get_elem(dbh, ci->branch, &element);
    if (*db_status != DB_OK) return TBS_ST_FAILED;
    ci->element = element;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, element, &ci->elem_mtype); status != TBS_ST_OK) {
        return status;
    }
    return map_obj_get_type(vobh, element, &ci->eltype);
}

// What the store needs of the element: its identity, source pool and stored status.
tbs_status_t store_reading(vob_vob_h_t vobh, tbs_dbid_t element, tbs_oid_t *oid, tbs_dbid_t *pool,
                           tbs_fstat_db_t *fstat) {
    // Fills the element's identity, its source pool and its stored status, which run_store passes
    // to the type manager.
    if (const tbs_status_t status = map_obj_get_oid(vobh, element, oid); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = elem_get_pool(vobh, element, ELEM_POOL_SOURCE, pool); status != TBS_ST_OK) {
        return status;
    }
    return obj_get_stored_fstat_db(vobh, element, fstat);
}

// keep_times, or else the element type's flag that keeps a file's own times.
tbs_status_t keeps_times(vob_vob_h_t vobh, tbs_dbid_t eltype, bool keep_times, bool *keep) {
    *keep = keep_times;
    // The caller's keep_times wins without reading the flag. With keep_times false and the flag
    // bit set, *keep becomes true.
    if (keep_times) return TBS_ST_OK;
    int flag = 0;
    if (const tbs_status_t status = obj_get_flag(vobh, eltype, kEltypeKeepTimes, &flag); status != TBS_ST_OK) {
        return status;
    }
    *keep = flag != 0;
    return TBS_ST_OK;
}

// The name list a derived-object version gets: the derived object's own (released here), or
// one entry (dbid 0, no name) when the data is a copy.
struct DoNames {
    // When set, the list came from do_get_info in this VOB, and the destructor frees dirs and
    // names through do_free_name_info.
    vob_vob_h_t vobh = nullptr;  // set when do_get_info gave the list
    tbs_dbid_t *dirs = nullptr;
    char **names = nullptr;
    int count = 0;
    tbs_dbid_t copy_dir = 0;
    // Storage for the single unnamed entry that one_copy points the list at. Because dirs and
    // names may point into the object itself, copying is deleted.
    char copy_name[1] = "";
    char *copy_names[1] = {copy_name};
    // With a received entry, only the dirs array is freed with stg_free. The name strings are left
    // to the entry's owner.
    bool own_dirs = false;  // dirs from a received entry (the names stay the entry's)
    DoNames() = default;
    DoNames(const DoNames &) = delete;
    DoNames &operator=(const DoNames &) = delete;
    ~DoNames() {
        if (vobh != nullptr) (void)do_free_name_info(vobh, dirs, names, count);
        if (own_dirs) stg_free(dirs);
    }
    // The list becomes one entry with directory dbid 0 and an empty name.
    void one_copy() {
        dirs = &copy_dir;
        names = copy_names;
        count = 1;
    }
};

// A received derived-object entry: the names its version gets, and, while the local replica
// awaits recovery, the derived object here that it named (6 counting as 9), which gets a new
// identity when the version's is not the checked-out one's. Without it the data only counts
// as a derived object.
tbs_status_t replay_do(vob_vob_h_t vobh, const oplog_checkin_args_t &args, Checkin *ci, DoNames *names) {
    // The version's names come straight from the received arguments, not from a derived object
    // here.
    names->dirs = args.dirs;
    names->names = args.names;
    names->count = args.name_count;
    names->own_dirs = args.dirs != nullptr;
    ci->data_mtype = VOB_MTYPE_DO_VERSION;
    // A derived-object entry replayed without a data path counts as checked in with a config
    // record, so nothing is stored for it.
    ci->cr_flag = ci->data_path == nullptr || ci->data_path[0] == '\0';
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return status;
    }
    int awaiting = 0;
    if (const tbs_status_t status = replica_is_awaiting_recovery(vobh, local, &awaiting); status != TBS_ST_OK) {
        return status;
    }
    // Unless the local replica awaits recovery, the data stays a derived-object version with
    // data_object 0. make_version then deletes nothing and renews no identity.
    if (awaiting == 0) return TBS_ST_OK;
    tbs_dbid_t object = 0;
    const tbs_status_t found = map_obj_oid_to_dbid(vobh, &args.data_oid, &object);
    if (found == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (found != TBS_ST_OK) return found;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // An object with the entry's data identity that is not a derived object is ignored.
    if (!is_do(mtype)) return TBS_ST_OK;
    ci->data_object = object;
    // A derived-object version found here is treated as a plain derived object, so make_version
    // deletes it once the version takes its place.
    ci->data_mtype = mtype == VOB_MTYPE_DO_VERSION ? static_cast<vob_mtype_t>(VOB_MTYPE_DERIVED_OBJECT) : mtype;
    // When the version's identity differs from the checked-out one, the version takes the data
    // identity, so the derived object here must get a fresh one.
    ci->do_new_oid = !tbs_oid_eq(&args.data_oid, &args.ckout_ver_oid);
    return TBS_ST_OK;
}

// A received entry admitted (in the open read level dbh) and read: the checked-out version it
// names with its checkout, the view holding it, the number, the identity and the file status
// the version gets, and the entry's event. A database failure answers 1001 with *db_status set.
tbs_status_t replay_reading(vob_vob_h_t vobh, vob_write::LoggedWrite &write, db_db_h_t dbh, Checkin *ci,
                            DoNames *names, db_status_t *db_status) {
    // The entry must be admitted before its body is read.
    if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return status;
    const vob_oplog_data_t &body = write.body();
    oplog_checkin_args_t args{};
    // Both plain checkin ops are read by oplog_get_checkin, and both derived-object ops by
    // oplog_get_checkin_do. Any other op is an internal error.
    if (body.op == VOB_OPLOG_OP_CHECKIN || body.op == VOB_OPLOG_OP_CHECKIN_V0) {
        if (const tbs_status_t status = oplog_get_checkin(vobh, &body, &args); status != TBS_ST_OK) return status;
        // A received checkin never carries cr_flag, even when a data path is missing.
        ci->cr_flag = false;
        // A numbered entry replayed without a data path came with no data. Its size is then forced
        // to 0, and the version's event gets a note naming the sending replica.
        ci->no_data = (ci->data_path == nullptr || ci->data_path[0] == '\0') && ci->entry->oplog_id != 0;
    } else if (body.op == VOB_OPLOG_OP_CHECKIN_DO || body.op == VOB_OPLOG_OP_CHECKIN_DO_V0) {
        if (const tbs_status_t status = oplog_get_checkin_do(vobh, &body, &args); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = replay_do(vobh, args, ci, names); status != TBS_ST_OK) return status;
    } else {
        return vob_read::internal_error(kModule, __LINE__);
    }
    // The entry fixes the checked-out identity, the new identity, the file status and the number,
    // so the checks of a fresh checkin are skipped later.
    ci->ckout_ver_oid = args.ckout_ver_oid;
    ci->data_oid = args.data_oid;
    ci->data_has_identity = true;
    ci->data_fstat = args.fstat;
    ci->checked.ver_num = args.ver_num;
    tbs_dbid_t version = 0;
    // A version identity that maps to dbid 0 here is treated like a missing checkout.
    if (const tbs_status_t status = write.dbid_of(args.ckout_ver_oid, &version); status != TBS_ST_OK) return status;
    if (version == 0) return branch_internal::missing_checkout();
    if (const tbs_status_t status = map_ver_get_branch(vobh, version, &ci->branch); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t checkout = 0;
    *db_status = db_ver_get_ckout(dbh, version, &checkout);
    // A version without a checkout answers through missing_checkout. *db_status is reset to DB_OK
    // so that the caller reports it through fail rather than fail_db.
    if (*db_status == DB_NOT_FOUND || (*db_status == DB_OK && checkout == 0)) {
        *db_status = DB_OK;
        return branch_internal::missing_checkout();
    }
    if (*db_status != DB_OK) return TBS_ST_FAILED;
    ci->checked.checkout = checkout;
    if (const tbs_status_t status = ver_ckout_get_info(vobh, checkout, &ci->checked.info); status != TBS_ST_OK) {
        return status;
    }
    // The view fields point into checked.info of this same Checkin, which lives until the try
    // ends.
    ci->view_host = ci->checked.info.view_host;
    ci->view_stg_path = ci->checked.info.view_stg_path;
    ci->view_uuid = ci->checked.info.view_uuid;
    ci->from_file = false;
    ci->keep_times = false;
    ci->merge_from = nullptr;
    ci->merge_count = 0;
    // A replayed checkin has no merges, no file copy and no kept times, and it always stores with
    // data_store 1.
    ci->data_store = 1;
    ci->event = write.event();
    return TBS_ST_OK;
}

// The rest of the first reading, in the open level dbh (a read level, or the write level when
// nothing is stored): the checks, the new identity and what the store needs. Failures are
// reported; a database failure answers 1001 with *db_status set.
tbs_status_t first_reading(vob_vob_h_t vobh, db_db_h_t dbh, Checkin *ci, db_status_t *db_status) {
    // A replayed checkin takes the checkout, number and identity from the entry, so
    // branch_checkin_check is not run for it.
    if (ci->entry != nullptr) {
        // The entry gives the checkout, the number and the identity.
        ci->new_oid = ci->data_oid;
        if (const tbs_status_t status = map_obj_get_oid(vobh, ci->branch, &ci->branch_oid); status != TBS_ST_OK) {
            return status;
        }
        return ci->store_data ? store_reading(vobh, ci->element, &ci->element_oid, &ci->pool, &ci->elem_fstat)
                              : TBS_ST_OK;
    }
    if (const tbs_status_t status = branch_checkin_check(vobh, dbh, ci->element, ci->branch, ci->view_host,
                                                         ci->view_stg_path, &ci->view_uuid, ci->merge_from,
                                                         ci->merge_count, ci->requested, &ci->checked.checkout,
                                                         &ci->checked.info, &ci->checked.ver_num, db_status);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_oid(vobh, ci->checked.info.version, &ci->ckout_ver_oid);
        status != TBS_ST_OK) {
        return status;
    }
    // cr_flag is accepted only when the data is a derived object.
    if (ci->cr_flag && !is_do(ci->data_mtype)) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextNoConfigRecord);
        return TBS_ST_FAILED;
    }
    if (const tbs_status_t status = check_process_def(vobh, *ci); status != TBS_ST_OK) return status;
    // The version takes the data identity only for a non-directory element whose data has an
    // identity and is not a copy, and only when that data is unknown in its VOB or is a plain
    // derived object. For example, data that is a derived-object version leaves the version the
    // checked-out identity.
    const bool takes_data_identity = ci->elem_mtype != VOB_MTYPE_DIR_ELEM && ci->data_has_identity && !ci->from_file &&
                                     (ci->data_object == 0 || ci->data_mtype == VOB_MTYPE_DERIVED_OBJECT);
    ci->new_oid = takes_data_identity ? ci->data_oid : ci->ckout_ver_oid;
    // A known derived object that gives the version its identity must get a fresh identity in
    // make_version.
    ci->do_new_oid = takes_data_identity && ci->data_object != 0;
    if (const tbs_status_t status = map_obj_get_oid(vobh, ci->branch, &ci->branch_oid); status != TBS_ST_OK) {
        return status;
    }
    if (!ci->store_data) return TBS_ST_OK;
    // The result replaces ci->keep_times, so the store and examine_data see the element type's
    // flag too.
    if (const tbs_status_t status = keeps_times(vobh, ci->eltype, ci->keep_times, &ci->keep_times);
        status != TBS_ST_OK) {
        return status;
    }
    return store_reading(vobh, ci->element, &ci->element_oid, &ci->pool, &ci->elem_fstat);
}

// The status a version gets from its data file: the kind must suit the element (message 9),
// the line count is 0 and owner and group don't-care, the times the event's unless
// keep_times. A text element's file is converted out of the view's text mode (or counted
// for a VOB that counts lines PC style) into a temporary file, whose size and line count
// (the count plus 1) the status then takes.
struct DataFile {
    const char *path = nullptr;
    vob_mtype_t elem_mtype = 0;
    tbs_dbid_t element = 0;
    tbs_dbid_t eltype = 0;
    bool keep_times = false;
    struct timeval time {};
    const char *view_host = nullptr;
    const char *view_stg_path = nullptr;
    tbs_uuid_t view_uuid{};
};

// The file at path converted out of the text mode into a temporary file without carriage
// returns: the status takes its line count (the count plus 1; it lives in the mode and
// link-count words of a version's status) and the converted size.
tbs_status_t unformat(const char *path, tbs_text_mode_t mode, tbs_fstat_db_t *fstat, TempFile *temp) {
    // ver_unformat_cltxt may leave temp->path null. In that case only the line count is taken, and
    // the size from the data file stays.
    uint64_t lines = 0;
    if (const tbs_status_t status = ver_unformat_cltxt(path, mode, &lines, &temp->path); status != TBS_ST_OK) {
        return call_failed("ver_unformat_cltxt", status);
    }
    // The stored count is the counted lines plus 1, so a stored 0 still means no count. Three
    // lines give 4.
    lines += 1;
    // The count is split across two 32-bit words. A count of 0x100000002 gives mode 2 and nlink 1.
    fstat->mode = static_cast<tbs_fmode_t>(lines & 0xFFFFFFFFu);
    fstat->nlink = static_cast<uint32_t>(lines >> 32);
    if (temp->path == nullptr) return TBS_ST_OK;
    tbs_fstat_db_t converted{};
    int error_number = 0;
    if (tbs_get_fstat_db(temp->path, TBS_FSTAT_FOLLOW, &converted, &error_number) != 0) {
        return cant_access(temp->path, error_number);
    }
    // The version records the converted file's size, because that file is what gets stored.
    fstat->size = converted.size;
    return TBS_ST_OK;
}

tbs_status_t examine_data(vob_vob_h_t vobh, const DataFile &data, tbs_fstat_db_t *fstat, TempFile *temp) {
    int error_number = 0;
    // Follows symbolic links, so a link to the data is examined as its target.
    if (tbs_get_fstat_db(data.path, TBS_FSTAT_FOLLOW, fstat, &error_number) != 0) {
        return cant_access(data.path, error_number);
    }
    // A file element needs a regular file and a tree element a directory. Every other element meta
    // type fails here with text 9.
    const bool kind_fits = (data.elem_mtype == VOB_MTYPE_FILE_ELEM && fstat->type == TBS_FTYPE_FILE) ||
                           (data.elem_mtype == VOB_MTYPE_TREE_ELEM && fstat->type == TBS_FTYPE_DIR);
    if (!kind_fits) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextWrongKind, utl_mtype_to_str(data.elem_mtype));
        return TBS_ST_FAILED;
    }
    // The line count lives in the mode and link-count words of a version's status.
    fstat->mode = 0;
    fstat->nlink = 0;
    fstat->owner = CREDUTL_SID_DONTCARE;
    fstat->group = CREDUTL_SID_DONTCARE;
    // Without kept times, all three times become the event's time.
    if (!data.keep_times) {
        fstat->atime = data.time;
        fstat->mtime = data.time;
        fstat->ctime = data.time;
    }
    int text = 0;
    if (const tbs_status_t status = elem_is_text_file(vobh, data.element, &text); status != TBS_ST_OK) return status;
    // A non-text element keeps the file's own size and no line count.
    if (text == 0) return TBS_ST_OK;
    int fits = 0;
    if (const tbs_status_t status = vob_ob_eltype_check_size_lfs(vobh, data.eltype, fstat, 0, &fits);
        status != TBS_ST_OK) {
        return status;
    }
    // An element type that refuses the size fails without a message from this function.
    if (fits == 0) return TBS_ST_FAILED;
    tbs_text_mode_t mode = TBS_TEXT_MODE_TRANSPARENT;
    if (const tbs_status_t status = view_text_mode(data.view_host, data.view_stg_path, data.view_uuid, &mode);
        status != TBS_ST_OK) {
        return status;
    }
    // Data from a transparent view in a VOB that does not count lines PC style is stored as it is,
    // with line count 0.
    if (mode == TBS_TEXT_MODE_TRANSPARENT && map_is_pc_line_count(vobh) == 0) return TBS_ST_OK;
    return unformat(data.path, mode, fstat, temp);
}

// The type manager's run, with no transaction open: the data predecessor, its container
// and the new container (marked for removal while the checkin may still fail).
struct Store {
    // The pointers refer into the Checkin or branch_ci_elem being stored and must stay valid
    // during run_store.
    const tbs_oid_t *new_oid;
    const tbs_oid_t *element_oid;
    const tbs_oid_t *branch_oid;
    tbs_dbid_t eltype;
    tbs_dbid_t pool;
    vob_ver_num_t ver_num;
    tbs_dbid_t pred;
    const char *path;
    struct timeval time;
    tbs_fstat_db_t elem_fstat;
    int data_store;
};

tbs_status_t run_store(vob_vob_h_t vobh, Store store, tbs_dbid_t *data_pred, size_t pred_size, char *pred_container,
                       NewContainer *created, int *cont_status) {
    // The type manager takes the seconds as two 32-bit words, low word first. The microseconds are
    // not passed.
    const auto seconds = static_cast<uint64_t>(store.time.tv_sec);
    const tbs_status_t status = ver_store_data_upd_cont(
        vobh, store.new_oid, store.element_oid, store.branch_oid, store.eltype, store.pool, store.ver_num, store.pred,
        store.path, static_cast<uint32_t>(seconds & 0xFFFFFFFFu), static_cast<uint32_t>(seconds >> 32),
        &store.elem_fstat, store.data_store, data_pred, pred_size, pred_container, sizeof created->pname,
        created->pname, cont_status);
    // These fields are filled whether or not the store succeeded, so a container named by a failed
    // store is still deleted when created is destroyed.
    created->vobh = vobh;
    created->pool = store.pool;
    created->marked = created->pname[0] != '\0';
    return status;
}

// ci.event must be non-null; branch_checkin_loggable and replay_reading ensure it.
DataFile data_file_of(const Checkin &ci) {
    DataFile data;
    data.path = ci.data_path;
    data.elem_mtype = ci.elem_mtype;
    data.element = ci.element;
    data.eltype = ci.eltype;
    data.keep_times = ci.keep_times;
    data.time = ci.event->time;
    data.view_host = ci.view_host;
    data.view_stg_path = ci.view_stg_path;
    data.view_uuid = ci.view_uuid;
    return data;
}

// A replayed text version whose entry carries no line count, on a VOB that counts lines PC
// style: its lines counted (the count plus 1) as the file stands.
tbs_status_t count_replayed_lines(vob_vob_h_t vobh, const Checkin &ci, tbs_fstat_db_t *fstat, TempFile *temp) {
    // A non-zero mode or link count means the entry already carries a line count. VOBs that do not
    // count lines PC style need none.
    if ((fstat->mode | fstat->nlink) != 0 || map_is_pc_line_count(vobh) == 0) return TBS_ST_OK;
    int text = 0;
    if (const tbs_status_t status = elem_is_text_file(vobh, ci.element, &text); status != TBS_ST_OK) return status;
    if (text == 0) return TBS_ST_OK;
    // Counted as transparent text, because a replayed checkin has no view whose text mode could be
    // asked.
    return unformat(ci.data_path, TBS_TEXT_MODE_TRANSPARENT, fstat, temp);
}

// The data examined and stored. A fresh checkin's file must not have changed meanwhile; a
// replayed one's size is compared with the entry's: a difference is reported, and ends the
// checkin when the entry recorded no data.
tbs_status_t store_data(vob_vob_h_t vobh, Checkin *ci, TempFile *temp, NewContainer *created) {
    // Read before examining, so that a fresh checkin can detect a change to the file while it is
    // stored.
    tbs_fstat_db_t before{};
    int error_number = 0;
    if (tbs_get_fstat_db(ci->data_path, TBS_FSTAT_FOLLOW, &before, &error_number) != 0) {
        return cant_access(ci->data_path, error_number);
    }
    // Taken before examine_data overwrites data_fstat. For a replay it is the size the entry
    // recorded, or 0 for an entry without data.
    const uint64_t expected = ci->data_fstat.size;
    const tbs_status_t examined = ci->entry == nullptr ? examine_data(vobh, data_file_of(*ci), &ci->data_fstat, temp)
                                                       : count_replayed_lines(vobh, *ci, &ci->data_fstat, temp);
    if (examined != TBS_ST_OK) return examined;
    const Store store{&ci->new_oid,  &ci->element_oid, &ci->branch_oid, ci->eltype,
                      ci->pool,      ci->checked.ver_num, ci->checked.info.pred_version,
                      temp->path != nullptr ? temp->path : ci->data_path, ci->event->time, ci->elem_fstat,
                      ci->data_store};
    if (const tbs_status_t status = run_store(vobh, store, &ci->data_pred, sizeof ci->pred_container,
                                              ci->pred_container, created, &ci->cont_status);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_fstat_db_t after{};
    if (tbs_get_fstat_db(ci->data_path, TBS_FSTAT_FOLLOW, &after, &error_number) != 0) {
        return cant_access(ci->data_path, error_number);
    }
    // A replay compares the data file's size after the store with the recorded size. For example,
    // recorded 0 and found 120 fails the checkin, while recorded 100 and found 120 only warns and
    // goes on.
    if (ci->entry != nullptr) {
        if (after.size == expected) return TBS_ST_OK;
        branch_internal::report_length_mismatch(expected, after.size, ci->new_oid);
        return expected == 0 ? TBS_ST_FAILED : TBS_ST_OK;
    }
    // A fresh checkin fails when the size or modification time changed between the two reads. The
    // new container is then deleted as the try unwinds.
    if (after.size != before.size || after.mtime.tv_sec != before.mtime.tv_sec ||
        after.mtime.tv_usec != before.mtime.tv_usec) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextFileModified, ci->data_path);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The derived object's config record brought into the element's VOB with its content, and
// its name list (no transaction open). A copy takes the record of the data's identity, copied
// when the data lives in another VOB; otherwise the derived object's own record and names.
tbs_status_t take_record(vob_vob_h_t vobh, Checkin *ci, DoNames *names) {
    // For a copy, the config record is the one recorded for the data identity in the data's VOB,
    // and the version gets a one-entry name list.
    if (ci->from_file) {
        tbs_dbid_t record = 0;
        if (const tbs_status_t status = do_oid_get_crh(ci->data_vobh, &ci->data_oid, &record); status != TBS_ST_OK) {
            return status;
        }
        names->one_copy();
        // In the same VOB, the record is used in place and only elevated. Otherwise, copy and
        // elevation go into this VOB, and config_record is the copy's dbid.
        if (ci->data_vobh == vobh) {
            ci->config_record = record;
            return cr_elevate_cr_data(vobh, record, nullptr);
        }
        return cr_copy_cr_elevate_data(ci->data_vobh, record, 1, 1, nullptr, vobh, &ci->config_record);
    }
    // The derived object's own names and record. Setting names->vobh afterwards makes DoNames free
    // the list.
    if (const tbs_status_t status = do_get_info(vobh, ci->data_object, STG_AREA_HEAP, &names->dirs, &names->names,
                                                &names->count, nullptr, &ci->config_record, nullptr, nullptr, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    names->vobh = vobh;
    return cr_elevate_cr_data(vobh, ci->config_record, nullptr);
}

// The checks again in the write level: the checkout and the number must be those found first
// (else 1034). Failures are reported and fail the level.
tbs_status_t recheck(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const Checkin &ci) {
    // Repeats branch_checkin_check in the write level with the caller's merges and requested
    // number.
    Checked again;
    db_status_t db_status = DB_OK;
    if (const tbs_status_t status = branch_checkin_check(vobh, write.dbh(), ci.element, ci.branch, ci.view_host,
                                                         ci.view_stg_path, &ci.view_uuid, ci.merge_from,
                                                         ci.merge_count, ci.requested, &again.checkout, &again.info,
                                                         &again.ver_num, &db_status);
        status != TBS_ST_OK) {
        return db_status != DB_OK ? write.fail_db(db_status, __LINE__) : write.fail(status, __LINE__);
    }
    // A different checkout, version or number since the first reading answers TBS_ST_RETRY, so
    // with_retries starts another try.
    if (!same_checkout(ci.checked, again)) return write.fail(TBS_ST_RETRY, __LINE__);
    return TBS_ST_OK;
}

// In the write transaction, after the store: the checks again (not replaying), and the pool, the data
// predecessor and its container as the store saw them (else 1034); then the new container
// recorded and the version's status set.
tbs_status_t record_data(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const Checkin &ci,
                         const NewContainer &created) {
    // A replayed checkin skips the recheck because its entry fixed the checkout.
    if (ci.entry == nullptr) {
        if (const tbs_status_t status = recheck(vobh, write, ci); status != TBS_ST_OK) return status;
    }
    tbs_dbid_t pool = 0;
    if (const tbs_status_t status = elem_get_pool(vobh, ci.element, ELEM_POOL_SOURCE, &pool); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t data_pred = 0;
    tbs_dbid_t container = 0;
    if (const tbs_status_t status = ver_get_data_pred_ver(vobh, ci.checked.info.pred_version, &data_pred, &container);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    char pname[POOL_PNAME_SIZE] = "";
    if (container != 0) {
        if (const db_status_t read = db_container_get_pname(write.dbh(), container, sizeof pname, pname);
            read != DB_OK) {
            return write.fail_db(read, __LINE__);
        }
    }
    // The store ran without a transaction, so another checkin may have changed the pool, the data
    // predecessor or its container in between. Any difference makes the try answer TBS_ST_RETRY,
    // and the new container is deleted as the try unwinds.
    if (pool != ci.pool || data_pred != ci.data_pred || std::strcmp(pname, ci.pred_container) != 0) {
        return write.fail(TBS_ST_RETRY, __LINE__);
    }
    const tbs_dbid_t version = ci.checked.info.version;
    // Records the new container, the data predecessor and the container status as the store
    // returned them.
    if (const tbs_status_t status = ver_store_data_write(vobh, version, created.pname, ci.data_pred, ci.cont_status);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = obj_set_fstat_db(vobh, version, &ci.data_fstat); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}

// From feature level 6 the pending bits are cleared on the branch, then on the version; a
// failure is message 27 (naming the branch, when its name can be formed) or 28, and 1001.
tbs_status_t clear_pending(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t version) {
    // The branch's flag is cleared before the version's. Either failure answers TBS_ST_FAILED
    // whatever status the clear returned, and the branch failure prints a message only when the
    // branch's name can be formed.
    if (branch_clear_pending_co_flag(vobh, branch) != TBS_ST_OK) {
        if (char pname[BRANCH_PNAME_SIZE]; branch_get_pname(vobh, branch, sizeof pname, pname) == TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_PENDING_CLEAR_BRANCH, pname);
        }
        return TBS_ST_FAILED;
    }
    if (branch_clear_pending_co_flag(vobh, version) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_PENDING_CLEAR);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The checkin entry of a new version (with names, of a derived-object version) appended in
// the open level of write.
tbs_status_t append_checkin(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const tbs_oid_t &new_oid,
                            vob_ver_num_t ver_num, const tbs_fstat_db_t &stored, const tbs_oid_t &ckout_ver_oid,
                            const DoNames *names, tbs_dbid_t event_dbid, bool rebuilt = false) {
    // Without names, the plain checkin body is built. With names, the derived-object body is built
    // from the list.
    vob_oplog_data_t body{};
    // Gives oplog_store_checkin_do room for one directory identity per name.
    std::vector<tbs_oid_t> dir_oids(names != nullptr ? static_cast<size_t>(names->count) : 0);
    const tbs_status_t stored_body =
        names == nullptr ? oplog_store_checkin(vobh, &new_oid, ver_num, &stored, &ckout_ver_oid, &body)
                         : oplog_store_checkin_do(vobh, &new_oid, ver_num, &stored, &ckout_ver_oid, names->count,
                                                  names->names, names->dirs, dir_oids.data(), &body);
    if (stored_body != TBS_ST_OK) return stored_body;
    // rebuilt is true when the body is built here for a received entry.
    return rebuilt ? write.append_rebuilt(body, event_dbid) : write.append(body, event_dbid);
}

// A derived object checked in becomes a derived-object version: its name list, container,
// pool and config record (which lists the version's identity too), with cr_flag the derived
// object's status without line count and size. The derived object itself goes, unless the
// data was a copy of it.
enum class AddIdentity { kNo, kYes, kUnlessListed };

// Sets the version's meta type first, then adds the identity to the record as add_identity
// decides, then writes the name list, container, pool and record. After that it optionally sets
// the status and deletes the derived object. Only the database calls set *db_status.
tbs_status_t make_do_version(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t version, const tbs_oid_t &new_oid,
                             tbs_dbid_t pool, const DoNames &names, tbs_dbid_t record, AddIdentity add_identity,
                             const tbs_fstat_db_t *do_fstat, tbs_dbid_t delete_do, db_status_t *db_status) {
    *db_status = DB_OK;
    if (const tbs_status_t status = obj_set_mtype(vobh, version, VOB_MTYPE_DO_VERSION); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t container = 0;
    *db_status = db_ver_get_container(dbh, version, &container);
    // A version without a container gets container 0. Pool 0 is then written instead of the pool.
    if (*db_status == DB_NOT_FOUND) *db_status = DB_OK;
    if (*db_status != DB_OK) return TBS_ST_FAILED;
    // kYes adds the identity to the record. kNo never adds it. No identity is ever added to record
    // 0.
    bool add = add_identity == AddIdentity::kYes && record != 0;
    if (add_identity == AddIdentity::kUnlessListed && record != 0) {
        // A replayed record may list the identity already; another record listing it is noted.
        db_dbid_t listed = 0;
        *db_status = db_cr_lookup_by_do(dbh, &new_oid, &listed);
        if (*db_status != DB_OK && *db_status != DB_NOT_FOUND) return TBS_ST_FAILED;
        add = *db_status == DB_NOT_FOUND;
        *db_status = DB_OK;
        // When the identity is listed by another record, the two record dbids are printed and the
        // identity is not added.
        if (!add && listed != record) {
            imsg_print(IMSG_WARNING, _branch_vob_msg_table_adr(), kTextRecordMismatch, static_cast<int>(listed),
                       static_cast<int>(record));
        }
    }
    if (add) {
        *db_status = db_cr_add_do(dbh, record, &new_oid);
        if (*db_status != DB_OK) return TBS_ST_FAILED;
    }
    // The name pointers are copied into the type db_do_set_info takes.
    std::vector<ks_canon_pname_p_t> texts(names.names, names.names + names.count);
    *db_status = db_do_set_info(dbh, version, names.dirs, texts.data(), names.count, 1, container,
                                container != 0 ? pool : 0, record);
    if (*db_status != DB_OK) return TBS_ST_FAILED;
    // With cr_flag the version takes the derived object's status, with line count and size
    // cleared.
    if (do_fstat != nullptr) {
        tbs_fstat_db_t fstat = *do_fstat;
        fstat.mode = 0;  // the line count
        fstat.nlink = 0;
        fstat.size = 0;
        if (const tbs_status_t status = obj_set_fstat_db(vobh, version, &fstat); status != TBS_ST_OK) return status;
    }
    // The derived object is deleted only when asked. A copy or a replayed entry without a matching
    // object passes 0.
    if (delete_do != 0) return do_delete(vobh, delete_do, 1, 1);
    return TBS_ST_OK;
}

// The config record a received derived-object entry carries, stored here with its
// sub-records; an entry without one is noted unless HVANE_BAD_CR_NMSG is set.
tbs_status_t replayed_record(vob_vob_h_t vobh, const vob_oplog_entry_t &entry, tbs_dbid_t *record) {
    *record = 0;
    // The entry's record is stored here with its sub-records, and *record becomes its dbid.
    if (entry.cr_info != nullptr) return oplog_store_cr(vobh, entry.cr_info, record, nullptr);
    // Without a record in the entry, *record stays 0, so make_do_version writes record 0 and adds
    // no identity. The two warnings name the entry's log id.
    if (std::getenv("HVANE_BAD_CR_NMSG") == nullptr) {
        imsg_print(IMSG_WARNING, _branch_vob_msg_table_adr(), kTextMissingRecord,
                   static_cast<unsigned long>(entry.oplog_id));
        imsg_print_shared(IMSG_WARNING, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_CR);
    }
    return TBS_ST_OK;
}

// A fresh identity for the derived object whose identity the version takes.
tbs_status_t renew_do_identity(vob_vob_h_t vobh, tbs_dbid_t object) {
    // A newly generated identity. make_version calls this before the version takes the object's
    // old identity, so the two objects never hold the same one in sequence.
    tbs_oid_t fresh{};
    if (const tbs_status_t status = ob_gen_oid(vobh, &fresh); status != TBS_ST_OK) return status;
    return obj_set_oid(vobh, object, &fresh);
}

// The database changes of the checkin, in the open write level.
tbs_status_t make_version(vob_vob_h_t vobh, vob_write::LoggedWrite &write, int feature_level, const Checkin &ci,
                          const DoNames &names, int log) {
    const tbs_dbid_t version = ci.checked.info.version;
    // A replayed non-directory version without a store takes the entry's status directly.
    if (!ci.store_data && ci.entry != nullptr && ci.elem_mtype != VOB_MTYPE_DIR_ELEM) {
        if (const tbs_status_t status = obj_set_fstat_db(vobh, version, &ci.data_fstat); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    } else if (!ci.store_data && ci.elem_mtype == VOB_MTYPE_DIR_ELEM) {
        // A directory version keeps its stored status with owner and group set to don't-care.
        tbs_fstat_db_t stored{};
        if (const tbs_status_t status = obj_get_stored_fstat_db(vobh, version, &stored); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        stored.owner = CREDUTL_SID_DONTCARE;
        stored.group = CREDUTL_SID_DONTCARE;
        if (const tbs_status_t status = obj_set_fstat_db(vobh, version, &stored); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    vob_event_info_t event = *ci.event;
    // Owns the combined comment. It is freed when make_version returns, after every use of event.
    struct Comment {
        char *text = nullptr;
        ~Comment() { stg_free(text); }
    } combined;
    // For a numbered entry received without data, the version's event comment gets a note naming
    // the replica that exported it.
    if (ci.no_data && ci.elem_mtype != VOB_MTYPE_DIR_ELEM) {
        // The event tells which replica sent no data.
        tbs_oid_t exporter{};
        if (const tbs_status_t status = map_get_exporter_oid(vobh, &exporter); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        char oid_text[TBS_ID_STR_SIZE];
        char note[256];
        imsg_snprintf(note, sizeof note, _branch_vob_msg_table_adr(), kTextNoDataFrom, tbs_oid_to_str(&exporter, oid_text));
        if (const tbs_status_t status = event_combine_comments(event.comment, note, EVENT_COMMENT_APPEND, STG_AREA_HEAP, &combined.text);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        event.comment = combined.text;
    }
    tbs_dbid_t event_dbid = 0;
    if (const tbs_status_t status = branch_checkin_fix_events(vobh, ci.element, version, &event, &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Once the events are fixed, the checkout record is deleted.
    if (const db_status_t db_status = db_ckout_delete(write.dbh(), ci.checked.checkout); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // A checkout recorded for a replica has its version's master set to 0.
    if (ci.checked.info.ckout_replica != 0) {
        if (const db_status_t db_status = db_obj_set_master(write.dbh(), version, 0); db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
    }
    // The derived object gives up its identity before the version takes it, just below.
    if (ci.do_new_oid) {
        if (const tbs_status_t status = renew_do_identity(vobh, ci.data_object); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (!tbs_oid_eq(&ci.new_oid, &ci.ckout_ver_oid)) {
        if (const tbs_status_t status = obj_set_oid(vobh, version, &ci.new_oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // Only now is the version added to the branch, after the checkout has been removed and the
    // identity set.
    if (const tbs_status_t status = branch_add_ver(vobh, ci.branch, version, &event); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A replayed version takes the number it got at its origin.
    if (ci.requested != 0 || ci.entry != nullptr) {
        if (const db_status_t db_status = db_ver_set_ver_num(write.dbh(), version, ci.checked.ver_num);
            db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
    }
    if (ci.merge_count > 0) {
        if (const tbs_status_t status = ver_create_merges(vobh, version, ci.merge_from, ci.merge_count, 0, &event, 0);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    const bool is_do_version = is_do(ci.data_mtype);
    if (is_do_version) {
        // A fresh checkin uses the record take_record brought in. A replay uses the entry's
        // record, which may be 0.
        tbs_dbid_t record = ci.config_record;
        if (ci.entry != nullptr) {
            if (const tbs_status_t status = replayed_record(vobh, *ci.entry, &record); status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        }
        // A replayed record may already list the identity. A derived object that gives its
        // identity to the version gets no addition. Every other fresh checkin adds the identity.
        const AddIdentity add = ci.entry != nullptr ? AddIdentity::kUnlessListed
                                : ci.do_new_oid     ? AddIdentity::kNo
                                                    : AddIdentity::kYes;
        db_status_t db_status = DB_OK;
        // A plain derived object checked in from its own data is deleted; a copy stays where it
        // is.
        const bool deletes = ci.data_mtype == VOB_MTYPE_DERIVED_OBJECT && !ci.from_file;
        if (const tbs_status_t status = make_do_version(
                vobh, write.dbh(), version, ci.new_oid, ci.pool, names, record, add,
                ci.cr_flag && ci.entry == nullptr ? &ci.do_fstat : nullptr, deletes ? ci.data_object : 0, &db_status);
            status != TBS_ST_OK) {
            return db_status != DB_OK ? write.fail_db(db_status, __LINE__) : write.fail(status, __LINE__);
        }
    }
    // Runs only when the VOB's feature level is at least kLevelPending.
    if (feature_level >= kLevelPending) {
        if (const tbs_status_t status = clear_pending(vobh, ci.branch, version); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // With log 0, the version is made but no entry is appended.
    if (log == 0) return TBS_ST_OK;
    // A numbered received entry is appended with an empty body and the new creation event.
    if (ci.entry != nullptr && ci.entry->oplog_id != VOB_OPLOG_ID_UNNUMBERED) {
        // The received entry is appended as it came.
        if (const tbs_status_t status = write.append(vob_oplog_data_t{}, event_dbid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        return TBS_ST_OK;
    }
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A VOB that is not replicated gets no entry.
    if (replicated == 0) return TBS_ST_OK;
    // The stored status is read back after every change above, so the entry records the version as
    // it now stands.
    tbs_fstat_db_t stored{};
    if (const tbs_status_t status = map_obj_get_fstat_db(vobh, version, &stored); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A relocation entry gets a body of this VOB's own version.
    if (const tbs_status_t status = append_checkin(vobh, write, ci.new_oid, ci.checked.ver_num, stored,
                                                   ci.ckout_ver_oid, is_do_version ? &names : nullptr, event_dbid,
                                                   ci.entry != nullptr);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}

// One checkin try: the first reading, the store with no transaction open, then the write
// level that makes the version. *new_ver is set once the write level has committed; a failure
// of the old container's clean-up after that is returned with it.
tbs_status_t checkin_once(vob_vob_h_t vobh, Checkin ci, int log, tbs_dbid_t *new_ver) {
    // ci is taken by value, so each try that with_retries makes starts from the caller's values.
    constexpr const char *routine = "branch_checkin_loggable";
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) return status;
    // These live for the whole try. Any return before the commit removes the temporary file,
    // deletes the new container and frees the name list.
    TempFile temp;
    NewContainer created;
    DoNames names;
    vob_write::LoggedWrite write(vobh, kModule, routine, ci.entry);
    bool write_open = false;
    {
        // The read level is scoped so that it is ended or failed before the store runs without a
        // transaction.
        vob_read::Level read(vobh, kModule, routine);
        if (const tbs_status_t status = read.start(); status != TBS_ST_OK) return status;
        db_status_t db_status = DB_OK;
        if (ci.entry != nullptr) {
            if (const tbs_status_t status = replay_reading(vobh, write, read.dbh(), &ci, &names, &db_status);
                status != TBS_ST_OK) {
                return db_status != DB_OK ? read.fail_db(db_status, __LINE__) : read.fail(status, __LINE__);
            }
        }
        if (const tbs_status_t status = read_element(vobh, read.dbh(), &ci, &db_status); status != TBS_ST_OK) {
            return db_status != DB_OK ? read.fail_db(db_status, __LINE__) : read.fail(status, __LINE__);
        }
        // An entry received without data records size 0. A directory element keeps its size.
        if (ci.no_data && ci.elem_mtype != VOB_MTYPE_DIR_ELEM) ci.data_fstat.size = 0;
        // For example, a file element with cr_flag, or with an empty data path, stores nothing.
        ci.store_data = ci.elem_mtype != VOB_MTYPE_DIR_ELEM && !ci.cr_flag && ci.data_path != nullptr &&
                        ci.data_path[0] != '\0';
        // When nothing is stored and the data is not a derived object, nothing has to run outside
        // a transaction. The write level is then opened at once and does the first reading itself,
        // which makes a later recheck unnecessary.
        if (!ci.store_data && !is_do(ci.data_mtype)) {
            if (const tbs_status_t status = read.end(); status != TBS_ST_OK) return status;
            if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
            write_open = true;
        }
        // The first reading uses whichever level is open. A failure is reported through that
        // level.
        const tbs_status_t status = first_reading(vobh, write_open ? write.dbh() : read.dbh(), &ci, &db_status);
        if (status != TBS_ST_OK && write_open) {
            return db_status != DB_OK ? write.fail_db(db_status, __LINE__) : write.fail(status, __LINE__);
        }
        if (status != TBS_ST_OK) {
            return db_status != DB_OK ? read.fail_db(db_status, __LINE__) : read.fail(status, __LINE__);
        }
        if (!write_open) {
            if (const tbs_status_t ended = read.end(); ended != TBS_ST_OK) return ended;
        }
    }
    // The store runs with no level open. Its new container stays marked until the commit.
    if (ci.store_data) {
        if (const tbs_status_t status = store_data(vobh, &ci, &temp, &created); status != TBS_ST_OK) return status;
    }
    // Config records of a fresh derived-object checkin are also brought in with no level open.
    if (is_do(ci.data_mtype) && ci.entry == nullptr) {
        if (const tbs_status_t status = take_record(vobh, &ci, &names); status != TBS_ST_OK) return status;
    }
    if (!write_open) {
        if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    }
    // A replayed entry passes the sequence test again in the write level.
    if (ci.entry != nullptr) {
        if (const tbs_status_t status = write.admit_sequence(); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // When the write level opened late, the first reading may be stale. A store is then verified
    // by record_data, and a fresh checkin without a store by recheck. A replay without a store
    // needs neither.
    if (!write_open) {
        if (ci.store_data) {
            if (const tbs_status_t status = record_data(vobh, write, ci, created); status != TBS_ST_OK) return status;
        } else if (ci.entry == nullptr) {
            if (const tbs_status_t status = recheck(vobh, write, ci); status != TBS_ST_OK) return status;
        }
    }
    if (const tbs_status_t status = make_version(vobh, write, feature_level, ci, names, log); status != TBS_ST_OK) {
        return status;
    }
    // Only after the commit is the new container unmarked and *new_ver set, so a failed commit
    // still deletes the container.
    if (const tbs_status_t status = write.end(); status != TBS_ST_OK) return status;
    created.marked = false;
    *new_ver = ci.checked.info.version;
    tbs_status_t dropped = TBS_ST_OK;
    // Runs after the commit. Its failure is returned even though the version exists.
    if (ci.data_mtype == VOB_MTYPE_DERIVED_OBJECT && !ci.from_file) {
        // The version took the derived object's place: the views lose their references to it.
        dropped = do_oid_delete_ref(vobh, &ci.data_oid);
    }
    // Without a store, there is no old container to clean up.
    if (!ci.store_data) return dropped;
    // The version is committed: the caller sees it even when the old container stays behind.
    const tbs_status_t cleaned = ver_upd_cont_del_old(vobh, ci.pool, ci.pred_container, ci.cont_status, created.pname);
    return dropped != TBS_ST_OK ? dropped : cleaned;
}

// The path name of the container of the branch's latest version ("" when it has none).
tbs_status_t latest_container(vob_vob_h_t vobh, tbs_dbid_t branch, std::string *pname) {
    // For a branch whose latest version has no container, the container read answers
    // TBS_ST_NOT_FOUND, and the empty buffer gives "".
    tbs_dbid_t latest = 0;
    if (const tbs_status_t status = branch_get_latest_ver(vobh, branch, &latest); status != TBS_ST_OK) return status;
    char buffer[POOL_PNAME_SIZE] = "";
    const tbs_status_t status = ver_get_container_pname(vobh, latest, 0, sizeof buffer, buffer);
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
    *pname = buffer;
    return TBS_ST_OK;
}

// Tries attempt up to 5 times while it answers 1034. After the fifth such try: message 0 when
// the container of the branch's latest version changed since before that try, else text 18
// of the common catalog with its path; 1001. 1034 when either reading fails.
template <class Attempt>
tbs_status_t with_retries(vob_vob_h_t vobh, tbs_dbid_t branch, Attempt attempt) {
    // Read only before the last try, so that a repeated TBS_ST_RETRY can be told apart from a
    // container that changed during that try.
    std::string before;
    // For example, tries 1 to 4 answering TBS_ST_RETRY go straight on. Before try 5 the container
    // is read, and a fifth TBS_ST_RETRY leads to the comparison. Any other status, success
    // included, is returned at once.
    for (int tried = 1;; ++tried) {
        if (tried == kTries && latest_container(vobh, branch, &before) != TBS_ST_OK) return TBS_ST_RETRY;
        const tbs_status_t status = attempt();
        if (status != TBS_ST_RETRY) return status;
        if (tried < kTries) continue;
        std::string after;
        // If the container cannot be read after the last try, TBS_ST_RETRY is returned instead of
        // a message.
        if (latest_container(vobh, branch, &after) != TBS_ST_OK) return TBS_ST_RETRY;
        // A changed container prints text 0. The same container prints the common catalog's open
        // failure with its path and the no-such-file text.
        if (after != before) {
            imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextModifiedMeanwhile);
        } else {
            imsg_print_shared(IMSG_ERROR, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_OPEN, after.c_str(),
                              tbs_strerror(TBS_ST_NO_SUCH_FILE));
        }
        return TBS_ST_FAILED;
    }
}

}  // namespace

extern "C" tbs_status_t branch_checkin_loggable(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                                const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                                vob_vob_h_t data_vobh, const tbs_oid_t *data_oid,
                                                const char *data_path, int from_file, int cr_flag, int keep_times,
                                                const tbs_dbid_t *merge_from, int merge_count, int data_store,
                                                vob_ver_num_t requested, const vob_event_info_t *event,
                                                const vob_oplog_entry_t *entry, int log, tbs_dbid_t *new_ver) {
    constexpr const char *routine = "branch_checkin_loggable";
    vob_read::trace_called(kModule, routine);
    // *new_ver is zeroed first, so every failure leaves 0 behind.
    if (new_ver != nullptr) *new_ver = 0;
    // A replay only needs vobh, new_ver and the entry, because the entry supplies the rest. A
    // fresh checkin needs a branch, a non-null view uuid, an event, and merge sources whenever
    // merge_count is positive.
    if (vobh == nullptr || new_ver == nullptr ||
        (entry == nullptr && (branch == 0 || view_uuid == nullptr || tbs_uuid_cmp(view_uuid, &TBS_UUID_NULL) == 0 || event == nullptr ||
                              merge_count < 0 || (merge_count > 0 && merge_from == nullptr)))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    Checkin ci;
    // A replay makes one try with only the entry and the data path set. Its view, branch and event
    // come from replay_reading.
    if (entry != nullptr) {
        ci.entry = entry;
        ci.data_path = data_path;
        return checkin_once(vobh, ci, log, new_ver);
    }
    ci.branch = branch;
    // A missing view host or storage path becomes "", since later calls take them as strings.
    ci.view_host = view_host != nullptr ? view_host : "";
    ci.view_stg_path = view_stg_path != nullptr ? view_stg_path : "";
    ci.view_uuid = *view_uuid;
    ci.data_path = data_path;
    ci.from_file = from_file != 0;
    ci.cr_flag = cr_flag != 0;
    ci.keep_times = keep_times != 0;
    ci.merge_from = merge_from;
    ci.merge_count = merge_count;
    ci.data_store = data_store;
    ci.requested = requested;
    ci.event = event;
    // The data object is read in its own VOB before any try, and that result is shared by every
    // retry.
    if (const tbs_status_t status = read_data_object(data_vobh, data_oid, &ci); status != TBS_ST_OK) return status;
    // A derived object of another VOB is copied: its record comes with its content, and the
    // object stays where it is with its own identity.
    if (is_do(ci.data_mtype) && data_vobh != vobh) ci.from_file = true;
    return checkin_once(vobh, ci, log, new_ver);
}

extern "C" tbs_status_t branch_checkin(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                       const char *view_stg_path, const tbs_uuid_t *view_uuid, vob_vob_h_t data_vobh,
                                       const tbs_oid_t *data_oid, const char *data_path, int from_file, int cr_flag,
                                       int keep_times, const tbs_dbid_t *merge_from, int merge_count, int data_store,
                                       vob_ver_num_t requested, const vob_event_info_t *event,
                                       const vob_oplog_entry_t *entry, tbs_dbid_t *new_ver) {
    // A full checkin with logging on. Each TBS_ST_RETRY from a try repeats the whole try, up to
    // kTries times.
    return with_retries(vobh, branch, [&] {
        return branch_checkin_loggable(vobh, branch, view_host, view_stg_path, view_uuid, data_vobh, data_oid,
                                       data_path, from_file, cr_flag, keep_times, merge_from, merge_count, data_store,
                                       requested, event, entry, 1, new_ver);
    });
}

namespace {

// The reads of the preparation in the open read level dbh. A database failure answers 1001
// with *db_status set.
tbs_status_t prep_reading(vob_vob_h_t vobh, db_db_h_t dbh, branch_ci_elem_t *elem, db_status_t *db_status) {
    // True when the data identity is known in this VOB, whatever its meta type.
    bool data_known = false;
    if (has_identity(&elem->data_oid)) {
        tbs_dbid_t data = 0;
        const tbs_status_t status = map_obj_oid_to_dbid(vobh, &elem->data_oid, &data);
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
        if (status == TBS_ST_OK) {
            data_known = true;
            vob_mtype_t mtype = 0;
            if (const tbs_status_t read = map_obj_get_mtype(vobh, data, &mtype); read != TBS_ST_OK) return read;
            // Only a derived object is recorded as such. With cr_flag, its stored status is read
            // for make_do_version.
            if (is_do(mtype)) {
                elem->data_is_do = 1;
                elem->do_dbid = data;
                if (elem->cr_flag != 0) {
                    if (const tbs_status_t read = obj_get_fstat_db(vobh, data, OBJ_LINE_COUNT_STORED, &elem->do_fstat);
                        read != TBS_ST_OK) {
                        return read;
                    }
                }
            }
        }
    }
    if (const tbs_status_t status = map_obj_get_mtype(vobh, elem->element, &elem->elem_mtype); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_type(vobh, elem->element, &elem->eltype); status != TBS_ST_OK) {
        return status;
    }
    // Here the data path does not decide whether data is stored; a missing path fails further down
    // instead.
    elem->store_data = elem->elem_mtype != VOB_MTYPE_DIR_ELEM && elem->cr_flag == 0;
    // The check is made without merges and without a requested number, so the version gets the
    // branch's next number.
    if (const tbs_status_t status = branch_checkin_check(vobh, dbh, elem->element, elem->branch, elem->view_host,
                                                         elem->view_stg_path, &elem->view_uuid, nullptr, 0, 0,
                                                         &elem->checkout, &elem->ckout_info, &elem->ver_num, db_status);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t ckout_ver_oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, elem->ckout_info.version, &ckout_ver_oid);
        status != TBS_ST_OK) {
        return status;
    }
    // As in a single checkin, cr_flag requires data that is a derived object.
    if (elem->cr_flag != 0 && elem->data_is_do == 0) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), kTextNoConfigRecord);
        return TBS_ST_FAILED;
    }
    // Unlike a single checkin, a derived object known here leaves the version its identity.
    elem->takes_data_identity =
        elem->elem_mtype != VOB_MTYPE_DIR_ELEM && has_identity(&elem->data_oid) && !data_known ? 1 : 0;
    elem->new_oid = elem->takes_data_identity != 0 ? elem->data_oid : ckout_ver_oid;
    if (const tbs_status_t status = map_obj_get_oid(vobh, elem->branch, &elem->branch_oid); status != TBS_ST_OK) {
        return status;
    }
    if (elem->store_data == 0) return TBS_ST_OK;
    // An element that stores data must name its data file; otherwise the preparation fails as an
    // invalid argument.
    if (elem->data_path == nullptr || elem->data_path[0] == '\0') {
        return vob_read::invalid_arg(kModule, "branch_checkin_atomic_prep", __LINE__, TBS_ST_FAILED);
    }
    bool keep = false;
    if (const tbs_status_t status = keeps_times(vobh, elem->eltype, elem->keep_times != 0, &keep);
        status != TBS_ST_OK) {
        return status;
    }
    // Stored back as 0 or 1, as the element record holds it.
    elem->keep_times = keep ? 1 : 0;
    return store_reading(vobh, elem->element, &elem->element_oid, &elem->pool, &elem->elem_fstat);
}

// The element's data recorded in the driver's transaction dbh, after the file-system phase:
// pool, data predecessor and its container as that phase saw them (else 1034).
tbs_status_t atomic_record_data(vob_vob_h_t vobh, db_db_h_t dbh, branch_ci_elem_t *elem) {
    // The same checks as record_data, run in the driver's transaction. A change since the
    // file-system phase answers TBS_ST_RETRY without reporting.
    const tbs_dbid_t version = elem->ckout_info.version;
    tbs_dbid_t pool = 0;
    if (const tbs_status_t status = elem_get_pool(vobh, elem->element, ELEM_POOL_SOURCE, &pool); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t data_pred = 0;
    tbs_dbid_t container = 0;
    if (const tbs_status_t status =
            ver_get_data_pred_ver(vobh, elem->ckout_info.pred_version, &data_pred, &container);
        status != TBS_ST_OK) {
        return status;
    }
    char pname[POOL_PNAME_SIZE] = "";
    if (container != 0) {
        if (const db_status_t db_status = db_container_get_pname(dbh, container, sizeof pname, pname);
            db_status != DB_OK) {
            return map_db_report_error(vobh, db_status);
        }
    }
    if (pool != elem->pool || data_pred != elem->data_pred || std::strcmp(pname, elem->pred_container) != 0) {
        return TBS_ST_RETRY;
    }
    if (const tbs_status_t status =
            ver_store_data_write(vobh, version, elem->new_container, elem->data_pred, elem->cont_status);
        status != TBS_ST_OK) {
        return status;
    }
    // The copy written has these words cleared; elem->data_fstat itself is left unchanged.
    tbs_fstat_db_t fstat = elem->data_fstat;
    fstat.first_time_word = 0;
    fstat.spare3 = 0;
    fstat.spare4 = 0;
    // The status is written through dbh, and then the cache entry for the version is replaced with
    // the same status.
    if (const db_status_t db_status = db_obj_set_fstat_db(dbh, version, &fstat); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return map_fstat_cache_enter(vobh, version, &fstat);
}

// The element's data stored by its type manager (no transaction open); the data file's size
// read again.
tbs_status_t atomic_store(vob_vob_h_t vobh, branch_ci_elem_t *elem, NewContainer *created) {
    // Stores store_path, which is the converted temporary file when branch_checkin_atomic_prep
    // made one.
    const Store store{&elem->new_oid,  &elem->element_oid, &elem->branch_oid, elem->eltype,
                      elem->pool,      elem->ver_num,      elem->ckout_info.pred_version,
                      elem->store_path, elem->event->time, elem->elem_fstat, elem->data_store};
    if (const tbs_status_t status = run_store(vobh, store, &elem->data_pred, sizeof elem->pred_container,
                                              elem->pred_container, created, &elem->cont_status);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_fstat_db_t after{};
    int error_number = 0;
    if (tbs_get_fstat_db(elem->store_path, TBS_FSTAT_FOLLOW, &after, &error_number) != 0) {
        return cant_access(elem->store_path, error_number);
    }
    // The size recorded is that of the file actually stored, read after the store.
    elem->data_fstat.size = after.size;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t branch_checkin_atomic_prep(vob_vob_h_t vobh, branch_ci_elem_t *elem) {
    constexpr const char *routine = "branch_checkin_atomic_prep";
    vob_read::trace_called(kModule, routine);
    // The preparation needs a branch, an event and a non-null view uuid.
    if (vobh == nullptr || elem == nullptr || elem->branch == 0 || elem->event == nullptr ||
        tbs_uuid_cmp(&elem->view_uuid, &TBS_UUID_NULL) == 0) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    // The outputs are reset first, so a failed preparation leaves no stale derived object or store
    // path.
    elem->do_dbid = 0;
    elem->data_is_do = 0;
    elem->store_is_temp = 0;
    elem->store_path[0] = '\0';
    {
        // All database reads happen in one read level, which is ended before the data file is
        // examined.
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        db_status_t db_status = DB_OK;
        if (const tbs_status_t status = prep_reading(vobh, level.dbh(), elem, &db_status); status != TBS_ST_OK) {
            return db_status != DB_OK ? level.fail_db(db_status, __LINE__) : level.fail(status, __LINE__);
        }
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    }
    if (elem->store_data == 0) return TBS_ST_OK;
    DataFile data;
    data.path = elem->data_path;
    data.elem_mtype = elem->elem_mtype;
    data.element = elem->element;
    data.eltype = elem->eltype;
    data.keep_times = elem->keep_times != 0;
    data.time = elem->event->time;
    data.view_host = elem->view_host != nullptr ? elem->view_host : "";
    data.view_stg_path = elem->view_stg_path != nullptr ? elem->view_stg_path : "";
    data.view_uuid = elem->view_uuid;
    TempFile temp;
    // The temporary file made here outlives this call only when keep() is called below.
    if (const tbs_status_t status = examine_data(vobh, data, &elem->data_fstat, &temp); status != TBS_ST_OK) {
        return status;
    }
    // store_path receives the converted file when there is one, else the data file itself.
    const char *store = temp.path != nullptr ? temp.path : elem->data_path;
    // A path that does not fit store_path fails, and the destructor of temp removes the converted
    // file.
    if (std::strlen(store) >= sizeof elem->store_path) return vob_read::too_long(kModule, __LINE__);
    std::strcpy(elem->store_path, store);
    // store_is_temp tells the caller that removing the file at store_path is now theirs to do.
    if (temp.path != nullptr) {
        elem->store_is_temp = 1;
        temp.keep();
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t branch_checkin_atomic_fs(vob_vob_h_t vobh, branch_ci_elem_t *elem) {
    constexpr const char *routine = "branch_checkin_atomic_fs";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || elem == nullptr || elem->event == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    // The outputs of the phase are reset, so elements without a store carry empty values into the
    // database phase.
    elem->new_container[0] = '\0';
    elem->pred_container[0] = '\0';
    elem->data_pred = 0;
    elem->cont_status = 0;
    // An element with no data to store and no derived object needs no file-system phase.
    if (elem->store_data == 0 && elem->data_is_do == 0) return TBS_ST_OK;
    // The store and the record elevation must run with no transaction open.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    NewContainer created;
    if (elem->store_data != 0) {
        if (const tbs_status_t status = atomic_store(vobh, elem, &created); status != TBS_ST_OK) return status;
    }
    // The derived object's config record is elevated now. The database phase then only links it to
    // the version.
    if (elem->data_is_do != 0) {
        tbs_dbid_t record = 0;
        if (const tbs_status_t status = do_get_crh(vobh, elem->do_dbid, &record); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = cr_elevate_cr_data(vobh, record, nullptr); status != TBS_ST_OK) return status;
    }
    // The new container is handed to the element record and unmarked, so it outlives this call for
    // branch_checkin_atomic_dbw to record.
    std::strcpy(elem->new_container, created.pname);
    created.marked = false;
    return TBS_ST_OK;
}

extern "C" tbs_status_t branch_checkin_atomic_dbw_int(vob_vob_h_t vobh, db_db_h_t dbh, branch_ci_elem_t *elem,
                                                      tbs_dbid_t *new_ver) {
    constexpr const char *routine = "branch_checkin_atomic_dbw_int";
    vob_read::trace_called(kModule, routine);
    // *new_ver is zeroed first, so every failure leaves 0 behind.
    if (new_ver != nullptr) *new_ver = 0;
    if (vobh == nullptr || dbh == nullptr || elem == nullptr || new_ver == nullptr || elem->event == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    const tbs_dbid_t version = elem->ckout_info.version;
    tbs_oid_t ckout_ver_oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, version, &ckout_ver_oid); status != TBS_ST_OK) {
        return status;
    }
    // The checks are repeated in the driver's transaction. A different checkout, version or number
    // than the preparation found answers TBS_ST_RETRY.
    Checked again;
    db_status_t db_status = DB_OK;
    if (const tbs_status_t status = branch_checkin_check(vobh, dbh, elem->element, elem->branch, elem->view_host,
                                                         elem->view_stg_path, &elem->view_uuid, nullptr, 0, 0,
                                                         &again.checkout, &again.info, &again.ver_num, &db_status);
        status != TBS_ST_OK) {
        return db_status != DB_OK ? map_db_report_error(vobh, db_status) : status;
    }
    if (again.checkout != elem->checkout || again.info.version != version || again.ver_num != elem->ver_num) {
        return TBS_ST_RETRY;
    }
    // Data that was stored is verified and recorded. A directory element that stored nothing gets
    // owner and group set to don't-care.
    if (elem->store_data != 0) {
        if (const tbs_status_t status = atomic_record_data(vobh, dbh, elem); status != TBS_ST_OK) return status;
    } else if (elem->elem_mtype == VOB_MTYPE_DIR_ELEM) {
        tbs_fstat_db_t stored{};
        if (const tbs_status_t status = obj_get_stored_fstat_db(vobh, version, &stored); status != TBS_ST_OK) {
            return status;
        }
        stored.owner = CREDUTL_SID_DONTCARE;
        stored.group = CREDUTL_SID_DONTCARE;
        if (const tbs_status_t status = obj_set_fstat_db(vobh, version, &stored); status != TBS_ST_OK) return status;
    }
    tbs_dbid_t event_dbid = 0;
    if (const tbs_status_t status = branch_checkin_fix_events(vobh, elem->element, version, elem->event, &event_dbid);
        status != TBS_ST_OK) {
        return status;
    }
    if (const db_status_t deleted = db_ckout_delete(dbh, elem->checkout); deleted != DB_OK) {
        return map_db_report_error(vobh, deleted);
    }
    if (elem->ckout_info.ckout_replica != 0) {
        if (const db_status_t cleared = db_obj_set_master(dbh, version, 0); cleared != DB_OK) {
            return map_db_report_error(vobh, cleared);
        }
    }
    // A known derived object gets a fresh identity only when the version took the data identity.
    // Given prep_reading's rule, that needs data that was unknown there.
    if (elem->takes_data_identity != 0 && elem->data_is_do != 0) {
        if (const tbs_status_t status = renew_do_identity(vobh, elem->do_dbid); status != TBS_ST_OK) return status;
    }
    // The version takes its new identity only after the derived object has given it up.
    if (!tbs_oid_eq(&elem->new_oid, &ckout_ver_oid)) {
        if (const tbs_status_t status = obj_set_oid(vobh, version, &elem->new_oid); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = branch_add_ver(vobh, elem->branch, version, elem->event); status != TBS_ST_OK) {
        return status;
    }
    // The name list lives until the log entry below has been appended, and is freed through
    // do_free_name_info.
    DoNames names;
    if (elem->data_is_do != 0) {
        tbs_dbid_t record = 0;
        if (const tbs_status_t status = do_get_info(vobh, elem->do_dbid, STG_AREA_HEAP, &names.dirs, &names.names,
                                                    &names.count, nullptr, &record, nullptr, nullptr, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
        names.vobh = vobh;
        // Unlike a single checkin, the derived object found in the preparation is always deleted
        // once its version exists.
        if (const tbs_status_t status =
                make_do_version(vobh, dbh, version, elem->new_oid, elem->pool, names, record,
                                elem->takes_data_identity == 0 ? AddIdentity::kYes : AddIdentity::kNo,
                                elem->cr_flag != 0 ? &elem->do_fstat : nullptr,
                                elem->do_dbid, &db_status);
            status != TBS_ST_OK) {
            return db_status != DB_OK ? map_db_report_error(vobh, db_status) : status;
        }
    }
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) return status;
    if (feature_level >= kLevelPending) {
        if (const tbs_status_t status = clear_pending(vobh, elem->branch, version); status != TBS_ST_OK) return status;
    }
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
    if (replicated != 0) {
        tbs_fstat_db_t stored{};
        if (const tbs_status_t status = map_obj_get_fstat_db(vobh, version, &stored); status != TBS_ST_OK) {
            return status;
        }
        // A level nested in the driver's, only for the append.
        vob_write::LoggedWrite write(vobh, kModule, routine, nullptr);
        if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = append_checkin(vobh, write, elem->new_oid, elem->ver_num, stored, ckout_ver_oid,
                                                       elem->data_is_do != 0 ? &names : nullptr, event_dbid);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = write.end(); status != TBS_ST_OK) return status;
    }
    *new_ver = version;
    return TBS_ST_OK;
}

extern "C" tbs_status_t branch_checkin_atomic_dbw(vob_vob_h_t vobh, db_db_h_t dbh, branch_ci_elem_t *elem,
                                                  tbs_dbid_t *new_ver) {
    vob_read::trace_called(kModule, "branch_checkin_atomic_dbw");
    if (elem == nullptr) return vob_read::invalid_arg(kModule, "branch_checkin_atomic_dbw", __LINE__, TBS_ST_FAILED);
    // Each TBS_ST_RETRY repeats the whole database phase in the same dbh, up to kTries times.
    return with_retries(vobh, elem->branch, [&] { return branch_checkin_atomic_dbw_int(vobh, dbh, elem, new_ver); });
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({38, 39, 172, 173}, {.write =
                                        [](const vob_replay::Call &call) {
                                            // The entry and the data path come from the replay
                                            // call. Every other argument is 0 or null, so
                                            // branch_checkin_loggable takes them from the entry.
                                            // The new version's dbid is not used.
                                            tbs_dbid_t made = 0;
                                            return branch_checkin(call.vobh, 0, nullptr, nullptr, nullptr, nullptr,
                                                                  nullptr, call.data_path, 0, 0, 0, nullptr, 0, 0, 0,
                                                                  nullptr, call.entry, &made);
                                        },
                                    .data_path = true});
