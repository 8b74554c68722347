// Activity life: creation and the predefined activities, move and change of type, and the
// checks they share (the parent tree and the assignment of users and role).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../read_frame.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "act_w.h"
#include "../proc/process_write.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/act.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/state.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// Creates, moves and retypes activities in a VOB, and holds the parent-tree and user-assignment
// checks those writes share. Each write is a struct (Create, Move, ChangeType) whose given,
// arguments, objects, access, apply and fill steps are handed to vob_process::run. arguments reads
// the inputs from an oplog entry's body, apply changes the database, and fill writes the oplog
// record from the same fields that apply used. act_validate_parent_tree and act_check_assignment
// each wrap a helper in its own read level, and Create and Move call them from inside apply. The
// predefined activities go through create_activity with the assignment check turned off and are
// then stored as well-known objects, and the VOB_REPLAY_ROW entries at the end send received oplog
// codes back into act_create, act_change_type and act_move.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_w"};
constexpr size_t kNameSize = 256;
constexpr size_t kLongNameSize = 1024;
// Upper bound on the ancestor walk in validate_tree: a parent chain that has not reached a root
// after this many steps ends as an internal error instead of looping forever.
constexpr int kMaxTreeDepth = 10000;

// Indexes of well-known objects. They are read through map_get_wk_obj or wk, and for the
// predefined activities they are also set with ob_set_wk_obj.
constexpr int kWkRootActivity = 33;
constexpr int kWkActivityType = 34;
constexpr int kWkNoUser = 42;
constexpr int kWkNoRole = 44;
constexpr int kWkReady = 47;
constexpr int kWkActive = 48;
constexpr int kWkFolderType = 55;
constexpr int kWkProjectType = 56;
constexpr int kWkEveryUser = 59;
constexpr int kWkSvMap = 60;
constexpr int kWkInternalType = 63;
constexpr int kWkRootFolder = 64;
constexpr int kWkComponentFolder = 65;

// Oplog operation codes. Code 96 carries the object fstat in the form that tbs_fstat_cvt_to_db
// converts. Code 151 carries the database form and needs feature level kMkactivityLevel.
constexpr vob_oplog_op_t kOpMkactivityV3 = 96;
constexpr vob_oplog_op_t kOpMkactivity = 151;
constexpr vob_oplog_op_t kOpChtypeActivity = 108;
constexpr vob_oplog_op_t kOpMvactivity = 109;
constexpr int kMkactivityLevel = 2;
// Event operation codes: kOpMkactivityEvent goes to acc_check_referenced_objs, while kOpChtype and
// kOpMvactivityEvent go to record_event.
constexpr vob_op_t kOpMkactivityEvent = 58;
// Metatype of the objects that act_legacy_define_default makes with obj_create instead of through
// create_activity.
constexpr vob_mtype_t kMtypePflLegacy = static_cast<vob_mtype_t>(42);
constexpr vob_op_t kOpChtype = 18;
constexpr vob_op_t kOpMvactivityEvent = 69;

// Message numbers in the table that catalog returns. The comments in this file refer to them as
// "text N".
constexpr int kMsgCycle = 10;
constexpr int kMsgMoved = 11;
constexpr int kMsgTypeUnchanged = 9;
constexpr int kMsgTypeChanged = 8;
constexpr int kMsgDuplicateUser = 7;
constexpr int kMsgPredefinedInActive = 50;
constexpr int kMsgParentNotActive = 64;
constexpr int kMsgParentClosed = 68;
constexpr int kMsgPredefined = 80;
constexpr int kMsgPredefinedLegacy = 90;
constexpr int kMsgNoParentFolder = 91;
constexpr int kMsgToRootFolder = 92;

// Message table for every refusal, warning and event comment printed or formatted in this file.
const imsg_msg_table_t *catalog() { return _act_vob_msg_table_adr(); }

// size is the buffer size handed to act_w_name_of. kLongNameSize is passed where an activity's own
// name is shown in cycle and move texts.
std::string name_of(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size = kNameSize) {
    return act_w_name_of(vobh, dbid, size);
}

// Prints the text as an error and always returns TBS_ST_FAILED, so a caller can write return
// refuse(...).
template <class... Args>
tbs_status_t refuse(int text, Args... args) {
    imsg_print(IMSG_ERROR, catalog(), text, args...);
    return TBS_ST_FAILED;
}

// Returns 0 when the lookup fails, so callers that compare against wk must rule out a 0 on their
// own side.
tbs_dbid_t wk(vob_vob_h_t vobh, int index) {
    tbs_dbid_t dbid = 0;
    if (map_get_wk_obj(vobh, index, &dbid) != TBS_ST_OK) return 0;
    return dbid;
}

// The parent a replayed entry names: unknown here, for an activity of a folder kind,
// "RootFolder" after texts 91 and 92 naming the identifier and moved.
tbs_status_t replayed_parent(Frame &frame, const tbs_oid_t &oid, tbs_dbid_t type, const char *moved,
                             tbs_dbid_t *parent) {
    *parent = 0;
    // A null oid means the entry names no parent: parent stays 0, which Create::arguments turns
    // into root = true.
    if (tbs_oid_eq(&oid, &TBS_OID_NULL)) return TBS_ST_OK;
    // For an activity that is not of a folder kind, the parent must resolve, and a failing dbid_of
    // is passed up.
    if (!act_w_is_folder_kind(frame.vobh(), type)) return frame.at(__LINE__, frame.dbid_of(oid, parent));
    // A folder-kind lookup goes straight to the map so that TBS_ST_NOT_FOUND can be told apart.
    // Every other status, OK included, is returned as it is.
    const tbs_status_t status = map_obj_oid_to_dbid(frame.vobh(), &oid, parent);
    if (status != TBS_ST_NOT_FOUND) return frame.at(__LINE__, status);
    // Not found: texts 91 and 92 are printed as warnings, and parent becomes the RootFolder
    // well-known object, which makes the replayed activity non-root.
    char text[TBS_ID_STR_SIZE] = "";
    imsg_print(IMSG_WARNING, catalog(), kMsgNoParentFolder, tbs_oid_to_str(&oid, text));
    imsg_print(IMSG_WARNING, catalog(), kMsgToRootFolder, moved);
    return frame.at(__LINE__, map_get_wk_obj(frame.vobh(), kWkRootFolder, parent));
}

// The well-known state type of state.
tbs_status_t sttype_of(vob_vob_h_t vobh, tbs_dbid_t state, int *kind) {
    *kind = 0;
    // kind is zeroed first, so a failed lookup leaves 0. known_kind rejects 0, and the switch in
    // validate_tree sends it to internal_error.
    return state_get_sttype_wkobj(vobh, state, kind);
}

// The five state kinds that validate_tree accepts for the ancestors above the parent.
bool known_kind(int kind) {
    return kind == STATE_KIND_WAITING || kind == STATE_KIND_READY || kind == STATE_KIND_ACTIVE ||
           kind == STATE_KIND_COMPLETE || kind == STATE_KIND_ABANDONED;
}

// The users a write assigns: none becomes "NoUser" alone.
tbs_status_t users_or_nouser(vob_vob_h_t vobh, const tbs_dbid_t *users, int count, std::vector<tbs_dbid_t> *out) {
    // Example: users null or count 0 (a negative count acts the same) gives out = {NoUser}. Users
    // {5, 7} with count 2 gives out = {5, 7} unchanged. Duplicates are not removed here.
    out->clear();
    if (users != nullptr && count > 0) out->assign(users, users + count);
    if (!out->empty()) return TBS_ST_OK;
    tbs_dbid_t nouser = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkNoUser, &nouser); status != TBS_ST_OK) return status;
    out->push_back(nouser);
    return TBS_ST_OK;
}

// The validation walk of act_validate_parent_tree inside its read level.
tbs_status_t validate_tree(vob_vob_h_t vobh, int child_kind, tbs_dbid_t parent, bool closed, tbs_dbid_t child) {
    // With no parent there is nothing to check. An abandoned child may hang under any parent, so
    // the state rules and the cycle walk are skipped for it too.
    if (parent == 0 || child_kind == STATE_KIND_ABANDONED) return TBS_ST_OK;
    // The child name is looked up once and used by both cycle messages below.
    const std::string child_name = child != 0 ? name_of(vobh, child, kLongNameSize) : std::string();
    // The direct case of a cycle: the activity named as its own parent.
    if (child != 0 && parent == child) {
        return refuse(kMsgCycle, child_name.c_str(), name_of(vobh, parent, kLongNameSize).c_str());
    }
    tbs_dbid_t parent_state = 0;
    if (const tbs_status_t status = act_get_state(vobh, parent, &parent_state); status != TBS_ST_OK) return status;
    int parent_kind = 0;
    if (const tbs_status_t status = sttype_of(vobh, parent_state, &parent_kind); status != TBS_ST_OK) return status;
    // Rules by parent state. A waiting or ready parent takes only waiting or ready children. An
    // active parent takes any child. A complete parent refuses when closed and otherwise takes
    // only complete children. An abandoned parent refuses only when closed. Example: an active
    // child under a ready parent gives text 64.
    switch (parent_kind) {
    case STATE_KIND_WAITING:
    case STATE_KIND_READY:
        if (child_kind != STATE_KIND_WAITING && child_kind != STATE_KIND_READY) {
            return refuse(kMsgParentNotActive, name_of(vobh, parent).c_str());
        }
        break;
    case STATE_KIND_ACTIVE:
        break;
    case STATE_KIND_COMPLETE:
        if (closed) return refuse(kMsgParentClosed, name_of(vobh, parent).c_str());
        if (child_kind != STATE_KIND_COMPLETE) return refuse(kMsgParentNotActive, name_of(vobh, parent).c_str());
        break;
    case STATE_KIND_ABANDONED:
        if (closed) return refuse(kMsgParentClosed, name_of(vobh, parent).c_str());
        break;
    // A state kind outside the five known ones is an internal error, not a refusal.
    default:
        return vob_read::internal_error(kModule, __LINE__);
    }
    // Walks up from the parent; reaching a parent of 0 ends the walk as OK. Example: child A and
    // parent B, where B's parent is A: the first step gives next = A, which produces text 10. With
    // closed set, every ancestor above the parent must also be neither complete nor abandoned.
    tbs_dbid_t ancestor = parent;
    for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
        tbs_dbid_t next = 0;
        if (const tbs_status_t status = act_get_parent(vobh, ancestor, &next); status != TBS_ST_OK) return status;
        if (next == 0) return TBS_ST_OK;
        ancestor = next;
        if (child != 0 && ancestor == child) {
            return refuse(kMsgCycle, child_name.c_str(), name_of(vobh, parent, kLongNameSize).c_str());
        }
        if (!closed) continue;
        tbs_dbid_t state = 0;
        if (const tbs_status_t status = act_get_state(vobh, ancestor, &state); status != TBS_ST_OK) return status;
        int kind = 0;
        if (const tbs_status_t status = sttype_of(vobh, state, &kind); status != TBS_ST_OK) return status;
        if (!known_kind(kind)) return vob_read::internal_error(kModule, __LINE__);
        if (kind == STATE_KIND_COMPLETE || kind == STATE_KIND_ABANDONED) {
            return refuse(kMsgParentClosed, name_of(vobh, ancestor).c_str());
        }
    }
    // Reached only when kMaxTreeDepth steps pass without meeting a root.
    return vob_read::internal_error(kModule, __LINE__);
}

// The assignment check inside its read level.
tbs_status_t check_assignment(vob_vob_h_t vobh, const tbs_dbid_t *users, int count, tbs_dbid_t activity,
                              tbs_dbid_t state, tbs_dbid_t role) {
    // The state kind and the RootActivity test are looked up lazily, at most once, and only if
    // some user is a well-known object.
    bool looked_up = false;
    int kind = 0;
    bool is_root = false;
    for (int i = 0; i < count; ++i) {
        int index = 0;
        // A non-zero index means users[i] is a well-known object. Such users skip the duplicate
        // test below.
        if (const tbs_status_t status = obj_find_wkobj(vobh, users[i], &index); status != TBS_ST_OK) return status;
        if (index != 0) {
            if (!looked_up) {
                if (const tbs_status_t status = sttype_of(vobh, state, &kind); status != TBS_ST_OK) return status;
                is_root = activity != 0 && activity == wk(vobh, kWkRootActivity);
                looked_up = true;
            }
            // A well-known user other than EveryUser or SvMap may not be assigned to an active or
            // complete activity, unless that activity is RootActivity itself.
            if (!is_root && index != kWkEveryUser && index != kWkSvMap &&
                (kind == STATE_KIND_ACTIVE || kind == STATE_KIND_COMPLETE)) {
                return refuse(kMsgPredefinedInActive, name_of(vobh, users[i]).c_str());
            }
            // A well-known user must stand alone: any list of two or more that contains one is
            // refused, even if the others are valid.
            if (count >= 2) return refuse(ACT_MSG_PREDEFINED_USER_WITH_OTHERS, name_of(vobh, users[i]).c_str());
            continue;
        }
        // Compares each user with the entries before it. Example: {5, 7, 5} at i = 2 finds 5 at
        // position 0, which gives text 7.
        if (std::find(users, users + i, users[i]) != users + i) {
            return refuse(kMsgDuplicateUser, name_of(vobh, users[i]).c_str());
        }
    }
    // Runs only after the whole list has passed. Each user must hold role on the activity. A
    // missing role returns TBS_ST_FAILED, and this function prints no text of its own for that
    // case.
    for (int i = 0; i < count; ++i) {
        int has = 0;
        if (const tbs_status_t status = act_user_has_role(vobh, activity, users[i], role, 0, &has);
            status != TBS_ST_OK) {
            return status;
        }
        if (has == 0) return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

}  // namespace

// A replayed activity of a folder kind whose parent is gone here lives under "RootFolder".
bool act_w_is_folder_kind(vob_vob_h_t vobh, tbs_dbid_t type) {
    // True for the FolderType and ProjectType well-known types. The type != 0 test keeps a failed
    // wk lookup, which yields 0, from matching an unset type.
    return type != 0 && (type == wk(vobh, kWkFolderType) || type == wk(vobh, kWkProjectType));
}

// closed != 0 also rejects complete or abandoned ancestors. child is 0 when a new activity is
// being created, which turns off both cycle tests. A child_kind of 0 is an invalid argument.
extern "C" tbs_status_t act_validate_parent_tree(vob_vob_h_t vobh, int child_kind, tbs_dbid_t parent, int closed,
                                                 tbs_dbid_t child) {
    constexpr const char *routine = "act_validate_parent_tree";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || child_kind == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // No parent returns OK before any read level is opened.
    if (parent == 0) return TBS_ST_OK;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // A failing helper goes through level.fail, so the level opened above is closed on both paths.
    if (const tbs_status_t status = validate_tree(vobh, child_kind, parent, closed != 0, child);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// A count of 0 passes both loops and returns OK. A negative count, or users null with a positive
// count, is an invalid argument.
extern "C" tbs_status_t act_check_assignment(vob_vob_h_t vobh, const tbs_dbid_t *users, int count,
                                             tbs_dbid_t activity, tbs_dbid_t state, tbs_dbid_t role) {
    constexpr const char *routine = "act_check_assignment";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || count < 0 || (count > 0 && users == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check_assignment(vobh, users, count, activity, state, role); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Clears ACT_FLAG_CHILDREN on activity only if it has no child left. Only one child is asked for,
// because one is enough to keep the flag. Move calls it on the old parent after reparenting.
extern "C" tbs_status_t act_cond_clr_has_children(vob_vob_h_t vobh, tbs_dbid_t activity) {
    constexpr const char *routine = "act_cond_clr_has_children";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Activity 0, such as the old parent of a root, is a no-op.
    if (activity == 0) return TBS_ST_OK;
    int count = 0;
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t child = 0;
    const tbs_status_t status = act_next_child_activities(vobh, activity, &cursor, 1, &child, &count);
    // The cursor is closed before the status is tested, so it is released when the read fails as
    // well.
    if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
    if (status != TBS_ST_OK) return status;
    if (count > 0) return TBS_ST_OK;
    return act_clr_info_flags(vobh, activity, ACT_FLAG_CHILDREN);
}

namespace {

// Creation accepts code 96 and code 151, and code 151 is listed with kMkactivityLevel as its
// second field.
constexpr vob_process::Layout kCreateLayouts[] = {{kOpMkactivityV3}, {kOpMkactivity, kMkactivityLevel}};
// The level gate of code 151 is made by the write itself (its word has no vocabulary entry).
constexpr vob_process::Layout kCreateAdmit[] = {{kOpMkactivityV3}, {kOpMkactivity}};
// create_activity picks kCreate when it has no entry and kCreateReplay when it replays one.
const vob_process::Write kCreate{kModule, "act_create", kCreateLayouts};
const vob_process::Write kCreateReplay{kModule, "act_create", kCreateAdmit};

// The members up to predefined come from the caller, in the order create_activity's aggregate
// initializer lists them. The rest are filled while the steps run and are read back by fill.
struct Create {
    const char *name;
    const char *title;
    tbs_dbid_t type;
    bool root;
    tbs_dbid_t parent;
    tbs_dbid_t role;
    std::vector<tbs_dbid_t> users;
    int32_t planned_effort;
    int64_t planned_start;
    int64_t planned_end;
    vob_sched_priority_t priority;
    // 0 lets live_process take the version from the activity type's process definition.
    tbs_dbid_t version;
    // One of the VOB's predefined activities: no assignment of a user to check.
    bool predefined = false;

    // oid and master come from new_object, and fstat and preserve from new_object_owner, or from
    // the entry on replay. fill writes the same values into the record.
    tbs_oid_t oid{};
    tbs_dbid_t master = 0;
    tbs_fstat_db_t fstat{};
    bool preserve = false;
    // The name after utl_check_obj_name. This name, not the name given by the caller, goes into
    // the oplog.
    char final_name[kNameSize] = "";
    tbs_dbid_t made = 0;
    tbs_uuid_t procdef_uuid{};
    tbs_dbid_t state = 0;
    bool isolated = false;
    int64_t stamp = 0;
    // Owned by Create: procdef_fetch or procdef_fetch_for_ver sets it, and create_activity frees
    // it after run, whatever the status.
    vob_procdef_rec_t *procdef = nullptr;
    // Held as a member so that the array record.user_oids points to outlives fill.
    std::vector<tbs_oid_t> user_oids{};

    // Needs a type, either root or a parent, and no user of 0.
    bool given() const {
        return type != 0 && (root || parent != 0) &&
               std::none_of(users.begin(), users.end(), [](tbs_dbid_t user) { return user == 0; });
    }

    // Reads the inputs from the entry body. Code 151 checks its feature level here, because
    // kCreateAdmit lists it without one.
    tbs_status_t arguments(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        if (frame.code() == kOpMkactivity) {
            if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, kMkactivityLevel,
                                                                                   "v4 mkactivity");
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        const vob_oplog_mkactivity_pm_t &body = frame.body().body.mkactivity_pm;
        oid = body.activity_oid;
        name = body.name_p;
        title = body.title_p;
        // Code 96 stores fstat in the form that must be converted, while code 151 already holds
        // the database form.
        if (frame.code() == kOpMkactivityV3) {
            tbs_fstat_cvt_to_db(&body.obj_fstat, 0, &fstat);
        } else {
            fstat = body.obj_fstat_db;
        }
        stamp = body.dtsm;
        procdef_uuid = body.proc_instance_uuid;
        isolated = body.isolated != 0;
        planned_effort = static_cast<int32_t>(body.planned_duration);
        planned_start = body.planned_start;
        planned_end = body.planned_end;
        priority = body.priority;
        // Each lookup runs only if the ones before it succeeded. After a failure the user loop
        // stops, and the partial list is left behind the failing status.
        tbs_status_t status = frame.dbid_of(body.actype_oid, &type);
        if (status == TBS_ST_OK) {
            status = replayed_parent(frame, body.parent_activity_oid, type, name != nullptr ? name : "", &parent);
        }
        // root is derived after the fallback: a folder activity sent to RootFolder has a parent
        // and so is not root.
        root = parent == 0;
        if (status == TBS_ST_OK) status = frame.dbid_of(body.role_oid, &role);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.state_oid, &state);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.proc_ver_oid, &version);
        users.clear();
        for (int i = 0; status == TBS_ST_OK && i < body.user_count; ++i) {
            tbs_dbid_t user = 0;
            status = frame.dbid_of(body.user_oids[i], &user);
            users.push_back(user);
        }
        return frame.at(__LINE__, status);
    }

    // Each check runs only if the one before passed, and every user must be a VOB_MTYPE_USER
    // object.
    tbs_status_t objects(Frame &frame) {
        tbs_status_t status = frame.check(__LINE__, type, {VOB_MTYPE_ACTIVITY_TYPE});
        if (status == TBS_ST_OK) status = frame.check(__LINE__, parent, {VOB_MTYPE_ACTIVITY}, false);
        if (status == TBS_ST_OK) status = frame.check(__LINE__, role, {VOB_MTYPE_ROLE}, false);
        for (size_t i = 0; status == TBS_ST_OK && i < users.size(); ++i) {
            status = frame.check(__LINE__, users[i], {VOB_MTYPE_USER});
        }
        return status;
    }

    // The rights test is made on the activity type, not on the parent.
    tbs_status_t access(Frame &frame) { return frame.at(__LINE__, acc_check_mkactivity(frame.vobh(), type)); }

    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // A null or empty name counts as generated. type_gen_name gives the candidate, and
        // utl_check_obj_name is told about it through the generated flag. On replay it also gets
        // frame.origin() instead of 0.
        const bool generated = name == nullptr || name[0] == '\0';
        char candidate[kNameSize] = "";
        if (const tbs_status_t status = type_gen_name(vobh, type, name, sizeof candidate, candidate);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (const tbs_status_t status =
                utl_check_obj_name(vobh, VOB_MTYPE_ACTIVITY, candidate, frame.replaying() ? frame.origin() : 0,
                                   generated ? 1 : 0, UTL_NAME_CHECK_CHARS, sizeof final_name, final_name);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // The object record exists before live_process runs, because act_find_wait_or_ready_state
        // there is given made.
        if (const tbs_status_t status = frame.new_object(oid, &oid, &master); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = frame.new_object_owner(master, &fstat, &preserve); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = obj_create_with_oid(vobh, &oid, final_name, VOB_MTYPE_ACTIVITY, type, master,
                                                            frame.event(), &fstat, &made, event);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // On replay, the process definition is fetched by the uuid from the entry. Live,
        // live_process works it out from version and type and also sets state and isolated.
        if (frame.replaying()) {
            if (const tbs_status_t status = procdef_fetch(vobh, &procdef_uuid, nullptr, &procdef);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        } else if (const tbs_status_t status = live_process(frame); status != TBS_ST_OK) {
            return status;
        }
        // Defaults are applied before the reference checks and the info record: role 0 becomes
        // NoRole, and an empty user list becomes {NoUser}.
        if (role == 0) role = wk(vobh, kWkNoRole);
        if (users.empty()) {
            if (const tbs_status_t status = users_or_nouser(vobh, nullptr, 0, &users); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        // Live only: role and users are checked as referenced objects under kOpMkactivityEvent.
        if (!frame.replaying()) {
            if (const tbs_status_t status = acc_check_referenced_objs(vobh, kOpMkactivityEvent, 1, &role);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            if (const tbs_status_t status = acc_check_referenced_objs(vobh, kOpMkactivityEvent,
                                                                      static_cast<int>(users.size()), users.data());
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        // Adds a reference to the process definition the new activity uses.
        if (const tbs_status_t status = procdef_add_ref(vobh, &procdef_uuid); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // A root activity is stored with parent 0. actual_effort starts at -1, and config_spec and
        // view start empty.
        vob_activity_info_t info{};
        info.title = const_cast<char *>(title != nullptr ? title : "");
        info.parent = root ? 0 : parent;
        info.procdef_uuid = procdef_uuid;
        info.planned_effort = planned_effort;
        info.planned_start = planned_start;
        info.planned_end = planned_end;
        info.actual_effort = -1;
        info.priority = priority;
        info.users_count = static_cast<u_int>(users.size());
        info.users = users.data();
        info.role = role;
        info.state = state;
        info.config_spec = const_cast<char *>("");
        info.view = const_cast<char *>("");
        info.flags = isolated ? ACT_FLAG_ISOLATED : 0;
        constexpr uint32_t kAllFields = 0x3F70FD;
        if (const db_status_t db_status = db_activity_set_info(frame.dbh(), made, kAllFields, &info);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // The role test reads the new activity's parent: after its record, in the same transaction.
        if (!frame.replaying() && !root && !predefined) {
            if (const tbs_status_t status = act_check_assignment(vobh, users.data(), static_cast<int>(users.size()),
                                                                 made, state, role);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        // Replay keeps the timestamp from the entry. Live, the touch time is kept in stamp so that
        // fill records it.
        if (frame.replaying()) {
            if (const db_status_t db_status = db_activity_set_dtsm(frame.dbh(), made, stamp); db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
        } else {
            time_t touched = 0;
            if (const db_status_t db_status = db_activity_touch(frame.dbh(), made, &touched); db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
            stamp = touched;
        }
        // procdef is set here by either branch above. Process variables get their initial values,
        // and a pvar without a name or an initial value is skipped.
        for (u_int i = 0; i < procdef->pvar_count; ++i) {
            const vob_procdef_pvar_t &pvar = procdef->pvars[i];
            if (pvar.name == nullptr || pvar.initial_value == nullptr) continue;
            if (const db_status_t db_status =
                    db_process_set_var(frame.dbh(), made, pvar.name, pvar.type, pvar.mtype, pvar.initial_value);
                db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
        }
        // The parent is flagged as having children, which act_cond_clr_has_children later clears
        // when its last child moves away.
        if (!root) {
            if (const tbs_status_t status = act_set_info_flags(vobh, parent, ACT_FLAG_CHILDREN); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return TBS_ST_OK;
    }

    // The process definition, its initial state and the checks of the parent tree, live.
    tbs_status_t live_process(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        // Version 0 takes the type's version. A given version must belong to the element that the
        // type's process definition names, or the call is refused.
        if (version == 0) {
            if (const tbs_status_t status = actype_find_procdef_ver(vobh, type, &version); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        } else {
            tbs_dbid_t holder = 0;
            tbs_dbid_t element = 0;
            char selector[kLongNameSize] = "";
            if (const tbs_status_t status =
                    actype_find_procdef(vobh, type, &holder, &element, sizeof selector, selector);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            tbs_dbid_t version_element = 0;
            if (const tbs_status_t status = obj_get_elem(vobh, version, &version_element); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            if (version_element != element) return frame.at(__LINE__, refuse(ACT_MSG_NOT_PROCESS_ELEMENT));
        }
        if (const tbs_status_t status = procdef_fetch_for_ver(vobh, version, &procdef_uuid, &procdef);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Live, isolated comes only from the process definition's flags.
        isolated = (procdef->process_flags & 0x1u) != 0;
        int vob_type = MAP_VOB_ORDINARY;
        if (const tbs_status_t status = map_get_vob_type(vobh, &vob_type); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // In a project VOB, any type other than ActivityType starts Active with no parent checks.
        // A root starts Ready.
        if (vob_type == MAP_VOB_PROJECT && type != wk(vobh, kWkActivityType)) {
            state = wk(vobh, kWkActive);
            return TBS_ST_OK;
        }
        if (root) {
            state = wk(vobh, kWkReady);
            return TBS_ST_OK;
        }
        tbs_dbid_t parent_state = 0;
        if (const tbs_status_t status = act_get_state(vobh, parent, &parent_state); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        int parent_kind = 0;
        if (const tbs_status_t status = sttype_of(vobh, parent_state, &parent_kind); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Example: an active parent gives READY, and any other parent gives WAITING. A complete
        // parent then fails in act_validate_parent_tree with text 68, because closed is 1.
        const int kind = parent_kind == STATE_KIND_ACTIVE ? STATE_KIND_READY : STATE_KIND_WAITING;
        if (const tbs_status_t status = act_validate_parent_tree(vobh, kind, parent, 1, 0); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, act_find_wait_or_ready_state(vobh, made, procdef, kind, &state));
    }

    // Writes the record from the final values that apply used, such as final_name, the defaulted
    // role and users, state and stamp.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mkactivity_pm_t &record = body.body.mkactivity_pm;
        record.activity_oid = oid;
        record.name_p = final_name;
        record.title_p = const_cast<char *>(title != nullptr ? title : "");
        tbs_status_t status = frame.oid_of(type, &record.actype_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(root ? 0 : parent, &record.parent_activity_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(role, &record.role_oid);
        user_oids.assign(users.size(), TBS_OID_NULL);
        for (size_t i = 0; status == TBS_ST_OK && i < users.size(); ++i) status = frame.oid_of(users[i], &user_oids[i]);
        record.user_count = static_cast<int>(users.size());
        record.user_oids = user_oids.data();
        if (status == TBS_ST_OK) status = frame.oid_of(version, &record.proc_ver_oid);
        record.proc_instance_uuid = procdef_uuid;
        if (status == TBS_ST_OK) status = frame.oid_of(state, &record.state_oid);
        // The predefined value -1 wraps to 4294967295 in a 32-bit u_int, and the int32_t cast in
        // arguments gives -1 back.
        record.planned_duration = static_cast<u_int>(planned_effort);
        record.planned_start = planned_start;
        record.planned_end = planned_end;
        record.priority = priority;
        record.isolated = isolated ? 1 : 0;
        record.dtsm = stamp;
        if (status != TBS_ST_OK) return frame.at(__LINE__, status);
        // The fstat form follows the code, as in arguments.
        if (frame.code() == kOpMkactivityV3) {
            return frame.at(__LINE__, oplog_set_fstat(frame.vobh(), &fstat, preserve, &record.obj_fstat));
        }
        return frame.at(__LINE__, oplog_set_fstat_db(frame.vobh(), &fstat, preserve, &record.obj_fstat_db));
    }
};

// act_create, with the assignment check left out for a predefined activity.
tbs_status_t create_activity(vob_vob_h_t vobh, const char *name, const char *title, tbs_dbid_t type, int root,
                             tbs_dbid_t parent, tbs_dbid_t role, const tbs_dbid_t *users, int user_count,
                             int32_t planned_effort, int64_t planned_start, int64_t planned_end,
                             vob_sched_priority_t priority, tbs_dbid_t version, const vob_event_info_t *event,
                             const vob_oplog_entry_t *entry, bool predefined, tbs_dbid_t *activity) {
    // Live calls need an output pointer and a consistent user list. A replay may pass null for
    // both.
    if (entry == nullptr && (activity == nullptr || user_count < 0 || (user_count > 0 && users == nullptr))) {
        return vob_read::invalid_arg(kModule, "act_create", __LINE__);
    }
    if (activity != nullptr) *activity = 0;
    // A root always gets parent 0, whatever the caller passed. A negative user_count or null users
    // gives an empty list.
    Create steps{name,
                 title,
                 type,
                 root != 0,
                 root != 0 ? 0 : parent,
                 role,
                 std::vector<tbs_dbid_t>(users, users + (users != nullptr ? std::max(user_count, 0) : 0)),
                 planned_effort,
                 planned_start,
                 planned_end,
                 priority,
                 version,
                 predefined};
    const tbs_status_t status =
        vob_process::run(vobh, entry != nullptr ? kCreateReplay : kCreate, event, entry, steps);
    // Freed on both paths, because apply may have fetched it before a later step failed.
    if (steps.procdef != nullptr) procdef_free(vobh, steps.procdef);
    // The new activity is reported only on success, and otherwise stays 0.
    if (status == TBS_ST_OK && activity != nullptr) *activity = steps.made;
    return status;
}

}  // namespace

extern "C" tbs_status_t act_create(vob_vob_h_t vobh, const char *name, const char *title, tbs_dbid_t type, int root,
                                   tbs_dbid_t parent, tbs_dbid_t role, const tbs_dbid_t *users, int user_count,
                                   int32_t planned_effort, int64_t planned_start, int64_t planned_end,
                                   vob_sched_priority_t priority, tbs_dbid_t version, const vob_event_info_t *event,
                                   const vob_oplog_entry_t *entry, tbs_dbid_t *activity) {
    // Public callers always get the assignment check for a live, non-root activity.
    return create_activity(vobh, name, title, type, root, parent, role, users, user_count, planned_effort,
                           planned_start, planned_end, priority, version, event, entry, false, activity);
}

namespace {

// type_index, parent_index and index are well-known indexes. index receives the new activity.
struct Predefined {
    const char *name;
    const char *title;
    int type_index;
    int parent_index;  // 0: a root
    int index;
};

// The predefined activities in one write transaction, each under a copy of event whose comment
// is text 80 with its title.
tbs_status_t define_predefined(vob_vob_h_t vobh, const char *routine, std::initializer_list<Predefined> activities,
                               const vob_event_info_t *event) {
    // All the listed activities share one write level. The first failure fails the level and stops
    // the loop.
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    for (const Predefined &predefined : activities) {
        char comment[kNameSize] = "";
        // Each activity gets its own copy of event, so the caller's event is never changed.
        imsg_snprintf(comment, sizeof comment, catalog(), kMsgPredefined, predefined.title);
        vob_event_info_t copy = event != nullptr ? *event : vob_event_info_t{};
        copy.comment = comment;
        tbs_dbid_t type = 0;
        tbs_dbid_t parent = 0;
        tbs_status_t status = map_get_wk_obj(vobh, predefined.type_index, &type);
        if (status == TBS_ST_OK && predefined.parent_index != 0) {
            status = map_get_wk_obj(vobh, predefined.parent_index, &parent);
        }
        tbs_dbid_t made = 0;
        if (status == TBS_ST_OK) {
            // Role 0, no users and version 0 let Create default to NoRole, {NoUser} and the type's
            // process version. Later entries find kWkRootActivity as their parent because an
            // earlier iteration set it with ob_set_wk_obj, so the list order matters.
            status = create_activity(vobh, predefined.name, predefined.title, type, parent == 0 ? 1 : 0, parent, 0,
                                     nullptr, 0, -1, 0, 0, 0, 0, &copy, nullptr, true, &made);
        }
        if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, predefined.index, made, 1, nullptr);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    }
    return level.end();
}

}  // namespace

extern "C" tbs_status_t act_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                           const vob_event_info_t *event) {
    constexpr const char *routine = "act_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Runs only when the level goes from below 1 to 1 or higher. Example: current 0 and new 3
    // creates the activity, while current 1 does nothing.
    if (current_level >= 1 || new_level < 1) return TBS_ST_OK;
    return define_predefined(vobh, routine, {{"RootActivity", "Root activity", kWkActivityType, 0, kWkRootActivity}},
                             event);
}

extern "C" tbs_status_t act_sum_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                               const vob_event_info_t *event) {
    constexpr const char *routine = "act_sum_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Runs only when the level goes from below 2 to 2 or higher. Within the list, RootActivity
    // comes first, so it exists before the two activities placed under it.
    if (current_level >= 2 || new_level < 2) return TBS_ST_OK;
    return define_predefined(vobh, routine,
                             {{"RootActivity", "Root activity", kWkInternalType, 0, kWkRootActivity},
                              {"ComponentFolder", "Component folder", kWkInternalType, kWkRootActivity,
                               kWkComponentFolder},
                              {"RootFolder", "Root folder", kWkFolderType, kWkRootActivity, kWkRootFolder}},
                             event);
}

extern "C" tbs_status_t act_legacy_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                                  const vob_event_info_t *event) {
    constexpr const char *routine = "act_legacy_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Runs only when the level goes from 6 or lower to 7 or higher.
    if (current_level >= 7 || new_level <= 6) return TBS_ST_OK;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t type = 0;
    tbs_dbid_t local = 0;
    tbs_status_t status = map_get_wk_obj(vobh, kWkInternalType, &type);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    const std::pair<const char *, int> objects[] = {{"RootActivity", kWkRootActivity},
                                                    {"ComponentFolder", kWkComponentFolder}};
    // These are plain objects made with obj_create under the legacy metatype and the local
    // replica, and they have no activity record. The loop stops at the first failed status.
    for (const auto &[name, index] : objects) {
        if (status != TBS_ST_OK) break;
        char comment[kNameSize] = "";
        imsg_snprintf(comment, sizeof comment, catalog(), kMsgPredefinedLegacy, name);
        vob_event_info_t copy = event != nullptr ? *event : vob_event_info_t{};
        copy.comment = comment;
        tbs_dbid_t made = 0;
        status = obj_create(vobh, name, kMtypePflLegacy, type, local, &copy, &made, nullptr);
        if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, index, made, 1, nullptr);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

namespace {

constexpr vob_process::Layout kMoveLayouts[] = {{kOpMvactivity}};
const vob_process::Write kMove{kModule, "act_move", kMoveLayouts};

// old_parent is read inside apply and is used for the flag update and the event text.
struct Move {
    tbs_dbid_t activity;
    tbs_dbid_t parent;
    tbs_dbid_t old_parent = 0;

    bool given() const { return activity != 0 && parent != 0; }
    // The activity's current type decides whether a missing parent falls back to RootFolder. Its
    // name is the text for that warning.
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mvactivity_t &body = frame.body().body.mvactivity;
        if (const tbs_status_t status = frame.dbid_of(body.activity_oid, &activity); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        tbs_dbid_t type = 0;
        if (const tbs_status_t status = map_obj_get_type(frame.vobh(), activity, &type); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return replayed_parent(frame, body.parent_activity_oid, type, name_of(frame.vobh(), activity).c_str(),
                               &parent);
    }
    tbs_status_t objects(Frame &frame) {
        if (const tbs_status_t status = frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}); status != TBS_ST_OK) {
            return status;
        }
        return frame.check(__LINE__, parent, {VOB_MTYPE_ACTIVITY});
    }
    // The rights test is made on the moved activity only.
    tbs_status_t access(Frame &frame) { return frame.at(__LINE__, acc_check_modactivity(frame.vobh(), activity)); }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        vob_activity_info_t info{};
        if (const db_status_t db_status =
                db_activity_get_info(frame.dbh(), activity, ACT_FETCH_PARENT | ACT_FETCH_STATE, &info, nullptr,
                                     nullptr);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // The info is freed right after parent and state are copied out.
        old_parent = info.parent;
        const tbs_dbid_t state = info.state;
        db_activity_free_info(frame.dbh(), &info);
        int kind = 0;
        if (const tbs_status_t status = sttype_of(vobh, state, &kind); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Called with closed 0 and child set, so cycles are caught but closed ancestors are not.
        if (const tbs_status_t status = act_validate_parent_tree(vobh, kind, parent, 0, activity);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        vob_activity_info_t update{};
        update.parent = parent;
        if (const db_status_t db_status = db_activity_set_info(frame.dbh(), activity, ACT_FETCH_PARENT, &update);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // Must run after the new parent is stored, or the old parent would still see this activity
        // as its child and keep its flag.
        if (const tbs_status_t status = act_cond_clr_has_children(vobh, old_parent); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (const tbs_status_t status = act_set_info_flags(vobh, parent, ACT_FLAG_CHILDREN); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // On replay the event is recorded with an empty comment.
        std::string comment;
        if (!frame.replaying()) {
            // Room for one long activity name, two short parent names and the message text.
            char text[kLongNameSize + 2 * kNameSize + 64] = "";
            imsg_snprintf(text, sizeof text, catalog(), kMsgMoved, name_of(vobh, activity, kLongNameSize).c_str(),
                          name_of(vobh, old_parent).c_str(), name_of(vobh, parent).c_str());
            comment = text;
        }
        return frame.at(__LINE__, vob_write::record_event(vobh, activity, VOB_EVKIND_MODIFY_MD, kOpMvactivityEvent,
                                                          frame.event(), comment.c_str(), event));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mvactivity_t &record = body.body.mvactivity;
        tbs_status_t status = frame.oid_of(activity, &record.activity_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(parent, &record.parent_activity_oid);
        return frame.at(__LINE__, status);
    }
};

constexpr vob_process::Layout kChtypeLayouts[] = {{kOpChtypeActivity}};
const vob_process::Write kChtype{kModule, "act_change_type", kChtypeLayouts};

struct ChangeType {
    tbs_dbid_t activity;
    tbs_dbid_t type;
    tbs_dbid_t version = 0;
    // Set by arguments, so a replayed entry keeps its own process version instead of looking it up
    // again.
    bool replayed_version = false;

    bool given() const { return activity != 0 && type != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_chtype_activity_t &body = frame.body().body.chtype_activity;
        replayed_version = true;
        tbs_status_t status = frame.dbid_of(body.activity_oid, &activity);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.actype_oid, &type);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.proc_ver_oid, &version);
        return frame.at(__LINE__, status);
    }
    tbs_status_t objects(Frame &frame) {
        if (const tbs_status_t status = frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}); status != TBS_ST_OK) {
            return status;
        }
        return frame.check(__LINE__, type, {VOB_MTYPE_ACTIVITY_TYPE});
    }
    // An unchanged type is refused with text 9 before any rights test.
    tbs_status_t access(Frame &frame) {
        tbs_dbid_t current = 0;
        if (const tbs_status_t status = map_obj_get_type(frame.vobh(), activity, &current); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (current == type) return frame.at(__LINE__, refuse(kMsgTypeUnchanged));
        return frame.at(__LINE__, acc_check_chtype(frame.vobh(), activity, type, 0));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        tbs_dbid_t old_type = 0;
        // The old type is read before it is overwritten, because the event text names it.
        if (const tbs_status_t status = map_obj_get_type(vobh, activity, &old_type); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (const db_status_t db_status = db_obj_set_type(frame.dbh(), activity, type); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        (void)map_objtype_cache_action(vobh, MAP_CACHE_FLUSH);
        // Live, the version is taken from the new type's process definition.
        if (!replayed_version) {
            if (const tbs_status_t status = actype_find_procdef_ver(vobh, type, &version); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        if (const tbs_status_t status = act_change_process(vobh, activity, version, frame.event(), nullptr, 0);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        std::string comment;
        if (!frame.replaying()) {
            // Text 8, formatted with the old and new type names. On replay the comment stays
            // empty.
            char text[3 * kNameSize] = "";
            imsg_snprintf(text, sizeof text, catalog(), kMsgTypeChanged, name_of(vobh, old_type).c_str(),
                          name_of(vobh, type).c_str());
            comment = text;
        }
        return frame.at(__LINE__, vob_write::record_event(vobh, activity, VOB_EVKIND_MODIFY_MD, kOpChtype,
                                                          frame.event(), comment.c_str(), event));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_chtype_activity_t &record = body.body.chtype_activity;
        tbs_status_t status = frame.oid_of(activity, &record.activity_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(type, &record.actype_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(version, &record.proc_ver_oid);
        return frame.at(__LINE__, status);
    }
};

}  // namespace

extern "C" tbs_status_t act_move(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t parent,
                                 const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // Move and ChangeType need no replay variant of their Write: run gets entry directly.
    Move steps{activity, parent};
    return vob_process::run(vobh, kMove, event, entry, steps);
}

extern "C" tbs_status_t act_change_type(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t type,
                                        const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    ChangeType steps{activity, type};
    return vob_process::run(vobh, kChtype, event, entry, steps);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({96, 151}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   return act_create(call.vobh, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, nullptr,
                                     call.entry, &made);
               }});
// Replay passes activity and type as 0, and arguments fills them from the entry.
VOB_REPLAY_ROW({108}, {.write = [](const vob_replay::Call &call) {
                   return act_change_type(call.vobh, 0, 0, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({109},
               {.write = [](const vob_replay::Call &call) { return act_move(call.vobh, 0, 0, nullptr, call.entry); }});
