// The common ancestor of versions for a merge: the vtree common ancestor, the chases both
// ways, the merge search over Merge arrows, and the choice among the candidates it finds.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kssvclib/date.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver_anc.h"
#include "vobstorlib/ver_msg.h"
#include "ver_anc_internal.h"

namespace {

using ver_anc::kModule;
using ver_anc::trace;
using ver_anc::tracing;

// Routine name passed to the operation and used in every internal-error report and elapsed-time
// trace of the search.
constexpr const char *kRoutine = "ver_find_anc_ver";
// Bucket count of the table of searched pairs, which note_pair creates on first use and then sets
// dynamic.
constexpr size_t kPairBuckets = 1023;
constexpr int kDynamicMode = 4;
constexpr int kEventCreate = 1;
// Floor, in seconds, for the slow-search threshold read from the environment.
constexpr unsigned kMinLogThreshold = 60;
// Room for "hh:mm:ss" and its terminator; format_elapsed never writes more than eight characters.
constexpr size_t kElapsedSize = 20;
// Base size of one slow-search log line, before room is added for the three identity strings.
constexpr size_t kLineSize = 4096;

// Count of followed arrows skipped because their far end lies on the origin path; reset by each
// ver_find_anc_ver and only shown in a trace.
int on_origin_path = 0;
// Shared by every call of format_elapsed: the text it returns is overwritten by the next call, so
// one statement must not format two values.
char elapsed_buffer[kElapsedSize];

// hh:mm:ss of a number of seconds, 99:59:59 from 100 hours on.
const char *format_elapsed(int64_t seconds) {
    // A clock that went backwards prints as 00:00:00 rather than as negative fields.
    if (seconds < 0) seconds = 0;
    if (seconds >= 100 * 3600) {
        std::snprintf(elapsed_buffer, sizeof elapsed_buffer, "99:59:59");
    } else {
        // Example: 3725 seconds gives 3725/3600 = 1 hour, 3725/60 % 60 = 2 minutes, 3725 % 60 = 5
        // seconds, so "01:02:05".
        std::snprintf(elapsed_buffer, sizeof elapsed_buffer, "%.2d:%.2d:%.2d", static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    }
    return elapsed_buffer;
}

void trace_elapsed(const char *label, int64_t since) {
    // Wall-clock seconds since since, printed only when level-2 tracing is on; tracing is checked
    // first so the clock is not read otherwise.
    if (tracing(2)) trace(2, "%s: %s\n", label, format_elapsed(unix_nt_time(nullptr) - since));
}

// One search's state beyond the context: the operation and the handle.
struct Search {
    ver_anc::Operation &operation;
    vob_vob_h_t vobh;
    ver_anc_ctx_t &ctx;
    // versions[0] of the request; used only to label which direction a top-level pass ran, since
    // enter_merge may swap the pair.
    tbs_dbid_t first;
};

tbs_status_t is_anc(Search &search, tbs_dbid_t x, tbs_dbid_t y, int *answer) {
    // *answer is set when x is an ancestor of y; every ancestry test of the search goes through
    // here.
    return ver_is_anc_ver(search.vobh, x, y, answer);
}

// Adds version as a candidate at the context's level, unless a candidate descends from it;
// a candidate it descends from gives way to it.
tbs_status_t add_cand(Search &search, tbs_dbid_t version) {
    ver_anc_ctx_t &ctx = search.ctx;
    // The first candidate related to version decides: an equal one keeps the lower of the two
    // levels, an ancestor is overwritten, a descendant makes version redundant. Later candidates
    // are not examined once one matches.
    for (int i = 0; i < ctx.cand_count; ++i) {
        ver_anc_cand_t &cand = ctx.cands[i];
        if (cand.version == version) {
            cand.level = std::min(cand.level, ctx.level);
            return TBS_ST_OK;
        }
        int answer = 0;
        if (const tbs_status_t status = is_anc(search, cand.version, version, &answer); status != TBS_ST_OK) {
            return status;
        }
        if (answer) {
            // version descends from this candidate, so it takes the slot, with the current level
            // and the creation time cleared (select reads times again when it needs them).
            cand = ver_anc_cand_t{version, ctx.level, 0, 0};
            return TBS_ST_OK;
        }
        if (const tbs_status_t status = is_anc(search, version, cand.version, &answer); status != TBS_ST_OK) {
            return status;
        }
        if (answer) return TBS_ST_OK;
    }
    // The reserve may move the array, so the pointer in the context is replaced only once it has
    // succeeded; on failure the old array is left as it was.
    auto *grown = static_cast<ver_anc_cand_t *>(grow_array_reserve(ctx.cands, ctx.cand_count + 1));
    if (grown == nullptr) return TBS_ST_NO_MEMORY;
    ctx.cands = grown;
    ctx.cands[ctx.cand_count++] = ver_anc_cand_t{version, ctx.level, 0, 0};
    return TBS_ST_OK;
}

// *count the Merge arrows version inherits back to the vtree common ancestor (0 when the
// version does not descend from it); *hlinks the array.
tbs_status_t inherited(Search &search, tbs_dbid_t version, ver_inh_hlink_t **hlinks, int *count) {
    *hlinks = nullptr;
    *count = 0;
    int below = 0;
    // Arrows above the vtree common ancestor are of no use, so a version outside its subtree
    // reports none.
    if (const tbs_status_t status = is_anc(search, search.ctx.vtree_anc, version, &below); status != TBS_ST_OK) {
        return status;
    }
    if (!below) return TBS_ST_OK;
    // The list comes from the per-search cache when it was read before; it lives in the search's
    // area.
    return ver_anc::get_inh_hlinks(search.vobh, search.ctx.area, version, search.ctx.vtree_anc,
                                   search.ctx.merge_type, hlinks, count);
}

tbs_status_t set_origin(Search &search, tbs_dbid_t version) {
    ver_anc_path_t *path = nullptr;
    if (const tbs_status_t status =
            ver_anc::get_path(search.ctx.area, search.vobh, search.operation.handle(), version, &path);
        status != TBS_ST_OK) {
        return status;
    }
    // Copies the path record only, so the origin path shares the items array owned by the area or
    // cache; it is replaced at level 1 before each of the two top-level passes.
    search.ctx.origin_path = *path;
    return TBS_ST_OK;
}

// Records the unordered pair; *done when it was recorded before.
tbs_status_t note_pair(Search &search, tbs_dbid_t a, tbs_dbid_t b, bool *done) {
    ver_anc_ctx_t &ctx = search.ctx;
    if (ctx.done_pairs == nullptr) {
        // Keys are two 32-bit dbids of fixed length; the table is freed by the guard in
        // ver_find_anc_ver, not here.
        ctx.done_pairs = hash_flen_create(kPairBuckets, 2 * sizeof(uint32_t), 0, 2 * sizeof(uint32_t));
        if (ctx.done_pairs == nullptr) return TBS_ST_NO_MEMORY;
        hash_set_dynamic(ctx.done_pairs, kDynamicMode);
    }
    // Ordering the pair makes (a, b) and (b, a) the same key, so a pair is searched only once
    // whichever way it is reached.
    const uint32_t key[2] = {std::min(a, b), std::max(a, b)};
    void *record = nullptr;
    const int entered = hash_flen_enter(ctx.done_pairs, key, &record);
    // A negative result is a failed insert; 1 means the key was already present, so the pair
    // counts as done.
    if (entered < 0) return TBS_ST_NO_MEMORY;
    *done = entered == 1;
    return TBS_ST_OK;
}

// One pass of the merge search from one version towards the other.
struct Pass {
    // The pass walks the Merge arrows inherited by from, looking for ones whose far end is a vtree
    // ancestor of to.
    tbs_dbid_t from;
    tbs_dbid_t to;
    ver_inh_hlink_t *hlinks;
    int count;
    int next;
    // Path of to; read only when from has arrows, since pass_next never looks at it otherwise.
    ver_anc_path_t *to_path;
    // kept and its three fields describe the best arrow found so far that reaches to's path;
    // arrows on other carriers are not compared with it.
    bool kept;
    tbs_dbid_t kept_carrier;
    tbs_dbid_t kept_other;  // its end away from the carrying version
    tbs_dbid_t kept_from;   // its from-end
    // Set when the kept arrow starts at from or at to itself; it ends the pass early and makes the
    // merge skip its second pass.
    bool great;
    int64_t started;
};

// A merge search of a pair: stage 0 before its first pass, 1 after it, 2 after the second.
struct Merge {
    tbs_dbid_t a;
    tbs_dbid_t b;
    // A merge frame is popped when its stage reaches 2, or at stage 1 when its first pass found a
    // great arrow.
    int stage;
    bool great;
};

// Stack entry of the merge search; is_pass tells which of merge and pass is in use, and a pass
// always sits directly on its merge.
struct Frame {
    bool is_pass;
    Merge merge;
    Pass pass;
};

// Steps 1 to 5 of a merge search of (a, b): *frame is the pair's frame, or *done when the
// pair was searched before (the level is then already back).
tbs_status_t enter_merge(Search &search, tbs_dbid_t a, tbs_dbid_t b, Frame *frame, bool *done) {
    ver_anc_ctx_t &ctx = search.ctx;
    // The counter is shared by the whole search and only grows; traces tag each step with it.
    int &calls = ver_anc::call_count();
    ++calls;
    // The level is raised before the pair is checked, so the done branch must lower it again;
    // otherwise exit_merge lowers it when the frame is popped.
    ++ctx.level;
    if (tracing(3)) {
        trace(3, "%*sMCA (%s, %s) <call %d>\n", ctx.level, "", ver_anc::trace_idstr(0, search.vobh, a),
              ver_anc::trace_idstr(1, search.vobh, b), calls);
    }
    trace(4, "%*sLevel incr to %d <call %d>\n", ctx.level, "", ctx.level, calls);
    if (ctx.level == 1) {
        // At the outermost merge the origin path is that of a, the first pass's starting version.
        if (const tbs_status_t status = set_origin(search, a); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = note_pair(search, a, b, done); status != TBS_ST_OK) return status;
    // A pair searched before yields no frame; the caller must not push *frame then.
    if (*done) {
        trace(3, "%*sAlready done <call %d>\n", ctx.level, "", calls);
        --ctx.level;
        trace(4, "%*sLevel decr to %d <call %d>\n", ctx.level + 1, "", ctx.level, calls);
        return TBS_ST_OK;
    }
    // The transaction may be restarted here once its quantum has passed; any failure of the step
    // ends the search as a plain failure.
    if (search.operation.step() != TBS_ST_OK) return TBS_ST_FAILED;
    ver_inh_hlink_t *hlinks = nullptr;
    int a_count = 0;
    int b_count = 0;
    // Only the counts are wanted: the second call overwrites hlinks, and both arrays stay in the
    // area or cache.
    if (const tbs_status_t status = inherited(search, a, &hlinks, &a_count); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = inherited(search, b, &hlinks, &b_count); status != TBS_ST_OK) return status;
    // The first pass starts from the side with fewer inherited arrows. Example: a with 5 and b
    // with 2 are swapped, so the first pass runs from the old b over its 2 arrows.
    if (b_count < a_count) std::swap(a, b);
    *frame = Frame{false, Merge{a, b, 0, false}, Pass{}};
    return TBS_ST_OK;
}

tbs_status_t enter_pass(Search &search, tbs_dbid_t from, tbs_dbid_t to, Frame *frame) {
    // A pass counts as a call for the traces but does not change the level; only merges do.
    ++ver_anc::call_count();
    if (tracing(3)) {
        trace(3, "%*sDMCA (%s, %s) <call %d>\n", search.ctx.level, "", ver_anc::trace_idstr(0, search.vobh, from),
              ver_anc::trace_idstr(1, search.vobh, to), ver_anc::call_count());
    }
    // started feeds the elapsed-time trace of a top-level pass.
    Pass pass{from, to, nullptr, 0, 0, nullptr, false, 0, 0, 0, false, unix_nt_time(nullptr)};
    if (const tbs_status_t status = inherited(search, from, &pass.hlinks, &pass.count); status != TBS_ST_OK) {
        return status;
    }
    if (pass.count > 0) {
        if (const tbs_status_t status =
                ver_anc::get_path(search.ctx.area, search.vobh, search.operation.handle(), to, &pass.to_path);
            status != TBS_ST_OK) {
            return status;
        }
    }
    *frame = Frame{true, Merge{}, pass};
    return TBS_ST_OK;
}

// Two arrows on one carrying version: +1 when the new one's other end is not an ancestor of
// the kept one's (it reaches further), else -1 (0 for the same end).
tbs_status_t compare_arrows(Search &search, tbs_dbid_t kept_end, tbs_dbid_t new_end, int *result) {
    // The same far end reached twice changes nothing, so result 0 keeps the current arrow.
    if (kept_end == new_end) {
        *result = 0;
        return TBS_ST_OK;
    }
    int answer = 0;
    // When the new end is an ancestor of the kept end the kept arrow already reaches deeper and
    // stays (-1); otherwise the new arrow replaces it (+1).
    if (const tbs_status_t status = is_anc(search, new_end, kept_end, &answer); status != TBS_ST_OK) return status;
    *result = answer ? -1 : 1;
    return TBS_ST_OK;
}

// Goes on with a pass: *recurse set with the pair to search next, or *finished when the
// records are done (the kept arrow's from-end then a candidate).
tbs_status_t pass_next(Search &search, Pass &pass, tbs_dbid_t *other, bool *recurse, bool *finished) {
    ver_anc_ctx_t &ctx = search.ctx;
    const int calls = ver_anc::call_count();
    *recurse = false;
    *finished = false;
    // next has already been advanced past a record that triggers a nested merge, so when the pass
    // resumes it goes on with the following record.
    while (pass.next < pass.count && !pass.great) {
        const ver_inh_hlink_t record = pass.hlinks[pass.next++];
        tbs_dbid_t end = 0;
        hlink_info_t *info = nullptr;
        tbs_status_t status =
            ver_anc_get_merge_hlink(search.vobh, ctx.area, ctx.element, record.ver, record.hlink, &end, &info);
        // Arrows that are not usable merges of this element are passed over without failing the
        // pass.
        if (status == TBS_ST_NOT_FOUND) continue;
        if (status != TBS_ST_OK) return status;
        int reaches = 0;
        // reaches is set when the arrow's far end is a vtree ancestor of to, which makes the arrow
        // a way to the other side.
        if (status = ver_anc::path_has_anc(search.vobh, search.operation.handle(), end, pass.to_path, &reaches);
            status != TBS_ST_OK) {
            return status;
        }
        if (reaches) {
            // The first reaching arrow is kept; a later one competes only when it hangs on the
            // same carrying version.
            if (!pass.kept) {
                pass.kept = true;
                pass.kept_carrier = record.ver;
                pass.kept_other = end;
                pass.kept_from = info->from_obj;
            } else if (pass.kept_carrier == record.ver) {
                int order = 0;
                if (status = compare_arrows(search, pass.kept_other, end, &order); status != TBS_ST_OK) return status;
                if (order > 0) {
                    pass.kept_other = end;
                    pass.kept_from = info->from_obj;
                }
            }
            // Checked after every reaching record, whether or not the kept arrow changed.
            if (pass.kept_from == pass.from || pass.kept_from == pass.to) {
                trace(3, "%*sFound a great hlink - stopping search <call %d>\n", ctx.level, "", calls);
                pass.great = true;
            }
            continue;
        }
        // Only arrows pointing into their carrier, with a far end other than the carrier, on a
        // carrier other than the vtree ancestor, are followed further.
        if (info->to_obj != record.ver || record.ver == end || record.ver == ctx.vtree_anc) continue;
        int below = 0;
        if (status = is_anc(search, ctx.vtree_anc, end, &below); status != TBS_ST_OK) return status;
        // A far end outside the vtree ancestor's subtree cannot lead to an ancestor below it.
        if (!below) continue;
        if (tracing(3)) {
            trace(3, "%*sFollowing hlink %lu (from %s to %s) <call %d>\n", ctx.level, "",
                  static_cast<unsigned long>(info->hlink), ver_anc::trace_idstr(0, search.vobh, info->from_obj),
                  ver_anc::trace_idstr(1, search.vobh, info->to_obj), calls);
        }
        int on_origin = 0;
        // A failed test here is taken as "not on the origin path", so the arrow is followed rather
        // than the search failing.
        if (ver_anc::path_has_anc(search.vobh, search.operation.handle(), end, &ctx.origin_path, &on_origin) ==
                TBS_ST_OK &&
            on_origin) {
            ++on_origin_path;
            continue;
        }
        tbs_dbid_t vtree = 0;
        // The vtree common ancestor of the far end and to becomes a candidate before the nested
        // merge of (end, to) is searched.
        if (status = ver_find_vtree_common_anc_ver(ctx.area, search.vobh, search.operation.handle(), end, pass.to,
                                                   &vtree);
            status != TBS_ST_OK) {
            return status;
        }
        if (tracing(3)) {
            trace(3, "%*sSelected vtree ancestor: %s <call %d>\n", ctx.level, "",
                  ver_anc::trace_idstr(0, search.vobh, vtree), calls);
        }
        // The candidate is filed at the level the nested merge will run at, one below the current
        // one.
        ++ctx.level;
        status = add_cand(search, vtree);
        --ctx.level;
        if (status != TBS_ST_OK) return status;
        *other = end;
        *recurse = true;
        return TBS_ST_OK;
    }
    // A kept arrow's from-end is the pass's result and becomes a candidate at the current level.
    if (pass.kept) {
        if (tracing(3)) {
            trace(3, "%*sSelected ancestor: %s <call %d>\n", ctx.level, "",
                  ver_anc::trace_idstr(0, search.vobh, pass.kept_from), calls);
        }
        if (const tbs_status_t status = add_cand(search, pass.kept_from); status != TBS_ST_OK) return status;
    }
    *finished = true;
    return TBS_ST_OK;
}

void exit_merge(Search &search) {
    // Matches the rise in enter_merge; the trace shows the level the merge ran at.
    --search.ctx.level;
    trace(4, "%*sLevel decr to %d <call %d>\n", search.ctx.level + 1, "", search.ctx.level, ver_anc::call_count());
}

}  // namespace

// The merge search of (a, b) with its nested searches, on an explicit stack.
extern "C" tbs_status_t ver_find_merge_common_anc_vers(vob_vob_h_t vobh, tbs_dbid_t a, tbs_dbid_t b,
                                                       ver_anc_ctx_t *ctx) {
    // first is the request's a, used to label the direction of the top-level passes.
    Search search{*ctx->operation, vobh, *ctx, a};
    std::vector<Frame> stack;
    Frame frame{};
    bool done = false;
    if (const tbs_status_t status = enter_merge(search, a, b, &frame, &done); status != TBS_ST_OK) return status;
    // A pair already done pushes nothing, and the loop then has no work.
    if (!done) stack.push_back(frame);
    while (!stack.empty()) {
        if (stack.back().is_pass) {
            // A reference into the vector: it must not be used after a push, which may reallocate
            // the storage.
            Pass &pass = stack.back().pass;
            tbs_dbid_t other = 0;
            bool recurse = false;
            bool finished = false;
            if (const tbs_status_t status = pass_next(search, pass, &other, &recurse, &finished);
                status != TBS_ST_OK) {
                return status;
            }
            if (recurse) {
                // to is copied while the reference is still valid, before the push that may move
                // the frame.
                const tbs_dbid_t to = pass.to;
                if (const tbs_status_t status = enter_merge(search, other, to, &frame, &done); status != TBS_ST_OK) {
                    return status;
                }
                if (!done) stack.push_back(frame);
                continue;
            }
            // great is read before pop_back destroys the pass, then handed to the merge frame that
            // now sits on top.
            const bool great = pass.great;
            if (search.ctx.level == 1) {
                trace_elapsed(pass.from == search.first ? " find merge anc: from, to" : " find merge anc: to, from",
                              pass.started);
            }
            stack.pop_back();
            stack.back().merge.great = great;
            continue;
        }
        Merge &merge = stack.back().merge;
        // Stage 0 runs the pass from a to b; stage 1 runs the pass from b to a unless the first
        // pass ended on a great arrow.
        if (merge.stage == 0 || (merge.stage == 1 && !merge.great)) {
            const tbs_dbid_t from = merge.stage == 0 ? merge.a : merge.b;
            const tbs_dbid_t to = merge.stage == 0 ? merge.b : merge.a;
            if (merge.stage == 1 && search.ctx.level == 1) {
                // At the outermost merge, the second pass measures the origin from its own
                // starting version.
                if (const tbs_status_t status = set_origin(search, from); status != TBS_ST_OK) return status;
            }
            ++merge.stage;
            if (const tbs_status_t status = enter_pass(search, from, to, &frame); status != TBS_ST_OK) return status;
            stack.push_back(frame);
            continue;
        }
        // Both passes are done, or the second is not needed: the level is lowered and the merge
        // frame removed.
        exit_merge(search);
        stack.pop_back();
    }
    return TBS_ST_OK;
}

namespace {

// The creation time of the candidate, for ties by time.
tbs_status_t read_created(Search &search, ver_anc_cand_t *cand) {
    vob_event_info_t info{};
    tbs_dbid_t event = 0;
    // Any failure to find the creation event fails the whole selection, not just the tie-break.
    if (obj_find_event(search.vobh, cand->version, kEventCreate, STG_AREA_HEAP, &event, &info) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    // Only the seconds take part in ties; the microseconds are stored but not compared.
    cand->time_sec = static_cast<int>(info.time.tv_sec);
    cand->time_usec = static_cast<int>(info.time.tv_usec);
    // The event info was read into the heap, so it is freed once the time has been copied.
    event_info_free(search.vobh, &info);
    return TBS_ST_OK;
}

void print_cand(vob_vob_h_t vobh, tbs_dbid_t version) {
    char idstr[VER_IDSTR_SIZE];
    // An unreadable identity prints as "?" instead of failing the report.
    if (ver_get_idstr(vobh, version, sizeof idstr, idstr) != TBS_ST_OK) std::snprintf(idstr, sizeof idstr, "?");
    imsg_print_shared(IMSG_NOTE, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_SPACER);
    imsg_print_shared(IMSG_NOTE, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT_LINE, idstr);
}

tbs_status_t select(Search &search, int quiet, tbs_dbid_t *answer) {
    ver_anc_ctx_t &ctx = search.ctx;
    if (tracing(2)) {
        trace(2, "%d final call number.\n", ver_anc::call_count());
        trace(2, "Found ancestor versions:\n");
        for (int i = 0; i < ctx.cand_count; ++i) {
            trace(2, "  %s (level %d)\n", ver_anc::trace_idstr(0, search.vobh, ctx.cands[i].version),
                  ctx.cands[i].level);
        }
        imsg_print(IMSG_TRACE, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END);
    }
    *answer = 0;
    // No candidate is not an error: the answer is 0 and the status OK, with a warning unless
    // quiet.
    if (ctx.cand_count == 0) {
        if (!quiet) imsg_print(IMSG_WARNING, _ver_vob_msg_table_adr(), VER_MSG_NO_COMMON_ANC);
        return TBS_ST_OK;
    }
    // Any value of the variable, an empty one included, turns on tie-breaking by creation time.
    const bool by_time = std::getenv("HVANE_LCA_USE_TIME") != nullptr;
    int best = 0;
    // Candidate 0 is the initial best, so its time is needed only when another candidate may be
    // compared with it.
    if (by_time && ctx.cand_count > 1) {
        if (const tbs_status_t status = read_created(search, &ctx.cands[0]); status != TBS_ST_OK) return status;
    }
    for (int i = 1; i < ctx.cand_count; ++i) {
        ver_anc_cand_t &cand = ctx.cands[i];
        // Deeper candidates are passed over without their time being read.
        if (cand.level > ctx.cands[best].level) continue;
        if (by_time) {
            if (const tbs_status_t status = read_created(search, &cand); status != TBS_ST_OK) return status;
        }
        // The lower level wins; on an equal level the later-created one wins only with time ties
        // on, else the earlier index stays. Example: levels [2, 1, 1] give best 1, then 2 when its
        // creation second is later.
        if (cand.level < ctx.cands[best].level || (by_time && cand.time_sec > ctx.cands[best].time_sec)) best = i;
    }
    *answer = ctx.cands[best].version;
    if (quiet) return TBS_ST_OK;
    bool reported = false;
    for (int i = 0; i < ctx.cand_count; ++i) {
        // When the best is at level 1, candidates found deeper are not reported; candidates at
        // equal or shallower levels always are.
        if (i == best || (ctx.cands[best].level == 1 && ctx.cands[i].level > 1)) continue;
        if (!reported) imsg_print(IMSG_WARNING, _ver_vob_msg_table_adr(), VER_MSG_MANY_COMMON_ANC);
        reported = true;
        print_cand(search.vobh, ctx.cands[i].version);
    }
    // The warning is printed once, before the first listed candidate; the chosen one is printed
    // last, after the alternatives.
    if (reported) {
        print_cand(search.vobh, *answer);
        char idstr[VER_IDSTR_SIZE];
        if (ver_get_idstr(search.vobh, *answer, sizeof idstr, idstr) != TBS_ST_OK) {
            std::snprintf(idstr, sizeof idstr, "?");
        }
        imsg_print(IMSG_WARNING, _ver_vob_msg_table_adr(), VER_MSG_SELECTED_ANC, idstr);
    }
    return TBS_ST_OK;
}

// The line of a search that took at least HVANE_VER_ANC_LOG_THRESHOLD seconds (60 at least):
// printed, and appended to HVANE_VER_ANC_LOG_PATH when that is set.
void log_slow_search(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_dbid_t *versions, tbs_dbid_t answer,
                     int64_t started) {
    const char *threshold_text = std::getenv("HVANE_VER_ANC_LOG_THRESHOLD");
    // Without the threshold variable, slow searches are never logged.
    if (threshold_text == nullptr) return;
    unsigned threshold = static_cast<unsigned>(std::atoi(threshold_text));
    // A threshold below 60, including 0 from text that does not parse as a number, counts as 60.
    if (threshold < kMinLogThreshold) threshold = kMinLogThreshold;
    const int64_t elapsed = unix_nt_time(nullptr) - started;
    if (elapsed < static_cast<int64_t>(threshold)) return;
    char names[3][VER_IDSTR_SIZE];
    const tbs_dbid_t named[3] = {versions[0], versions[1], answer};
    for (int i = 0; i < 3; ++i) {
        // A zero answer, or a version whose identity cannot be read, is named "unknown".
        if (named[i] == 0 || ver_get_idstr(vobh, named[i], sizeof names[i], names[i]) != TBS_ST_OK) {
            std::snprintf(names[i], sizeof names[i], "unknown");
        }
    }
    char now[DATE_FMT_TOKEN_DATE_TIME_SIZE];
    date_fmt_token_date_time(unix_nt_time(nullptr), now);
    // Extra room for the three identity strings; snprintf truncates anything longer.
    std::vector<char> line(kLineSize + 3 * VER_IDSTR_SIZE);
    const int length = std::snprintf(line.data(), line.size(),
                                     "<%s> element dbid:%d [from %s to %s base %s] elapsed time: %s\n", now,
                                     static_cast<int>(element), names[0], names[1], names[2], format_elapsed(elapsed));
    imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL, "%s", line.data());
    const char *path = std::getenv("HVANE_VER_ANC_LOG_PATH");
    // Nothing is written to a file when the line could not be formatted.
    if (path == nullptr || length <= 0) return;
    // The file is created with owner-only permissions and opened for appending, so each slow
    // search adds one line.
    const int fd = unix_nt_open(path, UNIX_NT_O_CREAT | UNIX_NT_O_APPEND | UNIX_NT_O_RDWR, 0600);
    if (fd < 0) return;
    // A short write is ignored: the line is a diagnostic.
    const ssize_t written = write(fd, line.data(), std::strlen(line.data()));
    (void)written;
    // Closed whatever the write did.
    unix_nt_close(fd);
}

// Every version must be a version of element: else an internal error and 1001.
tbs_status_t check_versions(vob_vob_h_t vobh, const tbs_dbid_t *versions, int count, tbs_dbid_t element) {
    // The stricter kind check runs only when the tag's level-1 tracing is on, so untraced searches
    // do one element read per version.
    const bool traced = imsg_should_trace(kModule.tag, 1);
    for (int i = 0; i < count; ++i) {
        tbs_dbid_t version_element = 0;
        // A zero version, an unreadable element or one from another element rejects the whole
        // request.
        if (versions[i] == 0 || ver_anc::get_elem(vobh, versions[i], &version_element) != TBS_ST_OK ||
            version_element != element) {
            return vob_read::invalid_arg(ver_anc::kIntErrorModule, kRoutine, __LINE__, TBS_ST_FAILED);
        }
        if (!traced) continue;
        if (const tbs_status_t status = vob_read::check_mtype(vobh, ver_anc::kIntErrorModule, kRoutine, __LINE__,
                                                             versions[i], ver_anc::kVersionKinds);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t ver_find_anc_ver(vob_vob_h_t vobh, const tbs_dbid_t *versions, int count, int quiet,
                                         tbs_dbid_t *ancestor) {
    vob_read::trace_called(kModule, kRoutine);
    // Fewer than two versions, or a null array or result, is an internal argument error.
    if (versions == nullptr || ancestor == nullptr || count < 2) {
        return vob_read::invalid_arg(ver_anc::kIntErrorModule, kRoutine, __LINE__, TBS_ST_FAILED);
    }
    const int64_t started = unix_nt_time(nullptr);
    // The operation's destructor releases whatever start set up, and aborts the transaction unless
    // finish ended it.
    ver_anc::Operation operation(vobh, kRoutine);
    ver_anc_ctx_t context{};
    context.operation = &operation;
    Search search{operation, vobh, context, versions[0]};
    // The search's tables go whatever the outcome; the operation releases the rest.
    struct PairsGuard {
        ver_anc_ctx_t &ctx;
        ~PairsGuard() {
            if (ctx.done_pairs != nullptr) hash_delete_ht(ctx.done_pairs);
            ctx.done_pairs = nullptr;
        }
    } pairs_guard{search.ctx};
    const auto fail = [&](tbs_status_t status, int line) {
        trace_elapsed(kRoutine, started);
        *ancestor = 0;
        // Every failure after this point returns 0 as the ancestor, and aborts the transaction
        // through the operation.
        return operation.fail(status, line);
    };
    if (const tbs_status_t status = operation.start(); status != TBS_ST_OK) return fail(status, __LINE__);
    ver_anc_ctx_t &ctx = search.ctx;
    ctx.area = operation.area();
    // The element of the first version is the reference every other version must match.
    if (const tbs_status_t status = ver_anc::get_elem(vobh, versions[0], &ctx.element); status != TBS_ST_OK) {
        return fail(status, __LINE__);
    }
    if (const tbs_status_t status = check_versions(vobh, versions, count, ctx.element); status != TBS_ST_OK) {
        return fail(status, __LINE__);
    }
    ver_anc_chase_t chase{};
    if (const tbs_status_t status = map_get_wk_obj(vobh, ver_anc::kWkMergeHltype, &ctx.merge_type);
        status != TBS_ST_OK) {
        return fail(status, __LINE__);
    }
    // The candidate array lives in the operation's area, so it goes when the operation releases
    // it.
    ctx.cands = static_cast<ver_anc_cand_t *>(grow_array_create(ctx.area, sizeof(ver_anc_cand_t), 1));
    if (ctx.cands == nullptr) return fail(TBS_ST_NO_MEMORY, __LINE__);
    if (const tbs_status_t status = ver_anc::init_chase(ctx.area, &chase); status != TBS_ST_OK) {
        return fail(status, __LINE__);
    }
    chase.merge_type = ctx.merge_type;
    chase.element = ctx.element;
    if (tracing(2)) {
        trace(2, "Find common ancestor for: element %lu; versions ", static_cast<unsigned long>(ctx.element));
        for (int i = 0; i < count; ++i) trace(2, " %s", ver_anc::trace_idstr(0, vobh, versions[i]));
        imsg_print(IMSG_TRACE, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END);
    }

    on_origin_path = 0;
    int64_t step_started = unix_nt_time(nullptr);
    // The vtree common ancestor is folded over the versions: for v1, v2, v3 it is the common
    // ancestor of (common ancestor of v1 and v2) and v3.
    tbs_dbid_t vtree = versions[0];
    for (int i = 1; i < count; ++i) {
        if (vtree == 0) break;  // nothing is common to the versions so far
        const tbs_status_t status =
            ver_find_vtree_common_anc_ver(ctx.area, vobh, operation.handle(), vtree, versions[i], &vtree);
        // A pair with no common vtree ancestor makes the fold 0, which stops it at the next
        // version.
        if (status == TBS_ST_NOT_FOUND) {
            vtree = 0;
        } else if (status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
    }
    ctx.vtree_anc = vtree;
    chase.vtree_anc = vtree;
    trace_elapsed("Find vtree common ancestor", step_started);
    if (vtree != 0) {
        // The context's level is still 0 here, so the vtree ancestor enters below every merge
        // candidate and wins selection unless a descendant replaces it.
        if (const tbs_status_t status = add_cand(search, vtree); status != TBS_ST_OK) return fail(status, __LINE__);
    }
    tbs_dbid_t answer = 0;
    bool answered = false;
    // A later version equal to the vtree ancestor is an ancestor of every version, so it is the
    // answer and no chase or merge search runs.
    for (int i = 1; i < count && vtree != 0; ++i) {
        if (versions[i] == vtree) {
            answer = vtree;
            answered = true;
        }
    }
    if (!answered && tracing(2)) trace(2, "Vtree common ancestor: %s\n", ver_anc::trace_idstr(0, vobh, vtree));
    // The chases and the merge search run only for exactly two versions, when the first is not
    // itself the vtree ancestor and a common ancestor exists.
    if (!answered && count == 2 && vtree != versions[0] && vtree != 0) {
        // The chases both ways: a version reached from the other through merges is the base.
        const tbs_dbid_t targets[2] = {versions[1], versions[0]};
        const char *labels[2] = {"\"from\" is_anc \"to\"", "\"to\" is_anc \"from\""};
        for (int way = 0; way < 2 && !answered; ++way) {
            const tbs_dbid_t target = targets[way];
            const tbs_dbid_t start = targets[1 - way];
            // The visited list is emptied so the second chase does not skip versions the first one
            // walked.
            chase.visited_count = 0;
            // The chase compares visited versions with the target's branch and number, so both are
            // read before it starts.
            tbs_status_t status = ver_anc::get_branch(vobh, target, &chase.target_branch);
            if (status == TBS_ST_OK) {
                status = ver_anc::get_ver_num(vobh, operation.handle(), target, &chase.target_number);
            }
            if (status != TBS_ST_OK) return fail(status, __LINE__);
            if (tracing(2)) {
                char now[DATE_FMT_SHORT_DATE_TIME_SIZE];
                trace(2, way == 0 ? "start is_anc_ver_chase  %s \n" : "start is_anc_ver_chase reversed %s \n",
                      date_fmt_short_date_time(unix_nt_time(nullptr), now));
            }
            step_started = unix_nt_time(nullptr);
            int reached = 0;
            // Way 0 asks whether versions[1] is reached from versions[0] through the arrows, way 1
            // the reverse.
            status = ver_anc::is_anc_ver_chase(1, vobh, operation, target, start, &chase, &reached);
            if (status != TBS_ST_OK) {
                return fail(status, __LINE__);
            }
            trace_elapsed(labels[way], step_started);
            if (reached) {
                // A target reached from the other version is the base itself, so the second chase
                // and the merge search are skipped.
                answer = target;
                answered = true;
            }
        }
        if (!answered) {
            trace(2, "Beginning merge common anc computation at call %d.\n", ver_anc::call_count());
            step_started = unix_nt_time(nullptr);
            // Fills the context's candidates, which select then chooses among.
            if (const tbs_status_t status = ver_find_merge_common_anc_vers(vobh, versions[0], versions[1], &ctx); status != TBS_ST_OK) {
                return fail(status, __LINE__);
            }
            trace_elapsed("find merge common anc", step_started);
        }
    }
    if (!answered) {
        // Also covers more than two versions, the first version being the vtree ancestor, and no
        // common ancestor at all.
        if (const tbs_status_t status = select(search, quiet, &answer); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
    }
    if (answer != 0 && tracing(2)) {
        const ver_anc_cache_t &cache = operation.cache();
        // Integer percentage: 30 hits out of 40 probes show as 75%; no probes show 0.
        trace(2, "cache:  ents=%d  hits=%d  probes=%d  rate=%d%%\n", cache.entries, cache.hits, cache.probes,
              cache.probes != 0 ? cache.hits * 100 / cache.probes : 0);
        trace(2, "ver table #ents=%d\n", chase.visited_count);
        trace(2, "Common ancestor is: %s\n", ver_anc::trace_idstr(0, vobh, answer));
    }
    trace_elapsed(kRoutine, started);
    // Logged even when no ancestor was found, named "unknown" then.
    log_slow_search(vobh, ctx.element, versions, answer, started);
    trace(2, "   on_orig_path count: %d\n", on_origin_path);
    // A failed end of the transaction discards the answer.
    if (const tbs_status_t status = operation.finish(); status != TBS_ST_OK) {
        *ancestor = 0;
        return status;
    }
    *ancestor = answer;
    return TBS_ST_OK;
}
