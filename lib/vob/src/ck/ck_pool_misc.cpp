// Pool session helpers: the type-manager check, times, questions, statistics blocks and the
// heading of the data files.
#include <sys/time.h>

#include <cinttypes>
#include <cstring>

#include "ck_pool_sess.h"
#include "ck_session.h"
#include "kssvclib/clock.h"
#include "kssvclib/date.h"
#include "kssvclib/imsg_prompt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_mgr.h"
#include "vobstorlib/map.h"
#include "vobstorlib/utl.h"

namespace ck_pool {

// *lacking is zeroed first, so it reads 0 when the manager listing fails; the list is freed before
// the closing message is printed.
tbs_status_t mgr_support(int *lacking) {
    *lacking = 0;
    int count = 0;
    char **names = nullptr;
    if (const tbs_status_t status = tbs_mgr_get_mgr_list(1, &count, &names); status != TBS_ST_OK) return status;
    constexpr const char *kOperation = "get_cont_info";
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(names[i], "whole_copy") == 0 || std::strcmp(names[i], "directory") == 0) continue;
        // A nonzero result means the manager offers the operation, so it is not counted.
        if (tbs_mgr_is_supported_op(names[i], kOperation) != 0) continue;
        imsg_print(IMSG_WARNING, pmsg(), CK_POOL_MGR_LACKS_OP, names[i], kOperation);
        ++*lacking;
    }
    tbs_mgr_free_mgr_list(count, names);
    if (*lacking > 0) imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_MGRS_MISSING_OPS);
    return TBS_ST_OK;
}

// Keeps whole seconds only; the microseconds from ks_clock_now are dropped.
int64_t now() {
    struct timeval time {};
    ks_clock_now(&time);
    return static_cast<int64_t>(time.tv_sec);
}

std::string time_text(int64_t seconds) {
    char buffer[DATE_FMT_TOKEN_DATE_TIME_SIZE] = "";
    return date_fmt_token_date_time(seconds, buffer);
}

// A negative span shows as zero. Spans of 100 hours or more raise an internal error and show as
// 99:59:59, so the hours field keeps two digits; 3725 seconds gives "01:02:05".
std::string elapsed_text(int64_t start, int64_t end) {
    int64_t seconds = end > start ? end - start : 0;
    constexpr int64_t kLimit = 100 * 3600;
    if (seconds >= kLimit) {
        vob_read::internal_error(kModule, __LINE__);
        seconds = kLimit - 1;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return buffer;
}

const char *kind_str(const ck_pool_sess_t *s) { return utl_poolkind_to_str(s->pool_kind); }

// Uses the pathname when the object has a non-empty one, and otherwise the object id rendered as a
// string.
std::string obj_name(const ck_cobj_info_t *obj) {
    if (obj->has_pname && !obj->pname.empty()) return obj->pname;
    char oid[TBS_ID_STR_SIZE] = "";
    tbs_oid_to_str(&obj->oid, oid);
    return oid;
}

// With no-prompt the fix starts without asking. A refusal sets stop, which makes run_phases skip
// the fix and the data file and return success.
bool ask_begin_fix(ck_pool_sess_t *s) {
    bool go_on = s->no_prompt != 0;
    if (!go_on) {
        const std::string question = ck_session::catalog_text(pmsg(), CK_POOL_BEGIN_FIX);
        go_on = imsg_prompt_yes_no(0, question.c_str(), 12, IMSG_ANSWER_NO) == IMSG_ANSWER_YES;
    }
    if (go_on) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_PROCEEDING);
        return true;
    }
    imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_USER_TERMINATED);
    s->stop = true;
    return false;
}

// If the log has no open file, the heading is skipped but the call still succeeds. The heading
// lists the selected pools, each followed by a space.
tbs_status_t open_data_file(ck_pool_sess_t *s, const char *leaf, const char *title, log_t **log) {
    if (const tbs_status_t status = log_set_create_log(&s->log_set, leaf, log); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, cmsg(), CK_CMSG_NO_LOG, leaf, tbs_strerror(status));
        return status;
    }
    log_preserve_empty(*log);
    FILE *out = (*log)->file;
    if (out == nullptr) return TBS_ST_OK;
    char replica[TBS_ID_STR_SIZE] = "";
    tbs_uuid_to_str(&s->replica, replica);
    std::fprintf(out, "# %s format-1\n#\n", title);
    std::fprintf(out, "# Date: %s\n", time_text(s->start_time).c_str());
    std::fprintf(out, "# VOB Server reference time: %s\n", time_text(s->server_time).c_str());
    std::fprintf(out, "# VOB storage pname: %s\n", s->stg_pname.c_str());
    std::fprintf(out, "# VOB replica: %s\n", replica);
    std::fputs("# pools: ", out);
    for (const auto &pool : s->pool_infos) {
        if (pool->selected) std::fprintf(out, "%s ", pool->pname.c_str());
    }
    std::fputs("\n", out);
    return TBS_ST_OK;
}

// If a phase throws, the pass's state is released and both end steps run before the exception is
// rethrown, so the session is not left in a narrowed output mode.
tbs_status_t Pass::run() {
    try {
        return run_phases();
    } catch (...) {
        s_->output_mode = kOutBoth;
        release();
        check_end();
        fix_end();
        throw;
    }
}

// Returns true for any non-OK status but records only the first one, and nothing once stop is set,
// so a failure after a user stop does not turn it into an error.
bool Pass::failed(tbs_status_t status) {
    if (status == TBS_ST_OK) return false;
    if (!s_->stop && failure_ == TBS_ST_OK) failure_ = status;
    return true;
}

// The fix runs only after a clean check that was not stopped and when wants_fix agrees; a refused
// fix_begin leaves fix_ at status 0. The data file is written only when nothing failed or stopped.
tbs_status_t Pass::run_phases() {
    s_->stop = false;
    if (!failed(check())) check_->status = 1;
    failed(check_end());
    if (failure_ == TBS_ST_OK && !s_->stop && wants_fix()) {
        if (fix_begin() && !failed(fix())) fix_->status = 1;
        failed(fix_end());
    }
    tbs_status_t data_status = TBS_ST_OK;
    if (failure_ == TBS_ST_OK && !s_->stop && s_->data_file != 0) data_status = write_data_file();
    release();
    check_end();
    fix_end();
    s_->output_mode = kOutBoth;
    // The first real failure wins over a later stop; a clean stop is 0.
    if (failure_ != TBS_ST_OK) return failure_;
    if (s_->stop) return TBS_ST_OK;
    return data_status;
}

}  // namespace ck_pool

using namespace ck_pool;

// Part 0 prints the check and fix sections, 1 only the check and 2 only the fix; a null or empty
// name prints no pool line.
extern "C" void ck_pool_report_ref_pass_stats(const char *name, int part, const ck_ref_stats_t *st) {
    if (name != nullptr && name[0] != '\0') imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_POOL_NAME, name);
    if (part == 0 || part == 1) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_REF_CHECK_HEAD);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_CONTS_CHECKED, st->conts_checked);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_CONTS_NDATA, st->conts_missing + st->conts_corrupt,
                   st->conts_misprotected);
        if (st->conts_unexpected_pname > 0) {
            imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNEXPECTED_PNAMES, st->conts_unexpected_pname);
        }
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_OBJS_CHECKED, st->objs_checked);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_OBJS_NDATA, st->objs_missing + st->objs_corrupt, st->objs_misprotected);
    }
    if (part == 0 || part == 2) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_REF_FIX_HEAD);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_INITIAL_OBJS, st->fixed_objs);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_OBJS_NDATA, st->fixed_init_missing + st->fixed_init_corrupt,
                   st->fixed_init_misprotected);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_FINAL_OBJS, st->fixed_with_problems);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_OBJS_NDATA, st->fixed_final_missing + st->fixed_final_corrupt,
                   st->fixed_final_misprotected);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_DATA_LOSS, st->fixed_data_loss, st->lost_items);
    }
}

// Uses the same part and name rules as the referenced report; the scheduled line appears only when
// something was scheduled.
extern "C" void ck_pool_report_unref_pass_stats(const char *name, int part, const ck_unref_stats_t *st) {
    if (name != nullptr && name[0] != '\0') imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_POOL_NAME, name);
    if (part == 0 || part == 1) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_CHECK_HEAD);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_CHECKED, st->checked, st->checked_kb);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_UNDER_AGE, st->under_age, st->under_age_kb);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_NEEDED, st->maybe_needed, st->maybe_needed_kb);
        if (st->scheduled > 0) imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_SCHEDULED, st->scheduled, st->scheduled_kb);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_TOTAL, st->unref, st->unref_kb, st->empty);
    }
    if (part == 0 || part == 2) {
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_FIX_HEAD);
        imsg_print(IMSG_PLAIN, pmsg(), CK_POOL_UNREF_MOVED, st->moved, st->moved_kb);
    }
}

// Takes at most the smaller of max and the built-in maximum, in pool_infos order, and skips
// unselected pools; the pointers stay tied to the session's pool infos.
extern "C" tbs_status_t ck_pool_init_pool_stats_desc_vec(ck_pool_sess_t *s, int max, int *count,
                                                         ck_pool_stats_desc_t *vector) {
    *count = 0;
    const int limit = max < CK_POOL_STATS_DESC_MAX ? max : CK_POOL_STATS_DESC_MAX;
    for (const auto &pool : s->pool_infos) {
        if (*count >= limit) break;
        if (!pool->selected) continue;
        vector[(*count)++] = ck_pool_stats_desc_t{pool->dbid, pool->pname.c_str(), &pool->stats};
    }
    return TBS_ST_OK;
}

// While tracing, cache statistics are printed before a disable. The action then goes to the
// poolkind cache and then the name cache; a poolkind failure is returned without touching the name
// cache.
extern "C" tbs_status_t ck_pool_cache_action(ck_pool_sess_t *s, int action) {
    if (imsg_should_trace(kModule.tag, 1) != 0) {
        if (action == MAP_CACHE_DISABLE) {
            imsg_print_shared(IMSG_TRACE, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT,
                              "Poolkind cache stats:\n");
            map_poolkind_cache_action(s->vobh, MAP_CACHE_PRINT_STATS);
            imsg_print_shared(IMSG_TRACE, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT,
                              "Name cache stats:\n");
            map_name_cache_action(s->vobh, MAP_CACHE_PRINT_STATS);
        } else if (action == MAP_CACHE_ENABLE) {
            imsg_print_shared(IMSG_TRACE, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT,
                              "Poolkind cache is ENABLED.\n");
            imsg_print_shared(IMSG_TRACE, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT,
                              "Name cache is ENABLED.\n");
        }
    }
    if (const tbs_status_t status = map_poolkind_cache_action(s->vobh, action); status != TBS_ST_OK) return status;
    return map_name_cache_action(s->vobh, action);
}
