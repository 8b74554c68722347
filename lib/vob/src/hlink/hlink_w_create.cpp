// Hyperlink creation: a hyperlink inside one VOB or across two, its texts, the side effects of
// the predefined types on its ends, its log entries and their replay, use-baseline batches
// and the hyperlinks of well-known types.
#include <optional>
#include <string>

#include "../write_frame.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "hlink_internal.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/act_dep.h"
#include "vobstorlib/act_timeline.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pfl_timeline.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/val.h"
#include "../replay_row.h"

using hlink_internal::CreateEnd;
using hlink_internal::CreateRules;
using hlink_internal::kModule;

namespace {

// Operation code that record_mkhlink passes with every hyperlink-creation event, in the home VOB
// and in the second end's VOB alike.
constexpr vob_op_t kOpMkhlink = 21;
// Buffer size for the hyperlink's id string that write_home puts into the event comment.
constexpr size_t kIdstrSize = 1024;
// Buffer size for each object name that hlink_create_usebls reads when a batch member fails.
constexpr size_t kNameSize = 1024;
// fill_mkhlink picks the log layout by feature level: at this level or above, the current entry
// with stored (db) identities.
constexpr int kLevelStoredFstat = 2;
// From this level up to kLevelStoredFstat the older V3 entry with an fstat is written; below it,
// the V0 entry carries no identities.
constexpr int kLevelOlderFstat = 1;
// At or above this feature level side_effect adds timeline entries through pfl_timeline_add_obj
// instead of act_timeline_add_obj.
constexpr int kLevelProcessLayer = 7;
// Well-known attribute type indexes for the hyperlink's from-text and to-text, used by attach_text
// through write_home.
constexpr int kWkFromText = 11;
constexpr int kWkToText = 12;
// Well-known hyperlink type indexes that side_effect and check_local act on; an end's index comes
// from hlink_check_obj (or is forced to kWkUseBaseline in batches).
constexpr int kWkIntegrate = 23;
constexpr int kWkGlobalDefinition = 24;
constexpr int kWkChange = 25;
constexpr int kWkIndependentGuard = 26;
constexpr int kWkFoundation = 32;
constexpr int kWkAdminVob = 35;
constexpr int kWkUseBaseline = 67;
// Flags that side_effect writes on end objects with obj_set_flag.
constexpr vob_object_flags_t kFlagGuarded = 0x2000;
constexpr vob_object_flags_t kFlagGlobal = 0x4000;
constexpr vob_object_flags_t kFlagLocalCopy = 0x8000;
// Timeline kinds that side_effect passes for the foundation and integrate types respectively.
constexpr vob_timeline_kind_t kTimelineFoundation = 1;
constexpr vob_timeline_kind_t kTimelineIntegration = 2;

// Whether hyperlinks with an end of this meta type are logged.
bool logged_kind(vob_mtype_t mtype) {
    // Meta types listed in the case are never logged; any other type is logged only inside 1..44.
    // For example, 4 gives false, 5 gives true, and 0 or 45 give false through the range test.
    switch (mtype) {
    case 4: case 9: case 12: case 17: case 19: case 21: case 22: case 23: case 26:
        return false;
    default:
        return mtype >= 1 && mtype <= 44;
    }
}

// A text as stored: already in double quotes (two characters or more) as given, else quoted,
// with double quotes and backslashes inside escaped so that the string value reads back as
// the caller's text.
std::string stored_text(const char *text) {
    // The text must be non-null; callers filter with has_text first. Examples: `"x"` is returned
    // as is; `ab"c` becomes `"ab\"c"`; a lone `"` (size 1) is not taken as quoted and becomes
    // `"\""`.
    const std::string given(text);
    if (given.size() >= 2 && given.front() == '"' && given.back() == '"') return given;
    std::string quoted = "\"";
    for (const char c : given) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// A null pointer and an empty string both count as no text: write_home then adds no attribute and
// fill_mkhlink writes "" into the log record.
bool has_text(const char *text) { return text != nullptr && text[0] != '\0'; }

// Attaches text to the hyperlink as an attribute of the well-known attribute type index.
tbs_status_t attach_text(vob_vob_h_t vobh, tbs_dbid_t hlink, int index, const char *text,
                         const vob_event_info_t *event) {
    // The attribute type is looked up by well-known index in this VOB, so the same index works in
    // any VOB that has it.
    tbs_dbid_t attr_type = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, index, &attr_type); status != TBS_ST_OK) return status;
    vob_value_t value{};
    if (const tbs_status_t status = val_str_to_value(VOB_VTYPE_STRING, stored_text(text).c_str(), STG_AREA_HEAP, &value);
        status != TBS_ST_OK) {
        return status;
    }
    // The value is built on the heap and is freed whatever obj_add_attr returns, so both success
    // and failure release it.
    const tbs_status_t status = obj_add_attr(vobh, hlink, attr_type, &value, 0, 0, event, nullptr, 0);
    val_free_value(&value);
    return status;
}

// What a creation carries from its checks to its writes. first is the end the caller works
// on (in home, the hyperlink's VOB), second the other one (in other; null: none).
struct Plan {
    // VOB of the hyperlink object and of the first end. During replay it stays null when the
    // hyperlink's VOB is not the replaying one.
    vob_vob_h_t home = nullptr;
    // VOB of the second end; null when the hyperlink has a single end. Equal to home when both
    // ends share a VOB.
    vob_vob_h_t other = nullptr;
    // True only when a second end exists in a VOB handle other than home; it decides whether the
    // second end gets its own arrow and its own transaction.
    bool cross = false;
    bool unidirectional = false;
    // True when the first end is the hyperlink's "to" end; from()/to() and the text accessors use
    // it to map first/second onto from/to.
    bool to_first = false;
    // Set by check_local: the creation is logged only when every present end has a logged meta
    // type; in addition, the caller's log flag must be on.
    bool logged = false;
    // Cleared for use-baseline batches, so batch members write no side effects on their ends.
    bool side_effects = true;
    bool no_comment = false;
    // Hyperlink type dbids in home and in other; other_type may be 0, and read_other then leaves
    // other_type_oid zeroed.
    tbs_dbid_t home_type = 0;
    tbs_dbid_t other_type = 0;
    // Generated fresh by check_home for each creation, batch members included; during replay taken
    // from the record so the new object gets the logged oid.
    tbs_oid_t hlink_oid{};
    tbs_oid_t home_vob{};
    tbs_oid_t other_vob{};
    tbs_oid_t home_type_oid{};
    tbs_oid_t other_type_oid{};
    CreateEnd first;
    CreateEnd second;
    const char *first_text = nullptr;
    const char *second_text = nullptr;
    int64_t time = 0;
    const vob_event_info_t *event = nullptr;
    // Written by the home part.
    tbs_dbid_t made = 0;
    // Arrow made in home; write_second reuses it when both ends share the VOB, since no second
    // arrow is made then.
    tbs_dbid_t home_arrow = 0;
    // Empty unless write_home composes it; with no_comment or while replaying, both events are
    // recorded with an empty comment.
    std::string comment;
    // Owner and group of the new object, reset to the nobody identities and then passed through
    // new_object_owner; during replay taken from the entry by replayed_fstat.
    tbs_fstat_db_t fstat{};
    // Whether identities are preserved here; fill_mkhlink writes it only into the home entry and
    // writes 0 on the other side.
    bool preserve = false;
    // Local types to acquire once the hyperlink is made (type acquisition).
    std::vector<hlink_internal::Acquisition> acquisitions;

    // Example: with to_first true, from() is the second end and to() is the first (home) end; the
    // texts follow the same swap.
    const CreateEnd &from() const { return to_first ? second : first; }
    const CreateEnd &to() const { return to_first ? first : second; }
    const char *from_text() const { return to_first ? second_text : first_text; }
    const char *to_text() const { return to_first ? first_text : second_text; }
};

// The side effects of a predefined type (index in vobh) on the end object there.
tbs_status_t side_effect(vob_vob_h_t vobh, tbs_dbid_t object, int index, bool is_from, bool home, tbs_dbid_t arrow,
                         const Plan &plan) {
    // Dispatch on the end's well-known type index. is_from tells which end of the hyperlink the
    // object is; home tells whether vobh is the hyperlink's VOB.
    switch (index) {
    case kWkIntegrate:
    case kWkFoundation: {
        // Only the "to" end of an integrate or foundation hyperlink joins a timeline, under the
        // hyperlink's arrow and the plan's time.
        if (is_from) return TBS_ST_OK;
        const vob_timeline_kind_t kind = index == kWkFoundation ? kTimelineFoundation : kTimelineIntegration;
        int level = 0;
        if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
        if (level < kLevelProcessLayer) {
            return act_timeline_add_obj(vobh, object, kind, arrow, -1, plan.time, 0, nullptr);
        }
        return pfl_timeline_add_obj(vobh, object, kind, arrow, -1, plan.time, 0, nullptr);
    }
    case kWkGlobalDefinition:
        // For a global-definition hyperlink only the "from" end changes: in home kFlagGlobal is
        // passed with 0, then kFlagLocalCopy with 1 in either VOB.
        if (!is_from) return TBS_ST_OK;
        if (home) {
            if (const tbs_status_t status = obj_set_flag(vobh, object, kFlagGlobal, 0); status != TBS_ST_OK) {
                return status;
            }
        }
        return obj_set_flag(vobh, object, kFlagLocalCopy, 1);
    case kWkChange: {
        // Only the "from" end of a change hyperlink is touched here, and only in a VOB whose
        // change_vob_type is MAP_VOB_PROCESS, where its change-set modification count is bumped
        // under the plan's event.
        if (!is_from) return TBS_ST_OK;
        int type = 0;
        if (const tbs_status_t status = hlink_internal::change_vob_type(vobh, &type); status != TBS_ST_OK) {
            return status;
        }
        // A project VOB's change set is written by the caller.
        if (type != MAP_VOB_PROCESS) return TBS_ST_OK;
        return act_bump_cset_modcnt(vobh, object, plan.event, nullptr, 0, nullptr);
    }
    case kWkIndependentGuard:
        // The guarded flag goes only on the "to" end.
        return is_from ? TBS_ST_OK : obj_set_flag(vobh, object, kFlagGuarded, 1);
    case 28:
    case 29:
    case 30:
    case 31:
        // These type indexes mark the activity's dependency info on both ends, whichever direction
        // the end has.
        return act_set_info_flags(vobh, object, ACT_FLAG_DEPENDENCIES);
    default:
        return TBS_ST_OK;
    }
}

tbs_status_t record_mkhlink(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t type, const Plan &plan,
                            tbs_dbid_t *event_dbid) {
    // A modify-metadata event on the end object that names the hyperlink type and carries
    // plan.comment, so write_home must compose the comment before either end's event is recorded;
    // the event's dbid is returned for the log append.
    return obj_add_event_com(vobh, object, VOB_EVKIND_MODIFY_MD, kOpMkhlink, type, plan.event, plan.comment.c_str(),
                             2, event_dbid);
}

// The "mkhlink" entry of the plan in the layout of vobh's feature level; in the other VOB
// (other_side) bidirectional and with nobody identities.
tbs_status_t fill_mkhlink(vob_vob_h_t vobh, const Plan &plan, bool other_side, vob_oplog_data_t *body) {
    // The entry's layout depends on the target VOB's own feature level, so the two VOBs of a cross
    // creation can log different layouts.
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    const CreateEnd &from = plan.from();
    const CreateEnd &to = plan.to();
    // The type oids belong to first/second (home_type_oid to the first end), so they are swapped
    // like the ends. With to_first true, from_type is other_type_oid.
    const tbs_oid_t &from_type = plan.to_first ? plan.other_type_oid : plan.home_type_oid;
    const tbs_oid_t &to_type = plan.to_first ? plan.home_type_oid : plan.other_type_oid;
    vob_oplog_mkhlink_t &record = body->body.mkhlink;
    record.hlink_vob_oid = plan.home_vob;
    record.hlink_oid = plan.hlink_oid;
    // An end without a VOB handle is recorded with null VOB, object and type oids, which also
    // covers the absent second end of a one-ended hyperlink.
    record.from_vob_oid = from.vobh != nullptr ? from.vob : TBS_OID_NULL;
    record.from_obj_oid = from.vobh != nullptr ? from.oid : TBS_OID_NULL;
    record.from_type_oid = from.vobh != nullptr ? from_type : TBS_OID_NULL;
    // The record holds pointers into the caller's texts or a literal, not copies, so the body must
    // be appended while those texts still exist.
    record.from_text = const_cast<char *>(has_text(plan.from_text()) ? plan.from_text() : "");
    record.to_vob_oid = to.vobh != nullptr ? to.vob : TBS_OID_NULL;
    record.to_obj_oid = to.vobh != nullptr ? to.oid : TBS_OID_NULL;
    record.to_type_oid = to.vobh != nullptr ? to_type : TBS_OID_NULL;
    record.to_text = const_cast<char *>(has_text(plan.to_text()) ? plan.to_text() : "");
    // Only the home entry keeps unidirectional; the other VOB's entry always says 0.
    record.unidirectional = plan.unidirectional && !other_side ? 1 : 0;
    record.create_time = plan.time;
    const int preserve = plan.preserve && !other_side ? 1 : 0;
    if (level >= kLevelStoredFstat) {
        body->op = VOB_OPLOG_OP_MKHLINK;
        // At the current layout the stored identities are written as they are, with preserve
        // deciding whether they are kept on replay.
        return oplog_set_fstat_db(vobh, &plan.fstat, preserve, &record.fstat_db);
    }
    if (level >= kLevelOlderFstat) {
        body->op = VOB_OPLOG_OP_MKHLINK_V3;
        return oplog_set_fstat(vobh, &plan.fstat, preserve, &record.fstat);
    }
    // The V0 layout carries no identities; replayed_fstat then derives them from the event.
    body->op = VOB_OPLOG_OP_MKHLINK_V0;
    return TBS_ST_OK;
}

// Records the arrow in the hyperlink type's table (type in the arrow's own VOB) with home VOB and
// hyperlink oids and the from/to oids, null for ends without a VOB handle.
tbs_status_t create_arrow(vob_write::LoggedWrite &write, tbs_dbid_t type, const Plan &plan, tbs_dbid_t *arrow) {
    const CreateEnd &from = plan.from();
    const CreateEnd &to = plan.to();
    const tbs_oid_t &from_vob = from.vobh != nullptr ? from.vob : TBS_OID_NULL;
    const tbs_oid_t &from_obj = from.vobh != nullptr ? from.oid : TBS_OID_NULL;
    const tbs_oid_t &to_vob = to.vobh != nullptr ? to.vob : TBS_OID_NULL;
    const tbs_oid_t &to_obj = to.vobh != nullptr ? to.oid : TBS_OID_NULL;
    db_dbid_t made = 0;
    if (const db_status_t db_status = db_arrow_create(write.dbh(), type, &plan.home_vob, &plan.hlink_oid, &from_vob,
                                                      &from_obj, &to_vob, &to_obj, &made);
        db_status != DB_OK) {
        // fail() is called here, so callers of create_arrow return its status without failing
        // again.
        return write.fail_db(db_status, __LINE__);
    }
    *arrow = made;
    return TBS_ST_OK;
}

// The home VOB's part inside write: the object (master, identities in plan.fstat), its texts,
// its arrow, the comment, the first end's side effect and event (into *event_dbid).
tbs_status_t write_home(vob_write::LoggedWrite &write, Plan &plan, tbs_dbid_t master, tbs_dbid_t *event_dbid) {
    // Order matters: the object must exist before its texts and arrow, its id string needs
    // plan.made, and the comment must be ready before record_mkhlink uses it.
    vob_vob_h_t vobh = plan.home;
    // The object is created with the planned oid so a replay in another replica gives the same
    // oid; master and plan.fstat decide mastership and owner.
    if (const tbs_status_t status = obj_create_with_oid(vobh, &plan.hlink_oid, nullptr, VOB_MTYPE_HLINK,
                                                        plan.home_type, master, plan.event, &plan.fstat, &plan.made,
                                                        nullptr);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The from-text always goes under kWkFromText and the to-text under kWkToText, whichever end
    // is first.
    for (const auto &[index, text] : {std::pair{kWkFromText, plan.from_text()}, std::pair{kWkToText, plan.to_text()}}) {
        if (!has_text(text)) continue;
        if (const tbs_status_t status = attach_text(vobh, plan.made, index, text, plan.event); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    tbs_dbid_t arrow = 0;
    if (const tbs_status_t status = create_arrow(write, plan.home_type, plan, &arrow); status != TBS_ST_OK) {
        return status;
    }
    plan.home_arrow = arrow;
    // No comment is built while replaying, so replayed events carry an empty comment.
    if (!plan.no_comment && !write.replaying()) {
        char idstr[kIdstrSize];
        if (const tbs_status_t status = hlink_get_idstr(vobh, plan.made, sizeof idstr, idstr); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        plan.comment = std::string("Attached hyperlink \"") + idstr + "\".";
    }
    if (plan.side_effects) {
        // The first end is the "from" end unless to_first; home is true because vobh is the
        // hyperlink's VOB.
        if (const tbs_status_t status =
                side_effect(vobh, plan.first.object, plan.first.index, !plan.to_first, true, arrow, plan);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (const tbs_status_t status = record_mkhlink(vobh, plan.first.object, plan.home_type, plan, event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}

// The second end's part inside write (in plan.other): the half-link of a cross-VOB hyperlink,
// the side effect and the event.
tbs_status_t write_second(vob_write::LoggedWrite &write, const Plan &plan, tbs_dbid_t *event_dbid) {
    vob_vob_h_t vobh = plan.other;
    // Inside one VOB the home arrow serves both ends; a cross-VOB second end gets its own
    // half-link arrow, of other_type, in its VOB.
    tbs_dbid_t arrow = plan.home_arrow;
    if (plan.cross) {
        if (const tbs_status_t status = create_arrow(write, plan.other_type, plan, &arrow); status != TBS_ST_OK) {
            return status;
        }
    }
    if (plan.side_effects) {
        // The second end's direction is the opposite of the first's, so is_from is to_first; home
        // is false even when both ends share the VOB.
        if (const tbs_status_t status =
                side_effect(vobh, plan.second.object, plan.second.index, plan.to_first, false, arrow, plan);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (const tbs_status_t status = record_mkhlink(vobh, plan.second.object, plan.other_type, plan, event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}

// Appends the plan's entry in write's VOB (when logged and log) and commits.
tbs_status_t log_and_end(vob_write::LoggedWrite &write, vob_vob_h_t vobh, const Plan &plan, bool other_side,
                         tbs_dbid_t event_dbid, bool log) {
    // When not logging, the body stays zeroed and append is still called with log false before the
    // commit.
    vob_oplog_data_t body{};
    if (log) {
        if (const tbs_status_t status = fill_mkhlink(vobh, plan, other_side, &body); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (const tbs_status_t status = write.append(body, event_dbid, log); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

// The caller's arguments of a local creation.
struct Request {
    // The caller's arguments as given; int flags count as set when nonzero. first and second are
    // end object dbids in vobh and other_vobh.
    vob_vob_h_t vobh;
    tbs_dbid_t first;
    tbs_dbid_t home_type;
    const char *first_text;
    vob_vob_h_t other_vobh;
    tbs_dbid_t second;
    tbs_dbid_t other_type;
    const char *second_text;
    int to_first;
    int unidirectional;
    int type_acquire;
    int no_comment;
    int warn_only;
    int internal;
    const vob_event_info_t *event;
    int log;
};

// A use-baseline batch: its state and whether this is its first call.
struct Batch {
    // State shared across one batch: the first call fills it in check_home, later calls read from
    // it.
    hlink_usebl_batch_t *state;
    bool first;
};

// The checks of the first end (in home): oid of the new hyperlink, VOB and type oids.
tbs_status_t check_home(const Request &request, Plan &plan, int *remote_owner, const Batch *batch) {
    // The checks run inside a read level of home; every failure goes through level.fail and
    // success ends the level.
    vob_read::Level level(plan.home, kModule, "hlink_create_loggable");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = ob_gen_oid(plan.home, &plan.hlink_oid); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Later batch members reuse the first member's VOB oid, first-end oid, meta type and type oid,
    // and skip hlink_check_obj and both lookups for the first end.
    if (batch != nullptr && !batch->first) {
        plan.home_vob = batch->state->vob_oid;
        plan.first.oid = batch->state->first_oid;
        plan.first.mtype = batch->state->first_mtype;
        plan.home_type_oid = batch->state->home_type_oid;
        plan.first.index = kWkUseBaseline;
        plan.first.vob = plan.home_vob;
        return level.end();
    }
    if (const tbs_status_t status = map_get_vob_oid(plan.home, &plan.home_vob); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    plan.first.vob = plan.home_vob;
    // In a batch the first end's index is preset to kWkUseBaseline before hlink_check_obj gets its
    // address.
    if (batch != nullptr) plan.first.index = kWkUseBaseline;
    // The first end is "from" unless to_first. remote_owner goes through both end checks, and the
    // results fill the first end's meta type, oid and type index.
    if (const tbs_status_t status =
            hlink_check_obj(plan.home, request.first, request.home_type, request.to_first == 0 ? 1 : 0,
                            plan.cross ? 1 : 0, request.unidirectional, request.internal, remote_owner,
                            &plan.first.mtype, &plan.first.oid, &plan.first.index);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const tbs_status_t status = map_obj_get_oid(plan.home, request.home_type, &plan.home_type_oid);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Only the first call of a batch reaches here and caches what later members take at the top.
    if (batch != nullptr) {
        batch->state->vob_oid = plan.home_vob;
        batch->state->first_oid = plan.first.oid;
        batch->state->first_mtype = plan.first.mtype;
        batch->state->home_type_oid = plan.home_type_oid;
        batch->state->index = kWkUseBaseline;
    }
    return level.end();
}

// The other VOB's identifiers (read there when it is another VOB).
tbs_status_t read_other(Plan &plan) {
    // Three cases: no second end; the same VOB, whose identifiers are copied from home without a
    // read; or a different VOB, read in its own read level.
    if (plan.other == nullptr) return TBS_ST_OK;
    if (plan.other == plan.home) {
        plan.other_type = plan.home_type;
        plan.other_vob = plan.home_vob;
        plan.other_type_oid = plan.home_type_oid;
        return TBS_ST_OK;
    }
    vob_read::Level level(plan.other, kModule, "hlink_create_loggable");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_get_vob_oid(plan.other, &plan.other_vob); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // A zero other type leaves other_type_oid zeroed.
    if (plan.other_type != 0) {
        if (const tbs_status_t status = map_obj_get_oid(plan.other, plan.other_type, &plan.other_type_oid);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    return level.end();
}

// Prints the message from the hyperlink message table as an error and fails without further
// detail.
tbs_status_t refuse(int message) {
    imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), message);
    return TBS_ST_FAILED;
}

// The checks of a local creation, before anything is written.
tbs_status_t check_local(const Request &request, Plan &plan, const Batch *batch) {
    // Starts at 1; the first end's check may change it before the second end's check sees it.
    int remote_owner = 1;
    if (const tbs_status_t status = check_home(request, plan, &remote_owner, batch); status != TBS_ST_OK) {
        return status;
    }
    // An admin-VOB first end clears remote_owner before the second end is checked.
    if (plan.first.index == kWkAdminVob) remote_owner = 0;
    if (const tbs_status_t status = read_other(plan); status != TBS_ST_OK) return status;
    if (plan.other != nullptr) {
        plan.second.vob = plan.other_vob;
        if (batch != nullptr) plan.second.index = kWkUseBaseline;
        if (const tbs_status_t status =
                hlink_check_obj(plan.other, request.second, plan.other_type, request.to_first, plan.cross ? 1 : 0,
                                request.unidirectional, request.internal, &remote_owner, &plan.second.mtype,
                                &plan.second.oid, &plan.second.index);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // Example: a first end of meta type 5 and a second of type 4 make the creation unlogged,
    // because both ends must qualify.
    plan.logged = logged_kind(plan.first.mtype) && (plan.other == nullptr || logged_kind(plan.second.mtype));
    // Two handles on the same VOB oid (two replicas) cannot form a cross-VOB hyperlink.
    if (plan.cross && tbs_oid_eq(&plan.home_vob, &plan.other_vob)) return refuse(HLINK_MSG_TWO_REPLICAS);
    if (request.type_acquire != 0 && plan.first.index != kWkAdminVob) return refuse(HLINK_MSG_ACQUIRE_ADMIN_ONLY);
    // Without a predefined index on either end there are no type rules to apply.
    if (plan.first.index == 0 && plan.second.index == 0) return TBS_ST_OK;
    CreateRules rules;
    rules.home = plan.home;
    rules.home_type = plan.home_type;
    rules.home_index = plan.first.index;
    rules.other = plan.other;
    rules.other_type = plan.other_type;
    rules.other_index = plan.second.index;
    rules.unidirectional = plan.unidirectional;
    rules.warn_only = request.warn_only != 0;
    rules.internal = request.internal;
    // Types to acquire are collected only when acquisition was asked for; create_local runs them
    // after the commit.
    if (request.type_acquire != 0) rules.acquisitions = &plan.acquisitions;
    // Batches are checked by check_batch, all others by check_predefined, both with the ends in
    // from/to order.
    if (batch != nullptr) return hlink_internal::check_batch(rules, plan.from(), plan.to());
    return hlink_internal::check_predefined(rules, plan.from(), plan.to());
}

// The writes of a checked local creation: the home VOB's part and, unless unidirectional
// across VOBs, the second end's (a cross-VOB one after the home part is committed).
tbs_status_t write_local(std::optional<vob_write::LoggedWrite> &write, Plan &plan, bool log) {
    // Inside one VOB the write started by create_local before the checks is reused; a cross-VOB
    // creation starts home's write here.
    if (!write) {
        write.emplace(plan.home, kModule, "hlink_create_loggable", nullptr);
        if (const tbs_status_t status = write->start(); status != TBS_ST_OK) return status;
    }
    tbs_dbid_t master = 0;
    if (const tbs_status_t status = write->local_replica(&master); status != TBS_ST_OK) {
        return write->fail(status, __LINE__);
    }
    // Whether identities are preserved depends on the local replica found just before, so that
    // lookup must come first.
    if (const tbs_status_t status = write->preserves_identities(master, &plan.preserve); status != TBS_ST_OK) {
        return write->fail(status, __LINE__);
    }
    // Identities start as nobody and new_object_owner may replace them depending on preserve.
    plan.fstat = tbs_fstat_db_t{};
    plan.fstat.owner = CREDUTL_SID_NOBODY;
    plan.fstat.group = CREDUTL_SID_NOBODY;
    if (const tbs_status_t status = write->new_object_owner(plan.preserve, &plan.fstat); status != TBS_ST_OK) {
        return write->fail(status, __LINE__);
    }
    tbs_dbid_t event_dbid = 0;
    if (const tbs_status_t status = write_home(*write, plan, master, &event_dbid); status != TBS_ST_OK) return status;
    // Inside one VOB the second end is written in the same transaction; a cross-VOB one waits
    // until home is committed.
    if (plan.other != nullptr && !plan.cross) {
        tbs_dbid_t second_event = 0;
        if (const tbs_status_t status = write_second(*write, plan, &second_event); status != TBS_ST_OK) return status;
    }
    // Home's entry is always built from the home side (other_side false), and the commit happens
    // inside log_and_end.
    if (const tbs_status_t status = log_and_end(*write, plan.home, plan, false, event_dbid, plan.logged && log);
        status != TBS_ST_OK) {
        return status;
    }
    // A cross-VOB unidirectional hyperlink writes nothing in the other VOB; one-ended or same-VOB
    // creations are complete already.
    if (plan.other == nullptr || !plan.cross || plan.unidirectional) return TBS_ST_OK;
    // The second VOB gets its own transaction, half-link, side effect, event and entry with
    // other_side true.
    vob_write::LoggedWrite there(plan.other, kModule, "hlink_create_loggable", nullptr);
    if (const tbs_status_t status = there.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t event_dbid_there = 0;
    if (const tbs_status_t status = write_second(there, plan, &event_dbid_there); status != TBS_ST_OK) return status;
    return log_and_end(there, plan.other, plan, true, event_dbid_there, plan.logged && log);
}

tbs_status_t create_local(const Request &request, const Batch *batch, tbs_dbid_t *hlink) {
    constexpr const char *routine = "hlink_create_loggable";
    // other_vobh and second must be both set or both absent; for example other_vobh set with
    // second 0 is rejected.
    if (request.vobh == nullptr || request.first == 0 || request.home_type == 0 || request.event == nullptr ||
        (request.other_vobh == nullptr) != (request.second == 0)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    Plan plan;
    plan.home = request.vobh;
    plan.other = request.other_vobh;
    plan.cross = plan.other != nullptr && plan.other != plan.home;
    plan.unidirectional = request.unidirectional != 0;
    plan.to_first = request.to_first != 0;
    plan.side_effects = batch == nullptr;
    plan.no_comment = request.no_comment != 0;
    plan.home_type = request.home_type;
    plan.other_type = request.other_type;
    plan.first.vobh = plan.home;
    plan.first.object = request.first;
    plan.first.type = request.home_type;
    plan.second.vobh = plan.other;
    plan.second.object = request.second;
    plan.second.type = request.other_type;
    plan.first_text = request.first_text;
    plan.second_text = request.second_text;
    plan.event = request.event;
    // The creation time is the event's seconds, used for timelines and the log record.
    plan.time = request.event->time.tv_sec;
    // Inside one VOB the checks and the writes share one write transaction; across two the
    // checks hold none between them.
    std::optional<vob_write::LoggedWrite> write;
    // A same-VOB or one-ended creation opens its write before the checks so that they see the
    // state the writes change.
    if (!plan.cross) {
        write.emplace(plan.home, kModule, routine, nullptr);
        if (const tbs_status_t status = write->start(); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = check_local(request, plan, batch); status != TBS_ST_OK) {
        // Inside a write the failure must go through fail(); a cross-VOB check failure has no
        // write open.
        return write ? write->fail(status, __LINE__) : status;
    }
    if (const tbs_status_t status = write_local(write, plan, request.log != 0); status != TBS_ST_OK) return status;
    *hlink = plan.made;
    // The hyperlink stands; a type that could not be acquired is reported by the call's status.
    tbs_status_t acquired = TBS_ST_OK;
    // Acquisition runs after the hyperlink is committed, one acquisition per collected entry; each
    // is cleared after use to release its vectors.
    for (hlink_internal::Acquisition &acquisition : plan.acquisitions) {
        vob_read::keep_failure(type_acquire_locals(acquisition.admin, acquisition.global,
                                                   static_cast<int>(acquisition.types.size()),
                                                   acquisition.vobhs.data(), acquisition.types.data(), 0,
                                                   request.event),
                               &acquired);
        acquisition = hlink_internal::Acquisition{};
    }
    return acquired;
}

// The identities and time of a replayed entry by its layout.
tbs_status_t replayed_fstat(vob_write::LoggedWrite &write, vob_vob_h_t vobh, Plan &plan) {
    // The identities and time come from the entry when its layout stores them; a V0 entry falls
    // back to the event's time and identities derived from the event, origin and local replica.
    const vob_oplog_mkhlink_t &record = write.body().body.mkhlink;
    plan.fstat = tbs_fstat_db_t{};
    switch (write.body().op) {
    case VOB_OPLOG_OP_MKHLINK:
        plan.fstat = record.fstat_db;
        plan.time = record.create_time;
        return TBS_ST_OK;
    case VOB_OPLOG_OP_MKHLINK_V3:
        tbs_fstat_cvt_to_db(&record.fstat, 0, &plan.fstat);
        plan.time = record.create_time;
        return TBS_ST_OK;
    default: {
        plan.time = write.event()->time.tv_sec;
        tbs_dbid_t local = 0;
        if (const tbs_status_t status = write.local_replica(&local); status != TBS_ST_OK) return status;
        return vob_write::event_identities(vobh, local, write.origin(), write.event(), &plan.fstat);
    }
    }
}

// An end of a replayed entry that lies in vobh: its dbid, type and check.
tbs_status_t replayed_end(vob_write::LoggedWrite &write, vob_vob_h_t vobh, const tbs_oid_t &object,
                          const tbs_oid_t &type, bool is_from, const Plan &plan, CreateEnd *end) {
    // Both the end object and its type are mapped from oids to local dbids before hlink_check_obj,
    // which is called with internal set.
    end->vobh = vobh;
    if (const tbs_status_t status = write.dbid_of(object, &end->object); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = write.dbid_of(type, &end->type); status != TBS_ST_OK) return status;
    int remote_owner = 1;
    return hlink_check_obj(vobh, end->object, end->type, is_from ? 1 : 0, plan.cross ? 1 : 0,
                           plan.unidirectional ? 1 : 0, 1, &remote_owner, &end->mtype, &end->oid, &end->index);
}

// A replayed entry writes only the parts that lie in the replaying VOB: the hyperlink with its
// first end, the second end, or both.
tbs_status_t replay(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, tbs_dbid_t *hlink) {
    constexpr const char *routine = "hlink_create_loggable";
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // admit() is called before reading the body, and its failure ends the write.
    if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
    const vob_oplog_mkhlink_t &record = write.body().body.mkhlink;
    tbs_oid_t own{};
    if (const tbs_status_t status = map_get_vob_oid(vobh, &own); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    Plan plan;
    plan.event = write.event();
    // The home end is the "to" end when the hyperlink's VOB equals the to-VOB. Example: hlink A,
    // to A, from B gives to_first true, the first end in A and the second, the from end, in B.
    plan.to_first = tbs_oid_eq(&record.hlink_vob_oid, &record.to_vob_oid);
    plan.unidirectional = record.unidirectional != 0;
    plan.home_vob = record.hlink_vob_oid;
    plan.hlink_oid = record.hlink_oid;
    const tbs_oid_t &first_vob = plan.to_first ? record.to_vob_oid : record.from_vob_oid;
    const tbs_oid_t &first_obj = plan.to_first ? record.to_obj_oid : record.from_obj_oid;
    const tbs_oid_t &first_type = plan.to_first ? record.to_type_oid : record.from_type_oid;
    const tbs_oid_t &second_vob = plan.to_first ? record.from_vob_oid : record.to_vob_oid;
    const tbs_oid_t &second_obj = plan.to_first ? record.from_obj_oid : record.to_obj_oid;
    const tbs_oid_t &second_type = plan.to_first ? record.from_type_oid : record.to_type_oid;
    plan.first_text = plan.to_first ? record.to_text : record.from_text;
    plan.second_text = plan.to_first ? record.from_text : record.to_text;
    plan.other_vob = second_vob;
    plan.home_type_oid = first_type;
    plan.other_type_oid = second_type;
    // home_here decides whether the hyperlink object is made here; second_here whether the second
    // end's part is.
    const bool home_here = tbs_oid_eq(&record.hlink_vob_oid, &own);
    const bool second_here = !tbs_oid_eq(&second_vob, &TBS_OID_NULL) && tbs_oid_eq(&second_vob, &own);
    // A null second VOB means a one-ended hyperlink, which is never cross.
    plan.cross = !tbs_oid_eq(&second_vob, &TBS_OID_NULL) && !tbs_oid_eq(&second_vob, &record.hlink_vob_oid);
    // Ends elsewhere are named by their identifiers alone.
    plan.first.vob = first_vob;
    plan.first.oid = first_obj;
    plan.second.vob = second_vob;
    plan.second.oid = second_obj;
    if (home_here) {
        plan.home = vobh;
        if (const tbs_status_t status =
                replayed_end(write, vobh, first_obj, first_type, !plan.to_first, plan, &plan.first);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        plan.home_type = plan.first.type;
    } else {
        // An end elsewhere gets vobh only as a marker that it exists, so create_arrow and
        // fill_mkhlink record its oids rather than nulls.
        plan.first.vobh = !tbs_oid_eq(&first_obj, &TBS_OID_NULL) ? vobh : nullptr;  // present, elsewhere
    }
    if (second_here) {
        plan.other = vobh;
        if (const tbs_status_t status =
                replayed_end(write, vobh, second_obj, second_type, plan.to_first, plan, &plan.second);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        plan.other_type = plan.second.type;
    } else {
        plan.second.vobh = !tbs_oid_eq(&second_obj, &TBS_OID_NULL) ? vobh : nullptr;
    }
    if (const tbs_status_t status = replayed_fstat(write, vobh, plan); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t event_dbid = 0;
    if (home_here) {
        tbs_oid_t oid{};
        tbs_dbid_t master = 0;
        // The replayed oid gives the new object's oid and its master replica.
        if (const tbs_status_t status = write.new_object(record.hlink_oid, &oid, &master); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        tbs_dbid_t local = 0;
        if (const tbs_status_t status = write.local_replica(&local); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = write.preserves_identities(local, &plan.preserve); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = write.new_object_owner(plan.preserve, &plan.fstat); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // write_home sees replaying() and builds no comment.
        if (const tbs_status_t status = write_home(write, plan, master, &event_dbid); status != TBS_ST_OK) {
            return status;
        }
    }
    if (second_here) {
        tbs_dbid_t second_event = 0;
        // When both ends are here this runs in the same transaction and reuses home_arrow. The
        // append below uses the home event, or the second end's event when home is elsewhere.
        if (const tbs_status_t status = write_second(write, plan, &second_event); status != TBS_ST_OK) return status;
        if (event_dbid == 0) event_dbid = second_event;
    }
    // The replayed write appends an empty body.
    if (const tbs_status_t status = write.append(vob_oplog_data_t{}, event_dbid); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = write.end(); status != TBS_ST_OK) return status;
    // The activity wait below must run outside any transaction.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    const CreateEnd &to = plan.to();
    const bool to_here = plan.to_first ? home_here : second_here;
    // Only a "to" end that is an activity in this VOB is waited on, after the commit.
    if (to_here && to.mtype == VOB_MTYPE_ACTIVITY) {
        if (const tbs_status_t status = act_ready_wait_trans(vobh, to.object, plan.event); status != TBS_ST_OK) {
            return status;
        }
    }
    // When the hyperlink's VOB is elsewhere *hlink stays 0 from the entry point.
    if (home_here) *hlink = plan.made;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t hlink_create_loggable(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type,
                                              const char *first_text, vob_vob_h_t other_vobh, tbs_dbid_t second,
                                              tbs_dbid_t other_type, const char *second_text, int to_first,
                                              int unidirectional, int type_acquire, int no_comment, int warn_only,
                                              int internal, const vob_event_info_t *event,
                                              const vob_oplog_entry_t *entry, int log, tbs_dbid_t *hlink) {
    constexpr const char *routine = "hlink_create_loggable";
    vob_read::trace_called(kModule, routine);
    // *hlink is cleared before the checks so that every failure leaves 0.
    if (hlink != nullptr) *hlink = 0;
    if (hlink == nullptr || vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // With an entry, every other argument is ignored and the hyperlink is rebuilt from the entry.
    if (entry != nullptr) return replay(vobh, entry, hlink);
    const Request request{vobh,         first,          home_type,  first_text, other_vobh, second,
                          other_type,   second_text,    to_first,   unidirectional, type_acquire, no_comment,
                          warn_only,    internal,       event,      log};
    return create_local(request, nullptr, hlink);
}

extern "C" tbs_status_t hlink_create(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type, const char *first_text,
                                     vob_vob_h_t other_vobh, tbs_dbid_t second, tbs_dbid_t other_type,
                                     const char *second_text, int to_first, int unidirectional, int type_acquire,
                                     int no_comment, int warn_only, int internal, const vob_event_info_t *event,
                                     const vob_oplog_entry_t *entry, tbs_dbid_t *hlink) {
    // The logging flag is fixed at 1; the rest passes through unchanged.
    return hlink_create_loggable(vobh, first, home_type, first_text, other_vobh, second, other_type, second_text,
                                 to_first, unidirectional, type_acquire, no_comment, warn_only, internal, event, entry,
                                 1, hlink);
}

extern "C" tbs_status_t hlink_create_loggable_usebl(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type,
                                                    const char *first_text, vob_vob_h_t other_vobh, tbs_dbid_t second,
                                                    tbs_dbid_t other_type, const char *second_text, int to_first,
                                                    int unidirectional, int type_acquire, int no_comment,
                                                    int warn_only, int internal, const vob_event_info_t *event,
                                                    const vob_oplog_entry_t *entry, int log, tbs_dbid_t *hlink,
                                                    int first_of_batch, hlink_usebl_batch_t *batch) {
    constexpr const char *routine = "hlink_create_loggable_usebl";
    vob_read::trace_called(kModule, routine);
    if (hlink != nullptr) *hlink = 0;
    // Batches are never replayed, so an entry is rejected; the remaining argument checks are in
    // create_local.
    if (hlink == nullptr || batch == nullptr || entry != nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    const Request request{vobh,       first,        home_type,  first_text, other_vobh,     second,
                          other_type, second_text,  to_first,   unidirectional, type_acquire, no_comment,
                          warn_only,  internal,     event,      log};
    // The batch pointer is shared across calls; first_of_batch decides whether check_home fills it
    // or reads from it.
    const Batch state{batch, first_of_batch != 0};
    return create_local(request, &state, hlink);
}

extern "C" tbs_status_t hlink_create_usebls(vob_vob_h_t vobh, tbs_dbid_t from, tbs_dbid_t home_type,
                                            const char *from_text, vob_vob_h_t *other_vobhs, const tbs_dbid_t *tos,
                                            int count, const tbs_dbid_t *other_types, const char *to_text,
                                            int to_first, int unidirectional, int type_acquire, int no_comment,
                                            int warn_only, int internal, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry, tbs_dbid_t *hlinks) {
    constexpr const char *routine = "hlink_create_usebls";
    vob_read::trace_called(kModule, routine);
    // No count, no work: hlinks is left untouched and OK is returned.
    if (count <= 0) return TBS_ST_OK;
    if (other_vobhs == nullptr || tos == nullptr || other_types == nullptr || hlinks == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Zeroed state filled by the first call (i == 0) and reused by the later ones.
    hlink_usebl_batch_t batch{};
    for (int i = 0; i < count; ++i) {
        // Each call uses the same from end and text, with its own other VOB, to-object and type;
        // every result goes into hlinks[i].
        if (hlink_create_loggable_usebl(vobh, from, home_type, from_text, other_vobhs[i], tos[i], other_types[i],
                                        to_text, to_first, unidirectional, type_acquire, no_comment, warn_only,
                                        internal, event, entry, 1, &hlinks[i], i == 0 ? 1 : 0,
                                        &batch) == TBS_ST_OK) {
            continue;
        }
        // On the first failure the names are looked up for the message and the loop stops;
        // hyperlinks made before it stay in hlinks.
        char stream[kNameSize] = "";
        char baseline[kNameSize] = "";
        map_obj_get_name(vobh, from, sizeof stream, stream);
        // The baseline name is read only when that member has a VOB handle; otherwise it stays
        // empty.
        if (other_vobhs[i] != nullptr) map_obj_get_name(other_vobhs[i], tos[i], sizeof baseline, baseline);
        imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_USE_BASELINE, baseline, stream);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Creates a two-ended hyperlink of a well-known type index, with the types resolved in each VOB
// and no texts.
extern "C" tbs_status_t hlink_create_wk(vob_vob_h_t vobh, tbs_dbid_t from, vob_vob_h_t other_vobh, tbs_dbid_t to,
                                        int index, const vob_event_info_t *event, tbs_dbid_t *hlink) {
    constexpr const char *routine = "hlink_create_wk";
    vob_read::trace_called(kModule, routine);
    if (hlink != nullptr) *hlink = 0;
    if (vobh == nullptr || from == 0 || other_vobh == nullptr || to == 0 || hlink == nullptr ||
        !hlink_internal::is_hltype_index(index)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Only one of the two VOBs may have a transaction open on entry.
    const bool home_open = map_db_trans_in_progress(vobh) != 0;
    const bool other_open = map_db_trans_in_progress(other_vobh) != 0;
    // Both transactions cannot be set aside at once.
    if (home_open && other_open) return vob_read::internal_error(kModule, __LINE__);
    // The one transaction open is committed while the hyperlink is made, and started again at
    // its levels afterwards.
    hlink_internal::SuspendedTrans suspended(home_open ? vobh : other_open ? other_vobh : nullptr);
    // Setting aside the open transaction can fail, and then nothing is created.
    if (suspended.status() != TBS_ST_OK) return suspended.status();
    tbs_dbid_t home_type = 0;
    tbs_dbid_t other_type = 0;
    // The well-known index is resolved to a type dbid in each VOB.
    if (const tbs_status_t status = hlink_internal::wk_types(vobh, other_vobh, index, &home_type, &other_type);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t made = 0;
    // internal is 1 and every other flag 0, with no entry, so this is a fresh, logged creation
    // with side effects.
    if (const tbs_status_t status = hlink_create(vobh, from, home_type, nullptr, other_vobh, to, other_type, nullptr, 0,
                                                 0, 0, 0, 0, 1, event, nullptr, &made);
        status != TBS_ST_OK) {
        return status;
    }
    // The set-aside transaction is started again before *hlink is set; a failed resume leaves
    // *hlink at 0.
    if (const tbs_status_t status = suspended.resume(); status != TBS_ST_OK) return status;
    *hlink = made;
    return TBS_ST_OK;
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({48, 64, 112, 159}, {.write = [](const vob_replay::Call &call) {
                   // A replayed row passes only its VOB and entry, so hlink_create takes the
                   // replay path; the made dbid is discarded.
                   tbs_dbid_t made = 0;
                   return hlink_create(call.vobh, 0, 0, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, nullptr,
                                       call.entry, &made);
               }});
