// Change-set writes of activities below feature level 7: the entries of the change-set list,
// the change-set modification count and the per-VOB counts of ACT_VOB_MODCNT.
#include <algorithm>
#include <string>
#include <vector>

#include "../hlink/hlink_internal.h"
#include "act_cset_internal.h"
#include "act_modify.h"
#include "act_vob_modcnt.h"
#include "dbwirelib/db_process_model_procs.h"
#include "../proc/process_write.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/oplog.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// Names the failures, traces and invalid-argument reports of every write here, and the module that
// check_arrow tests for failure tracing.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_cset_w"};

constexpr vob_oplog_op_t kOpModcnt = 129;
// The entry write is logged under this code below kRootedLevel and under kOpCsetListRooted from
// it; arguments and fill pick the rooted reading by the frame's code, so only 164 carries the
// component root directory element.
constexpr vob_oplog_op_t kOpCsetList = 130;
constexpr vob_oplog_op_t kOpCsetListRooted = 164;
// From this feature level, entries store a hash of the component root in their time field, and
// act_set_vob_modcnt writes the newer line form.
constexpr int kRootedLevel = 3;
constexpr int kWordCsetListRooted = 830;  // "v5 modactivity_cset_list"
constexpr vob_op_t kOpChactivity = 63;
constexpr size_t kNameSize = 256;
constexpr int kMsgModcntSet = 75;      // count
constexpr int kMsgChangeIsolated = 77;
constexpr int kMsgAlreadyAdded = 83;   // activity name
constexpr int kMsgAlreadyDeleted = 84; // activity name
constexpr const char *kAddOperation = "Add entry to activity change set";
constexpr const char *kDeleteOperation = "Delete entry from activity change set list";

constexpr vob_process::Layout kAddLayouts[] = {{kOpCsetList}, {kOpCsetListRooted, kRootedLevel, kWordCsetListRooted}};
constexpr vob_process::Layout kBumpLayouts[] = {{kOpModcnt}};
const vob_process::Write kAdd{kModule, "act_cset_add_ent", kAddLayouts, 0, 0, kAddOperation};
const vob_process::Write kBump{kModule, "act_bump_cset_modcnt", kBumpLayouts};

const imsg_msg_table_t *catalog() { return _act_vob_msg_table_adr(); }

// Falls back to the catalog's not-available text when the name cannot be read or is empty, so the
// repeat messages always get a name to print.
std::string name_of(vob_vob_h_t vobh, tbs_dbid_t activity) {
    char name[kNameSize] = "";
    if (map_obj_get_name(vobh, activity, sizeof name, name) != TBS_ST_OK || name[0] == '\0') {
        imsg_snprintf(name, sizeof name, catalog(), ACT_MSG_NOT_AVAILABLE);
    }
    return name;
}

// On a failed read the level stays 0 and the status says so; callers check status before trusting
// the level.
int feature_level(vob_vob_h_t vobh, tbs_status_t *status) {
    int level = 0;
    *status = map_get_feature_level(vobh, &level);
    return level;
}

// The activity's change-set list and its committed count (never beyond the list); an isolated
// activity keeps a timeline in that storage, not a change set: message 77, 1001.
tbs_status_t read_change_set(vob_vob_h_t vobh, tbs_dbid_t activity, u_int *committed,
                             std::vector<vob_timeline_t> *entries) {
    // modcnt receives the change-set count, which is the number of committed entries at the head
    // of the list.
    vob_activity_info_t info{};
    u_int modcnt = 0;
    if (const tbs_status_t status =
            act_get_info(vobh, activity, ACT_FETCH_FLAGS | ACT_FETCH_CSET_COUNT, STG_AREA_HEAP, &info, nullptr, &modcnt);
        status != TBS_ST_OK) {
        return status;
    }
    const uint32_t flags = info.flags;
    // The info is freed as soon as its flags are copied, so none of the later returns has to
    // release it.
    act_free_info(vobh, &info);
    if ((flags & ACT_FLAG_ISOLATED) != 0) {
        imsg_print(IMSG_ERROR, catalog(), kMsgChangeIsolated);
        return TBS_ST_FAILED;
    }
    vob_timeline_t *read = nullptr;
    u_int count = 0;
    if (const tbs_status_t status = act_get_cset_list(vobh, activity, STG_AREA_HEAP, &read, &count);
        status != TBS_ST_OK) {
        return status;
    }
    // The heap list is copied and freed at once, so callers work on a vector and nothing leaks on
    // a later failure; a null list gives an empty vector.
    entries->assign(read, read + (read != nullptr ? count : 0));
    if (const tbs_status_t status = act_free_cset_list(vobh, read, count); status != TBS_ST_OK) return status;
    *committed = std::min<u_int>(modcnt, count);
    return TBS_ST_OK;
}

// Replaces the activity's whole timeline with entries; a database failure is reported against the
// VOB.
tbs_status_t store(db_db_h_t dbh, vob_vob_h_t vobh, tbs_dbid_t activity, const std::vector<vob_timeline_t> &entries) {
    const db_status_t db_status =
        db_activity_set_timeline(dbh, activity, static_cast<u_int>(entries.size()), entries.data());
    return db_status == DB_OK ? TBS_ST_OK : map_db_report_error(vobh, db_status);
}

// The step object driven by vob_process::run. The replay call passes zero activity and hyperlink,
// so given is false there and the received body fills the fields through arguments.
struct AddEntry : vob_cset::EntryArgs {
    bool given() const { return activity != 0 && hlink != 0; }
    tbs_status_t arguments(Frame &frame) { return received(frame, frame.code() == kOpCsetListRooted); }
    tbs_status_t objects(Frame &frame) {
        // Only addition and removal of a version arrow can be entered; any other kind is an
        // invalid argument.
        if (kind != VOB_CSET_ENT_ADD_VER_ARROW && kind != VOB_CSET_ENT_REMOVE_VER_ARROW) {
            return frame.at(__LINE__, vob_read::invalid_arg(kModule, kAdd.routine, __LINE__));
        }
        if (const tbs_status_t status = frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}); status != TBS_ST_OK) {
            return status;
        }
        return check_arrow(frame, kModule);
    }
    tbs_status_t access(Frame &frame) { return frame.at(__LINE__, acc_check_modactivity(frame.vobh(), activity)); }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *) {
        vob_vob_h_t vobh = frame.vobh();
        u_int committed = 0;
        std::vector<vob_timeline_t> entries;
        if (const tbs_status_t status = read_change_set(vobh, activity, &committed, &entries); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Only the latest committed entry of the hyperlink counts: with committed entries [h add,
        // h remove], another removal fails with message 84 while an addition passes.
        if (vob_cset::repeats(entries, committed, hlink, kind)) {
            imsg_print(IMSG_ERROR, catalog(), kind == VOB_CSET_ENT_ADD_VER_ARROW ? kMsgAlreadyAdded : kMsgAlreadyDeleted,
                       name_of(vobh, activity).c_str());
            return frame.at(__LINE__, TBS_ST_FAILED);
        }
        tbs_status_t status = TBS_ST_OK;
        // From kRootedLevel the entry's time field holds the 32-bit hash of the component root,
        // sign-extended to 64 bits; below it the field is 0.
        const bool rooted = feature_level(vobh, &status) >= kRootedLevel;
        if (status != TBS_ST_OK) return frame.at(__LINE__, status);
        const int64_t hash = rooted ? static_cast<int64_t>(static_cast<int32_t>(tbs_oid_to_hash32(&crde_oid))) : 0;
        // With committed 1 and entries [a, h pending], a non-checkout addition of h gives [a, h
        // new]; a checkout addition gives [a, h pending, h new]; a checkout removal gives [a].
        const std::vector<vob_timeline_t> changed =
            vob_cset::changed(entries, committed, vob_timeline_t{hash, kind, hlink}, checkout != 0);
        // Only a non-checkout change raises the change-set count and rewrites the per-VOB line.
        // Both run before the list is stored, so a failure in either leaves the list unchanged.
        if (!checkout) {
            // Repeated, not carried, when this write is replayed.
            uint32_t count = 0;
            // No oplog entry is passed and log is 0, so Bump calls no_entry and the count change
            // rides on this write's own entry.
            if (status = act_bump_cset_modcnt(vobh, activity, frame.event(), nullptr, 0, &count); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            // The per-VOB line is keyed by the version's component root and VOB and takes the
            // count the bump just produced.
            if (status = act_set_vob_modcnt(&crde_oid, frame.event(), vobh, activity, &vob_oid, count);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return frame.at(__LINE__, store(frame.dbh(), vobh, activity, changed));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        return EntryArgs::fill(frame, frame.code() == kOpCsetListRooted, &body.body.modactivity_cset_list);
    }
};

// Locally it raises the stored count and records it in an event comment; on replay it sets the
// count carried by the entry, so the replica ends with the same value.
struct Bump {
    tbs_dbid_t activity;
    bool log;
    uint32_t count = 0;

    bool given() const { return activity != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_modactivity_cset_modcnt_t &body = frame.body().body.modactivity_cset_modcnt;
        // The logged count is kept for the replay branch of apply, which stores it as it is.
        count = body.mod_cnt;
        return frame.at(__LINE__, frame.dbid_of(body.activity_oid, &activity));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}); }
    tbs_status_t access(Frame &frame) { return frame.at(__LINE__, acc_check_modactivity(frame.vobh(), activity)); }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        std::string comment;
        // Replaying must not raise the count again, or the replica's count would drift from the
        // one logged.
        if (frame.replaying()) {
            if (const db_status_t db_status = db_activity_cset_set_count(frame.dbh(), activity, count);
                db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
        } else {
            u_int raised = 0;
            if (const db_status_t db_status = db_activity_cset_modify(frame.dbh(), activity, &raised);
                db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
            count = raised;
            char text[kNameSize] = "";
            // The comment carries the new count through message 75; on replay the comment stays
            // empty.
            imsg_snprintf(text, sizeof text, catalog(), kMsgModcntSet, count);
            comment = text;
        }
        // Both branches record a modify event on the activity under operation 63, so the event is
        // logged whether the count was raised or set.
        if (const tbs_status_t status = vob_write::record_event(frame.vobh(), activity, VOB_EVKIND_MODIFY,
                                                                kOpChactivity, frame.event(), comment.c_str(), event);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Lets the add-entry write bump the count without a separate oplog entry of its own.
        if (!log) frame.no_entry();
        return TBS_ST_OK;
    }
    // Logs the final count, which is the raised value locally, with the activity as an oid so the
    // replica can map it to its own dbid.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.modactivity_cset_modcnt.mod_cnt = count;
        return frame.at(__LINE__, frame.oid_of(activity, &body.body.modactivity_cset_modcnt.activity_oid));
    }
};

}  // namespace

extern "C" tbs_status_t act_cset_add_ent(vob_vob_h_t vobh, tbs_dbid_t activity, vob_cset_ent_kind_t kind,
                                         tbs_dbid_t hlink, vob_vob_h_t ver_vobh, tbs_dbid_t crde,
                                         tbs_boolean_t checkout, const vob_event_info_t *event,
                                         const vob_oplog_entry_t *entry) {
    // Only activity, kind, hyperlink and checkout come from the caller; the VOB and root oids are
    // filled below for a local call, or from the body on replay.
    AddEntry steps{{activity, kind, hlink, checkout}};
    if (entry == nullptr) {
        // A local call needs both VOB handles to read the version's identifiers; a replayed call
        // gets them from the entry.
        if (vobh == nullptr || ver_vobh == nullptr) return vob_read::invalid_arg(kModule, kAdd.routine, __LINE__);
        // The version's identifiers, read with the caller's transaction on the activity's VOB
        // committed when the version lies in another VOB.
        const tbs_status_t status = hlink_internal::in_vob(vobh, ver_vobh, [&]() -> tbs_status_t {
            if (const tbs_status_t read = map_get_vob_oid(ver_vobh, &steps.vob_oid); read != TBS_ST_OK) return read;
            // Cleared first so a crde of 0 leaves the root null, which the rooted record then
            // carries.
            steps.crde_oid = TBS_OID_NULL;
            return crde != 0 ? map_obj_get_oid(ver_vobh, crde, &steps.crde_oid) : TBS_ST_OK;
        });
        if (status != TBS_ST_OK) return status;
    }
    // The whole write runs here: the arguments and object checks, the access check, apply, and the
    // oplog record built by fill.
    return vob_process::run(vobh, kAdd, event, entry, steps);
}

extern "C" tbs_status_t act_cset_delete_ent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t hlink) {
    constexpr const char *routine = "act_cset_delete_ent";
    // Activity and hyperlink must both be given; a zero in either is an invalid argument before
    // any level starts.
    if (vobh == nullptr || activity == 0 || hlink == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // The delete runs without an oplog entry, and only in a project VOB.
    return act_modify::unlogged(vobh, kModule, routine, activity, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status = vob_process::require_project_vob(vobh, kDeleteOperation);
            status != TBS_ST_OK) {
            return status;
        }
        u_int committed = 0;
        std::vector<vob_timeline_t> entries;
        if (const tbs_status_t status = read_change_set(vobh, activity, &committed, &entries); status != TBS_ST_OK) {
            return status;
        }
        // Committed entries of the hyperlink stay as placeholders with dbid 0, so the committed
        // count still matches the list: committed 2 with [h add, k add, h pending] becomes [(time,
        // add, 0), k add].
        return store(level.dbh(), vobh, activity, vob_cset::without(entries, committed, hlink));
    });
}

extern "C" tbs_status_t act_bump_cset_modcnt(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_event_info_t *event,
                                             const vob_oplog_entry_t *entry, int log, uint32_t *count) {
    // The log flag is turned into a bool once; a zero log makes the write skip its own entry.
    Bump steps{activity, log != 0};
    const tbs_status_t status = vob_process::run(vobh, kBump, event, entry, steps);
    // count is written only on success and only when the caller asks for it.
    if (status == TBS_ST_OK && count != nullptr) *count = steps.count;
    return status;
}

extern "C" tbs_status_t act_set_vob_modcnt(const tbs_oid_t *root, const vob_event_info_t *event, vob_vob_h_t vobh,
                                           tbs_dbid_t activity, const tbs_oid_t *vob, uint32_t count) {
    constexpr const char *routine = "act_set_vob_modcnt";
    vob_read::trace_called(kModule, routine);
    if (root == nullptr || vobh == nullptr || activity == 0 || vob == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    tbs_status_t status = TBS_ST_OK;
    // Below kRootedLevel the per-VOB line is rewritten in its older form.
    const bool form1 = feature_level(vobh, &status) < kRootedLevel;
    if (status != TBS_ST_OK) return status;
    return act_vob_modcnt::rewrite_line(kModule, vobh, activity, act_get_process_var, act_free_process_var,
                                        act_set_process_var, *root, *vob, count, form1, event);
}

extern "C" tbs_status_t act_drop_vob_modcnt(vob_vob_h_t vobh, tbs_dbid_t activity, const tbs_oid_t *vob,
                                            const tbs_oid_t *root, const vob_event_info_t *event) {
    constexpr const char *routine = "act_drop_vob_modcnt";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0 || vob == nullptr || root == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    char *value = nullptr;
    tbs_status_t status = act_get_process_var(vobh, activity, act_vob_modcnt::kVariable, STG_AREA_HEAP, &value);
    // An activity without the variable has no line to drop, so the level simply ends.
    if (status == TBS_ST_NOT_FOUND) return level.end();
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // A null value is read as an empty variable.
    const std::string current = value != nullptr ? value : "";
    act_free_process_var(vobh, value);
    std::string rest;
    bool found = false;
    if (status = act_vob_modcnt::drop_line(kModule, current, *root, *vob, &rest, &found); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // When no line matches the root and VOB, nothing is written back.
    if (!found) return level.end();
    if (status = act_set_process_var(vobh, activity, act_vob_modcnt::kVariable, rest.c_str(), event, nullptr, 1);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

namespace vob_cset {

tbs_status_t EntryArgs::received(vob_process::Frame &frame, bool rooted) {
    const vob_oplog_modactivity_cset_list_t &body = frame.body().body.modactivity_cset_list;
    kind = body.kind;
    vob_oid = body.vob_oid;
    // Only the rooted code carries the root; the older body gives a null root.
    crde_oid = rooted ? body.crde_oid : TBS_OID_NULL;
    checkout = body.checkout;
    if (const tbs_status_t status = frame.dbid_of(body.activity_oid, &activity); status != TBS_ST_OK) {
        return frame.at(__LINE__, status);
    }
    const tbs_status_t status = hlink_find_arrow(frame.vobh(), &body.hlink_oid, &hlink);
    // The hyperlink's oid is saved as missing and the replay is told the replica lacks the object,
    // so the entry can be retried later.
    if (status == TBS_ST_NOT_FOUND) {
        oplog_save_missing_oid(&body.hlink_oid);
        return frame.at(__LINE__, TBS_ST_OPLOG_NO_REPLICA);
    }
    return frame.at(__LINE__, status);
}

tbs_status_t EntryArgs::check_arrow(vob_process::Frame &frame, const vob_read::Module &module) const {
    // Locally the arrow is checked only while failure tracing of the module is at level 1 or
    // above; on replay it is always checked.
    if (!frame.replaying() && !imsg_should_trace(module.tag, 1)) return TBS_ST_OK;
    hlink_arrow_t arrow{};
    return frame.at(__LINE__, hlink_hlinkh_get_arrow(frame.vobh(), hlink, &arrow));
}

tbs_status_t EntryArgs::fill(vob_process::Frame &frame, bool rooted, vob_oplog_modactivity_cset_list_t *record) const {
    *record = {{}, kind, {}, vob_oid, rooted ? crde_oid : TBS_OID_NULL, checkout};
    hlink_arrow_t arrow{};
    tbs_status_t status = frame.oid_of(activity, &record->activity_oid);
    if (status == TBS_ST_OK) status = hlink_hlinkh_get_arrow(frame.vobh(), hlink, &arrow);
    if (status == TBS_ST_OK) record->hlink_oid = arrow.hlink;
    return frame.at(__LINE__, status);
}

}  // namespace vob_cset

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({129}, {.write = [](const vob_replay::Call &call) {
                   uint32_t count = 0;
                   // Activity 0 and log 1: the activity comes from the entry, and the replayed
                   // bump keeps its entry.
                   return act_bump_cset_modcnt(call.vobh, 0, nullptr, call.entry, 1, &count);
               }});
VOB_REPLAY_ROW({130, 164}, {.write = [](const vob_replay::Call &call) {
                   // All arguments are zero or null, so everything, the root included, comes from
                   // the received entry.
                   return act_cset_add_ent(call.vobh, 0, 0, 0, nullptr, 0, 0, nullptr, call.entry);
               }});
