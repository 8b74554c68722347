// Change-set activity writes: creation, headline and state, deletion, the entries of the
// change set with its modification count, and the per-VOB modification counts.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../act/act_cset_internal.h"
#include "../act/act_vob_modcnt.h"
#include "../proc/process_write.h"
#include "dbwirelib/db_pfl_procs.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "pfl_activity_internal.h"
#include "pfl_internal.h"
#include "vobstorlib/pfl_activity.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// The module identity for every write, live read check and argument error in this file. It shares
// the "vob/activity" catalog with the change-set reads but has its own source tag.
constexpr vob_read::Module kModule{"vob/activity", "lib/vob/pfl_activity_w"};

// kFeatureLevel and the kWord* values go into each vob_process::Write below. The kOp* values are
// the operation codes given to record_event and remove_and_flush.
constexpr int kFeatureLevel = 7;
constexpr int kWordMkactivity = 406;
constexpr int kWordRmactivity = 433;
constexpr int kWordModactivity = 550;
constexpr int kWordModactivityCsetList = 598;
constexpr vob_op_t kOpChactivity = 63;
constexpr vob_op_t kOpRmactivity = 75;
// kWkActivityType is the well-known type handed to create_typed_object. kWkReady names the state
// looked up when a create brings no state.
constexpr int kWkActivityType = 34;
constexpr int kWkReady = 47;
// Turned into a property name by utl_property_to_str for the headline-update comment.
constexpr int kPropertyHeadline = 38;
constexpr size_t kNameSize = 256;
// The comment_text buffer is kSelectorSize + 2 * kNameSize = 1536 bytes, room for one
// selector-sized and two name-sized arguments.
constexpr size_t kSelectorSize = 1024;
// kAddOperation goes into the kAdd write descriptor. kDeleteOperation is handed to
// require_project_vob by pfl_activity_cset_delete_ent.
constexpr const char *kAddOperation = "Add entry to pfl_activity change set";
constexpr const char *kDeleteOperation = "Delete entry from pfl_activity change set list";
// Used by delete_validate when the blocking view's tag cannot be read.
constexpr const char *kUnknownTag = "<unknown>";

// Each write logs exactly one oplog layout: the entry kind that its fill() writes and its
// arguments() reads back.
constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKACTIVITY}};
constexpr vob_process::Layout kUpdateLayouts[] = {{VOB_OPLOG_OP_MODACTIVITY}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMACTIVITY}};
constexpr vob_process::Layout kAddLayouts[] = {{VOB_OPLOG_OP_MODACTIVITY_CSET_LIST}};
const vob_process::Write kCreate{kModule, "pfl_activity_create", kCreateLayouts, kFeatureLevel, kWordMkactivity};
const vob_process::Write kUpdate{kModule, "pfl_activity_update", kUpdateLayouts, kFeatureLevel, kWordModactivity};
// The routine name differs from the public pfl_activity_delete, which wraps this write in its own
// level and live check.
const vob_process::Write kDelete{kModule, "pfl_activity_delete_internal", kDeleteLayouts, kFeatureLevel,
                                 kWordRmactivity};
const vob_process::Write kAdd{kModule, "pfl_activity_cset_add_ent", kAddLayouts, kFeatureLevel,
                              kWordModactivityCsetList, kAddOperation};

// Shorthand for this module's catalog, used by every message printed or formatted in this file.
const imsg_msg_table_t *catalog() { return _pfl_activity_vob_msg_table_adr(); }

// The activity's name for a message; text 2 when it has none.
std::string name_or_stand_in(vob_vob_h_t vobh, tbs_dbid_t object) {
    // The buffer starts empty, so a failed lookup cannot leave stale text. Both a failed read and
    // an empty name fall back to the NOT_AVAILABLE text.
    char name[kNameSize] = "";
    if (map_obj_get_name(vobh, object, sizeof name, name) != TBS_ST_OK || name[0] == '\0') {
        imsg_snprintf(name, sizeof name, catalog(), PFL_ACTIVITY_MSG_NOT_AVAILABLE);
    }
    // Copies the buffer into a std::string, so the result outlives the local array.
    return name;
}

// A comment of the module's catalog filled with args.
template <class... Args>
std::string comment_text(int message, Args... args) {
    // Fills a stack buffer from the catalog message and copies it out. Output longer than the
    // buffer is limited by imsg_snprintf's size argument.
    char text[kSelectorSize + 2 * kNameSize] = "";
    imsg_snprintf(text, sizeof text, catalog(), message, args...);
    return text;
}

using pfl_activity_internal::HeapInfo;

// The change set read with area 1, copied out and released at once.
tbs_status_t read_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, std::vector<vob_timeline_t> *entries) {
    // If the read yields a null array, the vector is left empty whatever count says. The copy is
    // made before the release, so the entries outlive the heap array.
    vob_timeline_t *read = nullptr;
    u_int count = 0;
    if (const tbs_status_t status = pfl_activity_get_changeset(vobh, activity, STG_AREA_HEAP, &read, &count);
        status != TBS_ST_OK) {
        return status;
    }
    entries->assign(read, read + (read != nullptr ? count : 0));
    // The release's status is the function's result. A failed release is reported even though the
    // entries were already copied.
    return pfl_activity_free_changeset(vobh, read, count);
}

// The committed count and the change set; a count beyond the entries is taken as all of them.
tbs_status_t read_count_and_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, u_int *committed,
                                      std::vector<vob_timeline_t> *entries) {
    // Example: a mod count of 5 with 3 entries gives committed = 3, while a count of 2 with 3
    // entries gives 2. This keeps committed a valid index for the vob_cset helpers.
    uint32_t mod_count = 0;
    if (const tbs_status_t status = pfl_activity_get_mod_count(vobh, activity, &mod_count); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = read_changeset(vobh, activity, entries); status != TBS_ST_OK) return status;
    *committed = std::min<u_int>(mod_count, static_cast<u_int>(entries->size()));
    return TBS_ST_OK;
}

// The step set that vob_process::run drives for a create. Fields come either from the caller or,
// through arguments(), from the oplog entry body. objects(), access() and apply() then check and
// write, and fill() writes the logged record. state defaults to 0 so apply() can pick the ready
// state.
struct Create {
    const char *name;
    const char *headline;
    tbs_dbid_t stream;
    pfl_internal::NewObject object{};
    tbs_dbid_t state = 0;

    bool given() const { return true; }
    // Replay path: the OIDs of the stream and state in the entry are mapped to this VOB's dbids.
    // The activity's own OID and fstat are kept as logged, for create_typed_object.
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkactivity_t &body = frame.body().body.mkactivity;
        object.oid = body.activity_oid;
        object.fstat = body.obj_fstat;
        name = body.name_p;
        headline = body.headline_p;
        if (const tbs_status_t status = frame.dbid_of(body.stream_oid, &stream); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, frame.dbid_of(body.state_oid, &state));
    }
    // The stream is checked to be a stream before anything is made.
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, stream, {VOB_MTYPE_STREAM}, false); }
    tbs_status_t access(Frame &frame) {
        // Checks permission to make a change-set activity in this VOB; no activity exists yet to
        // check against.
        return frame.at(__LINE__, acc_check_mk_pfl_vob_obj(frame.vobh(), VOB_MTYPE_CSET_ACTIVITY));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // A generated name that is taken gets a numeric suffix; a replayed one gives way to the
        // origin's naming.
        if (const tbs_status_t status = pfl_internal::create_typed_object(frame, VOB_MTYPE_CSET_ACTIVITY, name,
                                                                          kWkActivityType, &object, event);
            status != TBS_ST_OK) {
            return status;
        }
        // A create that names no state gets the well-known ready state, so the stored info always
        // has a nonzero state after a successful create.
        if (state == 0) {
            if (const tbs_status_t status = map_get_wk_obj(vobh, kWkReady, &state); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        // The info goes onto object.made, the dbid create_typed_object produced. The third field
        // is written as 0.
        const vob_pfl_activity_info_t info{const_cast<char *>(headline), stream, 0, state};
        return frame.at(__LINE__, pfl_activity_set_info(vobh, object.made, &info));
    }
    // Writes back object.name rather than the requested name, so the log holds the name actually
    // used, including any suffix. The oid_of and fstat steps stop at the first failure, and that
    // status is returned through frame.at.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mkactivity_t &record = body.body.mkactivity;
        record.activity_oid = object.oid;
        record.name_p = object.name;
        record.headline_p = const_cast<char *>(headline);
        tbs_status_t status = frame.oid_of(stream, &record.stream_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(state, &record.state_oid);
        if (status == TBS_ST_OK) {
            status = oplog_set_fstat_db(frame.vobh(), &object.fstat, object.preserve, &record.obj_fstat);
        }
        return frame.at(__LINE__, status);
    }
};

// The step set for changing the headline and state of an existing activity. Fields left null or 0
// are left as they are.
struct Update {
    tbs_dbid_t activity;
    const char *headline;  // null: not asked for
    tbs_dbid_t state;      // 0: not asked for

    bool given() const { return true; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_modactivity_t &body = frame.body().body.modactivity;
        headline = body.headline_p;
        if (const tbs_status_t status = frame.dbid_of(body.activity_oid, &activity); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, frame.dbid_of(body.state_oid, &state));
    }
    // The activity must be a change-set activity and the state, if any, a state object.
    tbs_status_t objects(Frame &frame) {
        if (const tbs_status_t status = frame.check(__LINE__, activity, {VOB_MTYPE_CSET_ACTIVITY});
            status != TBS_ST_OK) {
            return status;
        }
        return frame.check(__LINE__, state, {VOB_MTYPE_STATE}, false);
    }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_mod_pfl_vob_obj(frame.vobh(), activity, VOB_MTYPE_CSET_ACTIVITY));
    }
    // HeapInfo releases the record when apply returns. The info copy keeps the stream and other
    // fields as read, so only the asked-for fields change when it is written back.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        HeapInfo current(vobh);
        if (const tbs_status_t status = current.read(activity); status != TBS_ST_OK) return frame.at(__LINE__, status);
        vob_pfl_activity_info_t info = current.info();
        bool changed = false;
        const char *old_headline = info.headline != nullptr ? info.headline : "";
        // A stored null headline counts as different from any given headline. Example: stored null
        // and new "" gives a change, while stored "a" and new "a" gives none.
        if (headline != nullptr && (info.headline == nullptr || std::strcmp(headline, old_headline) != 0)) {
            info.headline = const_cast<char *>(headline);
            const std::string comment =
                comment_text(PFL_ACTIVITY_MSG_UPDATED, utl_property_to_str(kPropertyHeadline), headline);
            // Each changed field records its own modify event with its own comment. When both
            // change, two events are recorded through the same event out pointer.
            if (const tbs_status_t status = vob_write::record_event(vobh, activity, VOB_EVKIND_MODIFY, kOpChactivity,
                                                                    frame.event(), comment.c_str(), event);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            changed = true;
        }
        if (state != 0 && state != info.state) {
            // The comment is built before info.state is overwritten, so it names the old state
            // first and the new state second.
            const std::string comment = comment_text(PFL_ACTIVITY_MSG_STATE_CHANGED,
                                                     name_or_stand_in(vobh, info.state).c_str(),
                                                     name_or_stand_in(vobh, state).c_str());
            info.state = state;
            if (const tbs_status_t status = vob_write::record_event(vobh, activity, VOB_EVKIND_MODIFY, kOpChactivity,
                                                                    frame.event(), comment.c_str(), event);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            changed = true;
        }
        // Nothing changed: the frame is marked with no_entry and the info is not rewritten.
        if (!changed) {
            frame.no_entry();
            return TBS_ST_OK;
        }
        return frame.at(__LINE__, pfl_activity_set_info(vobh, activity, &info));
    }
    // Logs the request as given: headline may be null and state may be 0, meaning those fields
    // were not asked for.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_modactivity_t &record = body.body.modactivity;
        record.headline_p = const_cast<char *>(headline);
        tbs_status_t status = frame.oid_of(activity, &record.activity_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(state, &record.state_oid);
        return frame.at(__LINE__, status);
    }
};

struct Delete {
    tbs_dbid_t activity;

    // A replay passes activity 0, which makes the arguments come from the entry through
    // arguments().
    bool given() const { return activity != 0; }
    tbs_status_t arguments(Frame &frame) {
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmactivity.activity_oid, &activity));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, activity, {VOB_MTYPE_CSET_ACTIVITY}); }
    // The live form checked access before the frame (pfl_activity_delete_validate).
    tbs_status_t access(Frame &) { return TBS_ST_OK; }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        // Built once, on the first removal, from the module catalog.
        static const vob_process::RemovalTexts texts{catalog(), PFL_ACTIVITY_MSG_DESTROYED,
                                                     PFL_ACTIVITY_MSG_NOT_AVAILABLE};
        return pfl_internal::remove_and_flush(frame, activity, kOpRmactivity, texts, event);
    }
    // The activity no longer exists after apply, so its OID is taken from what the frame kept at
    // removal.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.rmactivity.activity_oid = frame.removed_oid();
        return TBS_ST_OK;
    }
};

// Adds one arrow entry to an activity's change set. activity, kind, hlink and checkout come from
// EntryArgs, in the order pfl_activity_cset_add_ent fills them. ver_vobh and crde are only used on
// a live call, to fill vob_oid and crde_oid.
struct AddEntry : vob_cset::EntryArgs {
    vob_vob_h_t ver_vobh;
    tbs_dbid_t crde;

    // All four must be set for a live call. The replay row passes 0 and null, so the arguments are
    // taken from the entry instead.
    bool given() const { return activity != 0 && kind != 0 && hlink != 0 && ver_vobh != nullptr; }
    tbs_status_t arguments(Frame &frame) { return received(frame, true); }
    // On a live run, vob_oid and crde_oid are read from the version's VOB. A crde of 0 gives
    // TBS_OID_NULL. On replay this block is skipped.
    tbs_status_t objects(Frame &frame) {
        if (!frame.replaying()) {
            // The version's identifiers, read inside the transaction on the activity's VOB.
            if (const tbs_status_t status = map_get_vob_oid(ver_vobh, &vob_oid); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            crde_oid = TBS_OID_NULL;
            if (crde != 0) {
                if (const tbs_status_t status = map_obj_get_oid(ver_vobh, crde, &crde_oid); status != TBS_ST_OK) {
                    return frame.at(__LINE__, status);
                }
            }
        }
        if (const tbs_status_t status = frame.check(__LINE__, activity, {VOB_MTYPE_CSET_ACTIVITY});
            status != TBS_ST_OK) {
            return status;
        }
        return check_arrow(frame, kModule);
    }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_mod_pfl_vob_obj(frame.vobh(), activity, VOB_MTYPE_CSET_ACTIVITY));
    }
    // Reads the count and entries fresh inside the write. Because of this, repeats() and changed()
    // see the committed boundary as it stands, clamped to the entry count.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *) {
        vob_vob_h_t vobh = frame.vobh();
        u_int committed = 0;
        std::vector<vob_timeline_t> entries;
        if (const tbs_status_t status = read_count_and_changeset(vobh, activity, &committed, &entries);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // The same hlink and kind already in the change set is refused. The message says "already
        // added" for an add arrow and "already deleted" for any other kind.
        if (vob_cset::repeats(entries, committed, hlink, kind)) {
            imsg_print(IMSG_ERROR, catalog(),
                       kind == VOB_CSET_ENT_ADD_VER_ARROW ? PFL_ACTIVITY_MSG_VER_ALREADY_ADDED
                                                          : PFL_ACTIVITY_MSG_VER_ALREADY_DELETED,
                       name_or_stand_in(vobh, activity).c_str());
            return frame.at(__LINE__, TBS_ST_FAILED);
        }
        // The first field is the 32-bit hash of crde_oid, widened through int32_t so it is
        // sign-extended. Example: a hash of 0xFFFFFFFF is stored as -1, not 4294967295.
        const vob_timeline_t entry{static_cast<int64_t>(static_cast<int32_t>(tbs_oid_to_hash32(&crde_oid))), kind,
                                   hlink};
        // changed() is computed from the committed boundary as read, before any bump of the count
        // below.
        const std::vector<vob_timeline_t> changed = vob_cset::changed(entries, committed, entry, checkout != 0);
        // Only non-checkout entries move the counts. The activity's modification count is bumped
        // first, and its new value is then stored as this VOB's count under crde_oid.
        if (!checkout) {
            uint32_t count = 0;
            // The entry passed is null, so the bump takes its increment path and records a comment
            // with the new count.
            if (const tbs_status_t status =
                    pfl_activity_bump_cset_modcnt(vobh, activity, frame.event(), nullptr, 0, &count);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            if (const tbs_status_t status =
                    pfl_activity_set_vob_modcnt(&crde_oid, frame.event(), vobh, activity, &vob_oid, count);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        // The whole change set is rewritten with the computed list, not appended to.
        return frame.at(__LINE__, pfl_activity_set_changeset(vobh, activity, changed.data(),
                                                              static_cast<u_int>(changed.size())));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        // The true flag matches the one given to received() in arguments(), so the logged form and
        // its replay agree.
        return EntryArgs::fill(frame, true, &body.body.modactivity_cset_list);
    }
};

// pfl_activity_delete's live test: the activity may go, and no view has it current.
tbs_status_t delete_validate(vob_vob_h_t vobh, tbs_dbid_t activity) {
    constexpr const char *routine = "pfl_activity_delete_validate";
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_CSET_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = acc_check_rm_pfl_vob_obj(vobh, activity, VOB_MTYPE_CSET_ACTIVITY);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_dbid_t view = 0;
    if (const tbs_status_t status = pfl_activity_get_view(vobh, activity, &view); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // A view dbid of 0 means no view has the activity set, so the delete may go ahead.
    if (view == 0) return level.end();
    char selector[kSelectorSize] = "";
    // Failures to read the selector or the view tag only change the message text; the result is
    // the TBS_ST_FAILED below either way.
    if (obj_get_selector(vobh, activity, sizeof selector, selector) != TBS_ST_OK) {
        imsg_snprintf(selector, sizeof selector, catalog(), PFL_ACTIVITY_MSG_NOT_AVAILABLE);
    }
    char tag[kNameSize] = "";
    tbs_uuid_t uuid{};
    // Only the view's uuid is asked for. A failure either there or in turning it into a tag gives
    // "<unknown>".
    if (ob_view_get_info(vobh, view, 0, nullptr, 0, nullptr, &uuid) != TBS_ST_OK ||
        utl_view_uuid_to_tag(&uuid, 0, sizeof tag, tag) != TBS_ST_OK) {
        std::strcpy(tag, kUnknownTag);
    }
    imsg_print(IMSG_ERROR, catalog(), PFL_ACTIVITY_MSG_SET_IN_VIEW, selector, tag);
    return level.fail(TBS_ST_FAILED, __LINE__);
}

}  // namespace

// An unlogged write: no oplog entry is made. The handle, dbid and info are checked before the
// level, and the type is checked inside it before the database call.
extern "C" tbs_status_t pfl_activity_set_info(vob_vob_h_t vobh, tbs_dbid_t activity,
                                              const vob_pfl_activity_info_t *info) {
    constexpr const char *routine = "pfl_activity_set_info";
    if (vobh == nullptr || activity == 0 || info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status =
                vob_process::check_traced(vobh, kModule, routine, __LINE__, activity, {VOB_MTYPE_CSET_ACTIVITY});
            status != TBS_ST_OK) {
            return status;
        }
        if (const db_status_t db_status = db_pfl_activity_set_info(level.dbh(), activity, info); db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t pfl_activity_set_changeset(vob_vob_h_t vobh, tbs_dbid_t activity,
                                                   const vob_timeline_t *entries, u_int count) {
    constexpr const char *routine = "pfl_activity_set_changeset";
    // A null array is allowed only with count 0, which writes an empty change set.
    if (vobh == nullptr || activity == 0 || (entries == nullptr && count > 0)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status =
                vob_process::check_traced(vobh, kModule, routine, __LINE__, activity, {VOB_MTYPE_CSET_ACTIVITY});
            status != TBS_ST_OK) {
            return status;
        }
        if (const db_status_t db_status = db_pfl_activity_set_changeset(level.dbh(), activity, count, entries);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        return TBS_ST_OK;
    });
}

// *activity is zeroed first, so it is 0 on any failure. A live call must pass an out pointer,
// while a replay may pass an entry instead.
extern "C" tbs_status_t pfl_activity_create(vob_vob_h_t vobh, const char *name, const char *headline,
                                            tbs_dbid_t stream, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry, tbs_dbid_t *activity) {
    if (activity != nullptr) *activity = 0;
    if (entry == nullptr && activity == nullptr) return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    Create steps{name, headline, stream};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // object.made is only copied out on success; on failure the zero set above stays.
    if (activity != nullptr && status == TBS_ST_OK) *activity = steps.object.made;
    return status;
}

extern "C" tbs_status_t pfl_activity_update(vob_vob_h_t vobh, tbs_dbid_t activity,
                                            const vob_pfl_activity_info_t *request, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry) {
    // A live call needs both the activity and a request. A replay needs neither, since Update
    // reads both from the entry.
    if (entry == nullptr && (activity == 0 || request == nullptr)) {
        return vob_read::invalid_arg(kModule, kUpdate.routine, __LINE__);
    }
    Update steps{activity, request != nullptr ? request->headline : nullptr,
                 request != nullptr ? request->state : 0};
    return vob_process::run(vobh, kUpdate, event, entry, steps);
}

extern "C" tbs_status_t pfl_activity_set_headline(vob_vob_h_t vobh, tbs_dbid_t activity, const char *headline,
                                                  const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // Only the headline is asked for; state 0 leaves the state as it is. A null headline makes the
    // call change nothing.
    const vob_pfl_activity_info_t request{const_cast<char *>(headline), 0, 0, 0};
    return pfl_activity_update(vobh, activity, &request, event, entry);
}

extern "C" tbs_status_t pfl_activity_set_state(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t state,
                                               const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // Only the state is asked for. A state of 0 makes the call change nothing.
    const vob_pfl_activity_info_t request{nullptr, 0, 0, state};
    return pfl_activity_update(vobh, activity, &request, event, entry);
}

// The live check and the logged removal run inside one write level, so a failure in either ends
// the level through fail().
extern "C" tbs_status_t pfl_activity_delete(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "pfl_activity_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && activity == 0)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // Only a live call is checked. A replayed delete goes straight to the write.
    if (entry == nullptr) {
        if (const tbs_status_t status = delete_validate(vobh, activity); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    Delete steps{activity};
    if (const tbs_status_t status = vob_process::run(vobh, kDelete, event, entry, steps); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Advances the change set's modification count by one and records a modify event. The int
// parameter is unused. Example: a stored count of 4 gives next = 5, which is returned in *count if
// it is non-null.
extern "C" tbs_status_t pfl_activity_bump_cset_modcnt(vob_vob_h_t vobh, tbs_dbid_t activity,
                                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                                      int, uint32_t *count) {
    constexpr const char *routine = "pfl_activity_bump_cset_modcnt";
    if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status =
                vob_process::check_traced(vobh, kModule, routine, __LINE__, activity, {VOB_MTYPE_CSET_ACTIVITY});
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = acc_check_mod_pfl_vob_obj(vobh, activity, VOB_MTYPE_CSET_ACTIVITY);
            status != TBS_ST_OK) {
            return status;
        }
        uint32_t current = 0;
        if (const tbs_status_t status = pfl_activity_get_mod_count(vobh, activity, &current); status != TBS_ST_OK) {
            return status;
        }
        // Unsigned arithmetic: a current count of 0xFFFFFFFF wraps next to 0.
        u_int next = current + 1;
        std::string comment;
        if (entry == nullptr) {
            // On a live call the database increments the count and writes the resulting value back
            // into next. That value is used for both the comment and *count.
            if (const db_status_t db_status = db_pfl_activity_increment_cset_count(level.dbh(), activity, &next);
                db_status != DB_OK) {
                return level.fail_db(db_status, __LINE__);
            }
            comment = comment_text(PFL_ACTIVITY_MSG_MOD_COUNT_SET, next);
        } else if (const db_status_t db_status = db_pfl_activity_cset_set_count(level.dbh(), activity, next);
                   db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        // The event's dbid is not passed back to the caller.
        tbs_dbid_t event_dbid = 0;
        if (const tbs_status_t status = vob_write::record_event(vobh, activity, VOB_EVKIND_MODIFY, kOpChactivity,
                                                                event, comment.c_str(), &event_dbid);
            status != TBS_ST_OK) {
            return status;
        }
        if (count != nullptr) *count = next;
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t pfl_activity_cset_add_ent(vob_vob_h_t vobh, tbs_dbid_t activity, vob_cset_ent_kind_t kind,
                                                  tbs_dbid_t hlink, vob_vob_h_t ver_vobh, tbs_dbid_t crde,
                                                  tbs_boolean_t checkout, const vob_event_info_t *event,
                                                  const vob_oplog_entry_t *entry) {
    // The braced group fills the EntryArgs base in the order activity, kind, hlink, checkout.
    AddEntry steps{{activity, kind, hlink, checkout}, ver_vobh, crde};
    return vob_process::run(vobh, kAdd, event, entry, steps);
}

// Drops the entries for hlink, using the clamped committed boundary, and rewrites the change set.
// This is unlogged and allowed only in a project VOB, checked by require_project_vob after type
// and access.
extern "C" tbs_status_t pfl_activity_cset_delete_ent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t hlink) {
    constexpr const char *routine = "pfl_activity_cset_delete_ent";
    if (vobh == nullptr || activity == 0 || hlink == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &) -> tbs_status_t {
        if (const tbs_status_t status =
                vob_process::check_traced(vobh, kModule, routine, __LINE__, activity, {VOB_MTYPE_CSET_ACTIVITY});
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = acc_check_mod_pfl_vob_obj(vobh, activity, VOB_MTYPE_CSET_ACTIVITY);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = vob_process::require_project_vob(vobh, kDeleteOperation);
            status != TBS_ST_OK) {
            return status;
        }
        u_int committed = 0;
        std::vector<vob_timeline_t> entries;
        if (const tbs_status_t status = read_count_and_changeset(vobh, activity, &committed, &entries);
            status != TBS_ST_OK) {
            return status;
        }
        // without() gets the same committed boundary that AddEntry uses, so both treat the
        // committed part the same way.
        const std::vector<vob_timeline_t> kept = vob_cset::without(entries, committed, hlink);
        return pfl_activity_set_changeset(vobh, activity, kept.data(), static_cast<u_int>(kept.size()));
    });
}

// Stores count as the modification count for the (root, vob) pair on the activity. The line is
// kept through the object's process variable functions passed to rewrite_line.
extern "C" tbs_status_t pfl_activity_set_vob_modcnt(const tbs_oid_t *root, const vob_event_info_t *event,
                                                    vob_vob_h_t vobh, tbs_dbid_t activity, const tbs_oid_t *vob,
                                                    uint32_t count) {
    constexpr const char *routine = "pfl_activity_set_vob_modcnt";
    vob_read::trace_called(kModule, routine);
    if (root == nullptr || vobh == nullptr || activity == 0 || vob == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return act_vob_modcnt::rewrite_line(kModule, vobh, activity, obj_get_process_var, obj_free_process_var,
                                        obj_set_process_var, *root, *vob, count, false, event);
}

// Reads back the (root, vob, count) lines in parallel arrays in the given storage area. The
// activity must be of type VOB_MTYPE_CSET_ACTIVITY.
extern "C" tbs_status_t pfl_activity_get_vob_modcnts(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                     tbs_oid_t **roots, tbs_oid_t **vobs, uint32_t **counts,
                                                     int *count) {
    return act_vob_modcnt::read_lines(kModule, "pfl_activity_get_vob_modcnts", vobh, activity,
                                      VOB_MTYPE_CSET_ACTIVITY, obj_get_process_var, obj_free_process_var, area, roots,
                                      vobs, counts, count);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({186}, {.write = [](const vob_replay::Call &call) {
                   // Name, headline and stream are empty, so every argument comes from the entry.
                   // The out pointer is given, though the entry alone would satisfy the argument
                   // check.
                   tbs_dbid_t made = 0;
                   return pfl_activity_create(call.vobh, nullptr, nullptr, 0, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({187}, {.write = [](const vob_replay::Call &call) {
                   // An activity of 0 makes Delete::given() false and skips delete_validate, so
                   // the removal runs on the entry's arguments alone.
                   return pfl_activity_delete(call.vobh, 0, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({188}, {.write = [](const vob_replay::Call &call) {
                   // Activity 0 and a null request are accepted because an entry is given. Update
                   // then reads its fields from the entry.
                   return pfl_activity_update(call.vobh, 0, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({196}, {.write = [](const vob_replay::Call &call) {
                   // All zero and null arguments make AddEntry::given() false, so received() fills
                   // them from the entry and objects() skips the live OID reads.
                   return pfl_activity_cset_add_ent(call.vobh, 0, 0, 0, nullptr, 0, 0, nullptr, call.entry);
               }});
