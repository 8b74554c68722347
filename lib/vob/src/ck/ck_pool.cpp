// The pool check session: checks, log files, banner, roots, the two container passes and the
// end summary with its verdict; the session's output goes to its transcript and summary.
#include <sys/time.h>
#include <unistd.h>

#include <cinttypes>
#include <memory>
#include <utility>

#include "../vob_call.h"
#include "ck_pool_sess.h"
#include "ck_session.h"
#include "kssvclib/imsg_prompt.h"
#include "../map/vob_ob_peers.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/utl.h"

namespace {

using namespace ck_pool;

// Upper bound for the session batch size; create_session clamps the caller's batch into 1..128, so
// 500 becomes 128 and 0 or a negative value becomes 1.
constexpr int kMaxBatch = 128;
// Number of pool ids requested per ob_next_objs call when get_all_pools walks every pool of the
// VOB.
constexpr int kPoolCursorBatch = 16;
// Floor for the age limit: create_session raises any smaller value, including the accepted -1, to
// 3600.
constexpr int kDefaultAge = 3600;
constexpr int kNameSize = 256;
constexpr int kPathSize = 1024;
// Object whose pathname ck_obj_to_pname resolves through the view to learn whether pathnames are
// available at all.
constexpr tbs_dbid_t kWkRootDir = 2;

// Raises the summary depth while it lives: the text printed meanwhile goes to "summary" too.
class Depth {
public:
    // The depth is a counter rather than a flag, so guards may nest and the summary copy stops
    // only when the outermost guard is destroyed; copying is deleted so each increment is undone
    // exactly once.
    explicit Depth(ck_pool_sess_t *s) : s_(s) { ++s_->summary_depth; }
    ~Depth() { --s_->summary_depth; }
    Depth(const Depth &) = delete;
    Depth &operator=(const Depth &) = delete;

private:
    ck_pool_sess_t *s_;
};

// The session's output procedures: transcript unless mode 1, summary while the depth is
// above 0, and the replaced procedure unless mode 2.
template <int Kind>
void forward(void *context, const char *text) {
    // The context is the session registered with imsg_set_redirect_procs in create_session, and
    // Kind is this procedure's index in the table built by procs.
    auto *s = static_cast<ck_pool_sess_t *>(context);
    // The transcript only receives text once begin_session has created it with an open file;
    // before that, and after close_files clears the pointer, this step is skipped.
    if (s->output_mode != kOutCallerOnly && s->transcript != nullptr && s->transcript->file != nullptr) {
        imsg_fputs(s->transcript->file, text);
    }
    // The summary copy is independent of the output mode, so text printed under a Depth guard
    // reaches the summary file even in caller-only mode.
    if (s->summary_depth > 0 && s->summary.file != nullptr) imsg_fputs(s->summary.file, text);
    // In transcript-only mode the caller's procedure never sees the text.
    if (s->output_mode == kOutTranscriptOnly) return;
    // Chains to the procedure that was installed before the session; if none was saved for this
    // kind, the library default output for the kind is used.
    if (s->saved_procs[Kind] != nullptr) {
        s->saved_procs[Kind](s->saved_context, text);
    } else {
        imsg_default_output(Kind, text);
    }
}
// Expands to one forward instantiation per kind, so entry i forwards kind i; the table is static
// so the pointer stays valid after return while the library holds it.
template <int... Kinds>
const imsg_out_proc_t *procs(std::integer_sequence<int, Kinds...>) {
    static constexpr imsg_out_proc_t table[] = {&forward<Kinds>...};
    return table;
}

// A phase that never started prints only its "not run" message; a started phase prints its elapsed
// time, plus a terminated note unless its status is 1, the value run_phases sets after a
// successful check or fix.
void print_phase_line(const Phase &phase, int time_index, int not_index) {
    if (!phase.started) {
        imsg_print(IMSG_PLAIN, pmsg(), not_index);
        return;
    }
    imsg_print(IMSG_PLAIN, pmsg(), time_index, elapsed_text(phase.start, phase.end).c_str());
    if (phase.status != 1) {
        text("*** ");
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_TERMINATED);
    }
}

// Only a phase that started and reached status 1 counts as having run when choosing report
// sections and the verdict.
bool ran(const Phase &phase) { return phase.started && phase.status == 1; }

// The per-pool (or total) statistics of the end summary.
void report_pool(const ck_pool_sess_t *s, const char *name, const ck_pool_stats_t &stats) {
    // The pool name is printed once: when the referenced block printed it, the unreferenced block
    // gets null. Part 0 prints the check and fix sections, part 1 only the check section.
    bool named = false;
    if (ran(s->ref_check)) {
        ck_pool_report_ref_pass_stats(name, ran(s->ref_fix) ? 0 : 1, &stats.ref);
        named = true;
    }
    if (ran(s->unref_check)) {
        ck_pool_report_unref_pass_stats(named ? nullptr : name, ran(s->unref_fix) ? 0 : 1, &stats.unref);
    }
    line_break();
}

// Runs with a Depth guard so the whole end block also goes to the summary file; mode_for picks the
// output mode for the session-ended step, and the mode is set back to both at the end.
void end_summary(ck_pool_sess_t *s) {
    const Depth depth(s);
    mode_for(s, s->notify->session_ended);
    const char *kind = kind_str(s);
    imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_COMPLETED, kind, time_text(s->end_time).c_str());
    line_break();
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SUMMARY_HEAD, kind);
    print_phase_line(s->ref_check, CK_POOL_REF_CHECK_TIME, CK_POOL_REF_CHECK_NOT);
    print_phase_line(s->ref_fix, CK_POOL_REF_FIX_TIME, CK_POOL_REF_FIX_NOT);
    print_phase_line(s->unref_check, CK_POOL_UNREF_CHECK_TIME, CK_POOL_UNREF_CHECK_NOT);
    print_phase_line(s->unref_fix, CK_POOL_UNREF_FIX_TIME, CK_POOL_UNREF_FIX_NOT);
    // serious and minor count problems for the verdict; advice adds the setup hint at the end.
    bool advice = false;
    int serious = 0;
    int minor = 0;
    // Only source-pool sessions run the manager check, so other kinds print no manager line.
    if (s->mgrs_checked) {
        line_break();
        imsg_print(IMSG_PLAIN, pmsg(), s->mgrs_ok ? CK_POOL_MGRS_OK : CK_POOL_MGRS_NOT_SETUP);
        advice = advice || !s->mgrs_ok;
    }
    line_break();
    // Roots that were not checked, because check_roots failed or never ran, count as a serious
    // problem.
    if (!s->roots_checked) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_ROOTS_NOT_HEALTHY);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_CORRECT_ROOTS, kind);
        ++serious;
    } else if (s->roots_lacking_identity > 0) {
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_ROOTS_LACK_IDENTITY, kind);
        advice = true;
    } else {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_ROOTS_OK);
    }
    line_break();
    // Counts the pools chosen or found in validate_pool_args, not just the selected pool infos.
    const std::size_t selected = s->pools.size();
    {
        // With several pools "summary" gets only the totals.
        if (selected > 1) --s->summary_depth;
        // With several pools the Depth guard's increment is undone for this loop and restored
        // right after it, so the per-pool blocks reach the transcript and the caller but not the
        // summary file.
        for (const auto &pool : s->pool_infos) {
            if (pool->selected) report_pool(s, pool->pname.c_str(), pool->stats);
        }
        if (selected > 1) ++s->summary_depth;
    }
    // The totals block is named with catalog text and is printed only when there is more than one
    // pool, since otherwise it would repeat the single pool's numbers.
    if (selected > 1) {
        const std::string totals = ck_session::catalog_text(pmsg(), CK_POOL_TOTALS);
        report_pool(s, totals.c_str(), s->totals);
    }
    const ck_ref_stats_t &ref = s->totals.ref;
    const ck_unref_stats_t &unref = s->totals.unref;
    advice = advice || ref.conts_unexpected_pname > 0;
    bool unknown = false;
    // Fix results replace check results because they describe the state after fixing; if neither
    // referenced phase ran, the health cannot be judged and unknown is set.
    if (ran(s->ref_fix)) {
        serious += ref.fixed_final_missing + ref.fixed_final_corrupt;
        minor += ref.fixed_final_misprotected;
    } else if (ran(s->ref_check)) {
        serious += ref.objs_missing + ref.objs_corrupt;
        minor += ref.objs_misprotected;
    } else {
        unknown = true;
    }
    // After an unreferenced fix, only entries that were not moved remain as minor problems: unref
    // 10 with 7 moved adds 3, and 12 moved adds 0 thanks to the clamp.
    if (ran(s->unref_fix)) {
        const int left = unref.unref - unref.moved;
        minor += left > 0 ? left : 0;
    } else if (ran(s->unref_check)) {
        minor += unref.unref;
    }
    line_break();
    // The verdict takes the worst level found: serious, then minor, then unknown, which is set
    // only when no referenced phase ran, and otherwise healthy.
    if (serious > 0) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_SERIOUS, kind);
    } else if (minor > 0) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_MINOR, kind);
    } else if (unknown) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNKNOWN, kind);
    } else {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_HEALTHY, kind);
    }
    if (advice) {
        line_break();
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_NOT_SETUP);
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_USE_SETUP);
    }
    line_break();
    // The transcript may be missing if begin_session failed before creating it, so the path falls
    // back to an empty string.
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_POOLKIND_TRANSCRIPT, s->transcript != nullptr && s->transcript->path != nullptr ? s->transcript->path : "");
    imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_CLOSE);
    // The descriptors point into pool_infos, so the notify slot sees valid names and stats only
    // while the session is alive.
    ck_pool_stats_desc_t vector[CK_POOL_STATS_DESC_MAX];
    int count = 0;
    ck_pool_init_pool_stats_desc_vec(s, CK_POOL_STATS_DESC_MAX, &count, vector);
    call_slot(s, s->notify->session_ended, s->notify, count, vector);
    s->output_mode = kOutBoth;
}

// Writes one key=value line to the .summary file; -1 marks counts that were not measured because
// no referenced phase ran.
void summary_line(const ck_pool_sess_t *s) {
    if (s->dot_summary.file == nullptr) return;
    const ck_ref_stats_t &ref = s->totals.ref;
    int init_ndata = -1, init_misprot = -1, final_ndata = -1, final_misprot = -1, loss_objs = 0, loss_items = 0;
    if (ran(s->ref_fix)) {
        init_ndata = ref.fixed_init_missing + ref.fixed_init_corrupt;
        init_misprot = ref.fixed_init_misprotected;
        final_ndata = ref.fixed_final_missing + ref.fixed_final_corrupt;
        final_misprot = ref.fixed_final_misprotected;
        loss_objs = ref.fixed_data_loss;
        loss_items = ref.lost_items;
    } else if (ran(s->ref_check)) {
        // Without a fix the initial and final counts are the same check results, since nothing was
        // changed.
        init_ndata = final_ndata = ref.objs_missing + ref.objs_corrupt;
        init_misprot = final_misprot = ref.objs_misprotected;
    }
    std::fprintf(s->dot_summary.file,
                 "PoolKind=%s Pool=\"%s\" InitialNdataObjs=%d InitialMisprotectedObjs=%d FinalNdataObjs=%d "
                 "FinalMisprotectedObjs=%d FixedDataLossObjs=%d FixedDataLossItems=%d\n",
                 utl_poolkind_to_name(s->pool_kind), "", init_ndata, init_misprot, final_ndata, final_misprot,
                 loss_objs, loss_items);
}

// The transcript belongs to the log set, so only the pointer is cleared here, before the set is
// destroyed; after that, forward no longer writes to it.
void close_files(ck_pool_sess_t *s) {
    log_destroy(&s->summary);
    log_destroy(&s->dot_summary);
    s->transcript = nullptr;
    log_set_destroy(&s->log_set);
}

// end_time is set before end_summary prints it, and ended stops destroy_session from ending the
// session a second time.
void end_session(ck_pool_sess_t *s) {
    s->end_time = now();
    s->ended = true;
    end_summary(s);
    summary_line(s);
    close_files(s);
}

// Runs as the SessionPtr deleter, so every early return after create_session comes here. A session
// that began but did not end still gets its summary. The caller's procedures are restored after
// that so the summary text still passes through forward.
void destroy_session(ck_pool_sess_t *s) {
    if (s == nullptr) return;
    // Resets a caller-only or transcript-only mode left behind by an interrupted step, so the
    // final text reaches both outputs.
    s->output_mode = kOutBoth;
    if (s->begun && !s->ended) end_session(s);
    close_files(s);
    ck_pool_cache_action(s, MAP_CACHE_DISABLE);
    if (s->procs_installed) imsg_set_redirect_procs(IMSG_KIND_COUNT, s->saved_procs, s->saved_context);
    if (s->has_psop) s->psop.ops->release(&s->psop);
    ck_utl_free_fs_cont_prot_info(&s->prot_table, &s->prot_table_size);
    stg_delete_area(s->area);
    delete s;
}

// Lets run_session release the session with destroy_session on every return path.
struct SessionDeleter {
    void operator()(ck_pool_sess_t *s) const { destroy_session(s); }
};
using SessionPtr = std::unique_ptr<ck_pool_sess_t, SessionDeleter>;

// The public parameters in declaration order; ck_pool_session fills it positionally, so the two
// orders must match.
struct Args {
    vob_vob_h_t vobh;
    const char *view;
    const char *log_dir;
    int fix, no_prompt;
    uint32_t loss_low, loss_high;
    int ignore_locks;
    const void *pool_locks;
    int pool_kind, pool_count;
    const tbs_dbid_t *pools;
    int batch;
    uint32_t check_flags;
    int data_file, age_limit;
    ck_pool_notify_t *notify;
};

// The raw session is owned by SessionPtr from the point where the first failure can occur, so any
// later failure is cleaned up by destroy_session; the output procedures are installed last, and
// procs_installed tells destroy_session to restore them.
tbs_status_t create_session(const Args &a, SessionPtr *out) {
    constexpr const char *kRoutine = "create_session";
    auto *made = new ck_pool_sess_t;
    made->area = stg_create_area(4096);
    made->vobh = a.vobh;
    made->view = a.view != nullptr ? a.view : "";
    made->log_dir = a.log_dir != nullptr ? a.log_dir : "";
    made->fix = a.fix;
    made->no_prompt = a.no_prompt;
    made->loss_low = a.loss_low;
    made->loss_high = a.loss_high;
    made->ignore_locks = a.ignore_locks;
    made->pool_locks = a.pool_locks;
    made->pool_kind = a.pool_kind;
    made->check_flags = a.check_flags;
    made->data_file = a.data_file;
    made->notify = a.notify;
    made->batch = a.batch < kMaxBatch ? a.batch : kMaxBatch;
    if (made->batch < 1) made->batch = 1;
    SessionPtr s(made);
    // The sync-lock override applies only to source pools, and only when the environment variable
    // is on.
    s->sync_lock_override = a.pool_kind == POOL_KIND_SOURCE && ck_session::env_on("HELVANE_CK_SYNC_LOCK_CHECK");
    // Source and derived pools get their own psop object, which destroy_session releases;
    // cleartext needs none, and any other kind is rejected.
    if (a.pool_kind == POOL_KIND_SOURCE) {
        ck_spool_create_psop_obj(&s->psop);
        s->has_psop = true;
    } else if (a.pool_kind == POOL_KIND_DERIVED) {
        ck_dpool_create_psop_obj(&s->psop);
        s->has_psop = true;
    } else if (a.pool_kind != POOL_KIND_CLEARTEXT) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__, TBS_ST_FAILED);
    }
    // -1 is the smallest accepted value; like every value below 3600 it becomes 3600, while 7200
    // is kept.
    if (a.age_limit < -1) return vob_read::invalid_arg(kModule, kRoutine, __LINE__, TBS_ST_FAILED);
    s->age_limit = a.age_limit < kDefaultAge ? kDefaultAge : a.age_limit;
    if (const tbs_status_t status = map_get_replica_uuid(s->vobh, &s->replica); status != TBS_ST_OK) return status;
    const char *stg = nullptr;
    const char *host = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_stg_pname(s->vobh, &stg); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_get_fsname(s->vobh, &host, &global); status != TBS_ST_OK) return status;
    s->stg_pname = stg != nullptr ? stg : "";
    s->host = host != nullptr ? host : "";
    s->host_pname = global != nullptr ? global : "";
    // Zero flags mean all checks: 0 becomes 15, which sets the low four bits.
    if (s->check_flags == 0) s->check_flags = 15;
    // The caches are on unless the environment variable disables them; destroy_session always
    // issues the disable action.
    if (!ck_session::env_on("HELVANE_CK_POOL_DISABLE_CACHE")) ck_pool_cache_action(s.get(), MAP_CACHE_ENABLE);
    // The caller's procedures are saved before the session's are installed, so forward can chain
    // to them and destroy_session can put them back.
    imsg_get_redirect_procs(IMSG_KIND_COUNT, s->saved_procs, &s->saved_context);
    imsg_set_redirect_procs(IMSG_KIND_COUNT, procs(std::make_integer_sequence<int, IMSG_KIND_COUNT>{}), s.get());
    s->procs_installed = true;
    *out = std::move(s);
    return TBS_ST_OK;
}

// Pages through the pool objects 16 at a time until ob_next_objs clears the cursor; on an error
// the cursor is closed before returning. Only pools of the session's kind are kept.
tbs_status_t get_all_pools(ck_pool_sess_t *s) {
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[kPoolCursorBatch];
    do {
        int count = 0;
        if (const tbs_status_t status = ob_next_objs(s->vobh, VOB_MTYPE_POOL, &cursor, kPoolCursorBatch, batch, &count);
            status != TBS_ST_OK) {
            ob_cursor_close(s->vobh, &cursor);
            return status;
        }
        for (int i = 0; i < count; ++i) {
            int kind = 0;
            if (const tbs_status_t status = map_pool_get_poolkind(s->vobh, batch[i], &kind); status != TBS_ST_OK) {
                ob_cursor_close(s->vobh, &cursor);
                return status;
            }
            if (kind == s->pool_kind) s->pools.push_back(batch[i]);
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// A count of zero or less means every pool of the session's kind; otherwise the given ids are
// copied as they are, duplicates included. Every pool must then have a name and the session's
// kind, or the call fails.
tbs_status_t validate_pool_args(ck_pool_sess_t *s, int count, const tbs_dbid_t *pools) {
    if (count <= 0) {
        if (const tbs_status_t status = get_all_pools(s); status != TBS_ST_OK) return status;
    } else {
        s->pools.assign(pools, pools + count);
    }
    for (const tbs_dbid_t pool : s->pools) {
        // The extra check that each id is a pool object runs only while tracing is on.
        if (imsg_should_trace(kModule.tag, 1) != 0) {
            vob_mtype_t mtype = 0;
            if (pool == 0 || map_obj_get_mtype(s->vobh, pool, &mtype) != TBS_ST_OK || mtype != VOB_MTYPE_POOL) {
                return vob_read::internal_error(kModule, __LINE__);
            }
        }
        char name[kNameSize] = "";
        if (const tbs_status_t status = map_obj_get_name(s->vobh, pool, sizeof name, name); status != TBS_ST_OK) {
            return status;
        }
        int kind = 0;
        if (const tbs_status_t status = map_pool_get_poolkind(s->vobh, pool, &kind); status != TBS_ST_OK) {
            return status;
        }
        if (kind != s->pool_kind) {
            imsg_print(IMSG_ERROR, pmsg(), CK_POOL_NOT_KIND, name, utl_poolkind_to_name(s->pool_kind));
            return TBS_ST_FAILED;
        }
        // pool_names is filled in the same order as pools and is what the banner lists.
        s->pool_names.emplace_back(name);
    }
    return TBS_ST_OK;
}

// Whether objects can be named by pathnames; without, the session reports identifiers after
// the user agreed (or, with no-prompt, without asking).
tbs_status_t ck_obj_to_pname(ck_pool_sess_t *s) {
    // A non-empty pathname for the probed directory means objects can be named by pathname and
    // nothing more is needed.
    char pname[kPathSize] = "";
    if (const tbs_status_t status = ck_utl_obj_to_pname(s->vobh, kWkRootDir, s->view.c_str(), sizeof pname, pname);
        status != TBS_ST_OK) {
        return status;
    }
    if (pname[0] != '\0') return TBS_ST_OK;
    imsg_print(IMSG_ERROR, pmsg(), CK_POOL_NO_PNAMES);
    if (!s->view.empty()) {
        imsg_print(IMSG_ERROR, pmsg(), CK_POOL_VIEW_PROBLEM, s->view.c_str());
    } else {
        char tag[kNameSize] = "";
        // The set-view hint is printed when no current view tag can be obtained, whether the query
        // function is absent, fails or returns an empty tag.
        if (view_current_view_info == nullptr ||
            view_current_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr) != TBS_ST_OK ||
            tag[0] == '\0') {
            imsg_print(IMSG_ERROR, pmsg(), CK_POOL_SET_VIEW);
        }
    }
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_CONTINUE_EXPLAIN);
    if (s->no_prompt == 0) {
        const std::string question = ck_session::catalog_text(pmsg(), CK_POOL_CONTINUE_QUESTION);
        // Any answer other than yes, including the default no, fails the session before any log is
        // opened.
        if (imsg_prompt_yes_no(0, question.c_str(), 12, IMSG_ANSWER_NO) != IMSG_ANSWER_YES) return TBS_ST_FAILED;
    }
    // The session continues but reports objects by identifier from here on.
    s->pnames_unavailable = true;
    return TBS_ST_OK;
}

// The banner is the text of the session-begun step.
void banner(ck_pool_sess_t *s) {
    // The guard copies the banner into the summary file as well as the transcript.
    const Depth depth(s);
    mode_for(s, s->notify->session_begun);
    const char *kind = kind_str(s);
    imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_STARTING, kind, time_text(s->start_time).c_str());
    line_break();
    char here[kNameSize] = "";
    // Passing one byte less than the zeroed buffer keeps a terminating zero even if the name is
    // truncated; on failure the host is printed as empty.
    if (gethostname(here, sizeof here - 1) != 0) here[0] = '\0';
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_RUNNING_FROM, here);
    char replica[TBS_ID_STR_SIZE] = "";
    tbs_uuid_to_str(&s->replica, replica);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_VOB_PLACE, s->host.c_str(), s->host_pname.c_str(), s->stg_pname.c_str(),
               replica);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_VOB_TIME, time_text(s->server_time).c_str());
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_PROCESSING_POOLS);
    // An empty name list, which is possible only when no pool was given or found, prints the
    // all-pools line.
    if (s->pool_names.empty()) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_ALL_POOLS);
    } else {
        for (std::size_t i = 0; i < s->pool_names.size(); ++i) {
            if (i > 0) imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_SEPARATOR);
            text(s->pool_names[i].c_str());
        }
    }
    line_break();
    const std::string on = ck_session::catalog_text(pmsg(), CK_POOL_ENABLED);
    const std::string off = ck_session::catalog_text(pmsg(), CK_POOL_DISABLED);
    auto state = [&](bool set) { return set ? on.c_str() : off.c_str(); };
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_MISPROT_PROC, state((s->check_flags & CK_POOL_CHECK_MISPROTECTED) != 0));
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_NDATA_PROC, state((s->check_flags & CK_POOL_CHECK_NDATA) != 0));
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_PROC, state((s->check_flags & CK_POOL_CHECK_UNREFERENCED) != 0));
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_FIX_MODE, state(s->fix != 0));
    // The loss limit matters only when fixing without prompts. One exact pair of halves and
    // both-zero select fixed messages; any other pair is a time built as high<<32 | low, so high 1
    // and low 5 give 4294967301.
    if (s->fix != 0 && s->no_prompt != 0) {
        if (s->loss_low == 0x7FFFFFFFu && s->loss_high == 0) {
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_NO_LOSS);
        } else if (s->loss_low == 0 && s->loss_high == 0) {
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_ANY_LOSS);
        } else {
            const auto since = static_cast<int64_t>((static_cast<uint64_t>(s->loss_high) << 32) | s->loss_low);
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_LOSS_SINCE, time_text(since).c_str());
        }
    }
    line_break();
    // Dereferences the transcript, so the banner may only run after begin_session has created it.
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_POOLKIND_TRANSCRIPT, s->transcript->path != nullptr ? s->transcript->path : "");
    imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_CLOSE);
}

tbs_status_t open_log(ck_pool_sess_t *s, const char *leaf, log_t *log) {
    // Joins the log directory and the leaf with a backslash: "logs" and "summary" give
    // "logs\summary".
    const std::string path = s->log_dir + "\\" + leaf;
    if (const tbs_status_t status = log_create(STG_AREA_HEAP, path.c_str(), log); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, cmsg(), CK_CMSG_NO_LOG, path.c_str(), tbs_strerror(status));
        return status;
    }
    return TBS_ST_OK;
}

// begun is set before any log is opened, so if a later step fails, destroy_session still ends the
// session and prints its summary. The server time is fetched first because the banner and the data
// file headings show it.
tbs_status_t begin_session(ck_pool_sess_t *s) {
    struct timeval server{};
    if (const tbs_status_t status = ob_get_time(s->vobh, &server); status != TBS_ST_OK) return status;
    s->server_time = server.tv_sec;
    s->start_time = now();
    s->begun = true;
    if (const tbs_status_t status = open_log(s, "summary", &s->summary); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = open_log(s, ".summary", &s->dot_summary); status != TBS_ST_OK) return status;
    // The log set is named after the pool kind, for example "logs\poolkind_" followed by the
    // kind's name.
    const std::string set = s->log_dir + "\\poolkind_" + utl_poolkind_to_name(s->pool_kind);
    if (const tbs_status_t status = log_set_create(STG_AREA_HEAP, set.c_str(), 0, &s->log_set); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, cmsg(), CK_CMSG_NO_LOG_SET, set.c_str(), tbs_strerror(status));
        return status;
    }
    if (const tbs_status_t status = log_set_create_log(&s->log_set, "transcript", &s->transcript);
        status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, cmsg(), CK_CMSG_NO_LOG, "transcript", tbs_strerror(status));
        return status;
    }
    banner(s);
    // The notify slot receives the log set directory and the transcript path. The output mode is
    // reset whatever the slot returned, and the slot's failure is returned only after that.
    const tbs_status_t begun = call_slot(s, s->notify->session_begun, s->notify, s->log_set.directory,
                                         s->transcript->path != nullptr ? s->transcript->path : "");
    s->output_mode = kOutBoth;
    if (begun != TBS_ST_OK) return begun;
    // Builds the per-pool info that the passes, reports and data file headings use, in pool order.
    for (const tbs_dbid_t pool : s->pools) {
        if (const tbs_status_t status = ck_pool_add_db_pool_info(s, pool, nullptr); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// The manager result starts as checked and healthy, so a failing manager listing leaves it
// healthy. Managers that lack the operation only clear mgrs_ok here; end_summary turns that into
// advice.
void check_type_managers(ck_pool_sess_t *s) {
    imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_CHECKING_MGRS);
    s->mgrs_checked = true;
    s->mgrs_ok = true;
    int lacking = 0;
    if (ck_pool::mgr_support(&lacking) != TBS_ST_OK) return;
    if (lacking > 0) {
        s->mgrs_ok = false;
    } else {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_MGRS_OK);
    }
}

// On failure roots_checked stays false, which end_summary counts as a serious problem. Roots that
// lack identity are only advice.
tbs_status_t check_roots(ck_pool_sess_t *s) {
    imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_CHECKING_ROOTS, kind_str(s));
    int lacking = 0;
    if (const tbs_status_t status = ck_pool_check_pool_roots(s->vobh, s->area, s->pool_kind, &lacking);
        status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, pmsg(), CK_POOL_CORRECT_ROOTS, kind_str(s));
        return status;
    }
    s->roots_checked = true;
    s->roots_lacking_identity = lacking;
    if (lacking == 0) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_ROOTS_OK);
    } else {
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_ROOTS_LACK_IDENTITY, kind_str(s));
    }
    return TBS_ST_OK;
}

// The referenced pass runs when any of the low three flag bits is set, and the unreferenced pass
// runs after it when its own flag is set. A failed referenced pass stops before the unreferenced
// one.
tbs_status_t check_pool_containers(ck_pool_sess_t *s) {
    if (const tbs_status_t status = vob_read::refuse_in_transaction(s->vobh, kModule, "check_pool_containers", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if ((s->check_flags & 7u) != 0) {
        if (const tbs_status_t status = ck_pool_ref_cont_pass(s); status != TBS_ST_OK) return status;
    }
    if ((s->check_flags & CK_POOL_CHECK_UNREFERENCED) != 0) return ck_pool_unref_cont_pass(s);
    return TBS_ST_OK;
}

// Fix permission is checked only when fixing; the access check comes before the session-level
// check.
tbs_status_t check_fix_permitted(vob_vob_h_t vobh, int fix, int ignore_locks) {
    if (fix == 0) return TBS_ST_OK;
    constexpr vob_op_t kOpReconstruct = 70;
    if (const tbs_status_t status = acc_check_simple(kOpReconstruct, vobh); status != TBS_ST_OK) return status;
    return ck_session::check_fix_allowed(vobh, fix, ignore_locks);
}

// Everything that can refuse the request runs before the session is allocated. The log directory
// is probed with a throwaway log set that is destroyed at once, so a bad directory fails before
// begin_session writes anything. Steps after begin_session end the session through the deleter on
// any return.
tbs_status_t run_session(const Args &a, int create_log_dir) {
    if (const tbs_status_t status = vob_read::refuse_in_transaction(a.vobh, kModule, "ck_pool_session", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (!ck_session::feature_ok(a.vobh)) return TBS_ST_FAILED;
    if (const tbs_status_t status = check_fix_permitted(a.vobh, a.fix, a.ignore_locks); status != TBS_ST_OK) {
        return status;
    }
    SessionPtr s;
    if (const tbs_status_t status = create_session(a, &s); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = validate_pool_args(s.get(), a.pool_count, a.pools); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = ck_obj_to_pname(s.get()); status != TBS_ST_OK) return status;
    {
        log_set_t probe{};
        if (const tbs_status_t status = log_set_create(STG_AREA_HEAP, a.log_dir, create_log_dir == 0 ? 1 : 0, &probe);
            status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, cmsg(), CK_CMSG_NO_LOG_SET, a.log_dir != nullptr ? a.log_dir : "",
                       tbs_strerror(status));
            return status;
        }
        log_set_destroy(&probe);
    }
    if (const tbs_status_t status = begin_session(s.get()); status != TBS_ST_OK) return status;
    if (s->pool_locks != nullptr) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT,
                   (std::string("ck_pool_session") + ": pool locks - not yet implemented.\n").c_str());
    }
    // Only source pools check their type managers.
    if (s->pool_kind == POOL_KIND_SOURCE) check_type_managers(s.get());
    if (const tbs_status_t status = check_roots(s.get()); status != TBS_ST_OK) return status;
    // Cleartext pools get the banner and the root check, but their container passes are skipped
    // and the session succeeds.
    if (s->pool_kind == POOL_KIND_CLEARTEXT) {
        line_break();
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_CLEARTEXT_SKIPPED);
        return TBS_ST_OK;
    }
    return check_pool_containers(s.get());
}

}  // namespace

// notify is required because the session calls its slots without checking them. The other
// arguments are validated later, in create_session and validate_pool_args.
extern "C" tbs_status_t ck_pool_session(vob_vob_h_t vobh, const char *view, const char *log_dir, int create_log_dir,
                                       int fix, int no_prompt, uint32_t loss_limit_low, uint32_t loss_limit_high,
                                       int ignore_locks, const void *pool_locks, int pool_kind, int pool_count,
                                       const tbs_dbid_t *pools, int batch, uint32_t check_flags, int data_file,
                                       int age_limit, ck_pool_notify_t *notify) {
    vob_read::trace_called(kModule, "ck_pool_session");
    if (notify == nullptr) return vob_read::invalid_arg(kModule, "ck_pool_session", __LINE__, TBS_ST_FAILED);
    const Args args{vobh,         view,       log_dir,   fix,        no_prompt,   loss_limit_low,
                    loss_limit_high, ignore_locks, pool_locks, pool_kind, pool_count, pools,
                    batch,        check_flags, data_file, age_limit, notify};
    return run_session(args, create_log_dir);
}

extern "C" tbs_status_t vob_ck_pool_session(vob_vob_h_t vobh, const char *view, const char *log_dir,
                                           int create_log_dir, int fix, int no_prompt, uint32_t loss_limit_low,
                                           uint32_t loss_limit_high, int ignore_locks, const void *pool_locks,
                                           int pool_kind, int pool_count, const tbs_dbid_t *pools, int batch,
                                           uint32_t check_flags, int data_file, int age_limit,
                                           ck_pool_notify_t *notify) {
    // Runs ck_pool_session through vob_barrier for this handle, passes every argument unchanged
    // and returns its status.
    return vob_barrier("vob_ck_pool_session", vobh, [&]() -> tbs_status_t {
        return ck_pool_session(vobh, view, log_dir, create_log_dir, fix, no_prompt, loss_limit_low, loss_limit_high,
                               ignore_locks, pool_locks, pool_kind, pool_count, pools, batch, check_flags, data_file,
                               age_limit, notify);
    });
}
