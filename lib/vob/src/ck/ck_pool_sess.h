// The pool check session's record and the steps its passes share.
#ifndef VOBSTORLIB_SRC_CK_CK_POOL_SESS_H
#define VOBSTORLIB_SRC_CK_CK_POOL_SESS_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "../read_frame.h"
#include "ck_msg.h"
#include "dbwirelib/db_types.h"
#include "kssvclib/hash.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/ck_log.h"
#include "vobstorlib/ck_pool.h"

// One pool met by the referenced pass (the selected pools first, in the session's order).
struct ck_pool_info_t {
    int tag = 1;
    tbs_dbid_t dbid = 0;
    std::string pname;
    bool selected = false;
    ck_pool_stats_t stats{};
};

// One object that owns a container.
struct ck_cobj_info_t {
    int tag = 2;
    tbs_oid_t oid{};
    tbs_dbid_t dbid = 0;
    tbs_fstat_db_t fstat{};
    ck_cont_state_t state = 0;
    bool fixed = false;
    ck_cont_state_t initial = 0;
    ck_cont_state_t final_state = 0;
    ck_pool_info_t *pool = nullptr;
    bool has_pname = false;
    std::string pname;
};

// One container of a selected pool that the database references.
struct ck_cont_info_t {
    tbs_dbid_t dbid = 0;
    std::string pname;
    ck_cont_state_t state = 0;
    const char *prot = nullptr;
    ck_cobj_info_t *obj = nullptr;
};

// One container found in a pool that the database does not reference.
struct ck_unref_cont_t {
    std::string pname;
    ck_cont_state_t state = 0;
    uint64_t size = 0;
    int64_t mtime = 0;
    ck_pool_info_t *pool = nullptr;
};

namespace ck_pool {

// Output modes: everything to the transcript and the caller, the caller only, the
// transcript only.
enum OutputMode { kOutBoth = 0, kOutCallerOnly = 1, kOutTranscriptOnly = 2 };

struct Phase {
    bool started = false;
    int64_t start = 0;
    bool ended = false;
    int64_t end = 0;
    int status = 0;  // 1 when the phase ran to its end
};

}  // namespace ck_pool

struct ck_pool_sess {
    stg_area_t area = STG_AREA_NULL;
    vob_vob_h_t vobh = nullptr;
    tbs_uuid_t replica{};
    std::string stg_pname, host, host_pname;
    std::string view, log_dir;
    int fix = 0, no_prompt = 0;
    uint32_t loss_low = 0, loss_high = 0;
    int ignore_locks = 0;
    const void *pool_locks = nullptr;
    bool sync_lock_override = false;
    int pool_kind = 0;
    bool pnames_unavailable = false;
    std::vector<tbs_dbid_t> pools;  // selected pools
    uint32_t check_flags = 0;
    int data_file = 0;
    int age_limit = 0;
    ck_pool_notify_t *notify = nullptr;
    int last_cb_status = 0;
    bool stop = false;
    int output_mode = ck_pool::kOutBoth;
    int summary_depth = 0;
    imsg_out_proc_t saved_procs[IMSG_KIND_COUNT] = {};
    void *saved_context = nullptr;
    bool procs_installed = false;
    std::vector<std::string> pool_names;
    log_set_t log_set{};
    bool log_set_made = false;
    log_t summary{};
    log_t dot_summary{};
    bool summaries_open = false;
    log_t *transcript = nullptr;
    bool begun = false;
    int64_t start_time = 0;
    bool ended = false;
    int64_t end_time = 0;
    int64_t server_time = 0;
    ck_psop_t psop{};
    bool has_psop = false;
    // Referenced-pass tables: the object table maps a dbid to a pool or object record.
    struct DbidRecord {
        int tag;  // 1 pool, 2 object
        void *record;
    };
    std::unordered_map<tbs_dbid_t, DbidRecord> objects_by_dbid;
    std::vector<std::unique_ptr<ck_cobj_info_t>> objects;
    std::vector<std::unique_ptr<ck_pool_info_t>> pool_infos;
    std::vector<ck_cont_info_t> conts;
    bool roots_checked = false;
    int roots_lacking_identity = 0;
    bool mgrs_checked = false;
    bool mgrs_ok = false;
    hash_table_t *prot_table = nullptr;
    size_t prot_table_size = 0;
    ck_pool_stats_t totals{};
    ck_pool::Phase ref_check, ref_fix, unref_check, unref_fix;
    std::unordered_map<tbs_dbid_t, std::size_t> problem_by_dbid;
    std::vector<ck_cobj_info_t *> problems;
    std::unordered_map<std::string, ck_cont_info_t *> ref_cont_by_pname;
    std::unordered_map<std::string, bool> broken_dirs;  // with "\\" separators
    std::vector<ck_unref_cont_t> unref_conts;
    int batch = 0;
};

namespace ck_pool {

constexpr vob_read::Module kModule{"vob/ck_pool", "lib/vob/ck_pool"};

inline const imsg_msg_table_t *pmsg() { return _ck_pool_vob_msg_table_adr(); }
inline const imsg_msg_table_t *cmsg() { return _ck_cmsg_vob_msg_table_adr(); }
inline void line_break() { imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END); }
inline void text(const char *what) { imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, what); }

// Local clock seconds, and a time as date and time text.
int64_t now();
std::string time_text(int64_t seconds);
// "%.2d:%.2d:%.2d" of end - start (0 when not later); 100 hours or more: an internal error
// and "99:59:59".
std::string elapsed_text(int64_t start, int64_t end);

// A notification slot: handled (-1) or a function.
template <class Fn>
bool slot_is_handled(Fn fn) {
    return reinterpret_cast<intptr_t>(fn) == -1;
}
// The output mode of a step whose slot is fn.
template <class Fn>
void mode_for(ck_pool_sess_t *s, Fn fn) {
    s->output_mode = fn == nullptr ? kOutBoth : kOutTranscriptOnly;
}
// Calls the slot (nothing for null or handled); a non-zero answer stops the session and
// gives 1001.
template <class Fn, class... Args>
tbs_status_t call_slot(ck_pool_sess_t *s, Fn fn, Args... args) {
    if (fn == nullptr || slot_is_handled(fn)) return TBS_ST_OK;
    s->last_cb_status = fn(args...);
    if (s->last_cb_status == 0) return TBS_ST_OK;
    s->stop = true;
    return TBS_ST_FAILED;
}

// The display name of the session's kind.
const char *kind_str(const ck_pool_sess_t *s);
// The object's name for reports: its pathname or its identifier as text.
std::string obj_name(const ck_cobj_info_t *obj);
// A fix-begun question (null slot): explanation printed by the caller, then the answer;
// true to go on. "no" prints ck_pool 29 and sets the stop flag.
bool ask_begin_fix(ck_pool_sess_t *s);

// The installed type managers other than "whole_copy" and "directory" must offer
// "get_cont_info"; each that does not is named (ck_pool 95) and counted in *lacking, and any
// such prints ck_pool 103. A listing that fails is returned without further message.
tbs_status_t mgr_support(int *lacking);

// The data file of a pass: the common heading lines in the session's log set.
tbs_status_t open_data_file(ck_pool_sess_t *s, const char *leaf, const char *title, log_t **log);

// The frame both container passes share: the check, its end, the fix when wanted, its end
// and the data file, in that order. A stop (a slot's answer or a "no") skips what is left
// and ends the pass with 0, unless a real failure came first: that one is returned. A
// failure raised through still ends the phases that started.
class Pass {
public:
    tbs_status_t run();

protected:
    Pass(ck_pool_sess_t *s, Phase *check, Phase *fix) : s_(s), check_(check), fix_(fix) {}
    virtual ~Pass() = default;
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;

    virtual tbs_status_t check() = 0;
    virtual tbs_status_t check_end() = 0;
    virtual bool wants_fix() const = 0;
    virtual bool fix_begin() = 0;
    virtual tbs_status_t fix() = 0;
    virtual tbs_status_t fix_end() = 0;
    virtual tbs_status_t write_data_file() = 0;
    // Frees an open cursor or scan.
    virtual void release() = 0;

    // Starts a phase: its banner text (index with the kind and the start time, then extra)
    // and its begun slot.
    template <class Sub, class... Extra>
    tbs_status_t begin_check(Phase *phase, int (*slot)(Sub *), Sub *sub, int index, Extra... extra) {
        start(phase, slot);
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_OPEN);
        imsg_print(IMSG_PLAIN, pmsg(), index, kind_str(s_), time_text(phase->start).c_str(), extra...);
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_BANNER_CLOSE);
        const tbs_status_t status = call_slot(s_, slot, sub);
        s_->output_mode = kOutBoth;
        return status;
    }
    // Starts a fix phase: its text (start_text), then the slot decides; a null slot has
    // explain print the question's text and asks. false when stopped.
    template <class Sub, class Start, class Explain>
    bool begin_fix(Phase *phase, int (*slot)(Sub *), Sub *sub, Start start_text, Explain explain) {
        start(phase, slot);
        start_text();
        bool go_on = true;
        if (slot != nullptr) {
            go_on = call_slot(s_, slot, sub) == TBS_ST_OK;
        } else {
            explain();
            go_on = ask_begin_fix(s_);
        }
        s_->output_mode = kOutBoth;
        return go_on;
    }
    // Ends a phase once it started: report prints the summary of a phase that ran to its
    // end, else the phase is reported as terminated; then the slot with the statistics.
    template <class Sub, class Report>
    tbs_status_t end_phase(Phase *phase, int (*slot)(Sub *, int, ck_pool_stats_desc_t *), Sub *sub, Report report) {
        if (!phase->started || phase->ended) return TBS_ST_OK;
        phase->end = now();
        phase->ended = true;
        mode_for(s_, slot);
        if (phase->status == 1) {
            report();
        } else {
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_TERMINATED);
        }
        ck_pool_stats_desc_t vector[CK_POOL_STATS_DESC_MAX];
        int described = 0;
        ck_pool_init_pool_stats_desc_vec(s_, CK_POOL_STATS_DESC_MAX, &described, vector);
        const tbs_status_t status = call_slot(s_, slot, sub, described, vector);
        s_->output_mode = kOutBoth;
        return status;
    }

    ck_pool_sess_t *s_;

private:
    template <class Fn>
    void start(Phase *phase, Fn slot) {
        phase->started = true;
        phase->start = now();
        mode_for(s_, slot);
    }
    bool failed(tbs_status_t status);
    tbs_status_t run_phases();

    Phase *check_;
    Phase *fix_;
    tbs_status_t failure_ = TBS_ST_OK;
};

}  // namespace ck_pool

extern "C" {
tbs_status_t ck_pool_ref_cont_pass(ck_pool_sess_t *session);
tbs_status_t ck_pool_unref_cont_pass(ck_pool_sess_t *session);
tbs_status_t ck_pool_add_db_pool_info(ck_pool_sess_t *session, tbs_dbid_t pool, ck_pool_info_t **info);
tbs_status_t ck_pool_add_db_cobj_info(ck_pool_sess_t *session, tbs_dbid_t object, ck_pool_info_t *pool,
                                      ck_cobj_info_t **info);
tbs_status_t ck_pool_add_db_cont_info(db_db_h_t dbh, ck_pool_sess_t *session, tbs_dbid_t container,
                                      ck_cobj_info_t *obj, int *index, db_status_t *db_status);
tbs_status_t ck_pool_create_ref_cont_pname_ht(ck_pool_sess_t *session);
tbs_status_t ck_pool_create_broken_cobj_stg_dir_ht(ck_pool_sess_t *session);
}

#endif
