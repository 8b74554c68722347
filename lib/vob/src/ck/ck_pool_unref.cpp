// The unreferenced-container pass of the pool check session: every file of the selected
// pools that the VOB database does not reference is classified (maybe needed, scheduled for
// deletion, under age, or unreferenced) and, in fix mode, the unreferenced ones are moved to
// their pool's lost and found area.
#include <cinttypes>

#include "ck_pool_sess.h"
#include "ck_session.h"
#include "vobstorlib/pool.h"

namespace {

using namespace ck_pool;

// A progress line is printed each time the session total of checked containers reaches a multiple
// of 100, counting across all pools.
constexpr int kProgressEvery = 100;
// Cap on the scan batch, applied on top of the session's batch.
constexpr int kMaxScanBatch = 128;

// Adds to the same member of the pool's stats and of the session totals through a
// pointer-to-member, so per-pool figures and totals stay in step.
template <class Field, class Value>
void count(ck_pool_sess_t *s, ck_pool_info_t *pool, Field field, Value by) {
    pool->stats.unref.*field += by;
    s->totals.unref.*field += by;
}

// Rounds to the nearest kilobyte: 511 bytes give 0, 512 give 1, and 1536 give 2.
int64_t kilobytes(uint64_t size) { return static_cast<int64_t>((size + 512) / 1024); }

// Every key of ref_cont_by_pname and broken_dirs, and every lookup into them, goes through this so
// that '/' and '\\' compare equal.
std::string backslashed(std::string path) {
    for (char &c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// Gives 'U' followed by qualifiers in the order N, D, A, L. For example, UNREF with MOVED gives
// "UL" and SCHEDULED alone gives "UD". A state carrying none of the four unreferenced bits gives
// "-" when zero and "?" otherwise, so MOVED alone gives "?".
std::string state_letters(ck_cont_state_t state) {
    constexpr ck_cont_state_t kAny = CK_CONT_UNREF | CK_CONT_UNREF_NEEDED | CK_CONT_UNREF_UNDER_AGE |
                                     CK_CONT_UNREF_SCHEDULED;
    if ((state & kAny) != 0) {
        std::string letters = "U";
        if ((state & CK_CONT_UNREF_NEEDED) != 0) letters += "N";
        if ((state & CK_CONT_UNREF_SCHEDULED) != 0) letters += "D";
        if ((state & CK_CONT_UNREF_UNDER_AGE) != 0) letters += "A";
        if ((state & CK_CONT_UNREF_MOVED) != 0) letters += "L";
        return letters;
    }
    return state == 0 ? "-" : "?";
}

// The unreferenced pass: the check scans every selected pool through scan_. The fix walks
// unref_conts, the list the check filled. unref_ points at the session's unreferenced-pass
// notification slots.
class UnrefPass : public Pass {
public:
    // Dereferences s->notify, so the session must carry a notification record.
    explicit UnrefPass(ck_pool_sess_t *s) : Pass(s, &s->unref_check, &s->unref_fix), unref_(&s->notify->unref) {}
    // Frees a scan cursor still open if the pass stopped part way through a pool.
    ~UnrefPass() override { UnrefPass::release(); }
    UnrefPass(const UnrefPass &) = delete;
    UnrefPass &operator=(const UnrefPass &) = delete;

private:
    void release() override {
        if (scan_ != nullptr) pool_cursor_free(s_->vobh, &scan_);
    }

    // Opens the phase, builds the table of referenced pathnames, and builds the broken-directory
    // table only when the operations report that related containers are kept. The first failure
    // returns before any pool is scanned.
    tbs_status_t check() override {
        tbs_status_t status = begin_check(&s_->unref_check, unref_->check_begun, unref_, CK_POOL_UNREF_CHECK_START);
        if (status == TBS_ST_OK) status = ck_pool_create_ref_cont_pname_ht(s_);
        if (status == TBS_ST_OK && s_->psop.ops->keeps_related(&s_->psop) != 0) {
            status = ck_pool_create_broken_cobj_stg_dir_ht(s_);
        }
        return status != TBS_ST_OK ? status : scan_pools();
    }

    tbs_status_t scan_pools() {
        // Uses the smaller of the session batch and 128.
        const int batch = s_->batch < kMaxScanBatch ? s_->batch : kMaxScanBatch;
        std::vector<pool_cont_entry_t> entries(static_cast<std::size_t>(batch));
        for (const auto &pool : s_->pool_infos) {
            if (!pool->selected) continue;
            // Reads batches until the pool's cursor comes back null; that null cursor is also the
            // fresh start for the next selected pool.
            for (;;) {
                int got = 0;
                if (const tbs_status_t status =
                        pool_next_containers(s_->vobh, pool->dbid, &scan_, batch, entries.data(), &got);
                    status != TBS_ST_OK) {
                    imsg_print(IMSG_ERROR, pmsg(), CK_POOL_CANT_SCAN, pool->pname.c_str());
                    return status;
                }
                const tbs_status_t status = got > 0 ? check_some_conts(pool.get(), entries.data(), got) : TBS_ST_OK;
                // The pathnames of a batch are freed even when checking it failed, before that
                // failure is returned.
                for (int i = 0; i < got; ++i) stg_free(entries[static_cast<std::size_t>(i)].pathname);
                if (status != TBS_ST_OK) return status;
                if (scan_ == nullptr) break;
            }
        }
        return TBS_ST_OK;
    }

    // Tests in order, the first match winning. A container referenced in the same pool is healthy
    // (0), and so is one the database reports as referenced; otherwise it is UNREF. A pending
    // deferred deletion makes it SCHEDULED; for source pools, a parent directory in broken_dirs
    // makes it NEEDED; and a recent mtime makes it UNDER_AGE. Each qualifier replaces UNREF rather
    // than adding to it.
    tbs_status_t classify(ck_pool_info_t *pool, const pool_cont_entry_t &entry, ck_cont_state_t *state) {
        *state = 0;
        const std::string pname = backslashed(entry.pathname);
        // A table hit counts only when the referencing object's pool has the same name; a match in
        // another pool falls through to the database query.
        if (const auto known = s_->ref_cont_by_pname.find(pname);
            known != s_->ref_cont_by_pname.end() && known->second->obj->pool->pname == pool->pname) {
            return TBS_ST_OK;
        }
        int referenced = 0;
        if (const tbs_status_t status = ck_utl_cont_is_referenced(s_->vobh, pname.c_str(), &referenced);
            status != TBS_ST_OK) {
            return status;
        }
        if (referenced != 0) return TBS_ST_OK;
        *state = CK_CONT_UNREF;
        int preserving = 0;
        if (const tbs_status_t status =
                pool_is_deferred_deletion_container(s_->vobh, pool->dbid, entry.pathname, &preserving);
            status != TBS_ST_OK) {
            return status;
        }
        if (preserving != 0) {
            *state = CK_CONT_UNREF_SCHEDULED;
            return TBS_ST_OK;
        }
        if (s_->pool_kind == POOL_KIND_SOURCE) {
            // The parent directory is everything before the last '\\': "a\\b\\c" looks up "a\\b".
            // A name with no separator skips this test.
            const std::size_t cut = pname.rfind('\\');
            if (cut != std::string::npos && s_->broken_dirs.count(pname.substr(0, cut)) != 0) {
                *state = CK_CONT_UNREF_NEEDED;
                return TBS_ST_OK;
            }
        }
        // With age_limit 3600, mtime 1000 and server_time 4000: 4600 >= 4000, so the container is
        // under age.
        if (entry.mtime + static_cast<int64_t>(s_->age_limit) >= s_->server_time) *state = CK_CONT_UNREF_UNDER_AGE;
        return TBS_ST_OK;
    }

    // Every entry of the batch is classified before any is counted, so a classification failure
    // leaves the whole batch uncounted and unreported.
    tbs_status_t check_some_conts(ck_pool_info_t *pool, const pool_cont_entry_t *entries, int got) {
        std::vector<ck_cont_state_t> states(static_cast<std::size_t>(got));
        for (int i = 0; i < got; ++i) {
            if (const tbs_status_t status = classify(pool, entries[i], &states[static_cast<std::size_t>(i)]);
                status != TBS_ST_OK) {
                return status;
            }
        }
        for (int i = 0; i < got; ++i) {
            if (const tbs_status_t status = count_and_report(pool, entries[i], states[static_cast<std::size_t>(i)]);
                status != TBS_ST_OK) {
                return status;
            }
        }
        return TBS_ST_OK;
    }

    // Every container adds to checked and checked_kb; the other counters follow the state. Only
    // plain UNREF containers join unref_conts, so only they can be moved by the fix. Size and
    // mtime reach the slot as low and high 32-bit halves: a size of 0x100000010 goes as 0x10 and
    // 1.
    tbs_status_t count_and_report(ck_pool_info_t *pool, const pool_cont_entry_t &entry, ck_cont_state_t state) {
        const int64_t kb = kilobytes(entry.size);
        count(s_, pool, &ck_unref_stats_t::checked, 1);
        count(s_, pool, &ck_unref_stats_t::checked_kb, kb);
        if (state == CK_CONT_UNREF) {
            count(s_, pool, &ck_unref_stats_t::unref, 1);
            count(s_, pool, &ck_unref_stats_t::unref_kb, kb);
            if (entry.size == 0) count(s_, pool, &ck_unref_stats_t::empty, 1);
            s_->unref_conts.push_back(ck_unref_cont_t{entry.pathname, state, entry.size, entry.mtime, pool});
        } else if (state == CK_CONT_UNREF_NEEDED) {
            count(s_, pool, &ck_unref_stats_t::maybe_needed, 1);
            count(s_, pool, &ck_unref_stats_t::maybe_needed_kb, kb);
        } else if (state == CK_CONT_UNREF_SCHEDULED) {
            count(s_, pool, &ck_unref_stats_t::scheduled, 1);
            count(s_, pool, &ck_unref_stats_t::scheduled_kb, kb);
        } else if (state == CK_CONT_UNREF_UNDER_AGE) {
            count(s_, pool, &ck_unref_stats_t::under_age, 1);
            count(s_, pool, &ck_unref_stats_t::under_age_kb, kb);
        }
        mode_for(s_, unref_->cont_checked);
        // Per-container lines appear only for a non-zero state and only when tracing at level 1 is
        // on.
        if (state != 0 && imsg_should_trace(kModule.tag, 1) != 0) {
            const std::string path = pool->pname + "\\" + entry.pathname;
            const std::string when = entry.mtime != 0 ? time_text(entry.mtime) : "";
            const auto size = static_cast<int64_t>(entry.size);
            if ((state & CK_CONT_UNREF) != 0) imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_LINE, path.c_str(), size, when.c_str());
            if ((state & CK_CONT_UNREF_NEEDED) != 0) {
                imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_NEEDED_LINE, path.c_str(), size, when.c_str());
            }
            if ((state & CK_CONT_UNREF_UNDER_AGE) != 0) {
                imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_UNDER_AGE_LINE, path.c_str(), size, when.c_str());
            }
            if ((state & CK_CONT_UNREF_SCHEDULED) != 0) {
                imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_SCHEDULED_LINE, path.c_str(), size, when.c_str());
            }
        }
        // Reads the session totals, so the progress cadence runs across pool boundaries.
        if (s_->totals.unref.checked % kProgressEvery == 0) progress();
        const auto size = static_cast<uint64_t>(entry.size);
        const auto mtime = static_cast<uint64_t>(entry.mtime);
        const tbs_status_t status =
            call_slot(s_, unref_->cont_checked, unref_, pool->dbid, pool->pname.c_str(), entry.pathname,
                      static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32), static_cast<uint32_t>(mtime),
                      static_cast<uint32_t>(mtime >> 32), state);
        s_->output_mode = kOutBoth;
        return status;
    }

    void progress() const {
        const ck_unref_stats_t &totals = s_->totals.unref;
        // unref_kb is narrowed to int for printing.
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_PROGRESS, totals.checked, totals.unref, totals.empty,
                   static_cast<int>(totals.unref_kb));
    }

    // The summary runs only when the check phase ran to its end. It lists each selected pool, and
    // adds a totals block only when more than one pool was selected.
    tbs_status_t check_end() override {
        return end_phase(&s_->unref_check, unref_->check_ended, unref_, [this] {
            progress();
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_CHECK_DONE, kind_str(s_),
                       time_text(s_->unref_check.end).c_str());
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_CHECK_SUMMARY);
            for (const auto &pool : s_->pool_infos) {
                if (!pool->selected) continue;
                line_break();
                ck_pool_report_unref_pass_stats(pool->pname.c_str(), 1, &pool->stats.unref);
            }
            if (s_->pools.size() > 1) {
                line_break();
                const std::string totals = ck_session::catalog_text(pmsg(), CK_POOL_TOTALS);
                ck_pool_report_unref_pass_stats(totals.c_str(), 1, &s_->totals.unref);
            }
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_CLOSE);
        });
    }

    // The fix runs only in fix mode and only when the check recorded at least one unreferenced
    // container.
    bool wants_fix() const override { return s_->fix != 0 && !s_->unref_conts.empty(); }

    // True when the referenced pass never started, or when any pool it met is not selected; the
    // fix question then carries the subset warning.
    bool subset_checked() const {
        if (!s_->ref_check.started) return true;
        for (const auto &pool : s_->pool_infos) {
            if (!pool->selected) return true;
        }
        return false;
    }

    bool fix_begin() override {
        return begin_fix(
            &s_->unref_fix, unref_->fix_begun, unref_,
            [this] {
                imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
                imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_FIX_START, kind_str(s_),
                           time_text(s_->unref_fix.start).c_str(), static_cast<int>(s_->unref_conts.size()));
                imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_CLOSE);
            },
            [this] {
                imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_FIX_QUESTION);
                if (subset_checked()) imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_SUBSET_WARNING);
            });
    }

    // Every entry of unref_conts was recorded with UNREF, so each is moved in list order; the
    // first failure or stop ends the loop.
    tbs_status_t fix() override {
        for (ck_unref_cont_t &cont : s_->unref_conts) {
            if ((cont.state & CK_CONT_UNREF) == 0) continue;
            if (const tbs_status_t status = move_one(&cont); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    }

    // Prints a trace line at level 2, or otherwise a dot. It then asks the move_begun slot, and a
    // non-zero answer returns before anything is moved. The container is adopted into lost and
    // found only when the disposal answer is 2; otherwise new_name stays empty.
    tbs_status_t move_one(ck_unref_cont_t *cont) {
        ck_pool_info_t *pool = cont->pool;
        mode_for(s_, unref_->move_begun);
        if (imsg_should_trace(kModule.tag, 2) != 0) {
            const std::string path = pool->pname + "\\" + cont->pname;
            imsg_print_shared(IMSG_TRACE, kModule.tag, pmsg(), CK_POOL_MOVING, path.c_str(),
                              static_cast<int64_t>(cont->size));
        } else {
            text(".");
        }
        tbs_status_t status =
            call_slot(s_, unref_->move_begun, unref_, pool->dbid, pool->pname.c_str(), cont->pname.c_str(), cont->state);
        s_->output_mode = kOutBoth;
        if (status != TBS_ST_OK) return status;
        char new_name[POOL_PNAME_SIZE] = "";
        if (s_->psop.ops->unref_disposal(&s_->psop) == 2) {
            if (status = pool_laf_adopt_container(s_->vobh, pool->dbid, cont->pname.c_str(), 0, sizeof new_name,
                                                  new_name);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // MOVED is added on top of UNREF, so the data file shows "UL" for this container.
        cont->state |= CK_CONT_UNREF_MOVED;
        count(s_, pool, &ck_unref_stats_t::moved, 1);
        count(s_, pool, &ck_unref_stats_t::moved_kb, kilobytes(cont->size));
        mode_for(s_, unref_->moved);
        // Compared after normalising separators, so "a/b" returned for "a\\b" is not reported as a
        // rename.
        if (backslashed(new_name) != backslashed(cont->pname)) {
            line_break();
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_RENAMED, new_name);
        }
        status = call_slot(s_, unref_->moved, unref_, pool->dbid, pool->pname.c_str(), cont->pname.c_str(),
                           cont->state, static_cast<const char *>(new_name));
        s_->output_mode = kOutBoth;
        return status;
    }

    // Prints a heading, then the moved figures of one pool or of the totals.
    void report_moved(const char *name, const ck_unref_stats_t &st) const {
        line_break();
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_POOL_NAME, name);
        ck_pool_report_unref_pass_stats(nullptr, 2, &st);
    }

    // Prints the moved figures of each selected pool, and the totals only when more than one pool
    // was selected.
    tbs_status_t fix_end() override {
        return end_phase(&s_->unref_fix, unref_->fix_ended, unref_, [this] {
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_FIX_DONE, kind_str(s_), time_text(s_->unref_fix.end).c_str());
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_FIX_SUMMARY);
            for (const auto &pool : s_->pool_infos) {
                if (pool->selected) report_moved(pool->pname.c_str(), pool->stats.unref);
            }
            if (s_->pools.size() > 1) {
                const std::string totals = ck_session::catalog_text(pmsg(), CK_POOL_TOTALS);
                report_moved(totals.c_str(), s_->totals.unref);
            }
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_CLOSE);
        });
    }

    // Opens the data file and writes nothing more when it has no stream. Otherwise it writes the
    // format header and one indexed line per recorded container. For example, state "UL", size
    // 2048 and mtime 255 give "c (0) UL pool/name 2048 ff". Any error flag on the stream turns
    // into TBS_ST_FAILED.
    tbs_status_t write_data_file() override {
        log_t *log = nullptr;
        if (const tbs_status_t status =
                open_data_file(s_, "unref_cont_data", "Unreferenced Container Pass Data", &log);
            status != TBS_ST_OK) {
            return status;
        }
        FILE *out = log->file;
        if (out == nullptr) return TBS_ST_OK;
        std::fputs("#\n# container data entry format:\n"
                   "#     c (0) <cont-state> <cont-pname> <cont-size> <cont-hex-mtime>\n#     ...\n#     # end\n",
                   out);
        std::fputs("# Where <cont-state> is:\n"
                   "#     detected Unreferenced                    'U'\n"
                   "#     Additional qualifiers for 'U':\n"
                   "#         detected Unreferenced but needed     'N'\n"
                   "#         detected Unreferenced but scheduled for Deletion  'D'\n"
                   "#         detected Unreferenced but under Age  'A'\n"
                   "#         Moved to Lost and Found              'L'\n"
                   "#     state Unknown                            '?'\n"
                   "#     state Healthy                            '-'\n"
                   "#\n",
                   out);
        int line = 0;
        for (const ck_unref_cont_t &cont : s_->unref_conts) {
            // Full 64-bit size and time: readers parse numbers, not widths.
            std::fprintf(out, "c (%d) %s %s/%s %" PRIu64 " %" PRIx64 "\n", line++, state_letters(cont.state).c_str(),
                         cont.pool->pname.c_str(), cont.pname.c_str(), cont.size, static_cast<uint64_t>(cont.mtime));
        }
        std::fputs("# end\n", out);
        return std::ferror(out) != 0 ? TBS_ST_FAILED : TBS_ST_OK;
    }

    // Points into the session's notification record, set by the constructor.
    ck_pool_unref_notify_t *unref_;
    // Null between pools and after a completed scan; release() frees it otherwise.
    pool_cursor_t *scan_ = nullptr;
};

}  // namespace

// Rebuilt from scratch each time and keyed by the backslashed pathname. The relocate container
// name is left out. A second container with the same key returns an internal error and leaves the
// table part-built.
extern "C" tbs_status_t ck_pool_create_ref_cont_pname_ht(ck_pool_sess_t *s) {
    s->ref_cont_by_pname.clear();
    s->ref_cont_by_pname.reserve(8000);
    for (ck_cont_info_t &cont : s->conts) {
        if (cont.pname == POOL_RELOCATE_CONTAINER_PNAME) continue;
        if (!s->ref_cont_by_pname.emplace(backslashed(cont.pname), &cont).second) {
            return vob_read::internal_error(kModule, __LINE__);
        }
    }
    return TBS_ST_OK;
}

// Uses the final state for objects that were fixed and the checked state otherwise. Each broken
// object adds the related source container directory of its pool; duplicate directories leave a
// single entry.
extern "C" tbs_status_t ck_pool_create_broken_cobj_stg_dir_ht(ck_pool_sess_t *s) {
    s->broken_dirs.clear();
    for (const auto &obj : s->objects) {
        const ck_cont_state_t state = obj->fixed ? obj->final_state : obj->state;
        if ((state & CK_CONT_BROKEN) == 0) continue;
        char dir[POOL_PNAME_SIZE] = "";
        if (const tbs_status_t status =
                pool_get_related_source_container_dir(s->vobh, obj->pool->dbid, &obj->oid, sizeof dir, dir);
            status != TBS_ST_OK) {
            return status;
        }
        s->broken_dirs.emplace(backslashed(dir), true);
    }
    return TBS_ST_OK;
}

// Refuses to run inside an open transaction, then runs the check, fix and data-file frame of the
// pass.
extern "C" tbs_status_t ck_pool_unref_cont_pass(ck_pool_sess_t *s) {
    vob_read::trace_called(kModule, "ck_pool_unref_cont_pass");
    if (const tbs_status_t status =
            vob_read::refuse_in_transaction(s->vobh, kModule, "ck_pool_unref_cont_pass", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    UnrefPass pass(s);
    return pass.run();
}
