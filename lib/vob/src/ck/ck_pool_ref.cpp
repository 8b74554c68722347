// The referenced-container pass of the pool check session: every container the VOB database
// references for the session's pools is checked by the VOB server; objects with broken
// containers are listed and, in fix mode, handed one by one to their repair session.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "ck_pool_sess.h"
#include "ck_session.h"
#include "dbwirelib/db_directory_procs.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/pool.h"

namespace {

using namespace ck_pool;

// Object flag read in add_db_cont_info; for a source pool, an object carrying it is left out of
// the pass unless the session sets sync_lock_override.
constexpr vob_object_flags_t kSyncLocked = 0x80000;
// A progress line is printed whenever the running total of checked containers is a multiple of
// this, e.g. after the 20th, 40th and 60th container.
constexpr int kProgressEvery = 20;
// Bucket count reserved once, when ck_pool_add_db_pool_info inserts into the empty dbid table.
constexpr std::size_t kTableBuckets = 16000;
// Capacity reserved for s->objects and s->conts when each gets its first entry.
constexpr std::size_t kVectorStart = 51200;

// Adds to a pool's counts and to the totals.
template <class Field>
void count(ck_pool_sess_t *s, ck_pool_info_t *pool, Field field, int by = 1) {
    // Field is a pointer to a member of ck_ref_stats_t, so one call raises the same counter in the
    // pool and in the session totals; by lets lost_items grow by more than one.
    pool->stats.ref.*field += by;
    s->totals.ref.*field += by;
}

// Data-file letters for a container state. A zero state gives "-", and a missing container gives
// "M" alone. Otherwise "P" is written, followed by "F" only when the container is also fixed, and
// then "C" when it is corrupt. E.g. misprotected, fixed and corrupt gives "PFC", while fixed alone
// gives an empty string.
std::string state_letters(ck_cont_state_t state) {
    if (state == 0) return "-";
    if ((state & CK_CONT_MISSING) != 0) return "M";
    std::string letters;
    if ((state & CK_CONT_MISPROTECTED) != 0) {
        letters += "P";
        if ((state & CK_CONT_FIXED) != 0) letters += "F";
    }
    if ((state & CK_CONT_CORRUPT) != 0) letters += "C";
    return letters;
}

// Implements the Pass hooks for the referenced-container pass. ref_ holds the notification slots
// called at each step, and cursor_ is the database cursor that release closes.
class RefPass : public Pass {
public:
    // The base is given the session's check and fix phase records, whose start and end times are
    // printed in the banners.
    explicit RefPass(ck_pool_sess_t *s) : Pass(s, &s->ref_check, &s->ref_fix), ref_(&s->notify->ref) {}
    // Closes a cursor left open, e.g. when a batch failed before next_conts reached the end.
    ~RefPass() override { RefPass::release(); }
    RefPass(const RefPass &) = delete;
    RefPass &operator=(const RefPass &) = delete;

private:
    void release() override {
        if (cursor_ != nullptr) s_->psop.ops->close_cursor(&s_->psop, s_->vobh, &cursor_);
    }

    tbs_status_t check() override {
        const tbs_status_t status =
            begin_check(&s_->ref_check, ref_->check_begun, ref_, CK_POOL_REF_CHECK_START);
        // The container scan runs only after the check phase has started successfully.
        return status != TBS_ST_OK ? status : check_containers();
    }

    // Reads the containers through the pool-storage ops cursor in batches of s_->batch. Each batch
    // is first registered in one read level, and then only its newly appended containers are
    // checked. The loop goes on while the cursor is open or entries came back, so a last batch
    // that arrives with the cursor already closed is still handled before stopping.
    tbs_status_t check_containers() {
        // Buffer for one batch; next_conts fills up to s_->batch entries and reports the count in
        // got.
        std::vector<ck_db_cont_t> entries(static_cast<std::size_t>(s_->batch));
        int got = 0;
        tbs_status_t status =
            s_->psop.ops->next_conts(&s_->psop, s_->vobh, &cursor_, s_->batch, entries.data(), &got);
        while (status == TBS_ST_OK && (cursor_ != nullptr || got > 0)) {
            // Index in s_->conts of the first container registered from this batch; it stays -1
            // when every entry was skipped.
            int first = -1;
            if (status = add_db_cont_info(entries.data(), got, &first); status != TBS_ST_OK) break;
            if (status = check_some_conts(first); status != TBS_ST_OK) break;
            // A null cursor means the batch just handled was the last one.
            if (cursor_ == nullptr) break;
            status = s_->psop.ops->next_conts(&s_->psop, s_->vobh, &cursor_, s_->batch, entries.data(), &got);
        }
        return status;
    }

    // Registers the pools, objects and containers of one batch in one read transaction.
    tbs_status_t add_db_cont_info(const ck_db_cont_t *entries, int got, int *first) {
        // The read level spans the whole batch. Each failure goes through level.fail with the line
        // for its report, and success goes through level.end.
        vob_read::Level level(s_->vobh, kModule, "add_db_cont_info");
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        for (int i = 0; i < got; ++i) {
            const ck_db_cont_t &entry = entries[i];
            ck_pool_info_t *pool = nullptr;
            ck_cobj_info_t *obj = nullptr;
            // Pool and object records are created the first time they are seen and reused after
            // that, so a batch that repeats a pool or object adds no second record.
            if (const tbs_status_t status = ck_pool_add_db_pool_info(s_, entry.pool, &pool); status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
            if (const tbs_status_t status = ck_pool_add_db_cobj_info(s_, entry.object, pool, &obj);
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
            // A sync-locked object of a source pool is still registered with its pool, but none of
            // its containers is added or checked.
            if (s_->pool_kind == POOL_KIND_SOURCE && !s_->sync_lock_override) {
                int sync_locked = 0;
                if (const tbs_status_t status = obj_get_flag(s_->vobh, entry.object, kSyncLocked, &sync_locked);
                    status != TBS_ST_OK) {
                    return level.fail(status, __LINE__);
                }
                if (sync_locked != 0) continue;
            }
            // A container of an unselected pool is counted as checked but is never registered or
            // sent to the server.
            if (!pool->selected) {
                count(s_, pool, &ck_ref_stats_t::conts_checked);
                continue;
            }
            int index = -1;
            db_status_t db_status = DB_OK;
            if (const tbs_status_t status =
                    ck_pool_add_db_cont_info(level.dbh(), s_, entry.container, obj, &index, &db_status);
                status != TBS_ST_OK) {
                // A failed pathname lookup is reported as a database error when db_status holds
                // one, and otherwise as the tbs status.
                return db_status != DB_OK ? level.fail_db(db_status, __LINE__) : level.fail(status, __LINE__);
            }
            // Containers are appended in order, so the first index recorded marks where this batch
            // begins in s_->conts.
            if (*first < 0) *first = index;
        }
        return level.end();
    }

    tbs_status_t check_some_conts(int first) {
        // No container was registered from this batch.
        if (first < 0) return TBS_ST_OK;
        // An index past the end is an internal error; every container from first to the end
        // belongs to the current batch.
        if (static_cast<std::size_t>(first) > s_->conts.size()) return vob_read::internal_error(kModule, __LINE__);
        for (std::size_t i = static_cast<std::size_t>(first); i < s_->conts.size(); ++i) {
            if (const tbs_status_t status = check_one(&s_->conts[i]); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    }

    // Asks the VOB server for the container's state and protection report and records both on the
    // container. For source pools it also checks the pathname. A nonzero state is counted as
    // broken and its problems are printed. Every checked container is then passed to the
    // cont_checked slot, whose status is returned.
    tbs_status_t check_one(ck_cont_info_t *cont) {
        ck_cobj_info_t *obj = cont->obj;
        ck_pool_info_t *pool = obj->pool;
        // Selection is tested again here, so only containers of selected pools are counted or
        // checked.
        if (!pool->selected) return TBS_ST_OK;
        count(s_, pool, &ck_ref_stats_t::conts_checked);
        u_int server_state = 0;
        char *report = nullptr;
        if (const tbs_status_t status = pool_check_container_protections(s_->vobh, pool->dbid, cont->pname.c_str(),
                                                                         obj->dbid, &server_state, &report);
            status != TBS_ST_OK) {
            return status;
        }
        int known = 0;
        int full = 0;
        // The report text is merged into the session's shared protection table, and the container
        // keeps the entry that is returned; the report is freed right after.
        cont->prot = ck_utl_add_fs_cont_prot_info(&s_->prot_table, &s_->prot_table_size, report, &known, &full);
        stg_free(report);
        ck_cont_state_t state = 0;
        // Translates the server's state code into the ck_cont_state_t bits tested below.
        ck_utl_pstate2cstate(server_state, &state);
        cont->state = state;
        if (s_->pool_kind == POOL_KIND_SOURCE) {
            if (const tbs_status_t status = check_source_pname(pool, obj, cont); status != TBS_ST_OK) return status;
        }
        if (state != 0) {
            if (const tbs_status_t status = count_broken(pool, obj, state); status != TBS_ST_OK) return status;
        }
        // mode_for sets s_->output_mode for this slot, and the mode is put back to kOutBoth once
        // the slot returns.
        mode_for(s_, ref_->cont_checked);
        if (state != 0) {
            ck_utl_report_ref_cont_problems(s_->check_flags, 0, obj_name(obj).c_str(), pool->pname.c_str(),
                                            cont->pname.c_str(), state, cont->prot);
        }
        const ck_ref_stats_t &totals = s_->totals.ref;
        // The count already includes this container, so e.g. the 20th checked container prints a
        // line before its slot is called.
        if (totals.conts_checked % kProgressEvery == 0) progress();
        const tbs_status_t status = call_slot(s_, ref_->cont_checked, ref_, obj->dbid, &obj->oid, obj->pname.c_str(),
                                              pool->dbid, pool->pname.c_str(), cont->pname.c_str(), state, cont->prot);
        s_->output_mode = kOutBoth;
        return status;
    }

    void progress() const {
        const ck_ref_stats_t &totals = s_->totals.ref;
        // Missing and corrupt containers are shown as one sum, and misprotected containers are
        // shown separately.
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_REF_PROGRESS, totals.conts_checked, totals.conts_broken,
                   totals.conts_missing + totals.conts_corrupt, totals.conts_misprotected);
    }

    // The name must follow the container-name rules and lie in the element's directory.
    tbs_status_t check_source_pname(ck_pool_info_t *pool, const ck_cobj_info_t *obj, const ck_cont_info_t *cont) {
        int is_container = 0;
        int is_source = 0;
        if (const tbs_status_t status = pool_check_source_container_pname(s_->vobh, pool->dbid, cont->pname.c_str(),
                                                                          &is_container, &is_source);
            status != TBS_ST_OK) {
            return status;
        }
        // A name that fails either rule is counted once here.
        if (is_container == 0 || is_source == 0) count(s_, pool, &ck_ref_stats_t::conts_unexpected_pname);
        char dir[POOL_PNAME_SIZE] = "";
        if (const tbs_status_t status =
                pool_get_related_source_container_dir(s_->vobh, pool->dbid, &obj->oid, sizeof dir - 1, dir);
            status != TBS_ST_OK) {
            return status;
        }
        // A backslash is appended before the container pathname is compared against the directory.
        std::strcat(dir, "\\");
        int correct = 0;
        if (const tbs_status_t status = ck_utl_is_correct_cont_dir(dir, cont->pname.c_str(), &correct);
            status != TBS_ST_OK) {
            return status;
        }
        if (correct == 0) {
            imsg_print(IMSG_WARNING, pmsg(), CK_POOL_UNEXPECTED_DIR, cont->pname.c_str(), dir);
            // One container can raise conts_unexpected_pname twice, once for the name rules and
            // once for the directory.
            count(s_, pool, &ck_ref_stats_t::conts_unexpected_pname);
        }
        return TBS_ST_OK;
    }

    // Raises the container counters for every broken container. The object counters rise only when
    // a problem bit first appears on the object. An object joins s_->problems on its first broken
    // container, while its state is still 0, and problem_by_dbid records its position there. E.g.
    // an object with a missing container and then a corrupt one counts objs_missing and
    // objs_corrupt once each and is listed once.
    tbs_status_t count_broken(ck_pool_info_t *pool, ck_cobj_info_t *obj, ck_cont_state_t state) {
        count(s_, pool, &ck_ref_stats_t::conts_broken);
        if ((state & CK_CONT_MISSING) != 0) count(s_, pool, &ck_ref_stats_t::conts_missing);
        if ((state & CK_CONT_CORRUPT) != 0) count(s_, pool, &ck_ref_stats_t::conts_corrupt);
        if ((state & CK_CONT_MISPROTECTED) != 0) count(s_, pool, &ck_ref_stats_t::conts_misprotected);
        if (obj->state == 0) {
            count(s_, pool, &ck_ref_stats_t::objs_with_problems);
            // The pathname is looked up in the session view only when pathnames are available;
            // has_pname records whether a non-empty name came back.
            if (!s_->pnames_unavailable) {
                char pname[POOL_PNAME_SIZE] = "";
                if (const tbs_status_t status = s_->psop.ops->obj_to_pname(&s_->psop, s_->vobh, obj->dbid,
                                                                           s_->view.c_str(), sizeof pname, pname);
                    status != TBS_ST_OK) {
                    return status;
                }
                obj->has_pname = pname[0] != '\0';
                obj->pname = pname;
            }
            s_->problem_by_dbid.emplace(obj->dbid, s_->problems.size());
            s_->problems.push_back(obj);
        }
        // These are the bits of this container not yet on the object; only they raise the
        // object-level misprotected and missing counts.
        const ck_cont_state_t fresh = state & ~obj->state;
        if ((fresh & CK_CONT_MISPROTECTED) != 0) count(s_, pool, &ck_ref_stats_t::objs_misprotected);
        if ((fresh & CK_CONT_MISSING) != 0) count(s_, pool, &ck_ref_stats_t::objs_missing);
        // Corruption follows the same first-time rule as the other bits.
        if ((state & CK_CONT_CORRUPT) != 0 && (obj->state & CK_CONT_CORRUPT) == 0) {
            count(s_, pool, &ck_ref_stats_t::objs_corrupt);
        }
        // Merging the bits stops later containers of the same object from counting it again.
        obj->state |= state;
        return TBS_ST_OK;
    }

    // Each selected pool's statistics (only those with problem containers for the fix part),
    // then the totals when more than one was printed.
    void report_pools(int part) const {
        int printed = 0;
        for (const auto &pool : s_->pool_infos) {
            if (!pool->selected) continue;
            const ck_ref_stats_t &st = pool->stats.ref;
            // Part 1 is the check report and part 2 the fix report; the fix report skips pools
            // with no problem containers.
            if (part == 2 && st.conts_missing + st.conts_corrupt + st.conts_misprotected == 0) continue;
            line_break();
            ck_pool_report_ref_pass_stats(pool->pname.c_str(), part, &st);
            ++printed;
        }
        // Totals are printed only when at least two pools were printed.
        if (printed > 1) {
            line_break();
            const std::string totals = ck_session::catalog_text(pmsg(), CK_POOL_TOTALS);
            ck_pool_report_ref_pass_stats(totals.c_str(), part, &s_->totals.ref);
        }
    }

    tbs_status_t check_end() override {
        // The closing report shows a last progress line, the list of objects with problems and the
        // per-pool check statistics.
        return end_phase(&s_->ref_check, ref_->check_ended, ref_, [this] {
            progress();
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_REF_CHECK_DONE, kind_str(s_), time_text(s_->ref_check.end).c_str());
            line_break();
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_PROBLEM_OBJS, static_cast<int>(s_->problems.size()));
            for (const ck_cobj_info_t *obj : s_->problems) {
                imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_PROBLEM_OBJ, obj_name(obj).c_str());
            }
            line_break();
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_CHECK_SUMMARY);
            report_pools(1);
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_CLOSE);
        });
    }

    // The fix runs only in fix mode and only when some object has a problem whose kind the check
    // flags enable: misprotection, or missing or corrupt data under the data flag.
    bool wants_fix() const override {
        if (s_->fix == 0) return false;
        const ck_ref_stats_t &totals = s_->totals.ref;
        return ((s_->check_flags & CK_POOL_CHECK_MISPROTECTED) != 0 && totals.objs_misprotected > 0) ||
               ((s_->check_flags & CK_POOL_CHECK_NDATA) != 0 && totals.objs_missing + totals.objs_corrupt > 0);
    }

    bool fix_begin() override {
        return begin_fix(
            &s_->ref_fix, ref_->fix_begun, ref_,
            [this] {
                imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
                imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_REF_FIX_START, kind_str(s_),
                           time_text(s_->ref_fix.start).c_str());
            },
            [this] {
                imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_REF_FIX_EXPLAIN);
                line_break();
                imsg_print(IMSG_PLAIN, pmsg(),
                           s_->pool_kind == POOL_KIND_SOURCE ? CK_POOL_ELEM_FIX_EXPLAIN : CK_POOL_DO_FIX_EXPLAIN);
            });
    }

    // The per-object form of wants_fix, tested against the object's merged state; data problems
    // are tested through CK_CONT_BROKEN.
    bool object_wants_fix(const ck_cobj_info_t *obj) const {
        return ((s_->check_flags & CK_POOL_CHECK_MISPROTECTED) != 0 && (obj->state & CK_CONT_MISPROTECTED) != 0) ||
               ((s_->check_flags & CK_POOL_CHECK_NDATA) != 0 && (obj->state & CK_CONT_BROKEN) != 0);
    }

    tbs_status_t fix() override {
        if (s_->problems.empty()) return TBS_ST_OK;
        // The map cache is disabled before the first repair and stays disabled for the rest of
        // this method.
        ck_pool_cache_action(s_, MAP_CACHE_DISABLE);
        const int total = static_cast<int>(s_->problems.size());
        for (int i = 0; i < total; ++i) {
            ck_cobj_info_t *obj = s_->problems[static_cast<std::size_t>(i)];
            if (object_wants_fix(obj)) {
                // Any nonzero status from fix_one stops the loop and fails the whole fix. This
                // includes a slot status, but a failed repair by itself does not.
                if (fix_one(obj) != TBS_ST_OK) return TBS_ST_FAILED;
            }
            // Progress counts each listed object, whether repaired or skipped; e.g. with 5
            // problems, the 2nd prints 2 done and 3 left.
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_OBJS_PROCESSED, i + 1, total - i - 1);
        }
        return TBS_ST_OK;
    }

    // One object's repair; a failed repair is counted with its state unchanged, only a stop
    // fails.
    tbs_status_t fix_one(ck_cobj_info_t *obj) {
        ck_pool_info_t *pool = obj->pool;
        mode_for(s_, ref_->obj_fix_begun);
        tbs_status_t status = call_slot(s_, ref_->obj_fix_begun, ref_, obj->dbid, &obj->oid, obj->pname.c_str(),
                                        obj->state, pool->dbid, pool->pname.c_str());
        s_->output_mode = kOutBoth;
        // A nonzero status from the begin slot stops the process before any repair.
        if (status != TBS_ST_OK) return status;
        ck_cont_state_t initial = 0;
        ck_cont_state_t final_state = 0;
        int lost = 0;
        // While fix_object runs, output goes to the caller only.
        s_->output_mode = kOutCallerOnly;
        const tbs_status_t fixed = s_->psop.ops->fix_object(
            &s_->psop, s_->vobh, s_->view.c_str(), &s_->log_set, s_->transcript, s_->no_prompt, s_->loss_low,
            s_->loss_high, s_->ignore_locks, s_->check_flags, &obj->dbid, &initial, &final_state, &lost);
        s_->output_mode = kOutBoth;
        // After a failed repair, the object is reported in its checked state with nothing lost,
        // and it is not marked fixed.
        if (fixed != TBS_ST_OK) {
            initial = final_state = obj->state;
            lost = 0;
        } else {
            obj->initial = initial;
            obj->final_state = final_state;
            obj->fixed = true;
        }
        // After a failed repair, initial and final both equal the nonzero checked state, so the
        // object counts in fixed_objs and in fixed_with_problems alike.
        if (initial != 0) {
            count(s_, pool, &ck_ref_stats_t::fixed_objs);
            if ((initial & CK_CONT_MISPROTECTED) != 0) count(s_, pool, &ck_ref_stats_t::fixed_init_misprotected);
            if ((initial & CK_CONT_MISSING) != 0) count(s_, pool, &ck_ref_stats_t::fixed_init_missing);
            if ((initial & CK_CONT_CORRUPT) != 0) count(s_, pool, &ck_ref_stats_t::fixed_init_corrupt);
        }
        if (final_state != 0) {
            count(s_, pool, &ck_ref_stats_t::fixed_with_problems);
            if ((final_state & CK_CONT_MISPROTECTED) != 0) count(s_, pool, &ck_ref_stats_t::fixed_final_misprotected);
            if ((final_state & CK_CONT_MISSING) != 0) count(s_, pool, &ck_ref_stats_t::fixed_final_missing);
            if ((final_state & CK_CONT_CORRUPT) != 0) count(s_, pool, &ck_ref_stats_t::fixed_final_corrupt);
        }
        if (lost > 0) {
            count(s_, pool, &ck_ref_stats_t::fixed_data_loss);
            count(s_, pool, &ck_ref_stats_t::lost_items, lost);
        }
        mode_for(s_, ref_->obj_fix_ended);
        status = call_slot(s_, ref_->obj_fix_ended, ref_, obj->dbid, &obj->oid, obj->pname.c_str(),
                           fixed == TBS_ST_OK ? TBS_ST_OK : TBS_ST_FAILED, initial, final_state, lost, pool->dbid,
                           pool->pname.c_str());
        s_->output_mode = kOutBoth;
        return status;
    }

    tbs_status_t fix_end() override {
        return end_phase(&s_->ref_fix, ref_->fix_ended, ref_, [this] {
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_REF_FIX_DONE, kind_str(s_), time_text(s_->ref_fix.end).c_str());
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_FIX_SUMMARY);
            report_pools(2);
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_CLOSE);
        });
    }

    // Writes a header that describes the format, then one "c" line per registered container,
    // numbered from 0. A log with no open file gives success with nothing written. E.g. the first
    // container, missing and named ab in pool p1, gives "c (0) M p1/ab <dbid> <oid>".
    tbs_status_t write_data_file() override {
        log_t *log = nullptr;
        if (const tbs_status_t status = open_data_file(s_, "ref_cont_data", "Referenced Container Pass Data", &log);
            status != TBS_ST_OK) {
            return status;
        }
        FILE *out = log->file;
        if (out == nullptr) return TBS_ST_OK;
        std::fputs("#\n# container data entry format:\n#     c (0) <cont-state> <cont-pname> <cont-dbid> <cobj-oid>\n"
                   "#     ...\n#     # end\n",
                   out);
        std::fputs("# Where <cont-state> is:\n"
                   "#     detected Missing                     'M'\n"
                   "#     detected misProtected                'P'\n"
                   "#     detected Corrupt                     'C'\n"
                   "#     Fixed sub-attribute for M, P, and C      'F'\n"
                   "#     state Unknown                        '?'\n"
                   "#     state Healthy                        '-'\n"
                   "#\n",
                   out);
        int line = 0;
        for (const ck_cont_info_t &cont : s_->conts) {
            char oid[TBS_ID_STR_SIZE] = "";
            tbs_oid_to_str(&cont.obj->oid, oid);
            std::fprintf(out, "c (%d) %s %s/%s %lu %s\n", line++, state_letters(cont.state).c_str(),
                         cont.obj->pool->pname.c_str(), cont.pname.c_str(), static_cast<unsigned long>(cont.dbid), oid);
        }
        std::fputs("# end\n", out);
        // Write errors are detected only through the stream's error flag, checked once at the end.
        return std::ferror(out) != 0 ? TBS_ST_FAILED : TBS_ST_OK;
    }

    // Notification slots of the ref pass, taken from s->notify.
    ck_pool_ref_notify_t *ref_;
    // Cursor owned by next_conts; it is null before the first call and again after the last batch.
    ck_db_cont_cursor_t *cursor_ = nullptr;
};

}  // namespace

// Finds or creates a pool record by dbid in objects_by_dbid, a table shared with object records.
// Tag 1 marks pools, so a dbid found under another tag is an internal error. A new record gets its
// relative pathname and is marked selected when its dbid is in s->pools. pool_infos owns the
// record, and the table keeps a raw pointer to it. info may be null.
extern "C" tbs_status_t ck_pool_add_db_pool_info(ck_pool_sess_t *s, tbs_dbid_t pool, ck_pool_info_t **info) {
    if (const auto found = s->objects_by_dbid.find(pool); found != s->objects_by_dbid.end()) {
        if (found->second.tag != 1) return vob_read::internal_error(kModule, __LINE__);
        if (info != nullptr) *info = static_cast<ck_pool_info_t *>(found->second.record);
        return TBS_ST_OK;
    }
    char pname[POOL_PNAME_SIZE] = "";
    if (const tbs_status_t status = pool_get_pname(s->vobh, pool, POOL_PNAME_RELATIVE, sizeof pname, pname);
        status != TBS_ST_OK) {
        return status;
    }
    auto made = std::make_unique<ck_pool_info_t>();
    made->dbid = pool;
    made->pname = pname;
    // Selection is a linear search of the session's pool list.
    made->selected = std::find(s->pools.begin(), s->pools.end(), pool) != s->pools.end();
    if (s->objects_by_dbid.empty()) s->objects_by_dbid.reserve(kTableBuckets);
    s->objects_by_dbid.emplace(pool, ck_pool_sess_t::DbidRecord{1, made.get()});
    if (info != nullptr) *info = made.get();
    s->pool_infos.push_back(std::move(made));
    return TBS_ST_OK;
}

// The object counterpart, using tag 2. The oid and stored fstat are read on first sight, and
// objs_checked rises once per distinct object.
extern "C" tbs_status_t ck_pool_add_db_cobj_info(ck_pool_sess_t *s, tbs_dbid_t object, ck_pool_info_t *pool,
                                                 ck_cobj_info_t **info) {
    if (const auto found = s->objects_by_dbid.find(object); found != s->objects_by_dbid.end()) {
        if (found->second.tag != 2) return vob_read::internal_error(kModule, __LINE__);
        if (info != nullptr) *info = static_cast<ck_cobj_info_t *>(found->second.record);
        return TBS_ST_OK;
    }
    auto made = std::make_unique<ck_cobj_info_t>();
    made->dbid = object;
    made->pool = pool;
    // If either lookup fails, the new record is discarded and nothing is registered.
    if (const tbs_status_t status = map_obj_get_oid(s->vobh, object, &made->oid); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = obj_get_stored_fstat_db(s->vobh, object, &made->fstat); status != TBS_ST_OK) {
        return status;
    }
    if (s->objects.empty()) s->objects.reserve(kVectorStart);
    s->objects_by_dbid.emplace(object, ck_pool_sess_t::DbidRecord{2, made.get()});
    if (info != nullptr) *info = made.get();
    s->objects.push_back(std::move(made));
    count(s, pool, &ck_ref_stats_t::objs_checked);
    return TBS_ST_OK;
}

// Appends one container with its database pathname, state 0 and no protection entry, and stores
// its position in index. Containers are not checked for duplicates. A database error is returned
// through db_status together with TBS_ST_FAILED.
extern "C" tbs_status_t ck_pool_add_db_cont_info(db_db_h_t dbh, ck_pool_sess_t *s, tbs_dbid_t container,
                                                 ck_cobj_info_t *obj, int *index, db_status_t *db_status) {
    char pname[POOL_PNAME_SIZE] = "";
    *db_status = db_container_get_pname(dbh, container, sizeof pname, pname);
    if (*db_status != DB_OK) return TBS_ST_FAILED;
    if (s->conts.empty()) s->conts.reserve(kVectorStart);
    s->conts.push_back(ck_cont_info_t{container, pname, 0, nullptr, obj});
    *index = static_cast<int>(s->conts.size()) - 1;
    return TBS_ST_OK;
}

// Refuses to start inside an open transaction. Otherwise it runs the pass, whose destructor closes
// any cursor left open.
extern "C" tbs_status_t ck_pool_ref_cont_pass(ck_pool_sess_t *s) {
    vob_read::trace_called(kModule, "ck_pool_ref_cont_pass");
    if (const tbs_status_t status = vob_read::refuse_in_transaction(s->vobh, kModule, "ck_pool_ref_cont_pass", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    RefPass pass(s);
    return pass.run();
}
