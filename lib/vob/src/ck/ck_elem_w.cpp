// The element check session.
#include "vobstorlib/ck_elem.h"

#include <cstring>
#include <string>

#include "../read_frame.h"
#include "../vob_call.h"
#include "ck_msg.h"
#include "ck_rebuild.h"
#include "ck_session.h"
#include "ck_tee.h"
#include "kssvclib/fileutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/ver.h"

namespace {

// Checks one file element's source containers and, when asked, repairs them. The exported entry
// points nest: vob_ck_elem_session adds a barrier, a fix-permission check and a transcript file,
// ck_elem_session adds a default for bogus pathnames, and ck_elem_session_int drives an
// ElemSession. ElemSession::run takes fixed steps in order: it validates the element, resolves its
// pathname, locks it, gathers element info, checks every container, and then reprotects or
// rebuilds. Every step reads and writes one ck_elem_session_t record, whose storage area owns the
// copied strings and per-container check records. The destructor unlocks with a summary comment,
// resets the ignore-locks mode and frees the record.
constexpr vob_read::Module kModule{"vob/ck_elem", "lib/vob/ck_elem_w"};
// Access operation that acc_check_simple must allow before run() goes on with a fixing session.
constexpr vob_op_t kOpReconstruct = 70;
// Sizes of the stack buffers for pathnames and names; kAreaSize is passed to stg_create_area for
// the session's storage area.
constexpr std::size_t kPathSize = 1024;
constexpr std::size_t kNameSize = 256;
constexpr std::size_t kAreaSize = 1024;

// cmsg resolves the catalog indexed by CK_CMSG_* and emsg the one indexed by CK_ELEM_*; each print
// must pair an index with its own table.
const imsg_msg_table_t *cmsg() { return _ck_cmsg_vob_msg_table_adr(); }
const imsg_msg_table_t *emsg() { return _ck_elem_vob_msg_table_adr(); }

// Holds one element check from construction to destruction, so cleanup in free() runs on every
// exit from run(), including failures.
class ElemSession {
public:
    // A flags value of 0 becomes 15, which sets both bit 0x1 (rebuild) and bit 0x2 (reprotect)
    // tested in fix(). A null view becomes "", and elem_pname starts as "" so the failure message
    // in ck_elem_session_int has a string even before the pathname is resolved. The counts start
    // at -1 until check() sets them to 0. The opening banner prints here and the closing one in
    // free(), so both appear even when run fails.
    ElemSession(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, uint32_t flags, int lock, int fix,
                int no_prompt, uint32_t loss_low, uint32_t loss_high, FILE *transcript, int ignore_bogus)
        : tee_(transcript) {
        record_.area = stg_create_area(kAreaSize);
        record_.vobh = vobh;
        record_.view = view != nullptr ? view : "";
        record_.element = element;
        record_.flags = flags == 0 ? 15u : flags;
        record_.lock = lock;
        record_.fix = fix;
        record_.no_prompt = no_prompt;
        record_.loss_limit_low = loss_low;
        record_.loss_limit_high = loss_high;
        record_.transcript = transcript;
        record_.ignore_bogus_pnames = ignore_bogus;
        record_.elem_pname = const_cast<char *>("");
        record_.misprotected_count = -1;
        record_.missing_count = -1;
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
    }
    // The destructor is the only caller of free().
    ~ElemSession() { free(); }
    ElemSession(const ElemSession &) = delete;
    ElemSession &operator=(const ElemSession &) = delete;

    // A fixing session needs access approval first, and ignore_locks switches on the ignore-locks
    // mode before the lock is tried. lock_mode_set_ records this so free() can switch the mode
    // off. Any failing step returns its status at once and leaves cleanup to the destructor.
    tbs_status_t run(int ignore_locks) {
        // The area may have failed to be created in the constructor; everything later allocates
        // from it.
        if (record_.area == STG_AREA_NULL) return TBS_ST_NO_MEMORY;
        if (record_.fix != 0) {
            if (const tbs_status_t status = acc_check_simple(kOpReconstruct, record_.vobh); status != TBS_ST_OK) {
                return status;
            }
            if (ignore_locks != 0) {
                if (const tbs_status_t status = map_set_fix_cntr_ign_locks(record_.vobh, 1); status != TBS_ST_OK) {
                    return status;
                }
                lock_mode_set_ = true;
            }
        }
        read_switches();
        if (const tbs_status_t status = check_element(); status != TBS_ST_OK) return status;
        char pname[kPathSize] = "";
        if (const tbs_status_t status =
                ck_elem_get_elem_pname(record_.vobh, record_.element, record_.view, sizeof pname, pname);
            status != TBS_ST_OK) {
            return status;
        }
        // The pathname is copied into the area so it outlives this stack buffer and stays valid
        // for messages until free().
        record_.elem_pname = stg_area_strdup(record_.area, pname);
        imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_PROCESSING, record_.elem_pname);
        // The lock is taken only when fixing or when the caller asks for it; otherwise
        // locked_by_session stays 0 and free() does not unlock.
        if (record_.fix != 0 || record_.lock != 0) {
            if (const tbs_status_t status = lock_element(); status != TBS_ST_OK) return status;
        }
        if (const tbs_status_t status = get_info(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = check(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = fix(); status != TBS_ST_OK) return status;
        // The final repair summary is printed only for fixing sessions.
        if (record_.fix != 0) {
            ck_session::print_final_status(record_.missing_count, record_.fixed_missing, record_.misprotected_count,
                                           record_.fixed_protections);
        }
        return TBS_ST_OK;
    }

    const ck_elem_session_t &record() const { return record_; }

private:
    // Each switch is on when ck_session::env_on reports its environment variable, and each one
    // that is on prints a notice. The bogus-pathname switch is consulted only when the caller has
    // not already enabled it, so its notice appears at most once.
    void read_switches() {
        if (ck_session::env_on("HELVANE_CK_ELEM_FORCE_REBIND")) {
            record_.force_rebind = 1;
            imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_FORCE_REBIND);
        }
        if (ck_session::env_on("HELVANE_CK_ELEM_DISABLE_OPT_REBIND")) {
            record_.disable_opt_rebind = 1;
            imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_NO_OPT_REBIND);
        }
        if (ck_session::env_on("HELVANE_CK_ELEM_DISABLE_VER_SIZE_CHECK")) {
            record_.disable_size_check = 1;
            imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_NO_SIZE_CHECK);
        }
        if (record_.ignore_bogus_pnames == 0 && ck_session::env_on("HELVANE_CK_ELEM_IGNORE_BOGUS_PNAMES")) {
            record_.ignore_bogus_pnames = 1;
            imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "\n\"ignore bogus pnames\" is ENABLED.\n\n");
        }
    }

    // Fails with TBS_ST_FAILED when the element does not exist or its mtype is not
    // VOB_MTYPE_FILE_ELEM, after reporting the dbid; errors from the lookups themselves pass
    // through.
    tbs_status_t check_element() {
        int exists = 0;
        if (const tbs_status_t status = obj_exists(record_.vobh, record_.element, &exists); status != TBS_ST_OK) {
            return status;
        }
        if (exists == 0) {
            vob_read::internal_error(kModule, __LINE__);
            imsg_print(IMSG_ERROR, emsg(), CK_ELEM_NO_SUCH_ELEM, static_cast<int>(record_.element));
            return TBS_ST_FAILED;
        }
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(record_.vobh, record_.element, &mtype);
            status != TBS_ST_OK) {
            return status;
        }
        if (mtype != VOB_MTYPE_FILE_ELEM) {
            vob_read::internal_error(kModule, __LINE__);
            imsg_print(IMSG_ERROR, emsg(), CK_ELEM_NOT_FILE_ELEM, static_cast<int>(record_.element));
            return TBS_ST_FAILED;
        }
        return TBS_ST_OK;
    }

    // ck_elem_lock_elem
    tbs_status_t lock_element() {
        const std::string comment = ck_session::catalog_text(emsg(), CK_ELEM_LOCK_COMMENT);
        int locked = 0;
        if (const tbs_status_t status =
                utl_obj_try_lock(record_.vobh, record_.element, comment.c_str(), &locked, nullptr);
            status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, emsg(), CK_ELEM_CANT_LOCK);
            return status;
        }
        if (locked != 0) {
            record_.locked_by_session = 1;
            imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_LOCKED);
            return TBS_ST_OK;
        }
        if (map_is_fix_cntr_ign_locks(record_.vobh) != 0) {
            imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_BYPASS_LOCK);
            return TBS_ST_OK;
        }
        imsg_print(IMSG_ERROR, emsg(), CK_ELEM_ALREADY_LOCKED);
        return TBS_ST_FAILED;
    }

    // ck_elem_get_elem_info
    tbs_status_t get_info() {
        static constexpr const char *kRoutine = "ck_elem_get_elem_info";
        if (imsg_should_trace(kModule.tag, 1)) imsg_print_shared(IMSG_TRACE, kModule.tag, emsg(), CK_ELEM_GETTING_INFO);
        vob_read::Level level(record_.vobh, kModule, kRoutine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = elem_get_main_branch(record_.vobh, record_.element, &record_.main_branch);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (const tbs_status_t status = elem_get_elem_info(record_.vobh, record_.element, 0, &record_.main_branch, 1,
                                                           nullptr, 0, 1, &record_.info);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (record_.info->source_pool == 0) {
            if (const tbs_status_t status =
                    elem_get_pool(record_.vobh, record_.element, ELEM_POOL_SOURCE, &record_.info->source_pool);
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
        char pool_pname[kPathSize] = "";
        if (const tbs_status_t status = pool_get_pname(record_.vobh, record_.info->source_pool, POOL_PNAME_RELATIVE,
                                                       sizeof pool_pname, pool_pname);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        record_.pool_pname = stg_area_strdup(record_.area, pool_pname);
        char manager[kNameSize] = "";
        // TBS_ST_NOT_FOUND is reported with the type's name and turned into TBS_ST_FAILED; other
        // errors pass through unchanged.
        const tbs_status_t found =
            type_find_mgr_name(record_.vobh, record_.info->eltype, nullptr, sizeof manager, manager);
        if (found == TBS_ST_NOT_FOUND) {
            char type_name[kNameSize] = "??";
            if (obj_get_name_sil(record_.vobh, record_.info->eltype, sizeof type_name, type_name) != TBS_ST_OK) {
                std::strcpy(type_name, "??");
            }
            imsg_print(IMSG_ERROR, emsg(), CK_ELEM_NO_MANAGER, type_name);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        if (found != TBS_ST_OK) return level.fail(found, __LINE__);
        // Blanks and tabs become underscores, so a manager name "text file" is stored as
        // "text_file".
        for (char *c = manager; *c != '\0'; ++c) {
            if (*c == ' ' || *c == '\t') *c = '_';
        }
        record_.mgr_name = stg_area_strdup(record_.area, manager);
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        // After the level ends, each container's new_pname starts equal to its pname; check() and
        // the repairs work on new_pname.
        for (int i = 0; i < record_.info->cont_count; ++i) record_.info->conts[i]->new_pname = record_.info->conts[i]->pname;
        for (int i = 0; i < record_.info->ver_count; ++i) {
            // Versions with no container are only counted here; the root version is checked
            // separately in check().
            if (record_.info->vers[i]->cont == nullptr) ++record_.vers_without_cont;
        }
        return TBS_ST_OK;
    }

    // Returns the check record that check() stored in spare[0]; it is valid only after check() has
    // run for that container.
    static ck_elem_cont_check_t *check_of(const elem_info_cont_t *cont) {
        return static_cast<ck_elem_cont_check_t *>(cont->spare[0]);
    }

    // ck_elem_check_elem
    tbs_status_t check() {
        if (const tbs_status_t status =
                vob_read::refuse_in_transaction(record_.vobh, kModule, "ck_elem_check_elem", __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
        elem_info_t &info = *record_.info;
        imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_CHECKING, info.cont_count, record_.pool_pname);
        for (int i = 0; i < info.ver_count; ++i) {
            const elem_info_ver_t &version = *info.vers[i];
            // Only version number 0 on the main branch is of interest, and the loop stops at the
            // first one found.
            if (version.ver_num != 0 || version.branch == nullptr || version.branch->obj.dbid != record_.main_branch) {
                continue;
            }
            if (version.cont == nullptr) {
                char idstr[kNameSize] = "";
                ver_get_idstr(record_.vobh, version.obj.dbid, sizeof idstr, idstr);
                imsg_print(IMSG_WARNING, emsg(), CK_ELEM_ROOT_NO_DATA, idstr);
                imsg_print(IMSG_WARNING, cmsg(), CK_CMSG_CALL_SUPPORT);
            }
            break;
        }
        char related[kPathSize] = "";
        if (const tbs_status_t status = pool_get_related_source_container_dir(record_.vobh, info.source_pool,
                                                                              &info.element_oid, sizeof related, related);
            status != TBS_ST_OK) {
            return status;
        }
        char expected[kPathSize] = "";
        // Joining with an empty leaf puts the related container directory into the form
        // ck_utl_is_correct_cont_dir compares against.
        if (const tbs_status_t status = utl_concat_pname(related, "", sizeof expected, expected); status != TBS_ST_OK) {
            return status;
        }
        // The counts go from -1 to 0 only here, so they read -1 when check() never ran.
        record_.misprotected_count = 0;
        record_.missing_count = 0;
        int malformed = 0;
        for (int i = 0; i < info.cont_count; ++i) {
            elem_info_cont_t &cont = *info.conts[i];
            u_int server_state = 0;
            char *report = nullptr;
            if (const tbs_status_t status = pool_check_container_protections(
                    record_.vobh, info.source_pool, cont.new_pname, record_.element, &server_state, &report);
                status != TBS_ST_OK) {
                return status;
            }
            int known = 0;
            int full = 0;
            const char *description = ck_utl_add_fs_cont_prot_info(
                &record_.prot_descriptions, &record_.prot_descriptions_size, report, &known, &full);
            // The server's report is needed only to derive the description, which is kept in
            // prot_descriptions, so the report is freed at once.
            stg_free(report);
            // The check record lives in the session area and is released with it in free(), so it
            // is never freed on its own.
            auto *checked = static_cast<ck_elem_cont_check_t *>(stg_alloc(record_.area, sizeof(ck_elem_cont_check_t)));
            if (checked == nullptr) return TBS_ST_NO_MEMORY;
            *checked = ck_elem_cont_check_t{&cont, 0, description, 0};
            ck_utl_pstate2cstate(server_state, &checked->state);
            cont.spare[0] = checked;
            // With one container MISPROTECTED and another BROKEN, initial_mask ends up with both
            // bits and each count is 1.
            record_.initial_mask |= checked->state;
            if ((checked->state & CK_CONT_MISPROTECTED) != 0) ++record_.misprotected_count;
            if ((checked->state & CK_CONT_BROKEN) != 0) ++record_.missing_count;
            ck_utl_report_ref_cont_problems(record_.flags, 1, "", "", cont.new_pname, checked->state, description);
            int is_container = 0;
            int is_source = 0;
            if (const tbs_status_t status = pool_check_source_container_pname(record_.vobh, info.source_pool,
                                                                               cont.new_pname, &is_container, &is_source);
                status != TBS_ST_OK) {
                return status;
            }
            // A pathname that is not a source container pathname counts as malformed. One that is
            // must still lie in the expected directory, or it is counted as well.
            if (is_source == 0) {
                ++malformed;
                imsg_print(IMSG_WARNING, cmsg(), CK_CMSG_MALFORMED_PNAME, cont.new_pname);
            } else {
                int correct = 0;
                if (const tbs_status_t status = ck_utl_is_correct_cont_dir(expected, cont.new_pname, &correct);
                    status != TBS_ST_OK) {
                    return status;
                }
                if (correct == 0) {
                    ++malformed;
                    imsg_print(IMSG_WARNING, emsg(), CK_ELEM_WRONG_DIR, cont.new_pname, expected);
                }
            }
        }
        // final_mask starts as a copy; only reprotect_all clears a bit of it
        // (CK_CONT_MISPROTECTED).
        record_.final_mask = record_.initial_mask;
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_INITIAL_STATUS, record_.missing_count, record_.misprotected_count);
        // Malformed pathnames disable repairs only when some problem was also found and bogus
        // pathnames are not being ignored.
        if (malformed > 0 && record_.initial_mask != 0) {
            imsg_print(IMSG_WARNING, emsg(), CK_ELEM_MALFORMED_COUNT, malformed);
            if (record_.fix != 0 && record_.ignore_bogus_pnames == 0) {
                record_.fix_disabled = 1;
                imsg_print(IMSG_NOTE, emsg(), CK_ELEM_FIX_DISABLED);
            }
        }
        return TBS_ST_OK;
    }

    // ck_elem_fix_elem
    tbs_status_t fix() {
        const ck_cont_state_t mask = record_.initial_mask;
        if (record_.fix == 0) return TBS_ST_OK;
        if ((mask & (CK_CONT_MISPROTECTED | CK_CONT_BROKEN)) == 0 && record_.force_rebind == 0) return TBS_ST_OK;
        const bool reprotect = (record_.flags & 0x2u) != 0 && (mask & CK_CONT_MISPROTECTED) != 0;
        const bool rebuild =
            (record_.flags & 0x1u) != 0 && ((mask & CK_CONT_BROKEN) != 0 || record_.force_rebind != 0);
        if (reprotect) {
            if (const tbs_status_t status = reprotect_all(); status != TBS_ST_OK) return status;
        } else if ((mask & CK_CONT_MISPROTECTED) != 0) {
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_SKIP_PROTECTIONS);
        }
        if (rebuild) {
            if (const tbs_status_t status = ck_elem_fix_ndata_conts(&record_); status != TBS_ST_OK) return status;
        } else if ((mask & CK_CONT_BROKEN) != 0) {
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_SKIP_MISSING);
        }
        // The view is invalidated whenever fix() gets past its early returns, whichever repairs
        // ran.
        ck_session::invalidate_view(record_.vobh, record_.view, record_.element);
        return TBS_ST_OK;
    }

    // When fix_disabled is set, this prints a notice and returns success without touching any
    // container. Otherwise it works only on containers whose check state is MISPROTECTED. A
    // kFailed result returns at once, leaving fixed_protections at the number fixed so far.
    tbs_status_t reprotect_all() {
        if (record_.fix_disabled != 0) {
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_FIX_DISABLED);
            return TBS_ST_OK;
        }
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_FIXING_PROTECTIONS, record_.misprotected_count);
        const elem_info_t &info = *record_.info;
        for (int i = 0; i < info.cont_count; ++i) {
            const elem_info_cont_t &cont = *info.conts[i];
            if ((check_of(&cont)->state & CK_CONT_MISPROTECTED) == 0) continue;
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_FIXING_ONE, cont.new_pname);
            tbs_status_t status = TBS_ST_OK;
            switch (ck_session::fix_protection(record_.vobh, info.source_pool, record_.element, cont.new_pname,
                                               &status)) {
            case ck_session::ProtFix::kFixed: ++record_.fixed_protections; break;
            case ck_session::ProtFix::kTolerated: break;
            case ck_session::ProtFix::kFailed: return status;
            }
        }
        // The bit clears only if every misprotected container was fixed: with 3 misprotected, 2
        // fixed and 1 tolerated, final_mask keeps CK_CONT_MISPROTECTED.
        if (record_.fixed_protections >= record_.misprotected_count) record_.final_mask &= ~CK_CONT_MISPROTECTED;
        return TBS_ST_OK;
    }

    // ck_elem_free: the unlock with the summary comment, the banner's end, the records.
    void free() {
        if (record_.locked_by_session != 0) {
            std::string comment = ck_session::catalog_text(emsg(), CK_ELEM_COMPLETED);
            if (record_.initial_mask == 0) {
                comment += ck_session::catalog_text(emsg(), CK_ELEM_HEALTHY);
            } else {
                comment += ck_session::catalog_text(cmsg(), CK_CMSG_INITIAL_STATUS, record_.missing_count, record_.misprotected_count);
                if (record_.fixed_protections > 0) {
                    comment += ck_session::catalog_text(emsg(), CK_ELEM_FIXED_PROTECTIONS, record_.fixed_protections);
                }
                int reconstructed = 0;
                if (record_.reconstruction_event != 0 &&
                    ck_elem_was_reconstructed(&record_, &reconstructed) == TBS_ST_OK && reconstructed != 0) {
                    // An ndata_count below 1 reports that everything was reconstructed; otherwise
                    // the text carries the count of lost data.
                    comment += record_.ndata_count < 1
                                   ? ck_session::catalog_text(emsg(), CK_ELEM_RECONSTRUCTED_ALL)
                                   : ck_session::catalog_text(emsg(), CK_ELEM_RECONSTRUCTED_LOST, record_.ndata_count);
                } else if (record_.fixed_protections <= 0) {
                    comment += ck_session::catalog_text(emsg(), CK_ELEM_NO_MODIFICATIONS);
                }
            }
            // A failed unlock is only reported; cleanup continues and locked_by_session is cleared
            // either way.
            if (utl_obj_unlock(record_.vobh, record_.element, comment.c_str()) == TBS_ST_OK) {
                imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_UNLOCKED);
            } else {
                imsg_print(IMSG_ERROR, emsg(), CK_ELEM_CANT_UNLOCK);
            }
            record_.locked_by_session = 0;
        }
        if (lock_mode_set_) map_set_fix_cntr_ign_locks(record_.vobh, 0);
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_CLOSE);
        ck_utl_free_fs_cont_prot_info(&record_.prot_descriptions, &record_.prot_descriptions_size);
        elem_info_free(&record_.info);
        stg_delete_area(record_.area);
        record_.area = STG_AREA_NULL;
    }

    // Declared first, so it is built from the transcript before the constructor prints the opening
    // banner, and destroyed only after the destructor body has run free().
    ck_tee::Tee tee_;
    // Passed by pointer to ck_elem_fix_ndata_conts and ck_elem_was_reconstructed, which read and
    // update the same state.
    ck_elem_session_t record_{};
    // Set only when run() switched the ignore-locks mode on, so free() never switches off a mode
    // it did not set.
    bool lock_mode_set_ = false;
};

}  // namespace

// The element's pathname is resolved through the view. When the buffer comes back empty, the
// element's OID string is written instead, truncated to size by snprintf. A size of 0 returns
// success with nothing written.
extern "C" tbs_status_t ck_elem_get_elem_pname(vob_vob_h_t vobh, tbs_dbid_t element, const char *view, size_t size,
                                              char *buffer) {
    if (const tbs_status_t status = ck_utl_obj_to_pname(vobh, element, view, size, buffer); status != TBS_ST_OK) {
        return status;
    }
    if (size == 0 || buffer[0] != '\0') return TBS_ST_OK;
    tbs_oid_t oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, element, &oid); status != TBS_ST_OK) return status;
    char text[TBS_ID_STR_SIZE] = "";
    tbs_oid_to_str(&oid, text);
    std::snprintf(buffer, size, "%s", text);
    return TBS_ST_OK;
}

// The outputs are zeroed first, so every failure leaves them at 0. The session is destroyed when
// this function returns, after the masks and counts have been copied out of its record.
extern "C" tbs_status_t ck_elem_session_int(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, uint32_t flags,
                                           int lock, int fix, int no_prompt, uint32_t loss_limit_low,
                                           uint32_t loss_limit_high, int ignore_locks, FILE *transcript,
                                           int ignore_bogus_pnames, ck_cont_state_t *initial_mask,
                                           ck_cont_state_t *final_mask, int *ndata_count, int *unreferenced_count) {
    *initial_mask = 0;
    *final_mask = 0;
    *ndata_count = 0;
    *unreferenced_count = 0;
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, "ck_elem_session", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (!ck_session::feature_ok(vobh)) return TBS_ST_FAILED;
    ElemSession session(vobh, view, element, flags, lock, fix, no_prompt, loss_limit_low, loss_limit_high, transcript,
                        ignore_bogus_pnames);
    const tbs_status_t status = session.run(ignore_locks);
    if (status != TBS_ST_OK) {
        // elem_pname is still "" when run failed before the pathname was resolved.
        imsg_print(IMSG_ERROR, cmsg(), CK_CMSG_CANT_PROCEED, session.record().elem_pname);
        return status;
    }
    *initial_mask = session.record().initial_mask;
    *final_mask = session.record().final_mask;
    // ndata_count and unreferenced_count are copied only when update_state is 2; otherwise they
    // stay 0.
    if (session.record().update_state == 2) {
        *ndata_count = session.record().ndata_count;
        *unreferenced_count = session.record().unreferenced_count;
    }
    if (*ndata_count > 0) imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_NEW_NDATA, *ndata_count);
    return TBS_ST_OK;
}

extern "C" tbs_status_t ck_elem_session(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, uint32_t flags,
                                       int lock, int fix, int no_prompt, uint32_t loss_limit_low,
                                       uint32_t loss_limit_high, int ignore_locks, FILE *transcript,
                                       ck_cont_state_t *initial_mask, ck_cont_state_t *final_mask, int *ndata_count,
                                       int *unreferenced_count) {
    // Passes 0 for ignore_bogus_pnames, so only the environment switch read in read_switches can
    // enable it.
    return ck_elem_session_int(vobh, view, element, flags, lock, fix, no_prompt, loss_limit_low, loss_limit_high,
                               ignore_locks, transcript, 0, initial_mask, final_mask, ndata_count,
                               unreferenced_count);
}

extern "C" tbs_status_t vob_ck_elem_session(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, uint32_t flags,
                                           int lock, int fix, int no_prompt, uint32_t loss_limit_low,
                                           uint32_t loss_limit_high, int ignore_locks, const char *log_dir,
                                           int create_log_dir, ck_cont_state_t *initial_mask,
                                           ck_cont_state_t *final_mask, int *ndata_count, int *unreferenced_count) {
    // Inside the barrier, fix permission is checked before the transcript is opened, and the
    // transcript's FILE becomes the session's tee target.
    return vob_barrier("vob_ck_elem_session", vobh, [&]() -> tbs_status_t {
        if (const tbs_status_t status = ck_session::check_fix_allowed(vobh, fix, ignore_locks); status != TBS_ST_OK) {
            return status;
        }
        ck_session::Transcript transcript;
        if (const tbs_status_t status = transcript.open(log_dir, create_log_dir); status != TBS_ST_OK) return status;
        return ck_elem_session(vobh, view, element, flags, lock, fix, no_prompt, loss_limit_low, loss_limit_high,
                               ignore_locks, transcript.file(), initial_mask, final_mask, ndata_count,
                               unreferenced_count);
    });
}
