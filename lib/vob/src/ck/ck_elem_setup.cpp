// The container setup of an element: containers are given the names and the directory the
// storage layer derives from the element, through the VOB server and in the database; missing
// ones are left to the element check session's rebuild.
#include <cstring>
#include <string>

#include "../read_frame.h"
#include "../vob_call.h"
#include "dbwirelib/db_directory_procs.h"
#include "ck_msg.h"
#include "ck_session.h"
#include "kssvclib/imsg_prompt.h"
#include "kssvclib/pfm.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/ck_elem.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_v.h"

namespace {

// Module identity handed to every vob_read helper and Level; its tag also selects whether rename()
// prints trace lines or progress dots.
constexpr vob_read::Module kModule{"vob/ck_elem", "lib/vob/ck_elem_w"};
// Operation code used both for the access check in steps() and as the operation recorded with the
// element's event in record().
constexpr vob_op_t kOpReconstruct = 70;
// Capacity of the path buffers: related_, renamed names, pool paths and the related directory in
// setup_get_elem_info.
constexpr std::size_t kPathSize = 1024;
constexpr std::size_t kNameSize = 256;
// Read options given to elem_get_elem_info: kFirstRead for the initial read, kSecondRead when
// setup_get_elem_info is called with second set, as record() does.
constexpr unsigned kFirstRead = 11;
constexpr unsigned kSecondRead = 15;
// Combine mode passed to obj_add_event_com when the setup event is added in record().
constexpr int kCombineAppend = 2;

const imsg_msg_table_t *emsg() { return _ck_elem_vob_msg_table_adr(); }
// Prints a line end so that a row of progress dots from rename() is closed before the next
// message.
void blank() { imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END); }

// One element's setup; the destructor is the common end of every way out.
class Setup {
public:
    // A null view is kept as an empty string. stats must not be null, because it is dereferenced
    // and held by reference, so every count lands in the caller's struct.
    Setup(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, int fix, int no_prompt, int ignore_locks,
          ck_elem_setup_stats_t *stats)
        : vobh_(vobh), view_(view != nullptr ? view : ""), element_(element), fix_(fix), no_prompt_(no_prompt),
          ignore_locks_(ignore_locks), stats_(*stats) {}
    // Running finish() here means the lock, the ignore-locks mode, the inhibit and both info reads
    // are undone on every return from steps().
    ~Setup() { finish(); }
    Setup(const Setup &) = delete;
    Setup &operator=(const Setup &) = delete;

    // A failure adds to failures and is filed under setup_skipped when declined_ is set, otherwise
    // setup_failed. At most one category counter is then incremented, for example originally_ok
    // when every container was already in place.
    tbs_status_t run() {
        const tbs_status_t status = steps();
        if (status != TBS_ST_OK) {
            ++stats_.failures;
            category_ = declined_ ? &stats_.setup_skipped : &stats_.setup_failed;
        }
        if (category_ != nullptr) ++*category_;
        return status;
    }

private:
    // A container counts as in place only if both calls succeed, its name lies in the directory in
    // related_, and the pool reports it as a source container; any failing call makes it not in
    // place.
    bool in_place(const elem_info_cont_t &cont) {
        int correct = 0;
        int is_container = 0;
        int is_source = 0;
        return ck_utl_is_correct_cont_dir(related_, cont.pname, &correct) == TBS_ST_OK && correct != 0 &&
               pool_check_source_container_pname(vobh_, info_->source_pool, cont.pname, &is_container, &is_source) ==
                   TBS_ST_OK &&
               is_source != 0;
    }

    // pfm is inhibited before locking, and inhibited_ records this so finish() re-enables it. If
    // the element is already locked but ignore-locks mode is on, setup goes on without owning the
    // lock, so locked_ stays false and unlock() leaves the lock alone.
    tbs_status_t lock() {
        pfm_inhibit();
        inhibited_ = true;
        const std::string comment = ck_session::catalog_text(emsg(), CK_ELEM_SETUP_LOCK_COMMENT);
        int locked = 0;
        if (const tbs_status_t status = utl_obj_try_lock(vobh_, element_, comment.c_str(), &locked, nullptr);
            status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, emsg(), CK_ELEM_CANT_LOCK);
            return status;
        }
        if (locked != 0) {
            locked_ = true;
            return TBS_ST_OK;
        }
        if (map_is_fix_cntr_ign_locks(vobh_) != 0) {
            imsg_print(IMSG_NOTE, emsg(), CK_ELEM_BYPASS_LOCK);
            return TBS_ST_OK;
        }
        imsg_print(IMSG_ERROR, emsg(), CK_ELEM_ALREADY_LOCKED);
        return TBS_ST_FAILED;
    }

    // Renames the containers from start on; a missing one is noted, any other failure ends the
    // renaming with its status.
    tbs_status_t rename(int start, bool force) {
        // Containers before start were already counted by the scan in steps(), so each container
        // is counted once in conts_examined.
        for (int i = start; i < info_->cont_count; ++i) {
            elem_info_cont_t &cont = *info_->conts[i];
            ++stats_.conts_examined;
            // Without force, containers already in place are skipped; with force, every container
            // from start is renamed.
            if (!force && in_place(cont)) {
                ++stats_.conts_in_place;
                continue;
            }
            int correct = 0;
            // The wrong-directory note appears only when the check itself succeeded and reported a
            // wrong directory.
            if (ck_utl_is_correct_cont_dir(related_, cont.pname, &correct) == TBS_ST_OK && correct == 0) {
                blank();
                imsg_print(IMSG_NOTE, emsg(), CK_ELEM_WRONG_DIR, cont.pname, related_);
            }
            // At trace level 2 each container name is printed; otherwise one dot per container
            // serves as progress.
            if (imsg_should_trace(kModule.tag, 2)) {
                imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, ("cont: " + std::string(cont.pname) + "\n").c_str());
            } else {
                imsg_print(IMSG_NOTE, nullptr, IMSG_LITERAL, ".");
            }
            // The rename uses the oid of the container's first version, so a container without
            // versions is an internal error.
            if (cont.ver_count < 1) return vob_read::internal_error(kModule, __LINE__);
            char renamed[kPathSize] = "";
            const tbs_status_t status =
                pool_rename_source_container(vobh_, info_->source_pool, &info_->element_oid, &cont.vers[0]->obj.oid,
                                             manager_, cont.pname, sizeof renamed, renamed);
            // A container the pool cannot find keeps a null new_pname, so record() skips it, and
            // missing_ triggers the rebuild in steps().
            if (status == TBS_ST_NOT_FOUND) {
                missing_ = true;
                imsg_print(IMSG_NOTE, emsg(), CK_ELEM_SETUP_MISSING_LATER);
                continue;
            }
            if (status != TBS_ST_OK) return status;
            // The new name is copied into info_'s storage area, so it lives as long as info_ and
            // is released with it.
            cont.new_pname = stg_area_strdup(info_->area, renamed);
            if (cont.new_pname == nullptr) return TBS_ST_NO_MEMORY;
            renamed_ = true;
            if (imsg_should_trace(kModule.tag, 2)) {
                imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL,
                           ("renamed \"" + std::string(cont.pname) + "\" to \"" + renamed + "\"\n").c_str());
            }
        }
        return TBS_ST_OK;
    }

    // The renames recorded in one write transaction, after the element was read again.
    tbs_status_t record() {
        vob_read::Level level(vobh_, kModule, "ck_elem_setup_elem");
        if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
        // After renames, the element is read again inside the write transaction. If the result
        // differs from the first read, the element has changed meanwhile, so the transaction fails
        // rather than storing names derived from stale information.
        if (renamed_) {
            if (const tbs_status_t status = setup_get_elem_info(0, nullptr, 0, nullptr, vobh_, element_, 1, &second_,
                                                                0, nullptr);
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
            if (elem_info_equal(info_, second_) != 0) {
                imsg_print(IMSG_ERROR, emsg(), CK_ELEM_SETUP_CHANGED);
                return level.fail(TBS_ST_FAILED, __LINE__);
            }
        }
        for (int i = 0; i < info_->cont_count; ++i) {
            const elem_info_cont_t &cont = *info_->conts[i];
            // Only containers that were actually renamed have their database name replaced.
            if (cont.new_pname == nullptr || cont.new_pname[0] == '\0') continue;
            if (const db_status_t db = db_container_set_pname(level.dbh(), cont.dbid, cont.new_pname); db != DB_OK) {
                return level.fail_db(db, __LINE__);
            }
        }
        // The current event info is freed right after the event is added, whether or not the add
        // succeeded.
        vob_event_info_t event{};
        if (const tbs_status_t status = event_info_get_curr(vobh_, STG_AREA_HEAP, &event); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        std::string comment = ck_session::catalog_text(emsg(), CK_ELEM_SETUP_DONE);
        // The catalog text ends with a newline for printing; the newline is dropped before the
        // text is used as an event comment.
        if (!comment.empty() && comment.back() == '\n') comment.pop_back();
        const tbs_status_t added = obj_add_event_com(vobh_, element_, VOB_EVKIND_MODIFY_MD, kOpReconstruct, 0, &event,
                                                     comment.c_str(), kCombineAppend, nullptr);
        event_info_free(vobh_, &event);
        if (added != TBS_ST_OK) return level.fail(added, __LINE__);
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        // recorded_ is set only after the transaction has ended; finish() checks it to ask for a
        // rerun when renames were made but not stored.
        recorded_ = true;
        return TBS_ST_OK;
    }

    // locked_ is cleared before the unlock call, so the call from finish() does nothing when an
    // earlier unlock ran, even if that unlock failed.
    tbs_status_t unlock(bool before_rebuild) {
        if (!locked_) return TBS_ST_OK;
        locked_ = false;
        const std::string comment = ck_session::catalog_text(emsg(), CK_ELEM_SETUP_DONE);
        if (const tbs_status_t status = utl_obj_unlock(vobh_, element_, comment.c_str()); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, emsg(), CK_ELEM_CANT_UNLOCK);
            if (before_rebuild) imsg_print(IMSG_ERROR, emsg(), CK_ELEM_SETUP_CANT_FIX);
            return status;
        }
        return TBS_ST_OK;
    }

    // Clears ignore-locks mode only when this setup turned it on, and can be called more than
    // once.
    void leave_lock_mode() {
        if (lock_mode_set_) map_set_fix_cntr_ign_locks(vobh_, 0);
        lock_mode_set_ = false;
    }

    tbs_status_t steps() {
        // checked is counted before any check, so it includes elements refused later.
        ++stats_.checked;
        // Setup is refused inside an open transaction because it opens its own read and write
        // transactions.
        if (const tbs_status_t status =
                vob_read::refuse_in_transaction(vobh_, kModule, "ck_elem_setup_elem", __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
        static constexpr vob_mtype_t kFileElement[] = {VOB_MTYPE_FILE_ELEM};
        if (const tbs_status_t status =
                vob_read::check_mtype(vobh_, kModule, "ck_elem_setup_elem", __LINE__, element_, kFileElement);
            status != TBS_ST_OK) {
            return status;
        }
        // The access check and ignore-locks mode apply only when fixing; lock_mode_set_ makes sure
        // only a mode this setup set is cleared.
        if (fix_ != 0) {
            if (const tbs_status_t status = acc_check_simple(kOpReconstruct, vobh_); status != TBS_ST_OK) return status;
            if (ignore_locks_ != 0) {
                if (const tbs_status_t status = map_set_fix_cntr_ign_locks(vobh_, 1); status != TBS_ST_OK) {
                    return status;
                }
                lock_mode_set_ = true;
            }
        }
        // An environment variable forces renaming of every container, including those already in
        // place.
        const bool force = ck_session::env_on("HELVANE_CHECKVOB_SETUP_FORCE_RENAMES");
        // The first read also fills manager_, used by the renames, and related_, the directory the
        // containers are expected in.
        if (const tbs_status_t status = setup_get_elem_info(sizeof manager_, manager_, 0, nullptr, vobh_, element_, 0,
                                                            &info_, sizeof related_, related_);
            status != TBS_ST_OK) {
            return status;
        }
        // The scan stops at the first container not in place. For example, with three containers
        // of which only the first is in place, start becomes 1, the scan counts one examined, and
        // rename() counts the other two.
        int start = -1;
        if (force) {
            start = 0;
        } else {
            for (int i = 0; i < info_->cont_count && start < 0; ++i) {
                if (in_place(*info_->conts[i])) {
                    ++stats_.conts_examined;
                } else {
                    start = i;
                }
            }
        }
        const bool needed = start >= 0;
        // The lock is taken only when fixing and a rename is needed, and before the prompt, so the
        // element cannot change while the user answers.
        if (fix_ != 0 && needed) {
            if (const tbs_status_t status = lock(); status != TBS_ST_OK) return status;
        }
        if (!needed) {
            category_ = &stats_.originally_ok;
            return TBS_ST_OK;
        }
        // Without fix, or with no_prompt, only a note is printed and fix_ stays as given; any
        // answer other than yes clears fix_.
        if (fix_ == 0 || no_prompt_ != 0) {
            imsg_print(IMSG_NOTE, emsg(), CK_ELEM_SETUP_NEEDED);
        } else if (imsg_prompt_yes_no(0, ck_session::catalog_text(emsg(), CK_ELEM_SETUP_QUESTION).c_str(), 12, IMSG_ANSWER_NO) !=
                   IMSG_ANSWER_YES) {
            fix_ = 0;
        }
        // A declined or check-only run returns success and is counted as skipped and declined.
        if (fix_ == 0) {
            ++stats_.declined;
            declined_ = true;
            category_ = &stats_.setup_skipped;
            return TBS_ST_OK;
        }
        const tbs_status_t renaming = rename(start, force);
        // The renames made are recorded even when a later one failed, so that the database
        // names the files as they are.
        if (const tbs_status_t status = record(); status != TBS_ST_OK) return status;
        // A rename failure is returned only after record() has stored the renames made before it.
        if (renaming != TBS_ST_OK) return renaming;
        ck_session::invalidate_view(vobh_, view_, element_);
        // Before the rebuild session runs, this setup gives up its lock and ignore-locks mode. The
        // setup fails if the session's final state still marks a container missing.
        if (missing_) {
            blank();
            imsg_print(IMSG_NOTE, emsg(), CK_ELEM_SETUP_MISSING);
            if (const tbs_status_t status = unlock(true); status != TBS_ST_OK) return status;
            leave_lock_mode();
            ck_cont_state_t initial = 0;
            ck_cont_state_t final_mask = 0;
            int ndata = 0;
            int unreferenced = 0;
            const tbs_status_t status =
                ck_elem_session_int(vobh_, view_, element_, 1, 1, 1, 1, 2147483647, 0, ignore_locks_, nullptr, 1,
                                    &initial, &final_mask, &ndata, &unreferenced);
            if (status != TBS_ST_OK) return status;
            if ((final_mask & CK_CONT_MISSING) != 0) return TBS_ST_FAILED;
        }
        blank();
        category_ = &stats_.setup_ok;
        return TBS_ST_OK;
    }

    // Lock mode is cleared and both reads freed before the lock is released, and pfm is re-enabled
    // last, reversing lock(), which inhibits before locking.
    void finish() {
        leave_lock_mode();
        if (renamed_ && !recorded_) imsg_print(IMSG_ERROR, emsg(), CK_ELEM_SETUP_RERUN);
        elem_info_free(&info_);
        elem_info_free(&second_);
        unlock(false);
        if (inhibited_) pfm_enable();
    }

    vob_vob_h_t vobh_;
    const char *view_;
    tbs_dbid_t element_;
    int fix_;
    int no_prompt_;
    int ignore_locks_;
    ck_elem_setup_stats_t &stats_;
    elem_info_t *info_ = nullptr;
    elem_info_t *second_ = nullptr;
    char manager_[kNameSize] = "";
    char related_[kPathSize] = "";
    // Points at the stats_ counter for this element's outcome; run() increments it once.
    int32_t *category_ = nullptr;
    bool lock_mode_set_ = false;
    bool inhibited_ = false;
    bool locked_ = false;
    bool declined_ = false;
    bool missing_ = false;
    bool renamed_ = false;
    bool recorded_ = false;
};

}  // namespace

// Reads the element inside its own Level. It finds the manager from the element's type and the
// main branch; for the two delta managers it reads through version 0 of the main branch, otherwise
// through the branch itself. The pool name and related directory are fetched only when their
// output buffers are given. On any failure the read is freed and *info is untouched; with a null
// info it is freed after success.
extern "C" tbs_status_t setup_get_elem_info(size_t mgr_size, char *mgr_name, size_t pool_size, char *pool_pname,
                                            vob_vob_h_t vobh, tbs_dbid_t element, int second, elem_info_t **info,
                                            size_t related_size, char *related) {
    vob_read::Level level(vobh, kModule, "setup_get_elem_info");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t eltype = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, element, &eltype); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    char manager[kNameSize] = "";
    if (const tbs_status_t status = type_find_mgr_name(vobh, eltype, nullptr, sizeof manager, manager);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_dbid_t main_branch = 0;
    if (const tbs_status_t status = elem_get_main_branch(vobh, element, &main_branch); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const unsigned options = second != 0 ? kSecondRead : kFirstRead;
    elem_info_t *read = nullptr;
    tbs_status_t status = TBS_ST_OK;
    if (std::strcmp(manager, "text_file_delta") == 0 || std::strcmp(manager, "z_text_file_delta") == 0) {
        tbs_dbid_t root = 0;
        status = branch_get_ver(vobh, main_branch, 0, &root);
        if (status == TBS_ST_OK) status = elem_get_elem_info(vobh, element, options, nullptr, 0, &root, 1, 0, &read);
    } else {
        status = elem_get_elem_info(vobh, element, options, &main_branch, 1, nullptr, 0, 1, &read);
    }
    // When the read carries no source pool, the element's source pool is looked up and stored into
    // the read.
    if (status == TBS_ST_OK && read->source_pool == 0) {
        status = elem_get_pool(vobh, element, ELEM_POOL_SOURCE, &read->source_pool);
    }
    char pool_path[kPathSize] = "";
    if (status == TBS_ST_OK && pool_pname != nullptr) {
        status = pool_get_pname(vobh, read->source_pool, POOL_PNAME_CLIENT, sizeof pool_path, pool_path);
    }
    char dir[kPathSize] = "";
    char joined[kPathSize] = "";
    if (status == TBS_ST_OK && related != nullptr) {
        status = pool_get_related_source_container_dir(vobh, read->source_pool, &read->element_oid, sizeof dir, dir);
        if (status == TBS_ST_OK) status = utl_concat_pname(dir, "", sizeof joined, joined);
    }
    // A nonzero result from strutl_cpy_buf is treated as a value that does not fit its buffer and
    // reported as too long.
    if (status == TBS_ST_OK && ((mgr_name != nullptr && strutl_cpy_buf(mgr_size, mgr_name, manager) != 0) ||
                                (pool_pname != nullptr && strutl_cpy_buf(pool_size, pool_pname, pool_path) != 0) ||
                                (related != nullptr && strutl_cpy_buf(related_size, related, joined) != 0))) {
        status = vob_read::too_long(kModule, __LINE__);
    }
    if (status != TBS_ST_OK) {
        elem_info_free(&read);
        return level.fail(status, __LINE__);
    }
    if (const tbs_status_t ended = level.end(); ended != TBS_ST_OK) {
        elem_info_free(&read);
        return ended;
    }
    if (info != nullptr) {
        *info = read;
    } else {
        elem_info_free(&read);
    }
    return TBS_ST_OK;
}

// The Setup object lives on the stack, so its destructor's cleanup runs as this call returns.
extern "C" tbs_status_t ck_elem_setup_elem(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, int fix,
                                          int no_prompt, int ignore_locks, FILE *, ck_elem_setup_stats_t *stats) {
    Setup setup(vobh, view, element, fix, no_prompt, ignore_locks, stats);
    return setup.run();
}

extern "C" tbs_status_t vob_ck_elem_setup(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, int fix,
                                         int no_prompt, int ignore_locks, const char *log_dir, int create_log_dir) {
    return vob_barrier("vob_ck_elem_setup", vobh, [&]() -> tbs_status_t {
        if (const tbs_status_t status = ck_session::check_fix_allowed(vobh, fix, ignore_locks); status != TBS_ST_OK) {
            return status;
        }
        ck_session::Transcript transcript;
        if (const tbs_status_t status = transcript.open(log_dir, create_log_dir); status != TBS_ST_OK) return status;
        ck_elem_setup_stats_t stats{};
        const tbs_status_t status =
            ck_elem_setup_elem(vobh, view, element, fix, no_prompt, ignore_locks, transcript.file(), &stats);
        // The not-set-up note appears on failure and also on a skipped or declined setup, since
        // neither originally_ok nor setup_ok is counted then.
        if (status != TBS_ST_OK || (stats.originally_ok == 0 && stats.setup_ok == 0)) {
            imsg_print(IMSG_NOTE, emsg(), CK_ELEM_NOT_SETUP);
        }
        return status;
    });
}
