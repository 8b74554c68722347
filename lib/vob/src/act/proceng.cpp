// The process engine: sessions, what they record, the process flags and the override
// answer, and the module catalog.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "../catalog.h"
#include "../read_frame.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/proceng.h"

namespace {

// Holds process-engine sessions and the process-wide flags. proceng_init_sess makes a session for
// one operation unless the feature level is high enough, the VOB is replaying, or no_process is
// set and the caller may override. Each session owns a storage area for its strings. The setters
// fill it with the type, element, branch and version, deferred items, modified activities grouped
// per VOB, and work variables. WF_PROCFLAGS and the override right are each read once per process
// until proceng_reset_process_state re-arms them. Failures go through common_tail, which may turn
// them into a warning and success.
constexpr vob_read::Module kModule{"vob/proceng", "lib/vob/proceng"};
// Size passed to stg_create_area for each session's area.
constexpr size_t kAreaSize = 16384;
// Feature level at or above which proceng_init_sess makes no session.
constexpr int kNoSessionLevel = 7;
// Index into kTexts of the warning printed when a failure is let through.
constexpr int kTextContinuing = 26;
// Index into kTexts of the trace line written by proceng_set_wkvar.
constexpr int kTextSetVariable = 41;

// Bits of g_flags: the debug bit is set by both "debug" and "dump". read_flags also sets 0x1, 0x4
// and 0x10, which have no names here.
constexpr unsigned kFlagDebug = 0x2;
constexpr unsigned kFlagNoAbortOp = 0x8;
constexpr unsigned kFlagNoProcess = 0x20;

using vob_catalog::Text;

// Each entry pairs a text index with its message number. The numbers are not index plus one
// everywhere: index 45 maps to 47, 46 maps to 49 and 48 maps to 52, so 48 and 51 are skipped.
constexpr Text kTexts[] = {
    {0, "Activity \"%s\" is %s guard for %s\"%s\"\n", 1},
    {1, "Unable to access independent guard activity for %s in VOB \"%s\"\n", 3},
    {2, "independent", 4},
    {3, "Unable to get name for %s guard activity in VOB \"%s\"\n", 5},
    {4, "Unable to get name for VOB object - %s\n", 6},
    {5, "Attempt to get name for VOB object with no name\n", 7},
    {6, "Unable to determine user loginname to check for work activities\n", 8},
    {7, "Unable to resolve user with loginname \"%s\"\n", 9},
    {8, "Unable to determine work activities for current user\n", 10},
    {9, "Unable to process work activities for operation\n", 11},
    {10, "Unable to determine storage pool for element type \"%s\"\n", 12},
    {11, "Unable to access work context guard activity for %s in VOB \"%s\"\n", 13},
    {12, "work context", 14},
    {13, "Unable to get name of VOB object - %s\n", 15},
    {14, "Unable to determine meta type for VOB object\n", 16},
    {15, "Unknown guard type\n", 17},
    {16, "Unable to determine type of %s \"%s\"\n", 18},
    {17, "Unable to search for process guards\n", 19},
    {18, "Unable to report name of %s guard in VOB \"%s\"\n", 20},
    {19, "Unable to get pathname for VOB file system object - %s\n", 21},
    {20, "Unable to resolve well-known object in VOB \"%s\"\n", 22},
    {21, "Unable to get tag for VOB - %s\n", 23},
    {22, "Unable to access global type definition for local instance %s - %s\n", 24},
    {23, "Unable to lookup current user in Process VOB \"%s\" - %s\n", 25},
    {24, "Unable to process independent guards\n", 26},
    {25, "Unable to determine central administration VOBs for VOB \"%s\"\n", 27},
    {26, "\x01\x01" "1B" "Continuing despite process execution failure" "\x01\x01" "0B\n", 28},
    {27, "Unable to access global type definition for local instance %s \"%s\" - %s\n", 29},
    {28, "Found work activity \"%s\"\n", 30},
    {29, "Unable to access work context guard activity for %s \"%s\"\n", 31},
    {30, "Unable to access independent guard activity for %s \"%s\"\n", 32},
    {31, "Unable to check ancestor relationship between activities in VOB \"%s\"\n", 33},
    {32, "Work activity \"%s\" is not a descendant of work context guard activity\n", 34},
    {33, "No work activity for operation\n", 35},
    {34, "Unable to get name for work activity in VOB \"%s\"\n", 36},
    {35, "Process execution failure - aborting...\n", 37},
    {36, "Error detected by process execution manager\n", 38},
    {37, "Unable to scan hyperlinks in VOB \"%s\"\n", 39},
    {38, "Unable to fetch guard flag for object in VOB \"%s\"\n", 40},
    {39, "op_uses item \"%s\"\n", 41},
    {40, "Operation uses %s item \"%s\" (no selector)\n", 42},
    {41, "Setting process action variable \"%s\" to value \"%s\"\n", 43},
    {42, "Unable to report work activities for operation\n", 44},
    {43, "Unable to determine if operation is being replayed\n", 45},
    {44, "implicit independent", 46},
    {45, "Unable to find object in VOB \"%s\"\n", 47},
    {46, "Cannot execute process: Wayfarer is not supported on this platform.\n", 49},
    {47, "To operate on PFL branch, must be set to an activity and a PFL view.\n", 50},
    {48, "Branch not consistent with stream attached to current view.\n", 52},
    {49, "oid:%s@%s", 53},
    {50, "dbid:%s@%s", 54},
    {51, "Can not execute process on object %s, need a view, but none was provided.\n", 55},
    {52, "Removal of a PFL branch type can only be done via removal of the PFL stream.\n", 56},
};

constexpr auto kSlots = vob_catalog::numbered<PROCENG_MSG_COUNT>(kTexts, "");
// The catalog publishes the text and number arrays built from kTexts, sized PROCENG_MSG_COUNT.
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/proceng", 57, PROCENG_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

// One activity and the OR of every bits value recorded for it.
struct ModAct {
    tbs_dbid_t activity;
    unsigned bits;
};

// The modified activities recorded for one VOB handle.
struct VobRecord {
    vob_vob_h_t vobh;
    std::vector<ModAct> activities;
};

// An item queued by proceng_add_mtype_item_sel, which always stores flag 1.
struct Guarded {
    vob_mtype_t mtype;
    tbs_dbid_t object;
    int flag;
};

// index selects a name in proceng_wkvar_namtab; value lives in the session's area, so it stays
// valid until proceng_term_sess.
struct WorkVariable {
    int index;
    const char *value;  // in the session's area
};

// Process-wide: the flags of WF_PROCFLAGS and the caller's override right, each found once.
std::once_flag g_flags_once;
unsigned g_flags = 0;
std::once_flag g_override_once;
bool g_override = false;

// Matching is by substring anywhere in the value. Only the first of dump, debug and trace found
// applies, in that order. For example, "trace,debug" gives 0x3, not 0x1. Bits are only ORed in;
// zeroing is left to proceng_reset_process_state.
void read_flags() {
    const char *value = std::getenv("WF_PROCFLAGS");
    if (value == nullptr) return;
    const std::string_view text(value);
    const auto has = [&](const char *word) { return text.find(word) != std::string_view::npos; };
    if (has("dump")) {
        g_flags |= 0x7;
    } else if (has("debug")) {
        g_flags |= 0x3;
    } else if (has("trace")) {
        g_flags |= 0x1;
    }
    if (has("no_abort_op")) g_flags |= kFlagNoAbortOp;
    if (has("no_process")) g_flags |= kFlagNoProcess;
    if (has("no_exec_actions")) g_flags |= 0x10;
}

bool may_override() {
    // The override check runs once with a null argument; later calls return the cached answer.
    std::call_once(g_override_once, [] { g_override = acc_check_proceng_override(nullptr) == TBS_ST_OK; });
    return g_override;
}

// A refusal or failure: 1001, unless "no_abort_op" is set and the caller may override, which
// continues the operation after saying so.
tbs_status_t common_tail() {
    // If WF_PROCFLAGS has not yet been read in this process, g_flags is 0. A failure then always
    // returns TBS_ST_FAILED, as the feature-level failure in proceng_init_sess can, since it comes
    // before the flags are read.
    if ((g_flags & kFlagNoAbortOp) != 0 && may_override()) {
        imsg_print(IMSG_WARNING, &kCatalog, kTextContinuing);
        return TBS_ST_OK;
    }
    return TBS_ST_FAILED;
}

// The debug bit forces tracing at every level; otherwise the module's own trace setting decides.
bool tracing(int level) { return (g_flags & kFlagDebug) != 0 || imsg_should_trace(kModule.tag, level); }

}  // namespace

// Session state. The constructor arguments are fixed at init; the rest stay zero or empty until
// their setters run. The vectors are appended only while pfm is inhibited.
struct proceng_sess {
    stg_area_t area;
    vob_vob_h_t vobh;
    int kind;
    vob_mtype_t mtype;
    tbs_dbid_t object;
    const char *view_tag;
    const vob_event_info_t *event;
    vob_mtype_t elem_mtype = 0;
    tbs_dbid_t element = 0;
    int pool_flag = 0;
    tbs_dbid_t branch = 0;
    tbs_dbid_t version = 0;
    vob_mtype_t ver_mtype = 0;
    vob_mtype_t type_mtype = 0;
    tbs_dbid_t type = 0;
    std::vector<Guarded> deferred;
    std::vector<VobRecord> records;
    std::vector<WorkVariable> variables;
};

extern "C" {

// Indexed by the work-variable index that proceng_set_wkvar accepts, which uses it to name the
// variable in traces.
const char *const proceng_wkvar_namtab[PROCENG_WKVAR_COUNT] = {
    "null",        "operation",   "obj",         "vob_pn",     "view_tag",     "pn",
    "user",        "comment",     "this_act",    "this_pvob",  "mtype",        "objkind",
    "xn_sfx",      "eltype",      "brtype",      "lbtype",     "attype",       "hltype",
    "trtype",      "rptype",      "actype",      "sttype",     "id_str",       "xpn",
    "out_pn",      "ci_fpn",      "slnktxt",     "new_type",   "vtype",        "val",
    "ftext",       "ttext",       "fvob_pn",     "tvob_pn",    "fxpn",         "txpn",
    "is_from",     "attach",      "pn2",         "from_state", "to_state",     "from_sttype",
    "to_sttype",   "child_actype", "this_actsel", "objsel",    "new_parent_act", "old_parent_act",
    "new_name",    "new_parent_actsel", "old_parent_actsel", "to_objsel", "from_objsel", "reserved",
    "usersel",     "loginname",   "new_master",
};

int proceng_nesting_level = 0;

const imsg_msg_table_t *_proceng_vob_msg_table_adr(void) { return &kCatalog; }

unsigned proceng_process_flags(void) { return g_flags; }

// Rebuilds both once_flags in place, so the next session reads WF_PROCFLAGS again and the next
// may_override asks again. The zeroing makes that reread start from no bits.
void proceng_reset_process_state(void) {
    new (&g_flags_once) std::once_flag;
    new (&g_override_once) std::once_flag;
    g_flags = 0;
    g_override = false;
}

// On TBS_ST_OK, *session may still be null, meaning no session. Every setter accepts a null
// session and returns TBS_ST_OK, so callers pass the result on unchanged.
tbs_status_t proceng_init_sess(vob_vob_h_t vobh, int kind, vob_mtype_t mtype, tbs_dbid_t object, const char *view_tag,
                               const vob_event_info_t *event, proceng_sess_t **session) {
    vob_read::trace_called(kModule, "proceng_init_sess");
    if (session == nullptr) return vob_read::invalid_arg(kModule, "proceng_init_sess", __LINE__);
    *session = nullptr;
    int level = 0;
    if (map_get_feature_level(vobh, &level) != TBS_ST_OK) return common_tail();
    // A high feature level or a replay succeeds with no session.
    if (level >= kNoSessionLevel || map_is_replaying(vobh)) return TBS_ST_OK;
    // The first call to get this far reads WF_PROCFLAGS for the whole process.
    std::call_once(g_flags_once, read_flags);
    if ((g_flags & kFlagNoProcess) != 0 && may_override()) return TBS_ST_OK;
    stg_area_t area = stg_create_area(kAreaSize);
    // A session is allocated only when the area was made. If either step fails, the area is
    // released, out-of-memory is reported, and common_tail may still return success with no
    // session.
    proceng_sess_t *made = area != nullptr ? new (std::nothrow) proceng_sess_t{} : nullptr;
    if (made == nullptr) {
        if (area != nullptr) stg_delete_area(area);
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
        return common_tail();
    }
    made->area = area;
    made->vobh = vobh;
    made->kind = kind;
    made->mtype = mtype;
    made->object = object;
    // The view tag is copied into the area, but the event is kept only as a pointer, so it must
    // outlive the session.
    made->view_tag = view_tag != nullptr ? stg_area_strdup(area, view_tag) : nullptr;
    made->event = event;
    *session = made;
    return TBS_ST_OK;
}

// *session is cleared before anything is freed. The returned status reflects only whether the
// feature level could be read.
tbs_status_t proceng_term_sess(proceng_sess_t **session) {
    vob_read::trace_called(kModule, "proceng_term_sess");
    if (session == nullptr || *session == nullptr) return TBS_ST_OK;
    proceng_sess_t *gone = *session;
    *session = nullptr;
    // The session goes whatever the level says: a failed read must not leak it.
    int level = 0;
    const tbs_status_t status = map_get_feature_level(gone->vobh, &level) == TBS_ST_OK ? TBS_ST_OK : TBS_ST_FAILED;
    // The area and the session are freed with pfm inhibited, as the appends to the session's
    // vectors are.
    pfm_inhibit();
    stg_delete_area(gone->area);
    delete gone;
    pfm_enable();
    return status;
}

tbs_status_t proceng_set_type(proceng_sess_t *session, vob_mtype_t type_mtype, tbs_dbid_t type) {
    if (session == nullptr) return TBS_ST_OK;
    session->type_mtype = type_mtype;
    session->type = type;
    return TBS_ST_OK;
}

tbs_status_t proceng_set_elem_bra_ver(proceng_sess_t *session, vob_mtype_t elem_mtype, tbs_dbid_t element,
                                      int pool_flag, tbs_dbid_t branch, vob_mtype_t ver_mtype, tbs_dbid_t version) {
    if (session == nullptr) return TBS_ST_OK;
    // An element is required, and a version needs a branch. For example, element 5, branch 0,
    // version 0 is accepted, but element 5, branch 0, version 9 is refused and leaves the session
    // unchanged.
    if (element == 0 || (version != 0 && branch == 0)) {
        (void)vob_read::invalid_arg(kModule, "proceng_set_elem_bra_ver", __LINE__);
        return common_tail();
    }
    session->elem_mtype = elem_mtype;
    session->element = element;
    session->pool_flag = pool_flag;
    session->branch = branch;
    session->ver_mtype = ver_mtype;
    session->version = version;
    return TBS_ST_OK;
}

tbs_status_t proceng_add_mtype_item_sel(proceng_sess_t *session, vob_mtype_t mtype, tbs_dbid_t object) {
    if (session == nullptr) return TBS_ST_OK;
    pfm::Inhibited held;
    session->deferred.push_back({mtype, object, 1});
    return TBS_ST_OK;
}

tbs_status_t proceng_add_mod_act(proceng_sess_t *session, vob_vob_h_t vobh, tbs_dbid_t activity, unsigned bits) {
    if (session == nullptr) return TBS_ST_OK;
    pfm::Inhibited held;
    VobRecord *record = nullptr;
    // Finds the record for this VOB handle; this function adds at most one per handle.
    for (VobRecord &known : session->records) {
        if (known.vobh == vobh) record = &known;
    }
    if (record == nullptr) record = &session->records.emplace_back(VobRecord{vobh, {}});
    // A repeated activity merges its bits: 0x1 then 0x4 leaves 0x5.
    for (ModAct &known : record->activities) {
        if (known.activity == activity) {
            known.bits |= bits;
            return TBS_ST_OK;
        }
    }
    record->activities.push_back({activity, bits});
    return TBS_ST_OK;
}

tbs_status_t proceng_set_wkvar(proceng_sess_t *session, int index, const char *value) {
    if (session == nullptr) return TBS_ST_OK;
    if (index < 0 || index >= PROCENG_WKVAR_COUNT) {
        (void)vob_read::invalid_arg(kModule, "proceng_set_wkvar", __LINE__);
        return common_tail();
    }
    if (tracing(2)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, &kCatalog, kTextSetVariable, proceng_wkvar_namtab[index],
                          value != nullptr ? value : "");
    }
    // A null value is stored as an empty string copied into the session's area.
    const char *copy = stg_area_strdup(session->area, value != nullptr ? value : "");
    if (copy == nullptr) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
        return common_tail();
    }
    pfm::Inhibited held;
    // Entries are appended, not replaced, so setting the same index twice keeps both in order.
    session->variables.push_back({index, copy});
    return TBS_ST_OK;
}

// Takes no action and always succeeds.
tbs_status_t proceng_postop(proceng_sess_t *) { return TBS_ST_OK; }

}  // extern "C"
