// The process engine: sessions, what they record, the process flags and the override
// answer, and the module catalog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "../catalog.h"
#include "../read_frame.h"
#include "../vob_call.h"
#include "kssvclib/credutl.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "proceng_records.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act.h"
#include "vobstorlib/chkpnt.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/proceng.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_obj.h"

namespace {

constexpr vob_read::Module kModule{"vob/proceng", "lib/vob/proceng"};
// Initial size of each session's storage area, which holds the copied view tag, work-variable
// values and item-selector texts until proceng_term_sess.
constexpr size_t kAreaSize = 16384;
// From this VOB feature level on, proceng_init_sess creates no session and guard searches return
// OK at once.
constexpr int kNoSessionLevel = 7;
// Indexes into kTexts; each must equal the first field of the matching entry, since say and warn
// print by index.
constexpr int kTextGuardFor = 0;
constexpr int kTextNoGuardAccess = 1;
constexpr int kTextIndependent = 2;
constexpr int kTextNoGuardName = 3;
constexpr int kTextNoName = 5;
constexpr int kTextNoPool = 10;
constexpr int kTextNoObjectName = 13;
constexpr int kTextNoMtype = 14;
constexpr int kTextNoType = 16;
constexpr int kTextNoGuardSearch = 17;
constexpr int kTextNoGuardReport = 18;
constexpr int kTextNoPathname = 19;
constexpr int kTextNoWellKnown = 20;
constexpr int kTextNoTag = 21;
constexpr int kTextNoGlobal = 22;
constexpr int kTextContinuing = 26;
constexpr int kTextNoGlobalNamed = 27;
constexpr int kTextNoGuardNamed = 30;
constexpr int kTextExecutionError = 36;
constexpr int kTextNoHlinkScan = 37;
constexpr int kTextNoGuardFlag = 38;
constexpr int kTextOpUses = 39;
constexpr int kTextNoSelector = 40;
constexpr int kTextSetVariable = 41;
constexpr int kTextNoObject = 45;
constexpr int kTextNeedActivity = 47;
constexpr int kTextBranchNotInStream = 48;
constexpr int kTextOidForm = 49;
constexpr int kTextDbidForm = 50;
constexpr int kTextNeedView = 51;
constexpr int kTextRemoveStreamType = 52;

// Well-known object requested as the hyperlink type whose links from an object lead to its guard
// activities.
constexpr int kWkIndependentGuard = 26;
// Guard hyperlinks are fetched this many at a time; Search::guards loops until the cursor is
// exhausted.
constexpr int kGuardBatch = 16;
constexpr int kHlinksFrom = 1;
// Size of every name, pathname and selector buffer; longer texts are cut by the called routines'
// size argument.
constexpr size_t kNameSize = 1024;
// The lock test of the branch check is that of a change of the guard activity.
constexpr vob_op_t kOpChactivity = 63;

// "debug" sets 0x3 and "dump" 0x7, both of which include this bit; "trace" sets only 0x1, so it
// leaves tracing to imsg_should_trace.
constexpr unsigned kFlagDebug = 0x2;
constexpr unsigned kFlagNoAbortOp = 0x8;
constexpr unsigned kFlagNoProcess = 0x20;

using vob_catalog::Text;

// Each entry pairs an index, a printf format and a number; kSlots lays these out by index for the
// catalog table below.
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
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/proceng", 57, PROCENG_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

// One activity seen in one VOB; bits is the OR of every PROCENG_ACT value it was added with.
struct ModAct {
    tbs_dbid_t activity;
    unsigned bits;
};

// Activities recorded for one VOB; proceng_add_mod_act keeps at most one record per handle.
struct VobRecord {
    vob_vob_h_t vobh;
    std::vector<ModAct> activities;
};

// An object whose guards Search::run scans again at its end; flag is 1 for every entry the shown
// code adds.
struct Guarded {
    vob_mtype_t mtype;
    tbs_dbid_t object;
    int flag;
};

// Several entries may share an index; proceng_records::variable returns the last one added.
struct WorkVariable {
    int index;
    const char *value;  // in the session's area
};

// Process-wide: the flags of WF_PROCFLAGS and the caller's override right, each found once.
std::mutex g_process_mutex;
// These four values are set once per process under g_process_mutex and reset only by
// proceng_records::forget_process_state.
bool g_flags_read = false;
unsigned g_flags = 0;
bool g_override_asked = false;
bool g_override = false;

// Words are matched as substrings anywhere in the variable, so "trace,no_abort_op" gives 0x1 | 0x8
// = 0x9; "dump" wins over "debug", which wins over "trace".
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
    const std::lock_guard<std::mutex> hold(g_process_mutex);
    // The override check is asked once; a refusal is cached just like a grant until the state is
    // forgotten.
    if (!g_override_asked) {
        g_override = acc_check_proceng_override(nullptr) == TBS_ST_OK;
        g_override_asked = true;
    }
    return g_override;
}

// Flags come from the environment only on the first session start; later changes to WF_PROCFLAGS
// are not seen.
void read_flags_once() {
    const std::lock_guard<std::mutex> hold(g_process_mutex);
    if (!g_flags_read) read_flags();
    g_flags_read = true;
}

// A refusal or failure: 1001, unless "no_abort_op" is set and the caller may override, which
// continues the operation after saying so.
tbs_status_t common_tail() {
    // may_override is consulted only when "no_abort_op" is set, so without it no override check is
    // made.
    if ((g_flags & kFlagNoAbortOp) != 0 && may_override()) {
        imsg_print(IMSG_WARNING, &kCatalog, kTextContinuing);
        return TBS_ST_OK;
    }
    return TBS_ST_FAILED;
}

// The debug bit turns on every trace level; otherwise the module's trace setting decides per
// level.
bool tracing(int level) { return (g_flags & kFlagDebug) != 0 || imsg_should_trace(kModule.tag, level); }

}  // namespace

// Made by proceng_init_sess and freed by proceng_term_sess; its strings live in area and die with
// it, while event is borrowed from the caller.
struct proceng_sess {
    stg_area_t area;
    vob_vob_h_t vobh;
    int kind;
    vob_mtype_t mtype;
    tbs_dbid_t object;
    const char *view_tag;
    const vob_event_info_t *event;
    // Element, branch and version come from proceng_set_elem_bra_ver; 0 means that part is absent
    // and Search::run skips it.
    vob_mtype_t elem_mtype = 0;
    tbs_dbid_t element = 0;
    int pool_flag = 0;
    tbs_dbid_t branch = 0;
    tbs_dbid_t version = 0;
    vob_mtype_t ver_mtype = 0;
    // Set by proceng_set_type and cleared by every Search::run, so a type applies to one search
    // only.
    vob_mtype_t type_mtype = 0;
    tbs_dbid_t type = 0;
    // Objects scanned a second time at the end of each run; the list only grows while the session
    // lives.
    std::vector<Guarded> deferred;
    std::vector<VobRecord> records;
    std::vector<WorkVariable> variables;
    std::vector<vob_procdef_item_sel_t> items;
};

namespace {

void say(int index, auto... args) { imsg_print(IMSG_ERROR, &kCatalog, index, args...); }
void warn(int index, auto... args) { imsg_print(IMSG_WARNING, &kCatalog, index, args...); }

// File-system meta types: these can be named only by pathname, which needs a view tag.
bool is_fs_object(vob_mtype_t mtype) {
    switch (mtype) {
    case 2: case 3: case 5: case 6: case 7: case 8: case 9: case 11: case 26:
        return true;
    default:
        return false;
    }
}

// Meta types named through map_obj_get_name, e.g. 12 through 18 and 27 through 44 inclusive.
bool is_named(vob_mtype_t mtype) {
    return (mtype >= 12 && mtype <= 18) || mtype == 20 || mtype == 24 || (mtype >= 27 && mtype <= 44);
}

// The VOB's tag, "?" when it has none.
const char *tag_or_mark(vob_vob_h_t vobh) {
    const char *tag = nullptr;
    return map_get_tag(vobh, 1, &tag) == TBS_ST_OK && tag != nullptr ? tag : "?";
}

// The name form of an object: the VOB's tag, a file-system object's pathname in the view, a
// hyperlink's identifier, a type's or named object's name. selector: the object selector for
// all but file-system objects.
tbs_status_t object_text(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t object, const char *view_tag, bool selector,
                         size_t size, char *buffer) {
    // Emptied first, so every failure path leaves an empty string for the caller.
    buffer[0] = '\0';
    if (is_fs_object(mtype)) {
        if (view_tag != nullptr) {
            const tbs_status_t status = obj_to_pname(vobh, object, view_tag, 1, 1, 1, 0, size, buffer);
            if (status != TBS_ST_OK) say(kTextNoPathname, tbs_strerror(status));
            return status;
        }
        // Without a view the object is described by OID, or by dbid when the OID lookup fails,
        // plus the VOB tag; the message says a view is needed and the result is INVALID_ARG.
        char form[kNameSize];
        tbs_oid_t oid{};
        if (map_obj_get_oid(vobh, object, &oid) == TBS_ST_OK) {
            char text[TBS_ID_STR_SIZE];
            imsg_snprintf(form, sizeof form, &kCatalog, kTextOidForm, tbs_oid_to_str(&oid, text), tag_or_mark(vobh));
        } else {
            const std::string dbid = std::to_string(object);
            imsg_snprintf(form, sizeof form, &kCatalog, kTextDbidForm, dbid.c_str(), tag_or_mark(vobh));
        }
        say(kTextNeedView, form);
        return TBS_ST_INVALID_ARG;
    }
    // With selector set, the VOB object, hyperlinks and named objects all take the object selector
    // instead of the plain forms below.
    if (selector && (mtype == VOB_MTYPE_VOB || mtype == VOB_MTYPE_HLINK || is_named(mtype))) {
        return vob_obj_get_selector(vobh, object, size, buffer);
    }
    if (mtype == VOB_MTYPE_VOB) {
        const char *tag = nullptr;
        const tbs_status_t status = map_get_tag(vobh, 1, &tag);
        // A VOB with no tag is reported and returned as NOT_FOUND even when map_get_tag itself
        // succeeded.
        if (status != TBS_ST_OK || tag == nullptr) {
            say(kTextNoTag, tbs_strerror(status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND));
            return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
        }
        std::snprintf(buffer, size, "%s", tag);
        return TBS_ST_OK;
    }
    if (mtype == VOB_MTYPE_HLINK) {
        tbs_oid_t oid{};
        if (const tbs_status_t status = map_obj_get_oid(vobh, object, &oid); status != TBS_ST_OK) return status;
        char text[TBS_ID_STR_SIZE];
        std::snprintf(buffer, size, "%s", tbs_oid_to_str(&oid, text));
        return TBS_ST_OK;
    }
    if (is_named(mtype)) {
        const tbs_status_t status = map_obj_get_name(vobh, object, size, buffer);
        if (status != TBS_ST_OK) say(kTextNoObjectName, tbs_strerror(status));
        return status;
    }
    // Any other meta type has no name form here.
    say(kTextNoName);
    return TBS_ST_INVALID_ARG;
}

// The meta-type word of a guard report: the display name and a blank, none for the VOB object,
// hyperlinks, types and named objects.
std::string guard_kind(vob_mtype_t mtype) {
    if (mtype == VOB_MTYPE_VOB || mtype == VOB_MTYPE_HLINK || is_named(mtype)) return "";
    // For other meta types the trace reads the display name, a blank and the quoted name, e.g. a
    // branch is shown as its mtype name followed by "name" in quotes.
    return std::string(utl_mtype_to_str(mtype)) + " ";
}

// Callers test status as well as the level, since the level means nothing when the read failed.
int feature_level(vob_vob_h_t vobh, tbs_status_t *status) {
    int level = 0;
    *status = map_get_feature_level(vobh, &level);
    return level;
}

}  // namespace

namespace {

// The guard search of a session; Search::run gives 0, or 1001 after its messages.
class Search {
public:
    // Holds the session without owning it; guards, deferrals and recorded activities all go into
    // that session.
    explicit Search(proceng_sess_t *session) : s_(session) {}

    tbs_status_t run(bool first);
    tbs_status_t guards(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t object);

private:
    // Prints the general execution-error line and then the specific text, so each failure shows
    // two messages.
    tbs_status_t failed(int text, auto... args) {
        say(kTextExecutionError);
        say(text, args...);
        return TBS_ST_FAILED;
    }
    tbs_status_t type_and_global(vob_mtype_t mtype, tbs_dbid_t type);
    tbs_status_t type_of(vob_mtype_t mtype, tbs_dbid_t object, tbs_dbid_t *type);
    void defer(vob_mtype_t mtype, tbs_dbid_t object) { s_->deferred.push_back({mtype, object, 1}); }

    proceng_sess_t *s_;
};

}  // namespace

// Records as guard activities every object reached from the given object over hyperlinks of the
// independent-guard type, in batches, skipping objects whose guard flag is clear; activities are
// always scanned.
tbs_status_t Search::guards(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t object) {
    tbs_status_t status = TBS_ST_OK;
    if (feature_level(vobh, &status) >= kNoSessionLevel && status == TBS_ST_OK) return TBS_ST_OK;
    // A failed level read ends the scan with FAILED and no message of its own; run adds the
    // search-failure line.
    if (status != TBS_ST_OK) return TBS_ST_FAILED;
    if (mtype != VOB_MTYPE_ACTIVITY) {
        int flag = 0;
        if (obj_get_guard_flag(vobh, object, &flag) != TBS_ST_OK) {
            return failed(kTextNoGuardFlag, map_get_any_vob_name(vobh));
        }
        if (flag == 0) return TBS_ST_OK;
    }
    tbs_dbid_t hltype = 0;
    if (map_get_wk_obj(vobh, kWkIndependentGuard, &hltype) != TBS_ST_OK || hltype == 0) {
        return failed(kTextNoWellKnown, map_get_any_vob_name(vobh));
    }
    ob_cursor_t *cursor = nullptr;
    // The cursor starts null and the loop ends once the scan leaves it null again.
    do {
        vob_vob_h_t vobhs[kGuardBatch] = {};
        tbs_dbid_t dbids[kGuardBatch] = {};
        int unavailable[kGuardBatch] = {};
        int got = 0;
        if (obj_next_hlink_objs(vobh, object, hltype, kHlinksFrom, &cursor, kGuardBatch, vobhs, dbids, unavailable,
                                &got) != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return failed(kTextNoHlinkScan, map_get_any_vob_name(vobh));
        }
        for (int i = 0; i < got; ++i) {
            char name[kNameSize] = "";
            // Any unreachable far end aborts the whole scan; the message names the guarded object
            // when a name can be formed, else its meta type and VOB.
            if (unavailable[i] != 0 || vobhs[i] == nullptr || dbids[i] == 0) {
                ob_cursor_close(vobh, &cursor);
                if (object_text(vobh, mtype, object, s_->view_tag, false, sizeof name, name) == TBS_ST_OK) {
                    return failed(kTextNoGuardNamed, utl_mtype_to_str(mtype), name);
                }
                return failed(kTextNoGuardAccess, utl_mtype_to_str(mtype), map_get_any_vob_name(vobh));
            }
            (void)proceng_add_mod_act(s_, vobhs[i], dbids[i], PROCENG_ACT_GUARD);
            // Names are fetched only for tracing; failures to name the guard or the object only
            // warn and the scan goes on.
            if (!tracing(2)) continue;
            char guard[kNameSize] = "";
            if (object_text(vobhs[i], VOB_MTYPE_ACTIVITY, dbids[i], nullptr, true, sizeof guard, guard) != TBS_ST_OK) {
                warn(kTextNoGuardName, "independent", map_get_any_vob_name(vobhs[i]));
            } else if (object_text(vobh, mtype, object, s_->view_tag, false, sizeof name, name) != TBS_ST_OK) {
                warn(kTextNoGuardReport, "independent", map_get_any_vob_name(vobh));
            } else {
                char word[64];
                imsg_snprintf(word, sizeof word, &kCatalog, kTextIndependent);
                imsg_print_shared(IMSG_TRACE, kModule.tag, &kCatalog, kTextGuardFor, guard, word,
                                  guard_kind(mtype).c_str(), name);
            }
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// The type's global definition and its guards, then the type's own; the type is deferred.
tbs_status_t Search::type_and_global(vob_mtype_t mtype, tbs_dbid_t type) {
    vob_vob_h_t global_vobh = nullptr;
    tbs_dbid_t global = 0;
    // A missing global definition fails the search, with the type's name when it can be read.
    if (const tbs_status_t status = type_find_gtype(s_->vobh, type, &global_vobh, &global); status != TBS_ST_OK) {
        char name[kNameSize] = "";
        if (map_obj_get_name(s_->vobh, type, sizeof name, name) == TBS_ST_OK) {
            return failed(kTextNoGlobalNamed, utl_mtype_to_str(mtype), name, tbs_strerror(status));
        }
        return failed(kTextNoGlobal, utl_mtype_to_str(mtype), tbs_strerror(status));
    }
    // When the type has no global definition (0 or no handle) only the local type's guards are
    // scanned.
    if (global != 0 && global_vobh != nullptr) {
        if (const tbs_status_t status = guards(global_vobh, mtype, global); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = guards(s_->vobh, mtype, type); status != TBS_ST_OK) return status;
    // The local type is deferred, so its guards are scanned again at the end of run.
    defer(mtype, type);
    return TBS_ST_OK;
}

tbs_status_t Search::type_of(vob_mtype_t mtype, tbs_dbid_t object, tbs_dbid_t *type) {
    if (map_obj_get_type(s_->vobh, object, type) == TBS_ST_OK) return TBS_ST_OK;
    char name[kNameSize] = "";
    // When the object cannot be named, object_text has already printed why, so FAILED is returned
    // without the type message.
    if (object_text(s_->vobh, mtype, object, s_->view_tag, false, sizeof name, name) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    return failed(kTextNoType, utl_mtype_to_str(mtype), name);
}

// Scans, in order: the administration VOBs' and this VOB's VOB objects (first run only), the
// session type, the element's type and pool, the branch type, element, branch and version, the
// operated object with its type or checkpoint activity, then all deferred objects; each step runs
// only if the earlier ones succeeded.
tbs_status_t Search::run(bool first) {
    vob_vob_h_t vobh = s_->vobh;
    tbs_status_t status = TBS_ST_OK;
    if (first) {
        int count = 0;
        vob_vob_h_t *admins = nullptr;
        // Temporary area for the list of administration VOBs, deleted right after the loop.
        stg_area_t area = stg_create_area(1024);
        status = ob_get_admin_vobs(vobh, 1, area, &count, &admins);
        for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
            tbs_dbid_t vob_object = 0;
            status = map_get_wk_obj(admins[i], MAP_WKOBJ_VOB, &vob_object);
            if (status == TBS_ST_OK) status = guards(admins[i], VOB_MTYPE_VOB, vob_object);
        }
        stg_delete_area(area);
        tbs_dbid_t vob_object = 0;
        if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
        if (status == TBS_ST_OK) status = guards(vobh, VOB_MTYPE_VOB, vob_object);
        if (status == TBS_ST_OK) defer(VOB_MTYPE_VOB, vob_object);
    }
    if (status == TBS_ST_OK && s_->type != 0) status = type_and_global(s_->type_mtype, s_->type);
    if (status == TBS_ST_OK && s_->element != 0) {
        tbs_dbid_t eltype = 0;
        status = type_of(s_->elem_mtype, s_->element, &eltype);
        if (status == TBS_ST_OK) status = type_and_global(VOB_MTYPE_ELEM_TYPE, eltype);
        // The pool is scanned only when the caller asked for it and the element is not a directory
        // element.
        if (status == TBS_ST_OK && s_->pool_flag != 0 && s_->elem_mtype != VOB_MTYPE_DIR_ELEM) {
            tbs_dbid_t pool = 0;
            if (elem_get_pool(vobh, s_->element, 1, &pool) != TBS_ST_OK) {
                char name[kNameSize] = "";
                status = map_obj_get_name(vobh, eltype, sizeof name, name) == TBS_ST_OK
                             ? failed(kTextNoPool, name)
                             : failed(kTextNoObjectName, tbs_strerror(TBS_ST_NOT_FOUND));
            } else {
                status = guards(vobh, VOB_MTYPE_POOL, pool);
            }
        }
    }
    if (status == TBS_ST_OK && s_->branch != 0) {
        tbs_dbid_t brtype = 0;
        status = type_of(VOB_MTYPE_BRANCH, s_->branch, &brtype);
        if (status == TBS_ST_OK) status = type_and_global(VOB_MTYPE_BRANCH_TYPE, brtype);
    }
    // Zero dbids are skipped, so a session with an element but no branch scans only the element.
    const struct {
        vob_mtype_t mtype;
        tbs_dbid_t object;
    } parts[] = {{s_->elem_mtype, s_->element}, {VOB_MTYPE_BRANCH, s_->branch}, {s_->ver_mtype, s_->version}};
    for (const auto &part : parts) {
        if (status != TBS_ST_OK || part.object == 0) continue;
        status = guards(vobh, part.mtype, part.object);
        if (status == TBS_ST_OK) defer(part.mtype, part.object);
    }
    if (status == TBS_ST_OK && s_->object != 0) {
        const vob_mtype_t mtype = s_->mtype;
        status = guards(vobh, mtype, s_->object);
        if (status == TBS_ST_OK) defer(mtype, s_->object);
        if (status == TBS_ST_OK && mtype == VOB_MTYPE_ACTIVITY) {
            // An operated activity is also recorded with PROCENG_ACT_OPERATED, next to any guard
            // bits it already has.
            status = proceng_add_mod_act(s_, vobh, s_->object, PROCENG_ACT_OPERATED);
        }
        // These meta-type numbers have a type whose own meta type is read and whose definition and
        // guards are scanned like the session type.
        const bool typed = mtype == 2 || mtype == 5 || mtype == 10 || mtype == 11 || mtype == 24 || mtype == 28 ||
                           mtype == 30;
        if (status == TBS_ST_OK && typed) {
            tbs_dbid_t type = 0;
            vob_mtype_t type_mtype = 0;
            status = type_of(mtype, s_->object, &type);
            if (status == TBS_ST_OK && map_obj_get_mtype(vobh, type, &type_mtype) != TBS_ST_OK) {
                status = failed(kTextNoMtype);
            }
            if (status == TBS_ST_OK) status = type_and_global(type_mtype, type);
        }
        if (status == TBS_ST_OK && mtype == VOB_MTYPE_CHECKPOINT) {
            vob_checkpoint_info_t info{};
            status = chkpnt_get_info(vobh, s_->object, STG_AREA_HEAP, &info);
            if (status == TBS_ST_OK) {
                const tbs_dbid_t activity = info.activity;
                (void)chkpnt_free_info(vobh, &info);
                status = guards(vobh, VOB_MTYPE_ACTIVITY, activity);
                if (status == TBS_ST_OK) defer(VOB_MTYPE_ACTIVITY, activity);
            }
        }
    }
    // Every deferred entry, including those from proceng_add_mtype_item_sel and from earlier runs
    // on this session, is scanned again; guards never appends here, so the size stays fixed during
    // the loop.
    for (size_t i = 0; status == TBS_ST_OK && i < s_->deferred.size(); ++i) {
        status = guards(vobh, s_->deferred[i].mtype, s_->deferred[i].object);
    }
    // Cleared on failure too, so a later run never scans a stale type.
    s_->type = 0;
    s_->type_mtype = 0;
    if (status != TBS_ST_OK) {
        say(kTextNoGuardSearch);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

namespace {

// Branches of a process VOB's stream: the branch (type) the operation works on must belong to
// the stream that guards it, through the user's work activity.
tbs_status_t branch_check(proceng_sess_t *s) {
    const bool branch_type = s->mtype == VOB_MTYPE_BRANCH_TYPE;
    // The check applies to branch-type objects, to session kinds 5 and 6, and to branches under
    // kinds 2 through 4; every other operation passes.
    const bool applies = branch_type || s->kind == 5 || s->kind == 6 ||
                         (s->mtype == VOB_MTYPE_BRANCH && s->kind >= 2 && s->kind <= 4);
    if (!applies) return TBS_ST_OK;
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t guard = 0;
    tbs_dbid_t work = 0;
    // The last recorded VOB of type 2 wins, and its guard and work activities are the last entries
    // whose bits equal exactly PROCENG_ACT_GUARD or PROCENG_ACT_WORK.
    for (const VobRecord &record : s->records) {
        int vob_type = 0;
        if (map_get_vob_type(record.vobh, &vob_type) != TBS_ST_OK || vob_type != 2) continue;
        vobh = record.vobh;
        guard = 0;
        work = 0;
        for (const ModAct &entry : record.activities) {
            if (entry.bits == PROCENG_ACT_GUARD) guard = entry.activity;
            if (entry.bits == PROCENG_ACT_WORK) work = entry.activity;
        }
    }
    // Without such a VOB or without a guard activity there is no stream to check against, so the
    // operation passes.
    if (vobh == nullptr || guard == 0) return TBS_ST_OK;
    if (branch_type && s->kind == 3) {
        say(kTextRemoveStreamType);
        return TBS_ST_FAILED;
    }
    credutl_sid_credentials_t caller{};
    // The lock test needs the caller's credentials; failing to get them refuses with no message.
    if (credutl_get_sid_credentials(&caller) != TBS_ST_OK) return TBS_ST_FAILED;
    // Locks on the guard activity are tested as for a change of activity, so a locked guard
    // refuses the branch operation.
    if (const tbs_status_t status = acc_check_locks_on_obj(vobh, guard, 0, kOpChactivity, &caller);
        status != TBS_ST_OK) {
        return status;
    }
    // These cases need only the lock test; the rest must also have a work activity inside the
    // guard's stream.
    if (branch_type || s->kind == 3 || s->kind == 4) return TBS_ST_OK;
    if (work == 0) {
        say(kTextNeedActivity);
        return TBS_ST_FAILED;
    }
    int is = 0;
    // A work activity equal to the guard passes without the ancestor query; otherwise
    // act_is_ancestor must report the guard as its ancestor.
    if (work != guard) {
        if (const tbs_status_t status = act_is_ancestor(vobh, guard, work, &is); status != TBS_ST_OK) return status;
    }
    if (work != guard && is == 0) {
        say(kTextBranchNotInStream);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The pre-operation check in a cleanup frame on the session's VOB; a refusal takes the common
// tail.
tbs_status_t preop(proceng_sess_t *session, bool first, bool check_branch) {
    // A null session means none was made (high feature level, replay or "no_process"), so there is
    // nothing to check.
    if (session == nullptr) return TBS_ST_OK;
    tbs_status_t status = TBS_ST_OK;
    if (feature_level(session->vobh, &status) >= kNoSessionLevel && status == TBS_ST_OK) return TBS_ST_OK;
    // A failed level read still goes through common_tail, so "no_abort_op" with the override can
    // let the operation continue.
    if (status != TBS_ST_OK) return common_tail();
    return vob_barrier("proceng_preop", session->vobh, [&] {
        Search search(session);
        tbs_status_t result = search.run(first);
        // The branch check runs only when asked for and only when some activity was recorded by
        // the search or earlier calls.
        if (result == TBS_ST_OK && check_branch && !session->records.empty()) result = branch_check(session);
        return result == TBS_ST_OK ? TBS_ST_OK : common_tail();
    });
}

// The work variable an item selector implies (-1: none).
int item_variable(uint32_t kind, vob_mtype_t mtype) {
    // Results index proceng_wkvar_namtab: kind 1 with meta type 13 gives 13, "eltype"; kind 4
    // gives 39, "from_state".
    switch (kind) {
    case 1:
        switch (mtype) {
        case 1: return 3;
        case 13: return 13;
        case 14: return 14;
        case 15: return 16;
        case 16: return 17;
        case 17: return 18;
        case 18: return 19;
        case 20: return 15;
        case 27: return 20;
        case 29: return 21;
        default: return -1;
        }
    case 4: return 39;
    case 5: return 40;
    case 6: return 41;
    case 7: return 42;
    default: return -1;
    }
}

}  // namespace

extern "C" {

// Names of the work variables by index; proceng_set_wkvar accepts only indexes below
// PROCENG_WKVAR_COUNT, and 2 ("obj") and 45 ("objsel") are set by proceng_add_postop_obj.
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

// *session is set to null first, so each early OK leaves no session and every later call treats
// the null as a no-op.
tbs_status_t proceng_init_sess(vob_vob_h_t vobh, int kind, vob_mtype_t mtype, tbs_dbid_t object, const char *view_tag,
                               const vob_event_info_t *event, proceng_sess_t **session) {
    vob_read::trace_called(kModule, "proceng_init_sess");
    if (session == nullptr) return vob_read::invalid_arg(kModule, "proceng_init_sess", __LINE__);
    *session = nullptr;
    int level = 0;
    if (map_get_feature_level(vobh, &level) != TBS_ST_OK) return common_tail();
    // A high feature level or a replay gives OK with no session, so replayed operations run no
    // process checks.
    if (level >= kNoSessionLevel || map_is_replaying(vobh)) return TBS_ST_OK;
    read_flags_once();
    // Flags are read before this test, so "no_process" with the override right skips sessions for
    // this process.
    if ((g_flags & kFlagNoProcess) != 0 && may_override()) return TBS_ST_OK;
    stg_area_t area = stg_create_area(kAreaSize);
    // The session is built only when the area exists; on either failure the area is released, a
    // no-memory message printed and common_tail decides.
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
    // The view tag is copied into the area, so the caller's string may go away; the event pointer
    // is kept as given.
    made->view_tag = view_tag != nullptr ? stg_area_strdup(area, view_tag) : nullptr;
    made->event = event;
    *session = made;
    return TBS_ST_OK;
}

tbs_status_t proceng_term_sess(proceng_sess_t **session) {
    vob_read::trace_called(kModule, "proceng_term_sess");
    if (session == nullptr || *session == nullptr) return TBS_ST_OK;
    proceng_sess_t *gone = *session;
    *session = nullptr;
    // The session goes whatever the level says: a failed read must not leak it.
    int level = 0;
    const tbs_status_t status = map_get_feature_level(gone->vobh, &level) == TBS_ST_OK ? TBS_ST_OK : TBS_ST_FAILED;
    // The freeing runs between pfm_inhibit and pfm_enable, as the session's vector changes
    // elsewhere run under pfm::Inhibited.
    pfm_inhibit();
    stg_delete_area(gone->area);
    delete gone;
    pfm_enable();
    return status;
}

// The type is used by the next Search::run only, which clears it.
tbs_status_t proceng_set_type(proceng_sess_t *session, vob_mtype_t type_mtype, tbs_dbid_t type) {
    if (session == nullptr) return TBS_ST_OK;
    session->type_mtype = type_mtype;
    session->type = type;
    return TBS_ST_OK;
}

tbs_status_t proceng_set_elem_bra_ver(proceng_sess_t *session, vob_mtype_t elem_mtype, tbs_dbid_t element,
                                      int pool_flag, tbs_dbid_t branch, vob_mtype_t ver_mtype, tbs_dbid_t version) {
    if (session == nullptr) return TBS_ST_OK;
    // An element is required, and a version needs its branch: element 0 fails, version 5 with
    // branch 0 fails, branch 0 with version 0 passes.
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

// The object is only deferred, so its guards are scanned at the end of the next run.
tbs_status_t proceng_add_mtype_item_sel(proceng_sess_t *session, vob_mtype_t mtype, tbs_dbid_t object) {
    if (session == nullptr) return TBS_ST_OK;
    pfm::Inhibited held;
    session->deferred.push_back({mtype, object, 1});
    return TBS_ST_OK;
}

// Merges by handle and then by activity: adding GUARD and then OPERATED for the same activity in
// the same VOB leaves one entry carrying both bits.
tbs_status_t proceng_add_mod_act(proceng_sess_t *session, vob_vob_h_t vobh, tbs_dbid_t activity, unsigned bits) {
    if (session == nullptr) return TBS_ST_OK;
    pfm::Inhibited held;
    VobRecord *record = nullptr;
    for (VobRecord &known : session->records) {
        if (known.vobh == vobh) record = &known;
    }
    if (record == nullptr) record = &session->records.emplace_back(VobRecord{vobh, {}});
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
    // Index must lie in 0 to PROCENG_WKVAR_COUNT - 1; outside that range the call goes through
    // common_tail.
    if (index < 0 || index >= PROCENG_WKVAR_COUNT) {
        (void)vob_read::invalid_arg(kModule, "proceng_set_wkvar", __LINE__);
        return common_tail();
    }
    if (tracing(2)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, &kCatalog, kTextSetVariable, proceng_wkvar_namtab[index],
                          value != nullptr ? value : "");
    }
    // A null value is stored as the empty string, copied into the session's area so the caller's
    // buffer may be reused.
    const char *copy = stg_area_strdup(session->area, value != nullptr ? value : "");
    if (copy == nullptr) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
        return common_tail();
    }
    pfm::Inhibited held;
    // Appended rather than replaced; proceng_records::variable returns the latest value for an
    // index.
    session->variables.push_back({index, copy});
    return TBS_ST_OK;
}

tbs_status_t proceng_postop(proceng_sess_t *) { return TBS_ST_OK; }


// Full check: VOB-level guards, all session objects, and the branch check.
tbs_status_t proceng_preop(proceng_sess_t *session) { return preop(session, true, true); }

tbs_status_t proceng_preop_first(proceng_sess_t *session) { return preop(session, true, false); }

// A repeat session starts from the first session's recorded activities, then searches without the
// VOB-level pass and without the branch check.
tbs_status_t proceng_preop_repeat(proceng_sess_t *first, proceng_sess_t *session) {
    if (session == nullptr) return TBS_ST_OK;
    if (first == nullptr) {
        (void)vob_read::invalid_arg(kModule, "proceng_preop_repeat", __LINE__);
        return common_tail();
    }
    {
        pfm::Inhibited held;
        session->records = first->records;
    }
    return preop(session, false, false);
}

tbs_status_t proceng_add_item_sel(proceng_sess_t *session, uint32_t kind, vob_mtype_t mtype, const char *text) {
    if (session == nullptr) return TBS_ST_OK;
    const char *shown = text != nullptr ? text : "";
    // A kind 1 item whose meta type has no object-selector kind is only traced and then dropped
    // with OK.
    if (kind == 1 && utl_mtype_to_objsel_kind(mtype) == 0) {
        if (tracing(3)) {
            imsg_print_shared(IMSG_TRACE, kModule.tag, &kCatalog, kTextNoSelector, utl_mtype_to_str(mtype), shown);
        }
        return TBS_ST_OK;
    }
    char *copy = stg_area_strdup(session->area, shown);
    if (copy == nullptr) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
        return common_tail();
    }
    const vob_procdef_item_sel_t item{kind, mtype, copy};
    if (tracing(2)) imsg_print_shared(IMSG_TRACE, kModule.tag, &kCatalog, kTextOpUses, utl_item_sel_to_str(&item));
    {
        pfm::Inhibited held;
        session->items.push_back(item);
    }
    const int variable = item_variable(kind, mtype);
    // Some items also set a work variable from the same copied text, per item_variable; others
    // stop here.
    return variable < 0 ? TBS_ST_OK : proceng_set_wkvar(session, variable, copy);
}

// Sets "obj" to the object's plain name and then "objsel" to its selector; the buffer is reused,
// so the order matters.
tbs_status_t proceng_add_postop_obj(proceng_sess_t *session, vob_mtype_t mtype, tbs_dbid_t object) {
    if (session == nullptr) return TBS_ST_OK;
    char text[kNameSize] = "";
    if (const tbs_status_t status = object_text(session->vobh, mtype, object, session->view_tag, false, sizeof text, text);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = proceng_set_wkvar(session, 2, text); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = object_text(session->vobh, mtype, object, session->view_tag, true, sizeof text, text);
        status != TBS_ST_OK) {
        return status;
    }
    return proceng_set_wkvar(session, 45, text);
}

tbs_status_t proceng_get_objsel(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, size_t size,
                                char *buffer) {
    if (vobh == nullptr || buffer == nullptr || size == 0) {
        return vob_read::invalid_arg(kModule, "proceng_get_objsel", __LINE__);
    }
    buffer[0] = '\0';
    vob_mtype_t mtype = 0;
    if (map_obj_get_mtype(vobh, object, &mtype) != TBS_ST_OK) {
        say(kTextNoObject, map_get_any_vob_name(vobh));
        return TBS_ST_FAILED;
    }
    // A file-system object without a view gives OK and an empty selector, instead of object_text's
    // need-a-view failure.
    if (is_fs_object(mtype) && view_tag == nullptr) return TBS_ST_OK;
    return object_text(vobh, mtype, object, view_tag, true, size, buffer);
}

}  // extern "C"

// ORs the bits of every entry for the activity across all VOB records; an activity recorded in two
// VOBs gives *entries 2.
unsigned proceng_records::bits_of(const proceng_sess_t *session, tbs_dbid_t activity, int *entries) {
    unsigned bits = 0;
    *entries = 0;
    for (const VobRecord &record : session->records) {
        for (const ModAct &entry : record.activities) {
            if (entry.activity != activity) continue;
            bits |= entry.bits;
            ++*entries;
        }
    }
    return bits;
}

// Last value set for the index wins; null when it was never set.
const char *proceng_records::variable(const proceng_sess_t *session, int index) {
    const char *value = nullptr;
    for (const WorkVariable &entry : session->variables) {
        if (entry.index == index) value = entry.value;
    }
    return value;
}

// Zero until the first session start has read the environment.
unsigned proceng_records::process_flags() { return g_flags; }

// After this the next session start reads WF_PROCFLAGS again and the next override test asks
// again.
void proceng_records::forget_process_state() {
    const std::lock_guard<std::mutex> hold(g_process_mutex);
    g_flags_read = false;
    g_flags = 0;
    g_override_asked = false;
    g_override = false;
}
