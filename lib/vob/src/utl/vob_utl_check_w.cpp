// The series marks of the next triggered operation, and the choice of the branch and version a
// checkout works on (which may load an element in a snapshot view or request mastership).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "../map/vob_ob_peers.h"
#include "kssvclib/date.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_pname.h"
#include "utl_vocab.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_utl_check.h"

// Both series calls forward begin and end to the trig_ routines and return their status unchanged,
// and the cached form also passes id_text.
extern "C" tbs_status_t vob_utl_set_series_next_op(int begin, int end) { return trig_set_series_next_op(begin, end); }

extern "C" tbs_status_t vob_utl_set_series_next_op_cached(int begin, int end, char *id_text) {
    return trig_set_series_next_op_cached(begin, end, id_text);
}

namespace vob_utl_co {

constexpr const char *kTag = "vob/utl";

// Checkout option bits.
constexpr uint32_t kUnreserved = 0x1;
// kDecideReserve lets this code set or clear kUnreserved itself from what it learns about
// mastership and reservation, both after a callback choice and when no choice is made.
constexpr uint32_t kDecideReserve = 0x2;
constexpr uint32_t kLatestOnBranch = 0x20;
constexpr uint32_t kAsGiven = 0x40;
constexpr uint32_t kKeepHijacked = 0x80;
constexpr uint32_t kNotLoadedOk = 0x100;
constexpr uint32_t kNonmastered = 0x200;
constexpr uint32_t kAutoLoad = 0x1000;
constexpr uint32_t kSrfm = 0x2000;
// Either explicit bit skips the rule-driven adjustments, second candidates and -mkbranch
// predictions, and selected_by_rule ends as 0.
constexpr uint32_t kExplicitVersion = kLatestOnBranch | kAsGiven;

// Rule state bits of a view lookup.
constexpr unsigned kStateNoCheckout = 0x40;
constexpr unsigned kStateMkbranch = 0x80;
constexpr unsigned kStateLoaded = 0x200;
constexpr unsigned kStateHijackChanged = 0x40000;
constexpr unsigned kStateProcessRule = 0x80000;
// A lookup whose rule number equals this value is reported through vob_utl_report_rule_unavailable
// and fails.
constexpr int kRuleUnavailable = -2;

// These are answers from the choose callback: kChoiceAbort fails the checkout and kChoiceNone
// proceeds as if no choice were offered. Any other value must index a candidate.
constexpr int kChoiceAbort = -1;
constexpr int kChoiceNone = -2;
// Passed as the operation to obj_set_ws_version whenever this file changes the version loaded in a
// snapshot view.
constexpr vob_op_t kOpCheckout = 10;
// Action code given to map_master_cache_action right after a mastership request and the pending
// flag are recorded.
constexpr int kMasterCacheFlush = 3;
// kPnameSize sizes path and version-identifier buffers, and kNameSize sizes leaves, view tags,
// replica names and branch type names.
constexpr size_t kPnameSize = 1024;
constexpr size_t kNameSize = 256;

// "vob/utl" texts.
constexpr int kMsgRuleForbids = 77;
constexpr int kMsgViewUpdate = 318;
constexpr int kMsgDirOnPrivate = 644;
constexpr int kMsgDirVersionMismatch = 645;
constexpr int kMsgDirNotVisible = 646;
constexpr int kMsgVersionExtended = 647;
constexpr int kMsgDirMissing = 648;
constexpr int kMsgHijackChanged = 661;
constexpr int kMsgNotLoaded = 667;
constexpr int kMsgUpdateRunning = 673;
constexpr int kMsgUpdateStarted = 674;
// The kLabel values are message numbers too, and fill_record formats the chosen one into the
// candidate's label text.
constexpr int kLabelAfterUpdate = 697;
constexpr int kLabelAutoBranch = 698;
constexpr int kLabelLatest = 699;
constexpr int kLabelSpecified = 700;
constexpr int kLabelLatestOnBranch = 701;
constexpr int kLabelLoaded = 702;
constexpr int kLabelSelected = 703;
constexpr int kMsgBadChoice = 704;
constexpr int kMsgCannotChoose = 705;
constexpr int kMsgProcessRuleForbids = 773;
constexpr int kMsgLoadRule = 834;
constexpr int kMsgSrfmSnapshot = 1094;
constexpr int kMsgInTransit = 1096;

const imsg_msg_table_t *catalog() { return _utl_vob_msg_table_adr(); }

// Prints only when the vob/utl tag is traced at level 2. Callers still evaluate the arguments, so
// snapshot_lookup and dynamic_lookup wrap their idstr call in their own imsg_should_trace test.
template <class... Args>
void trace(const char *format, Args... args) {
    if (imsg_should_trace(kTag, 2)) imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, format, args...);
}

// Only these three mtypes count as versions, and for any other object the lookups leave version at
// 0.
bool is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

// Gives an empty string for version 0 or when ver_get_idstr fails, so a failed lookup shows as no
// identifier rather than as an error.
std::string idstr(vob_vob_h_t vobh, tbs_dbid_t version) {
    char text[kPnameSize] = "";
    if (version != 0 && ver_get_idstr(vobh, version, sizeof text, text) != TBS_ST_OK) text[0] = '\0';
    return text;
}

// What the view answered for the element's name.
struct Lookup {
    view_fhandle_t fhandle{};
    view_vstat_t vstat{};
    // Rule state bits, tested against the kState constants.
    unsigned int state = 0;
    int rule = 0;
    tbs_dbid_t version = 0;  // the version found, 0 for another object
    tbs_dbid_t branch = 0;   // the branch the view names (dynamic view) or the version's
    std::string mkbranch;    // the -mkbranch rule's branch type
};

// One candidate version with its facts and the texts its record points at.
struct Candidate {
    // The first candidate is always marked present. The second is present only when an update, an
    // existing auto branch or a newer latest version offers another choice.
    bool present = false;
    // Message number of the label, which fill_record turns into label_text.
    int label = 0;
    tbs_dbid_t version = 0;
    tbs_dbid_t branch = 0;
    unsigned int state = 0;
    int rule = 0;
    std::string mkbranch;
    std::string label_text;
    std::string branch_pname;
    std::string reserved_by;
    std::string master_replica;
    std::string version_id;
    std::string creator;
    std::string created;
    // This is the C record given to the callback. fill_record points its string fields into this
    // Candidate's strings, so those strings must not change and the Candidate must live until the
    // callback returns.
    vob_utl_co_candidate_t record{};
};

struct SnapshotRelease {
    // Frees the snapshot handle through ws_free_handle only when that entry point is present,
    // passing the handle's address.
    void operator()(ws_h_t *handle) const {
        if (ws_free_handle != nullptr) ws_free_handle(&handle);
    }
};
using SnapshotHandle = std::unique_ptr<ws_h_t, SnapshotRelease>;

// True only when HVANE_NMASTER_TRIG starts with a digit and parses to nonzero. For example, "1"
// and "12x" count, while "0", "yes" and " 1" do not.
bool nmaster_trig() {
    const char *value = std::getenv("HVANE_NMASTER_TRIG");
    return value != nullptr && std::isdigit(static_cast<unsigned char>(value[0])) != 0 && std::atoi(value) != 0;
}

tbs_status_t snapshot_lookup(ws_h_t *snapshot, vob_vob_h_t vobh, const char *rel_pname, int rules_now,
                             Lookup *found) {
    // A missing ws_lookup_ext entry point yields TBS_ST_NOT_APPLICABLE, which the caller returns.
    if (ws_lookup_ext == nullptr) return TBS_ST_NOT_APPLICABLE;
    int is_link = 0;
    unsigned int rule = 0;
    *found = Lookup{};
    // The traces label rules_now 0 as the frozen lookup and 1 as the unfrozen one. found was reset
    // just before, so fields the lookup does not report stay zero.
    if (const tbs_status_t status = ws_lookup_ext(snapshot, rel_pname, 0, 1, rules_now, &found->fhandle,
                                                  &found->vstat, &is_link, &found->state, &rule, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    found->rule = static_cast<int>(rule);
    // Only a version is mapped to a dbid and has its branch read, and a failure in either is
    // returned with found partly filled.
    if (is_version(found->vstat.mtype)) {
        if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &found->vstat.obj_oid, &found->version);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = ver_get_branch(vobh, found->version, &found->branch); status != TBS_ST_OK) {
            return status;
        }
    }
    // Checked here as well as inside trace, so that idstr's version lookup runs only when tracing
    // is on.
    if (imsg_should_trace(kTag, 2)) {
        trace(rules_now != 0 ? "checkout: ws_lookup_ext(unfrozen) selected version %s (rule=%d, state=0x%x)\n"
                             : "checkout: ws_lookup_ext(frozen) selected version %s (rule=%d, state=0x%x)\n",
              idstr(vobh, found->version).c_str(), found->rule, found->state);
    }
    return TBS_ST_OK;
}

// Hands the looked-up file handle to the view. A failure prints kMsgViewUpdate with the view tag,
// or an empty tag when none is given, and is returned.
tbs_status_t save_path(struct view_handle *view, const char *view_tag, const view_fhandle_t &fhandle) {
    if (view_vob_save_path == nullptr) return TBS_ST_NOT_APPLICABLE;
    const tbs_status_t status = view_vob_save_path(view, &fhandle);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), kMsgViewUpdate, view_tag != nullptr ? view_tag : "",
                   imsg_strerror(status));
    }
    return status;
}

// Splits pname into directory and leaf, gets the directory's handle, then asks the view to look
// the leaf up, which also reports the branch UUID and any -mkbranch type. A failure of either of
// those two view calls is printed with the failing path before it is returned.
tbs_status_t dynamic_lookup(struct view_handle *view, vob_vob_h_t vobh, const char *pname, Lookup *found) {
    if (view_get_fhandle == nullptr || view_lookup_ext == nullptr) return TBS_ST_NOT_APPLICABLE;
    char directory[kPnameSize];
    char leaf[kNameSize];
    if (const tbs_status_t status = mfs_strip_leaf(pname, sizeof directory, directory, sizeof leaf, leaf);
        status != TBS_ST_OK) {
        return status;
    }
    view_fhandle_t directory_fhandle{};
    if (const tbs_status_t status = view_get_fhandle(directory, 0, &directory_fhandle); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s: %s\n", directory, imsg_strerror(status));
        return status;
    }
    unsigned int rule = 0;
    tbs_uuid_t branch_uuid{};
    char mkbranch[kNameSize] = "";
    *found = Lookup{};
    if (const tbs_status_t status = view_lookup_ext(view, &directory_fhandle, leaf, &found->fhandle, &found->vstat,
                                                    &found->state, &rule, &branch_uuid, sizeof mkbranch, mkbranch,
                                                    nullptr, nullptr);
        status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s: %s\n", pname, imsg_strerror(status));
        return status;
    }
    found->rule = static_cast<int>(rule);
    // Forces termination in case view_lookup_ext filled the whole buffer.
    mkbranch[sizeof mkbranch - 1] = '\0';
    found->mkbranch = mkbranch;
    if (is_version(found->vstat.mtype)) {
        if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &found->vstat.obj_oid, &found->version);
            status != TBS_ST_OK) {
            return status;
        }
    }
    tbs_oid_t branch_oid{};
    tbs_uuid_to_oid(&branch_uuid, &branch_oid);
    // A null branch UUID leaves branch at 0; only a non-null one is mapped to a dbid in vobh.
    if (tbs_oid_eq(&branch_oid, &TBS_OID_NULL) == 0) {
        if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &branch_oid, &found->branch); status != TBS_ST_OK) {
            return status;
        }
    }
    if (imsg_should_trace(kTag, 2)) {
        trace("checkout - checkout: view_lookup_ext selected version %s (rule=%d, state=0x%x)\n",
              idstr(vobh, found->version).c_str(), found->rule, found->state);
    }
    return TBS_ST_OK;
}

// Whether a -mkbranch branch of the named type from version would fail: 1002 sets *fails (and
// *existing when a branch of that type is in the way); other failures are returned.
tbs_status_t predict_mkbranch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version, const std::string &type_name,
                              int explicit_master, int *fails, tbs_dbid_t *existing) {
    // An empty type name, or one type_lookup cannot find, skips the prediction and leaves *fails
    // as it was.
    tbs_dbid_t brtype = 0;
    if (type_name.empty() || type_lookup(vobh, VOB_MTYPE_BRANCH_TYPE, type_name.c_str(), 0, &brtype) != TBS_ST_OK) {
        return TBS_ST_OK;
    }
    const tbs_status_t status =
        elem_ok_to_create_branch(vobh, element, version, brtype, 1, 1, explicit_master, existing);
    // Only TBS_ST_NOT_FOUND counts as a predicted failure. Success leaves *fails untouched, and
    // other errors go back to the caller.
    if (status == TBS_ST_NOT_FOUND) {
        *fails = 1;
        trace("checkout: auto-mkbranch of \"%s\" at version %d will fail\n", type_name.c_str(),
              static_cast<int>(version));
        return TBS_ST_OK;
    }
    return status;
}

// The branch's master when it is not the local replica (0 otherwise), and its in-transit flag.
tbs_status_t master_elsewhere(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *local, tbs_dbid_t *master,
                              int *in_transit) {
    *local = 0;
    *master = 0;
    // Receives the latest-version answer, which this helper does not use.
    tbs_dbid_t unread = 0;
    if (const tbs_status_t status = replica_get_rep_and_latest_ver_info(vobh, 0, branch, local, master, &unread);
        status != TBS_ST_OK) {
        return status;
    }
    // A master equal to the local replica is reported as 0, so callers treat any nonzero master as
    // mastered elsewhere.
    if (*master == *local) *master = 0;
    if (*master == 0) return TBS_ST_OK;
    // The in-transit flag is read only for a remote master, and with a local one *in_transit keeps
    // the caller's value.
    return obj_get_flag(vobh, branch, OBJ_FLAG_PENDING_RESERVED_CKOUT, in_transit);
}

// Traces the branch's master every time but marks the candidate only when mark is set, and both
// name lookups must succeed either way.
tbs_status_t report_master(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t master, bool mark, Candidate *candidate) {
    char branch_pname[kPnameSize] = "";
    char replica[kNameSize] = "";
    if (const tbs_status_t status = branch_get_pname(vobh, branch, sizeof branch_pname, branch_pname);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_name(vobh, master, sizeof replica, replica); status != TBS_ST_OK) {
        return status;
    }
    trace("checkout: branch \"%s\" mastered by replica \"%s\"\n", branch_pname, replica);
    if (mark) {
        candidate->record.mastered_elsewhere = 1;
        candidate->branch_pname = branch_pname;
        candidate->master_replica = replica;
    }
    return TBS_ST_OK;
}

// Asks branch_check_reserved with 1 as its third argument. When the branch is reserved, it turns
// the holder's view UUID into a tag and fills the candidate's reservation fields, while an
// unreserved branch leaves the candidate untouched.
tbs_status_t check_reserved(vob_vob_h_t vobh, tbs_dbid_t branch, Candidate *candidate) {
    int reserved = 0;
    tbs_uuid_t holder{};
    if (const tbs_status_t status = branch_check_reserved(vobh, branch, 1, &reserved, &holder); status != TBS_ST_OK) {
        return status;
    }
    if (reserved == 0) return TBS_ST_OK;
    char tag[kNameSize] = "";
    char branch_pname[kPnameSize] = "";
    if (const tbs_status_t status = utl_view_uuid_to_tag(&holder, 0, sizeof tag, tag); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = branch_get_pname(vobh, branch, sizeof branch_pname, branch_pname);
        status != TBS_ST_OK) {
        return status;
    }
    trace("checkout: branch \"%s\" reserved by view \"%s\"\n", branch_pname, tag);
    candidate->record.reserved_elsewhere = 1;
    candidate->reserved_by = tag;
    candidate->branch_pname = branch_pname;
    return TBS_ST_OK;
}

// The record handed to the callback: the label, the version's identity and creation event.
tbs_status_t fill_record(vob_vob_h_t vobh, int no_merge, Candidate *candidate) {
    char label[kNameSize] = "";
    // label holds a message number, formatted here with no arguments.
    imsg_snprintf(label, sizeof label, catalog(), candidate->label);
    candidate->label_text = label;
    candidate->version_id = idstr(vobh, candidate->version);
    if (candidate->version != 0) {
        // A version without a creation event shows no user and time.
        vob_event_info_t event{};
        // Only the heap storage area is searched for the creation event.
        const tbs_status_t status = obj_find_event(vobh, candidate->version, VOB_EVKIND_CREATE, STG_AREA_HEAP, nullptr, &event);
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
        if (status == TBS_ST_OK) {
            candidate->creator = event.login_name != nullptr ? event.login_name : "";
            char when[DATE_FMT_LONG_DATE_TIME_SIZE] = "";
            date_fmt_long_date_time(event.time.tv_sec, when);
            candidate->created = when;
            event_info_free(vobh, &event);
        }
    }
    // When the -mkbranch is predicted to fail, the branch shown is the rule's branch type name
    // rather than a branch path.
    if (candidate->record.mkbranch_fails != 0) candidate->branch_pname = candidate->mkbranch;
    vob_utl_co_candidate_t &record = candidate->record;
    // Every pointer aims into the candidate's own strings, which are not changed after this point.
    record.label = candidate->label_text.c_str();
    record.branch_pname = candidate->branch_pname.c_str();
    record.version_id = candidate->version_id.c_str();
    record.creator = candidate->creator.data();
    record.created = candidate->created.data();
    record.reserved_by = candidate->reserved_by.c_str();
    record.master_replica = candidate->master_replica.c_str();
    record.no_merge = no_merge;
    return TBS_ST_OK;
}

}  // namespace vob_utl_co

extern "C" tbs_status_t vob_utl_auto_load_element(ws_h_t *snapshot, vob_vob_h_t vobh, tbs_dbid_t element,
                                                  tbs_dbid_t version, const char *pname, const char *rel_pname,
                                                  const char *view_tag, int *hijacked) {
    using namespace vob_utl_co;
    // The scope added is a backslash followed by rel_pname, so src\a.c becomes \src\a.c, and a
    // null rel_pname leaves a lone backslash.
    const std::string rule = std::string("\\") + (rel_pname != nullptr ? rel_pname : "");
    const char *rules[] = {rule.c_str()};
    // A missing ws_add_scopes counts as a failure, so obj_set_ws_version runs only after the scope
    // was added. Either failure prints kMsgLoadRule with pname.
    tbs_status_t status = ws_add_scopes != nullptr ? ws_add_scopes(snapshot, rules, 1, 1) : TBS_ST_NOT_APPLICABLE;
    int modified = 0;
    if (status == TBS_ST_OK) {
        status = obj_set_ws_version(vobh, element, version, pname, 1, view_tag, kOpCheckout, &modified);
    }
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), kMsgLoadRule, pname);
        return status;
    }
    // hijacked is only ever set here, never cleared, so callers must zero it first.
    if (hijacked != nullptr && modified != 0) *hijacked = 1;
    trace("checkout: auto loaded element; version %d\n", static_cast<int>(version));
    return TBS_ST_OK;
}

extern "C" tbs_status_t vob_utl_check_loaded_element(ws_h_t *snapshot, vob_vob_h_t vobh, tbs_dbid_t element,
                                                     vob_mtype_t elem_mtype, tbs_dbid_t version, const char *pname,
                                                     const char *rel_pname, const char *view_tag, uint32_t options,
                                                     int *loaded, int *hijacked) {
    using namespace vob_utl_co;
    // Directory elements pass at once with loaded and hijacked unchanged.
    if (elem_mtype == VOB_MTYPE_DIR_ELEM) return TBS_ST_OK;
    // kAutoLoad is tested before kNotLoadedOk, and only a successful automatic load sets *loaded.
    if ((options & kAutoLoad) != 0) {
        const tbs_status_t status =
            vob_utl_auto_load_element(snapshot, vobh, element, version, pname, rel_pname, view_tag, hijacked);
        if (status == TBS_ST_OK && loaded != nullptr) *loaded = 1;
        return status;
    }
    // With neither option, an unloaded element is an error.
    if ((options & kNotLoadedOk) != 0) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, catalog(), kMsgNotLoaded);
    return TBS_ST_FAILED;
}

// Picks the branch and version to check out and reports them through the out-parameters. Every
// output is reset before the arguments are checked, so all the out-pointers must be valid even
// when the call fails early.
extern "C" tbs_status_t vob_utl_checkout_select_ver(
    struct view_handle *view, const char *view_tag, vob_vob_h_t vobh, const char *pname, vob_mtype_t elem_mtype,
    tbs_dbid_t element, tbs_dbid_t branch, tbs_dbid_t version, vob_utl_co_choice_proc_t choose, void *context,
    int explicit_local_master, int process_view, uint32_t *options, vob_utl_co_reqmaster_proc_t request_master,
    tbs_dbid_t *selected_version, tbs_dbid_t *ckout_version, tbs_dbid_t *ckout_branch, struct view_fhandle *fhandle,
    unsigned int *rule_state, int *selected_by_rule, size_t mkbranch_size, char *mkbranch_type, int *snapshot,
    int *loaded, int *hijacked, int *hijack_differs, tbs_dbid_t *loaded_version, tbs_dbid_t *merge_base) {
    using namespace vob_utl_co;
    *selected_version = 0;
    *ckout_version = 0;
    *ckout_branch = 0;
    *fhandle = view_fhandle_t{};
    *rule_state = 0;
    *selected_by_rule = 1;
    // The mkbranch buffer is cleared only when it has room for a terminator.
    if (mkbranch_size > 0) mkbranch_type[0] = '\0';
    *snapshot = 0;
    *loaded = 0;
    *hijacked = 0;
    *hijack_differs = 0;
    *loaded_version = 0;
    *merge_base = 0;
    if (view == nullptr || vobh == nullptr || pname == nullptr || options == nullptr) return TBS_ST_INVALID_ARG;

    // The explicit-master flag comes from the argument or from the HVANE_NMASTER_TRIG environment
    // value, and it feeds only the -mkbranch predictions.
    const int explicit_master = explicit_local_master != 0 || nmaster_trig() ? 1 : 0;
    uint32_t opts = *options;
    // For latest-on-branch with no version given, the branch's latest version stands in for
    // version in everything below.
    if (version == 0 && (opts & kLatestOnBranch) != 0) {
        if (const tbs_status_t status = branch_get_latest_ver(vobh, branch, &version); status != TBS_ST_OK) {
            return status;
        }
    }
    int is_snapshot = 0;
    int automatic = 0;
    // The snapshot test is required, while the automatic-view test is optional and leaves
    // automatic at 0 when absent.
    if (view_ws_is_ws_view == nullptr) return TBS_ST_NOT_APPLICABLE;
    if (const tbs_status_t status = view_ws_is_ws_view(view, &is_snapshot); status != TBS_ST_OK) return status;
    if (view_ws_is_automatic_view != nullptr) {
        if (const tbs_status_t status = view_ws_is_automatic_view(view, &automatic); status != TBS_ST_OK) {
            return status;
        }
    }
    const bool directory = elem_mtype == VOB_MTYPE_DIR_ELEM;

    Lookup primary;
    Candidate first;
    Candidate second;
    first.present = true;
    tbs_dbid_t view_version = 0;  // what the view selects (loaded, in a snapshot view)
    // loaded_ver and loaded_branch track what the snapshot view has loaded. They start from the
    // lookup and change whenever this code moves the element to another version.
    tbs_dbid_t loaded_ver = 0;
    tbs_dbid_t loaded_branch = 0;
    int is_loaded = 0;
    int is_hijacked = 0;
    SnapshotHandle snap;

    if (is_snapshot != 0) {
        // kSrfm is refused in snapshot views before any work is done.
        if ((opts & kSrfm) != 0) {
            imsg_print(IMSG_ERROR, catalog(), kMsgSrfmSnapshot);
            return TBS_ST_FAILED;
        }
        if (ws_get_handle_by_viewh == nullptr || ws_get_view == nullptr) return TBS_ST_NOT_APPLICABLE;
        ws_h_t *raw = nullptr;
        if (const tbs_status_t status = ws_get_handle_by_viewh(view, &raw); status != TBS_ST_OK) return status;
        // snap owns the handle from here, so every return below frees it.
        snap.reset(raw);
        int load_state = 0;
        int64_t started = 0;
        char user[kNameSize] = "";
        char process[kNameSize] = "";
        const tbs_status_t load_status =
            ws_get_load_info != nullptr
                ? ws_get_load_info(snap.get(), &load_state, &started, nullptr, user, sizeof user, process,
                                   sizeof process)
                : TBS_ST_NOT_APPLICABLE;
        // Without load sessions there is no update to wait for.
        if (load_status != TBS_ST_OK && load_status != TBS_ST_NOT_APPLICABLE) return load_status;
        // A load session in state 3 in a view that is not automatic stops the checkout, with the
        // start time, user and process of that session.
        if (load_status == TBS_ST_OK && load_state == 3 && automatic == 0) {
            char since[DATE_FMT_LONG_DATE_TIME_SIZE] = "";
            date_fmt_long_date_time(started, since);
            imsg_print(IMSG_ERROR, catalog(), kMsgUpdateRunning);
            imsg_print(IMSG_FOLLOW_ON, catalog(), kMsgUpdateStarted, since, user, process);
            return TBS_ST_FAILED;
        }
        // A path with a version suffix cannot be checked out in a snapshot view.
        if (tbs_pname_contains_version_suffix(pname) != 0) {
            imsg_print(IMSG_ERROR, catalog(), kMsgVersionExtended);
            return TBS_ST_FAILED;
        }
        char rel[kPnameSize] = "";
        if (const tbs_status_t status =
                ws_get_view(pname, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, sizeof rel, rel);
            status != TBS_ST_OK) {
            return status;
        }
        std::string rel_pname = rel;
        // For a directory, the first lookup only tests whether the name is a symbolic link, and
        // uses the unchanged rel. If it is one, \. is appended so the second lookup answers for
        // the directory it points to.
        if (directory) {
            if (const tbs_status_t status = snapshot_lookup(snap.get(), vobh, rel, 0, &primary); status != TBS_ST_OK) {
                return status;
            }
            if (primary.vstat.mtype == VOB_MTYPE_SYMLINK) rel_pname += "\\.";
        }
        if (const tbs_status_t status = snapshot_lookup(snap.get(), vobh, rel_pname.c_str(), 0, &primary);
            status != TBS_ST_OK) {
            return status;
        }
        loaded_ver = primary.version;
        loaded_branch = primary.branch;
        view_version = primary.version;
        if (const tbs_status_t status = save_path(view, view_tag, primary.fhandle); status != TBS_ST_OK) {
            return status;
        }
        // Only the loaded bit of the primary lookup decides whether loading is needed.
        is_loaded = (primary.state & kStateLoaded) != 0 ? 1 : 0;
        // An unloaded element goes to vob_utl_check_loaded_element when its branch is not
        // reserved, or when a -mkbranch rule applies, or when an unreserved checkout was asked
        // for. Otherwise is_loaded stays 0 without an error.
        if (is_loaded == 0) {
            int reserved = 0;
            if (const tbs_status_t status = branch_check_reserved(vobh, branch, 1, &reserved, nullptr);
                status != TBS_ST_OK) {
                return status;
            }
            if (reserved == 0 || (primary.state & kStateMkbranch) != 0 || (opts & kUnreserved) != 0) {
                if (const tbs_status_t status =
                        vob_utl_check_loaded_element(snap.get(), vobh, element, elem_mtype, version, pname, rel,
                                                     view_tag, opts, &is_loaded, &is_hijacked);
                    status != TBS_ST_OK) {
                    return status;
                }
                // If the element was loaded but the lookup had found no version, the requested
                // version and branch stand for what is loaded.
                if (is_loaded != 0 && loaded_ver == 0) {
                    loaded_ver = version;
                    loaded_branch = branch;
                }
            }
        }
        // When the loaded version lies on a branch other than the one asked for, the checkout
        // switches to latest-on-branch.
        if ((opts & kExplicitVersion) == 0 && branch != loaded_branch) opts |= kLatestOnBranch;
        // The unfrozen lookup shows what the rules select now. A different answer means the loaded
        // version is no longer the rule's choice, so selected_by_rule drops to 0.
        if ((opts & kExplicitVersion) == 0 && loaded_ver != 0) {
            Lookup now;
            if (const tbs_status_t status = snapshot_lookup(snap.get(), vobh, rel_pname.c_str(), 1, &now);
                status != TBS_ST_OK) {
                return status;
            }
            if (now.version != loaded_ver) {
                *selected_by_rule = 0;
                int modified = 0;
                // If the new selection is on another branch but reaches the loaded version through
                // numbered-0 versions, the snapshot moves to it and it becomes the primary answer,
                // with no second candidate offered.
                if (now.branch != loaded_branch && vob_utl_versions_equivalent(vobh, now.version, loaded_ver) != 0) {
                    if (const tbs_status_t status = obj_set_ws_version(vobh, element, now.version, pname, 1,
                                                                       view_tag, kOpCheckout, &modified);
                        status != TBS_ST_OK) {
                        return status;
                    }
                    trace("checkout: updated to equivalent version %d\n", static_cast<int>(now.version));
                    primary = now;
                    loaded_ver = now.version;
                    loaded_branch = now.branch;
                    view_version = now.version;
                } else {
                    // Otherwise the new selection becomes the after-update candidate. For a
                    // directory, needs_update is set, so that candidate cannot be picked.
                    second.present = true;
                    second.label = kLabelAfterUpdate;
                    second.version = now.version;
                    second.branch = now.branch;
                    second.state = now.state;
                    second.rule = now.rule;
                    second.mkbranch = now.mkbranch;
                    second.record.changes_loaded = 1;
                    second.record.needs_update = directory ? 1 : 0;
                    first.record.not_selected_now = 1;
                    tbs_dbid_t zero = 0;
                    // Version 0 of the new branch is fetched only when the branch differs;
                    // otherwise zero stays 0 and the test below is skipped.
                    if (now.branch != loaded_branch) {
                        if (const tbs_status_t status = branch_get_ver(vobh, now.branch, 0, &zero);
                            status != TBS_ST_OK) {
                            return status;
                        }
                    }
                    // If that version 0 is equivalent to the loaded version, the snapshot moves to
                    // it and the frozen lookup is repeated, while the after-update candidate stays
                    // offered.
                    if (zero != 0 && vob_utl_versions_equivalent(vobh, zero, loaded_ver) != 0) {
                        if (const tbs_status_t status = obj_set_ws_version(vobh, element, zero, pname, 1, view_tag,
                                                                           kOpCheckout, &modified);
                            status != TBS_ST_OK) {
                            return status;
                        }
                        trace("checkout: special selection - updated to equivalent bvz version %d\n",
                              static_cast<int>(zero));
                        Lookup again;
                        if (const tbs_status_t status = snapshot_lookup(snap.get(), vobh, rel_pname.c_str(), 0, &again);
                            status != TBS_ST_OK) {
                            return status;
                        }
                        // The no-checkout and hijack-changed bits come from the earlier primary
                        // lookup and the rest from the new one. For example, an old state of 0x40
                        // and a new one of 0x280 give 0x2C0.
                        const unsigned kept = primary.state & (kStateNoCheckout | kStateHijackChanged);
                        primary = again;
                        primary.state = (again.state & ~(kStateNoCheckout | kStateHijackChanged)) | kept;
                        loaded_ver = zero;
                        loaded_branch = now.branch;
                        trace("checkout: special selection (rule=%d, state=0x%x)\n", primary.rule, primary.state);
                    }
                }
                // Any change that obj_set_ws_version reports as modified marks the element
                // hijacked.
                if (modified != 0) is_hijacked = 1;
            }
        }
        // The first failing test picks the message, in this order: nothing on disk, nothing
        // loaded, a loaded object that is not a directory version, then a loaded version other
        // than the one asked for.
        if (directory) {
            tbs_fstat_db_t fstat{};
            int text = 0;
            if (tbs_get_fstat_db(pname, TBS_FSTAT_FOLLOW, &fstat, nullptr) != 0) {
                text = kMsgDirMissing;
            } else if (loaded_ver == 0) {
                text = kMsgDirNotVisible;
            } else if (primary.vstat.mtype != VOB_MTYPE_DIR_VERSION) {
                text = kMsgDirOnPrivate;
            } else if (version != loaded_ver) {
                text = kMsgDirVersionMismatch;
            }
            if (text != 0) {
                imsg_print(IMSG_ERROR, catalog(), text);
                return TBS_ST_FAILED;
            }
        } else if (is_hijacked == 0) {
            // A file not yet known as hijacked is compared on disk only when it exists and
            // ws_is_modified_wso is present, so a missing file leaves is_hijacked at 0.
            tbs_fstat_db_t fstat{};
            if (tbs_get_fstat_db(pname, TBS_FSTAT_FOLLOW, &fstat, nullptr) == 0 && ws_is_modified_wso != nullptr) {
                if (const tbs_status_t status = ws_is_modified_wso(snap.get(), 0, rel, &fstat, 0, &is_hijacked);
                    status != TBS_ST_OK) {
                    return status;
                }
            }
        }
    } else {
        // In a dynamic view the file handle is saved the same way, and the view's selection
        // becomes view_version.
        if (const tbs_status_t status = dynamic_lookup(view, vobh, pname, &primary); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = save_path(view, view_tag, primary.fhandle); status != TBS_ST_OK) {
            return status;
        }
        view_version = primary.version;
        if ((opts & kExplicitVersion) == 0) {
            // In a process view the rule's branch and version replace the caller's. In other
            // views, a rule selecting another branch turns on latest-on-branch.
            if (process_view != 0) {
                branch = primary.branch;
                version = primary.version;
            } else if (branch != primary.branch) {
                opts |= kLatestOnBranch;
            }
        }
    }

    // The rule forbids the checkout, or the hijacked element's selection changed.
    bool forced = false;
    // No-checkout without hijack-changed always fails. With hijack-changed, the checkout can
    // continue only through the choose callback and is marked forced.
    if ((primary.state & kStateNoCheckout) != 0) {
        if ((primary.state & kStateHijackChanged) == 0) {
            if (primary.rule == kRuleUnavailable) {
                vob_utl_report_rule_unavailable(snap.get(), pname);
                return TBS_ST_FAILED;
            }
            tbs_dbid_t crde = 0;
            // The process-rule message is used only when that state bit is set and elem_get_crde
            // succeeds with a nonzero crde.
            const bool component = (primary.state & kStateProcessRule) != 0 &&
                                   elem_get_crde(vobh, element, &crde) == TBS_ST_OK && crde != 0;
            imsg_print(IMSG_ERROR, catalog(), component ? kMsgProcessRuleForbids : kMsgRuleForbids, pname);
            return TBS_ST_FAILED;
        }
        if (choose == nullptr) {
            imsg_print(IMSG_ERROR, catalog(), kMsgHijackChanged, pname);
            return TBS_ST_FAILED;
        }
        forced = true;
    }

    // Second candidates and the predictions of -mkbranch rules.
    const bool explicit_version = (opts & kExplicitVersion) != 0;
    // A -mkbranch rule counts only when the version was not given explicitly, and then the
    // caller's branch skips the mastership and reservation tests below.
    const bool primary_mkbranch = (primary.state & kStateMkbranch) != 0 && !explicit_version;
    first.state = primary.state;
    first.rule = primary.rule;
    first.mkbranch = primary.mkbranch;
    // The first candidate is the caller's version and branch, as updated above.
    first.version = version;
    first.branch = branch;
    // When a callback exists, a failed -mkbranch prediction is held here so the callback still
    // sees both candidates marked as failing. The error is returned after the callback.
    tbs_status_t kept_error = TBS_ST_OK;
    bool skip_to_choice = false;
    if (!explicit_version) {
        if (second.present) {
            // An after-update candidate under a -mkbranch rule gets a failure prediction;
            // otherwise it is compared with its branch's latest version.
            if ((second.state & kStateMkbranch) != 0) {
                tbs_dbid_t existing = 0;
                const tbs_status_t status = predict_mkbranch(vobh, element, second.version, second.mkbranch,
                                                             explicit_master, &second.record.mkbranch_fails, &existing);
                if (status != TBS_ST_OK) {
                    if (choose == nullptr) return status;
                    first.record.mkbranch_fails = 1;
                    second.record.mkbranch_fails = 1;
                    kept_error = status;
                    skip_to_choice = true;
                }
            } else {
                tbs_dbid_t latest = 0;
                if (const tbs_status_t status = branch_get_latest_ver(vobh, second.branch, &latest);
                    status != TBS_ST_OK) {
                    return status;
                }
                if (latest != second.version) {
                    second.record.not_latest = 1;
                    trace("checkout: version %d is not LATEST (%d)\n", static_cast<int>(second.version),
                          static_cast<int>(latest));
                }
            }
        }
        if (!skip_to_choice && (primary.state & kStateMkbranch) != 0) {
            // When both candidates come from the same rule, the second candidate's prediction is
            // reused for the first.
            if (second.present && second.rule == primary.rule) {
                first.record.mkbranch_fails = second.record.mkbranch_fails;
            } else {
                tbs_dbid_t existing = 0;
                const tbs_status_t status = predict_mkbranch(vobh, element, version, primary.mkbranch, explicit_master,
                                                             &first.record.mkbranch_fails, &existing);
                if (status != TBS_ST_OK) {
                    if (choose == nullptr) return status;
                    first.record.mkbranch_fails = 1;
                    second.record.mkbranch_fails = 1;
                    kept_error = status;
                    skip_to_choice = true;
                } else if (!second.present && existing != 0) {
                    // With no second candidate, an existing branch of the -mkbranch type offers
                    // its latest version as the auto-branch candidate, whose state drops the
                    // mkbranch bit.
                    tbs_dbid_t latest = 0;
                    if (const tbs_status_t latest_status = branch_get_latest_ver(vobh, existing, &latest);
                        latest_status != TBS_ST_OK) {
                        return latest_status;
                    }
                    second.present = true;
                    second.label = kLabelAutoBranch;
                    second.version = latest;
                    second.branch = existing;
                    second.state = primary.state & ~kStateMkbranch;
                    second.rule = primary.rule;
                    second.record.changes_loaded = is_snapshot;
                    second.record.needs_update = is_snapshot != 0 && directory ? 1 : 0;
                }
            }
        } else if (!skip_to_choice && !second.present) {
            // Without a -mkbranch rule or a second candidate, a newer latest version becomes the
            // second candidate. For example, asking for version 3 when 5 is latest marks the first
            // candidate not_latest and offers 5.
            tbs_dbid_t latest = 0;
            if (const tbs_status_t status = branch_get_latest_ver(vobh, branch, &latest); status != TBS_ST_OK) {
                return status;
            }
            if (latest != version) {
                first.record.not_latest = 1;
                second.present = true;
                second.label = kLabelLatest;
                second.version = latest;
                second.branch = branch;
                second.state = primary.state;
                second.rule = primary.rule;
                second.record.changes_loaded = is_snapshot;
                second.record.needs_update = is_snapshot != 0 && directory ? 1 : 0;
            }
        }
    }

    bool in_transit_refused = false;
    if (!skip_to_choice) {
        // Whose hijacked data each candidate is.
        if (forced) {
            // A forced checkout marks every present candidate as differing from the hijacked data;
            // otherwise a candidate differs when it is not the loaded version.
            first.record.not_hijack_base = 1;
            second.record.not_hijack_base = second.present ? 1 : 0;
        } else if (is_hijacked != 0) {
            first.record.not_hijack_base = version != loaded_ver ? 1 : 0;
            second.record.not_hijack_base = second.present && second.version != loaded_ver ? 1 : 0;
        }

        // Mastership and reservation of the first candidate's branch.
        int replicated = 0;
        if (const tbs_status_t status = map_is_replicated_ext(vobh, &replicated); status != TBS_ST_OK) return status;
        // Mastership is tested only in a replicated VOB and not for a -mkbranch primary. It is
        // recorded on candidates only when the caller allows a mastered checkout outside a process
        // view. Reservation is checked unless unreserved was asked without kDecideReserve.
        const bool test_master = replicated != 0 && !primary_mkbranch;
        const bool mark_master = (opts & kNonmastered) == 0 && process_view == 0;
        const bool want_reserved = (opts & kUnreserved) == 0 || (opts & kDecideReserve) != 0;
        if (test_master) {
            tbs_dbid_t local = 0;
            tbs_dbid_t master = 0;
            int in_transit = 0;
            if (const tbs_status_t status = master_elsewhere(vobh, branch, &local, &master, &in_transit);
                status != TBS_ST_OK) {
                return status;
            }
            if (master != 0) {
                // A pending transfer with kSrfm does nothing more. Without kSrfm it is refused
                // unless both unreserved and nonmastered were asked, and the refusal is held in
                // in_transit_refused so the callback may still run before the call returns
                // TBS_ST_FAILED.
                if (in_transit != 0 && (opts & kSrfm) != 0) {
                    // A pending reserved checkout waits for the mastership already requested.
                } else if (in_transit != 0) {
                    if ((opts & (kUnreserved | kNonmastered)) != (kUnreserved | kNonmastered)) {
                        if (const tbs_status_t status = report_master(vobh, branch, master, mark_master, &first);
                            status != TBS_ST_OK) {
                            return status;
                        }
                        imsg_print(IMSG_ERROR, catalog(), kMsgInTransit);
                        in_transit_refused = true;
                    }
                } else if ((opts & kSrfm) != 0 && request_master != nullptr) {
                    // With kSrfm and a request callback, the replicas and latest version are read,
                    // mastership is requested, the branch gets the pending flag and the master
                    // cache action runs. The first failure is returned.
                    tbs_dbid_t latest = 0;
                    tbs_status_t status = replica_get_rep_and_latest_ver_info(vobh, 1, branch, &local, &master, &latest);
                    if (status == TBS_ST_OK) status = request_master(vobh, view_tag, latest, master, local);
                    if (status == TBS_ST_OK) status = obj_set_flag(vobh, branch, OBJ_FLAG_PENDING_RESERVED_CKOUT, 1);
                    if (status == TBS_ST_OK) status = map_master_cache_action(vobh, kMasterCacheFlush);
                    if (status != TBS_ST_OK) return status;
                } else {
                    if (const tbs_status_t status = report_master(vobh, branch, master, mark_master, &first);
                        status != TBS_ST_OK) {
                        return status;
                    }
                }
            }
        }
        if (want_reserved && !primary_mkbranch) {
            // A scratch candidate takes the reservation result, so only the reservation fields are
            // copied over.
            Candidate probe;
            if (const tbs_status_t status = check_reserved(vobh, branch, &probe); status != TBS_ST_OK) return status;
            if (probe.record.reserved_elsewhere != 0) {
                first.record.reserved_elsewhere = 1;
                first.reserved_by = probe.reserved_by;
                first.branch_pname = probe.branch_pname;
            }
        }

        // The same tests for the second candidate's branch.
        if (second.present) {
            // A second candidate on the same branch shares the first candidate's mastership and
            // reservation findings.
            if (second.branch == branch) {
                second.branch_pname = first.branch_pname;
                second.reserved_by = first.reserved_by;
                second.master_replica = first.master_replica;
                second.record.reserved_elsewhere = first.record.reserved_elsewhere;
                second.record.mastered_elsewhere = first.record.mastered_elsewhere;
            } else {
                tbs_dbid_t master = 0;
                if (test_master) {
                    tbs_dbid_t local = 0;
                    int in_transit = 0;
                    if (const tbs_status_t status = master_elsewhere(vobh, second.branch, &local, &master, &in_transit);
                        status != TBS_ST_OK) {
                        return status;
                    }
                    if (master != 0) {
                        if (const tbs_status_t status =
                                report_master(vobh, second.branch, master, mark_master, &second);
                            status != TBS_ST_OK) {
                            return status;
                        }
                    }
                }
                const bool second_mkbranch = (second.state & kStateMkbranch) != 0 && !explicit_version;
                // Reservation is checked only when no remote master was found and no -mkbranch
                // rule applies to this candidate.
                if (master == 0 && want_reserved && !second_mkbranch) {
                    Candidate probe;
                    if (const tbs_status_t status = check_reserved(vobh, second.branch, &probe); status != TBS_ST_OK) {
                        return status;
                    }
                    if (probe.record.reserved_elsewhere != 0) {
                        second.record.reserved_elsewhere = 1;
                        second.reserved_by = probe.reserved_by;
                        second.branch_pname = probe.branch_pname;
                    }
                }
            }
        }
    }

    // The choice, when there is anything to decide.
    const auto flagged = [](const Candidate &candidate) {
        // A candidate is flagged by a failing -mkbranch, a newer latest version, a reservation
        // elsewhere or a remote master.
        const vob_utl_co_candidate_t &record = candidate.record;
        return record.mkbranch_fails != 0 || record.not_latest != 0 || record.reserved_elsewhere != 0 ||
               record.mastered_elsewhere != 0;
    };
    int chosen = 0;
    bool choice_made = false;
    int keep_hijacked = 0;
    // The callback runs only when one exists and there is something to decide: hijacked data not
    // already kept, a second candidate, a forced checkout or a flagged candidate.
    if (choose != nullptr && ((is_hijacked != 0 && (opts & kKeepHijacked) == 0) || second.present || forced ||
                              flagged(first) || (second.present && flagged(second)))) {
        // The first label follows the options in this order: as given, then latest on branch, then
        // loaded for a snapshot view, then selected by rule.
        first.label = (opts & kAsGiven) != 0          ? kLabelSpecified
                      : (opts & kLatestOnBranch) != 0 ? kLabelLatestOnBranch
                      : is_snapshot != 0              ? kLabelLoaded
                                                      : kLabelSelected;
        tbs_dbid_t eltype = 0;
        int merge_type = 0;
        if (const tbs_status_t status = map_obj_get_type(vobh, element, &eltype); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = eltype_get_mergetype(vobh, eltype, &merge_type); status != TBS_ST_OK) {
            return status;
        }
        // Merge types outside 1 to 3 mark both records no_merge.
        const int no_merge = merge_type < 1 || merge_type > 3 ? 1 : 0;
        if (const tbs_status_t status = fill_record(vobh, no_merge, &first); status != TBS_ST_OK) return status;
        const int count = second.present ? 2 : 1;
        if (second.present) {
            if (const tbs_status_t status = fill_record(vobh, no_merge, &second); status != TBS_ST_OK) return status;
        }
        // The records are copies, but their text pointers still aim into first and second, which
        // outlive the callback.
        vob_utl_co_candidate_t records[2] = {first.record, second.record};
        const int answer = choose(pname, context, count, records, is_snapshot, is_hijacked, &keep_hijacked);
        if (answer == kChoiceAbort) {
            trace("checkout: no checkout action selected; aborting\n");
            return TBS_ST_FAILED;
        }
        if (answer != kChoiceNone) {
            // Any other negative or too large answer is an error; for example, answer 1 with a
            // single candidate fails.
            if (answer < 0 || answer >= count) {
                imsg_print(IMSG_ERROR, catalog(), kMsgBadChoice, answer);
                return TBS_ST_FAILED;
            }
            const vob_utl_co_candidate_t &picked = (answer == 0 ? first : second).record;
            // A candidate whose -mkbranch would fail, or that needs a view update, cannot be
            // picked.
            if (picked.mkbranch_fails != 0 || picked.needs_update != 0) {
                imsg_print(IMSG_ERROR, catalog(), kMsgCannotChoose);
                return TBS_ST_FAILED;
            }
            chosen = answer;
            choice_made = true;
            // Picking a remotely mastered candidate forces an unreserved, nonmastered checkout,
            // and picking a reserved one forces unreserved. Picking a clear one clears unreserved
            // only under kDecideReserve.
            if (picked.mastered_elsewhere != 0) {
                opts |= kUnreserved | kNonmastered;
            } else if (picked.reserved_elsewhere != 0) {
                opts |= kUnreserved;
            } else if ((opts & kDecideReserve) != 0) {
                opts &= ~kUnreserved;
            }
        } else {
            // Declining to choose also declines keeping the hijacked data.
            keep_hijacked = 0;
        }
    }
    // A held prediction error is returned even after the callback answered.
    if (kept_error != TBS_ST_OK) return kept_error;
    if (!choice_made) {
        // A forced checkout needs an explicit choice from the callback.
        if (forced) {
            imsg_print(IMSG_ERROR, catalog(), kMsgHijackChanged, pname);
            return TBS_ST_FAILED;
        }
        // Without a choice, kDecideReserve settles reservation from the first candidate alone.
        if ((opts & kDecideReserve) != 0) {
            if (first.record.mastered_elsewhere != 0) {
                opts |= kUnreserved | kNonmastered;
            } else if (first.record.reserved_elsewhere != 0) {
                opts |= kUnreserved;
            } else {
                opts &= ~kUnreserved;
            }
        }
    }

    // The results.
    const Candidate &picked = chosen == 1 ? second : first;
    // Defaults to the primary rule's -mkbranch type, and picking the second candidate switches to
    // its type or to none.
    const std::string *mkbranch = &primary.mkbranch;
    // kAsGiven and latest-on-branch, including latest-on-branch turned on above, keep the primary
    // answer, with ckout_version set only for kAsGiven. When the first candidate is taken without
    // these bits, an explicit choice returns version. Without a choice it returns the loaded
    // version, and it reports the view's selection unless a -mkbranch rule applies.
    if ((opts & kAsGiven) != 0 || (opts & kLatestOnBranch) != 0) {
        *rule_state = primary.state;
        *selected_version = view_version;
        *ckout_version = (opts & kAsGiven) != 0 ? version : 0;
        *ckout_branch = branch;
    } else if (chosen == 1) {
        *rule_state = second.state;
        // The second candidate supplies every result, and its -mkbranch type is copied only when
        // its state has the mkbranch bit.
        mkbranch = (second.state & kStateMkbranch) != 0 ? &second.mkbranch : nullptr;
        *selected_version = second.version;
        *ckout_version = second.version;
        *ckout_branch = second.branch;
    } else {
        *rule_state = primary.state;
        *selected_version = choice_made || (primary.state & kStateMkbranch) != 0 ? version : view_version;
        *ckout_version = choice_made ? version : loaded_ver;
        *ckout_branch = branch;
    }
    // The type name is cut to leave room for the terminator; for example, a size of 4 with
    // main_dev gives mai.
    if (mkbranch != nullptr && mkbranch_size > 0) {
        mkbranch->copy(mkbranch_type, mkbranch_size - 1);
        mkbranch_type[std::min(mkbranch->size(), mkbranch_size - 1)] = '\0';
    }
    *fhandle = primary.fhandle;
    *snapshot = is_snapshot;
    *loaded = is_loaded;
    *loaded_version = loaded_ver;
    *hijacked = is_hijacked;
    // Hijacked data is kept only when the callback asked for it. The merge base is then the loaded
    // version, unless the checkout was forced or the picked candidate is the hijack's base.
    if (is_hijacked != 0 && keep_hijacked != 0) {
        opts |= kKeepHijacked;
        *hijack_differs = picked.record.not_hijack_base;
        if (*hijack_differs != 0 && !forced) *merge_base = loaded_ver;
    }
    // selected_by_rule ends as 0 whenever an explicit bit is set, including latest-on-branch
    // turned on by the checks above.
    if ((opts & kExplicitVersion) != 0) *selected_by_rule = 0;
    *options = opts;
    // Every output, including the updated options, is written before a pending-transfer refusal
    // turns the result into TBS_ST_FAILED.
    return in_transit_refused ? TBS_ST_FAILED : TBS_ST_OK;
}
