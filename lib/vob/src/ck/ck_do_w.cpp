// The derived-object check session.
#include "vobstorlib/ck_do.h"

#include <cstring>

#include "ck_msg.h"
#include "ck_session.h"
#include "ck_tee.h"
#include "dbwirelib/db_directory_procs.h"
#include "kssvclib/imsg_prompt.h"
#include "../read_frame.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_pname.h"
#include "../vob_call.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/do.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/utl.h"

namespace {

// Module tag passed to every vob_read helper in this file, so internal errors, levels and
// transaction refusals are attributed to this check.
constexpr vob_read::Module kModule{"vob/ck_do", "lib/vob/ck_do_w"};
// Operation code given to acc_check_simple before a fixing session; a session that only checks
// never makes this access check.
constexpr vob_op_t kOpReconstruct = 70;
constexpr std::size_t kPathSize = 1024;
constexpr std::size_t kIdSize = 256;
// Initial size of the session's storage area, which holds the pathnames and the protection report
// copied into the record.
constexpr std::size_t kAreaSize = 1024;

// Shared check-session messages (banners, status, skip notices) come from this table; messages
// specific to derived objects come from dmsg().
const imsg_msg_table_t *cmsg() { return _ck_cmsg_vob_msg_table_adr(); }
const imsg_msg_table_t *dmsg() { return _ck_do_vob_msg_table_adr(); }

// One session: the record in its own area and the tee, both released with the object.
class DoSession {
public:
    // The record_ and tee_ members are already built when this body runs; it only fills the
    // record's fields. The fields it leaves alone (masks, deleted, fixed and deleted counts) keep
    // the zeros from record_'s value-initialization.
    DoSession(vob_vob_h_t vobh, const char *view, tbs_dbid_t dobj, uint32_t flags, int fix, int no_prompt,
              FILE *transcript)
        : tee_(transcript) {
        // On failure the area is STG_AREA_NULL, and run() returns TBS_ST_NO_MEMORY before anything
        // allocates from it.
        record_.area = stg_create_area(kAreaSize);
        record_.vobh = vobh;
        record_.view = view != nullptr ? view : "";
        record_.dobj = dobj;
        // A zero flags word becomes 15, which has both bit 0x2 (protection repair) and bit 0x1
        // (deletion of an object whose container is broken) set, as tested in fix().
        record_.flags = flags == 0 ? 15u : flags;
        record_.fix = fix;
        record_.no_prompt = no_prompt;
        record_.transcript = transcript;
        // Kept empty until run() resolves the pathname, so the failure message in ck_do_session
        // has a string to print even when run() fails early.
        record_.do_pname = const_cast<char *>("");
        // -1 marks both counts as not yet computed; check() resets them to 0 before counting.
        record_.misprotected_count = -1;
        record_.missing_count = -1;
        // Paired with the closing banner in the destructor, so a session that fails still prints
        // both banners.
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
    }
    ~DoSession() {
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_CLOSE);
        stg_delete_area(record_.area);
    }
    DoSession(const DoSession &) = delete;
    DoSession &operator=(const DoSession &) = delete;

    // The steps run strictly in order and stop at the first failing status: area check, access
    // check when fixing, existence and type check, pathname lookup, info gathering, check, then
    // fix. The final status is printed only for fixing sessions.
    tbs_status_t run() {
        if (record_.area == STG_AREA_NULL) return TBS_ST_NO_MEMORY;
        if (record_.fix != 0) {
            if (const tbs_status_t status = acc_check_simple(kOpReconstruct, record_.vobh); status != TBS_ST_OK) {
                return status;
            }
        }
        // The object must exist and be a derived object before any derived-object data is read for
        // it.
        if (const tbs_status_t status = check_object(); status != TBS_ST_OK) return status;
        char pname[kPathSize] = "";
        if (const tbs_status_t status = ck_do_get_do_pname(record_.vobh, record_.dobj, record_.view, sizeof pname, pname);
            status != TBS_ST_OK) {
            return status;
        }
        // Copied into the session area so the name outlives the local buffer and stays valid until
        // the destructor deletes the area.
        record_.do_pname = stg_area_strdup(record_.area, pname);
        imsg_print(IMSG_PLAIN, dmsg(), CK_DO_PROCESSING, record_.do_pname);
        if (const tbs_status_t status = get_info(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = check(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = fix(); status != TBS_ST_OK) return status;
        if (record_.fix != 0) {
            ck_session::print_final_status(record_.missing_count, record_.deleted_count, record_.misprotected_count,
                                           record_.fixed_protections);
        }
        return TBS_ST_OK;
    }

    // Read by ck_do_session after run() for the masks, the deleted flag and, on failure, the
    // pathname.
    const ck_do_session_t &record() const { return record_; }

private:
    // Both a missing object and an object of another metatype log an internal error, print a
    // message with the dbid and return TBS_ST_FAILED.
    tbs_status_t check_object() {
        int exists = 0;
        if (const tbs_status_t status = obj_exists(record_.vobh, record_.dobj, &exists); status != TBS_ST_OK) {
            return status;
        }
        if (exists == 0) {
            vob_read::internal_error(kModule, __LINE__);
            imsg_print(IMSG_ERROR, dmsg(), CK_DO_NO_SUCH_DO, static_cast<int>(record_.dobj));
            return TBS_ST_FAILED;
        }
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(record_.vobh, record_.dobj, &mtype); status != TBS_ST_OK) {
            return status;
        }
        if (mtype != VOB_MTYPE_DERIVED_OBJECT) {
            vob_read::internal_error(kModule, __LINE__);
            imsg_print(IMSG_ERROR, dmsg(), CK_DO_NOT_A_DO, static_cast<int>(record_.dobj));
            return TBS_ST_FAILED;
        }
        return TBS_ST_OK;
    }

    // All reads happen inside one vob_read::Level. After start() succeeds, every failure leaves
    // through level.fail or level.fail_db, and success leaves through level.end().
    tbs_status_t get_info() {
        static constexpr const char *kRoutine = "ck_do_get_do_info";
        ck_do_info_t &info = record_.info;
        info.dbid = record_.dobj;
        vob_read::Level level(record_.vobh, kModule, kRoutine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = map_obj_get_oid(record_.vobh, record_.dobj, &info.oid); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (const tbs_status_t status = obj_get_fstat_db(record_.vobh, record_.dobj, 0, &info.fstat);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        tbs_boolean_t shared = 0;
        if (const tbs_status_t status = do_get_locn_info(record_.vobh, record_.dobj, &shared, &info.pool, &info.container);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        // The boolean from do_get_locn_info is stored as kind 1 for shared and 0 otherwise.
        info.location_kind = shared != 0 ? 1 : 0;
        // Only a shared derived object with a nonzero container has container data to check.
        // Anything else ends the session with CK_DO_NOT_SHARED.
        if (info.location_kind == 0 || info.container == 0) {
            imsg_print(IMSG_ERROR, dmsg(), CK_DO_NOT_SHARED);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        char pname[kPathSize] = "";
        // Uses the level's database handle, so this call must stay between level.start() and
        // level.end().
        const db_status_t db_status = db_container_get_pname(level.dbh(), info.container, sizeof pname, pname);
        if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
        info.cont_pname = stg_area_strdup(record_.area, pname);
        char pool_pname[kPathSize] = "";
        if (const tbs_status_t status =
                pool_get_pname(record_.vobh, info.pool, POOL_PNAME_RELATIVE, sizeof pool_pname, pool_pname);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        record_.pool_pname = stg_area_strdup(record_.area, pool_pname);
        return level.end();
    }

    // There is exactly one container, so each count ends at 0 or 1. For example, a container that
    // is both misprotected and broken yields one missing and one misprotected.
    tbs_status_t check() {
        if (const tbs_status_t status = vob_read::refuse_in_transaction(record_.vobh, kModule, "ck_do_check_do", __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
        ck_do_info_t &info = record_.info;
        imsg_print(IMSG_PLAIN, dmsg(), CK_DO_CHECKING);
        record_.misprotected_count = 0;
        record_.missing_count = 0;
        u_int server_state = 0;
        char *report = nullptr;
        if (const tbs_status_t status = pool_check_container_protections(record_.vobh, info.pool, info.cont_pname,
                                                                          record_.dobj, &server_state, &report);
            status != TBS_ST_OK) {
            return status;
        }
        // The report may be null. It is copied into the session area and the heap copy is released
        // at once, so the record never owns a heap string.
        info.prot_description = stg_area_strdup(record_.area, report != nullptr ? report : "");
        stg_free(report);
        ck_utl_pstate2cstate(server_state, &info.cont_state);
        // initial_mask records what was found. final_mask starts equal to it, and fix() clears
        // bits as repairs succeed.
        record_.initial_mask = info.cont_state;
        if ((info.cont_state & CK_CONT_MISPROTECTED) != 0) ++record_.misprotected_count;
        if ((info.cont_state & CK_CONT_BROKEN) != 0) ++record_.missing_count;
        ck_utl_report_ref_cont_problems(record_.flags, 1, "", "", info.cont_pname, info.cont_state,
                                        info.prot_description);
        record_.final_mask = record_.initial_mask;
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_INITIAL_STATUS, record_.missing_count, record_.misprotected_count);
        return TBS_ST_OK;
    }

    // Returns OK at once when the session is not fixing or neither problem bit is set. Protection
    // repair needs flag 0x2 and deletion needs flag 0x1; a problem whose flag is off only prints a
    // skip notice.
    tbs_status_t fix() {
        const ck_cont_state_t mask = record_.initial_mask;
        if (record_.fix == 0 || (mask & (CK_CONT_MISPROTECTED | CK_CONT_BROKEN)) == 0) return TBS_ST_OK;
        if ((record_.flags & 0x2u) != 0 && (mask & CK_CONT_MISPROTECTED) != 0) {
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_FIXING_PROTECTIONS, record_.misprotected_count);
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_FIXING_ONE, record_.info.cont_pname);
            tbs_status_t status = TBS_ST_OK;
            // kTolerated counts neither as fixed nor as a failure, so the misprotected bit stays
            // in final_mask. kFailed returns the status that fix_protection stored through the
            // pointer.
            switch (ck_session::fix_protection(record_.vobh, record_.info.pool, record_.dobj, record_.info.cont_pname,
                                               &status)) {
            case ck_session::ProtFix::kFixed: ++record_.fixed_protections; break;
            case ck_session::ProtFix::kTolerated: break;
            case ck_session::ProtFix::kFailed: return status;
            }
            // misprotected_count is at most 1 here, so one successful fix clears the bit: count 1
            // and fixed 1 gives 1 >= 1.
            if (record_.fixed_protections >= record_.misprotected_count) record_.final_mask &= ~CK_CONT_MISPROTECTED;
        } else if ((mask & CK_CONT_MISPROTECTED) != 0) {
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_SKIP_PROTECTIONS);
        }
        // Deletion comes after the protection attempt, and its status becomes the session's
        // result.
        if ((record_.flags & 0x1u) != 0 && (mask & CK_CONT_BROKEN) != 0) return delete_do();
        if ((mask & CK_CONT_BROKEN) != 0) imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_SKIP_MISSING);
        return TBS_ST_OK;
    }

    // ck_do_fix_ndata_conts: a derived object without its container is deleted from the
    // database (it can be built again), once the derived pools' roots are sound.
    tbs_status_t delete_do() {
        // The derived pools' roots are checked first. A positive lacking count only prints advice
        // to run setup; the deletion still goes ahead.
        int lacking = 0;
        if (const tbs_status_t status = ck_pool_check_pool_roots(record_.vobh, record_.area, ELEM_POOL_DERIVED, &lacking);
            status != TBS_ST_OK) {
            return status;
        }
        if (lacking > 0) {
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_ROOTS_LACK_IDENTITY, utl_poolkind_to_str(ELEM_POOL_DERIVED));
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_USE_SETUP);
        }
        // Unless prompting is disabled, anything but an explicit yes (the default answer is no)
        // returns OK with nothing deleted. CK_CONT_BROKEN then stays set in final_mask.
        if (record_.no_prompt == 0) {
            char question[256] = "";
            imsg_snprintf(question, sizeof question, dmsg(), CK_DO_DELETE_QUESTION);
            if (imsg_prompt_yes_no(0, question, 12, IMSG_ANSWER_NO) != IMSG_ANSWER_YES) return TBS_ST_OK;
        }
        imsg_print(IMSG_PLAIN, dmsg(), CK_DO_DELETING);
        // On failure the counts, final_mask and deleted flag stay unchanged, and the status is
        // returned after CK_DO_CANT_DELETE.
        if (const tbs_status_t status = do_delete_no_cntr(record_.vobh, record_.dobj, 1, 0); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, dmsg(), CK_DO_CANT_DELETE);
            return status;
        }
        ++record_.deleted_count;
        record_.final_mask &= ~CK_CONT_BROKEN;
        record_.deleted = 1;
        return TBS_ST_OK;
    }

    // Built from the transcript and declared before record_, so it exists before the opening
    // banner is printed. It is destroyed only after the destructor body prints the closing banner.
    ck_tee::Tee tee_;
    // Value-initialized, so every record field the constructor does not set starts at zero.
    ck_do_session_t record_{};
};

}  // namespace

// The view argument is ignored. The buffer is emptied first, so a failing call leaves an empty
// string whenever size is nonzero.
extern "C" tbs_status_t ck_do_get_do_pname(vob_vob_h_t vobh, tbs_dbid_t dobj, const char *view, size_t size,
                                          char *buffer) {
    (void)view;
    if (size > 0) buffer[0] = '\0';
    tbs_dbid_t *dirs = nullptr;
    char **names = nullptr;
    int count = 0;
    if (const tbs_status_t status = do_get_names(vobh, dobj, STG_AREA_HEAP, &dirs, &names, &count);
        status != TBS_ST_OK) {
        return status;
    }
    char id[kIdSize] = "";
    const tbs_status_t status = do_get_idstr(vobh, dobj, sizeof id, id);
    // The first recorded name is used, or an empty name when the object has none, and is combined
    // with the identity string. A failed identity lookup leaves the buffer empty.
    if (status == TBS_ST_OK) tbs_version_ext_pname(count > 0 ? names[0] : "", id, size, buffer);
    // The name arrays are released whether or not the identity lookup succeeded. The returned
    // status is the identity lookup's.
    do_free_name_info(vobh, dirs, names, count);
    return status;
}

// The three outputs are zeroed before anything can fail, so every error path reports an empty
// initial mask, an empty final mask and no deletion.
extern "C" tbs_status_t ck_do_session(vob_vob_h_t vobh, const char *view, tbs_dbid_t dobj, uint32_t flags, int fix,
                                     int no_prompt, FILE *transcript, ck_cont_state_t *initial_mask,
                                     ck_cont_state_t *final_mask, int *deleted) {
    *initial_mask = 0;
    *final_mask = 0;
    *deleted = 0;
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, "ck_do_session", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    // The session is refused, with no message from this file, when the VOB lacks the feature the
    // check needs.
    if (!ck_session::feature_ok(vobh)) return TBS_ST_FAILED;
    // The session object lives to the end of this function, so its closing banner and area release
    // follow the CANT_PROCEED message on failure.
    DoSession session(vobh, view, dobj, flags, fix, no_prompt, transcript);
    const tbs_status_t status = session.run();
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, cmsg(), CK_CMSG_CANT_PROCEED, session.record().do_pname);
        return status;
    }
    *initial_mask = session.record().initial_mask;
    *final_mask = session.record().final_mask;
    *deleted = session.record().deleted;
    return TBS_ST_OK;
}

// The whole session runs inside vob_barrier, and the lambda captures every argument by reference.
extern "C" tbs_status_t vob_ck_do_session(vob_vob_h_t vobh, const char *view, tbs_dbid_t dobj, uint32_t flags, int fix,
                                         int no_prompt, const char *log_dir, int create_log_dir,
                                         ck_cont_state_t *initial_mask, ck_cont_state_t *final_mask, int *deleted) {
    return vob_barrier("vob_ck_do_session", vobh, [&]() -> tbs_status_t {
        // A fixing session must pass check_on_vob_host before the transcript is opened; a
        // check-only session skips that test.
        if (fix != 0) {
            if (const tbs_status_t status = ck_session::check_on_vob_host(vobh); status != TBS_ST_OK) return status;
        }
        ck_session::Transcript transcript;
        // The transcript is opened in log_dir, creating the directory when create_log_dir asks for
        // it. A failure to open ends the call before any session starts.
        if (const tbs_status_t status = transcript.open(log_dir, create_log_dir); status != TBS_ST_OK) return status;
        return ck_do_session(vobh, view, dobj, flags, fix, no_prompt, transcript.file(), initial_mask, final_mask,
                             deleted);
    });
}
