// Timeline writes: the inner writes on the entry list (insert with reordering, remove an
// object, replace the whole list) and the logged creation, deletion and addition of a
// foundation hyperlink.
#include <algorithm>
#include <iterator>
#include <vector>

#include "../proc/process_write.h"
#include "dbwirelib/db_pfl_procs.h"
#include "kssvclib/grow_array.h"
#include "pfl_internal.h"
#include "pfl_list.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/pfl_timeline.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// This module shares the "vob/timeline" catalog name with the read half but reports this source
// path.
constexpr vob_read::Module kModule{"vob/timeline", "lib/vob/pfl_timeline_w"};

// Every logged timeline write carries this feature level and its operation word in its Write
// descriptor.
constexpr int kFeatureLevel = 7;
// An addition is entered in the oplog only at this feature level or above. AddDup::apply compares
// the live level against it, and the add layout carries it too.
constexpr int kLoggedAdditionLevel = 9;
constexpr int kWordMktimeline = 516;
constexpr int kWordRmtimeline = 518;
constexpr int kWordModtimelineList = 617;
// These operation codes are what vob_write::record_event and pfl_internal::remove_and_flush record
// for the modify and remove events.
constexpr vob_op_t kOpModtimeline = 114;
constexpr vob_op_t kOpRmtimeline = 119;
// The well-known type passed to create_typed_object when a timeline is made.
constexpr int kWkTimelineType = 62;

// Each logged write has one oplog layout, and vob_process::run is given it through the Write
// descriptor.
constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKTIMELINE}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMTIMELINE}};
constexpr vob_process::Layout kAddLayouts[] = {
    {VOB_OPLOG_OP_MODTIMELINE_LIST, kLoggedAdditionLevel, kWordModtimelineList}};
// Each descriptor ties the routine name used in reports to its layouts, feature level and word.
// Its routine field also names the routine in the early invalid-argument returns of the public
// entry points.
const vob_process::Write kCreate{kModule, "pfl_timeline_create", kCreateLayouts, kFeatureLevel, kWordMktimeline};
const vob_process::Write kDelete{kModule, "pfl_timeline_delete", kDeleteLayouts, kFeatureLevel, kWordRmtimeline};
const vob_process::Write kAddDup{kModule, "pfl_timeline_add_obj_dup", kAddLayouts, kFeatureLevel,
                                 kWordModtimelineList};

const imsg_msg_table_t *catalog() { return _pfl_timeline_vob_msg_table_adr(); }

// A kind passes when it lies in the closed range from PFL_TIMELINE_FOUNDATION to
// PFL_TIMELINE_BASELINE. A kind of 0 is rejected before this point in pfl_timeline_add_obj_int.
bool valid_kind(vob_timeline_kind_t kind) { return kind >= PFL_TIMELINE_FOUNDATION && kind <= PFL_TIMELINE_BASELINE; }

using HeapList = pfl_internal::HeapList<vob_timeline_t, pfl_timeline_get_timelines, pfl_timeline_free_timeline>;

// A growable heap array of entries, freed when the object goes.
class GrownList {
public:
    // grow_array_create may return null. Callers must test created() before pushing.
    explicit GrownList(size_t capacity)
        : entries_(static_cast<vob_timeline_t *>(grow_array_create(STG_AREA_HEAP, sizeof(vob_timeline_t), capacity))) {}
    // Copies are deleted because two owners would both free the same array in their destructors.
    GrownList(const GrownList &) = delete;
    GrownList &operator=(const GrownList &) = delete;
    ~GrownList() { grow_array_free(entries_); }
    bool created() const { return entries_ != nullptr; }
    // The array grows one slot per push through grow_array_reserve. On failure entries_ keeps the
    // old array, so the destructor still frees it, and count_ is left unchanged.
    bool push(const vob_timeline_t &entry) {
        auto *grown = static_cast<vob_timeline_t *>(grow_array_reserve(entries_, count_ + 1));
        if (grown == nullptr) return false;
        entries_ = grown;
        entries_[count_++] = entry;
        return true;
    }
    const vob_timeline_t *data() const { return entries_; }
    u_int count() const { return count_; }

private:
    // Owned heap array. It may be null only when creation failed.
    vob_timeline_t *entries_;
    // The number of entries pushed so far; it is always within the reserved size.
    u_int count_ = 0;
};

// The whole list stored through procedure 430.
tbs_status_t store(vob_read::Level &level, tbs_dbid_t timeline, const vob_timeline_t *entries, u_int count,
                   int line) {
    // The given entries replace the whole stored list in one procedure call. The line argument is
    // the caller's line, so a database failure is reported where the write began.
    if (const db_status_t db_status = db_pfl_timeline_set_baseline(level.dbh(), timeline, count, entries);
        db_status != DB_OK) {
        return level.fail_db(db_status, line);
    }
    return TBS_ST_OK;
}

// The time of the write's event, in seconds.
int64_t event_time(const vob_event_info_t *event) { return event != nullptr ? event->time.tv_sec : 0; }

// Step object handed to vob_process::run. arguments takes the fields from a received oplog body,
// objects and access check, apply makes the change, and fill writes the log record. given()
// returns true unconditionally, unlike Delete and AddDup, which test their timeline dbid.
struct Create {
    const char *name;
    tbs_dbid_t stream;
    // arguments fills oid and fstat from a received entry. create_typed_object fills made and
    // name, which apply and fill then use.
    pfl_internal::NewObject object{};

    bool given() const { return true; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mktimeline_t &body = frame.body().body.mktimeline;
        object.oid = body.timeline_oid;
        object.fstat = body.obj_fstat;
        name = body.name_p;
        // The received stream oid is mapped to the local dbid, and frame.at attaches this line to
        // any failure.
        return frame.at(__LINE__, frame.dbid_of(body.stream_oid, &stream));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, stream, {VOB_MTYPE_STREAM}, false); }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_mk_pfl_vob_obj(frame.vobh(), VOB_MTYPE_TIMELINE));
    }
    // The timeline object is made first, then its info row records the stream. If the info write
    // fails, apply returns that failure after the object has already been made within the frame.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        if (const tbs_status_t status =
                pfl_internal::create_typed_object(frame, VOB_MTYPE_TIMELINE, name, kWkTimelineType, &object, event);
            status != TBS_ST_OK) {
            return status;
        }
        // The info's first field is the stream dbid; the rest stays zero.
        const vob_pfl_timeline_info_t info{stream};
        if (const db_status_t db_status = db_pfl_timeline_set_info(frame.dbh(), object.made, &info); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        return TBS_ST_OK;
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mktimeline_t &record = body.body.mktimeline;
        // Name and oid come from the made object, so the log record describes what was actually
        // created. log_placed_object adds the stream oid and fstat.
        record.name_p = object.name;
        record.timeline_oid = object.oid;
        return pfl_internal::log_placed_object(frame, object, stream, &record.stream_oid, &record.obj_fstat);
    }
};

// Step object for removing a timeline. given() is true only for a nonzero timeline dbid.
struct Delete {
    tbs_dbid_t timeline;

    bool given() const { return timeline != 0; }
    tbs_status_t arguments(Frame &frame) {
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmtimeline.timeline_oid, &timeline));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, timeline, {VOB_MTYPE_TIMELINE}); }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_rm_pfl_vob_obj(frame.vobh(), timeline, VOB_MTYPE_TIMELINE));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        // The removal texts are built once, on first use, from the timeline catalog's destroyed
        // and not-available messages.
        static const vob_process::RemovalTexts texts{catalog(), PFL_TIMELINE_MSG_DESTROYED,
                                                     PFL_TIMELINE_MSG_NOT_AVAILABLE};
        return pfl_internal::remove_and_flush(frame, timeline, kOpRmtimeline, texts, event);
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        // The oid comes from the frame because the timeline no longer exists once apply has
        // removed it.
        body.body.rmtimeline.timeline_oid = frame.removed_oid();
        return TBS_ST_OK;
    }
};

// Step object that adds one entry to a timeline's list and logs the addition.
struct AddDup {
    tbs_dbid_t timeline;
    vob_timeline_kind_t kind;
    tbs_dbid_t hlink;
    int position;

    bool given() const { return timeline != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_modtimeline_list_t &body = frame.body().body.modtimeline_list;
        kind = body.kind;
        position = body.position;
        if (const tbs_status_t status = frame.dbid_of(body.timeline_oid, &timeline); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // The received hlink oid is resolved to a local hlink dbid through its arrow.
        return frame.at(__LINE__, hlink_find_arrow(frame.vobh(), &body.hlink_oid, &hlink));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, timeline, {VOB_MTYPE_TIMELINE}); }
    // The insertion makes the modify check.
    tbs_status_t access(Frame &) { return TBS_ST_OK; }
    // The insertion goes through pfl_timeline_add_obj with the event's time and no moves. A
    // missing event gives time 0. The modify event is then recorded on the timeline with an empty
    // comment.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        if (const tbs_status_t status =
                pfl_timeline_add_obj(vobh, timeline, kind, hlink, position, event_time(frame.event()), 0, nullptr);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (const tbs_status_t status =
                vob_write::record_event(vobh, timeline, VOB_EVKIND_MODIFY, kOpModtimeline, frame.event(), "", event);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // On a live call below the logged-addition level, frame.no_entry() keeps the write out of
        // the oplog. A replay skips this test.
        if (!frame.replaying()) {
            // Below feature level 9 the addition is not logged.
            int level = 0;
            if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            if (level < kLoggedAdditionLevel) frame.no_entry();
        }
        return TBS_ST_OK;
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_modtimeline_list_t &record = body.body.modtimeline_list;
        record.position = position;
        record.kind = kind;
        hlink_arrow_t arrow{};
        tbs_status_t status = frame.oid_of(timeline, &record.timeline_oid);
        // Each step runs only if the one before it succeeded. The hlink oid is stored only when
        // both lookups succeeded, and the first failure is returned.
        if (status == TBS_ST_OK) status = hlink_hlinkh_get_arrow(frame.vobh(), hlink, &arrow);
        if (status == TBS_ST_OK) record.hlink_oid = arrow.hlink;
        return frame.at(__LINE__, status);
    }
};

}  // namespace

// Inserts one entry into a timeline's list inside an unlogged write. The list is read, checked for
// a duplicate, planned, rebuilt and stored whole. A position of -1 passes the argument check;
// anything lower is rejected. not_found is only ever set to 1 here, so the caller must clear it
// first.
extern "C" tbs_status_t pfl_timeline_add_obj_int(vob_vob_h_t vobh, tbs_dbid_t timeline, vob_timeline_kind_t kind,
                                                 tbs_dbid_t object, int position, int64_t time, int move_count,
                                                 const int *moves, int *not_found) {
    constexpr const char *routine = "pfl_timeline_add_obj_int";
    if (vobh == nullptr || timeline == 0 || kind == 0 || object == 0 || position < -1 || not_found == nullptr ||
        move_count < 0 || (move_count > 0 && moves == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (!valid_kind(kind)) return TBS_ST_INVALID_ARG;
        // Only baseline entries have their object's type checked here. Other kinds are taken as
        // given.
        if (kind == PFL_TIMELINE_BASELINE) {
            if (const tbs_status_t status =
                    vob_process::check_traced(vobh, kModule, routine, __LINE__, object, {VOB_MTYPE_BASELINE});
                status != TBS_ST_OK) {
                return status;
            }
        }
        if (const tbs_status_t status =
                pfl_internal::check_list_write(vobh, kModule, routine, __LINE__, timeline, VOB_MTYPE_TIMELINE);
            status != TBS_ST_OK) {
            return status;
        }
        HeapList present(vobh);
        if (const tbs_status_t status = present.read(timeline); status != TBS_ST_OK) return status;
        // Foundation entries may repeat an object; every other kind is refused when the list
        // already holds the object under any kind. Example: with list [A, B], adding B as a
        // baseline prints the duplicate-hlink message and fails, while adding B as a foundation
        // goes on.
        if (kind != PFL_TIMELINE_FOUNDATION &&
            std::any_of(present.begin(), present.end(),
                        [&](const vob_timeline_t &entry) { return entry.dbid == object; })) {
            imsg_print(IMSG_ERROR, catalog(), PFL_TIMELINE_MSG_DUP_HLINK);
            return TBS_ST_FAILED;
        }
        pfl_list::Insertion insertion;
        // pfl_list::plan turns the current count, position and moves into an insertion, taking
        // account of whether a replay is running. A plan it rejects is reported as an invalid
        // argument.
        if (!pfl_list::plan(present.count(), position, move_count, moves, map_is_replaying(vobh) != 0, &insertion)) {
            return vob_read::invalid_arg(kModule, routine, __LINE__);
        }
        if (insertion.skipped) *not_found = 1;
        // The array starts with room for the present entries, and push grows it for the new one.
        GrownList added(present.count());
        if (!added.created() ||
            !pfl_list::lay_out(present.begin(), present.count(), insertion, vob_timeline_t{time, kind, object},
                               [&](const vob_timeline_t &entry) { return added.push(entry); })) {
            return TBS_ST_NO_MEMORY;
        }
        return store(level, timeline, added.data(), added.count(), __LINE__);
    });
}

// Same as pfl_timeline_add_obj_int, but the not-found flag is discarded.
extern "C" tbs_status_t pfl_timeline_add_obj(vob_vob_h_t vobh, tbs_dbid_t timeline, vob_timeline_kind_t kind,
                                             tbs_dbid_t object, int position, int64_t time, int move_count,
                                             const int *moves) {
    int not_found = 0;
    return pfl_timeline_add_obj_int(vobh, timeline, kind, object, position, time, move_count, moves, &not_found);
}

// Removes every entry whose dbid equals the object, so repeated foundation entries all go.
// Example: deleting A from [A, B, A] stores [B].
extern "C" tbs_status_t pfl_timeline_delete_obj(vob_vob_h_t vobh, tbs_dbid_t timeline, tbs_dbid_t object) {
    constexpr const char *routine = "pfl_timeline_delete_obj";
    if (vobh == nullptr || timeline == 0 || object == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status =
                pfl_internal::check_list_write(vobh, kModule, routine, __LINE__, timeline, VOB_MTYPE_TIMELINE);
            status != TBS_ST_OK) {
            return status;
        }
        HeapList present(vobh);
        if (const tbs_status_t status = present.read(timeline); status != TBS_ST_OK) return status;
        // Room for every present entry: an object the list does not hold removes nothing.
        std::vector<vob_timeline_t> kept;
        kept.reserve(present.count());
        std::copy_if(present.begin(), present.end(), std::back_inserter(kept),
                     [&](const vob_timeline_t &entry) { return entry.dbid != object; });
        // When nothing was removed, an internal error naming both dbids is logged, the call fails,
        // and the stored list is left as it was.
        if (kept.size() == present.count()) {
            tbs_log_int_error("vob", catalog(), PFL_TIMELINE_MSG_NOT_IN_LIST, kModule.source, __LINE__, 0,
                              static_cast<unsigned long>(timeline), static_cast<unsigned long>(object));
            return TBS_ST_FAILED;
        }
        return store(level, timeline, kept.data(), static_cast<u_int>(kept.size()), __LINE__);
    });
}

// Stores a caller-built list in place of the current one after checking each entry. The count must
// be positive, so this cannot empty a list. The first bad entry aborts the call before anything is
// written.
extern "C" tbs_status_t pfl_timeline_replace_ents(vob_vob_h_t vobh, tbs_dbid_t timeline, int count,
                                                  const vob_timeline_t *entries) {
    constexpr const char *routine = "pfl_timeline_replace_ents";
    if (vobh == nullptr || timeline == 0 || count <= 0 || entries == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status =
                pfl_internal::check_list_write(vobh, kModule, routine, __LINE__, timeline, VOB_MTYPE_TIMELINE);
            status != TBS_ST_OK) {
            return status;
        }
        for (int i = 0; i < count; ++i) {
            const vob_timeline_t &entry = entries[i];
            if (!valid_kind(entry.kind)) return TBS_ST_INVALID_ARG;
            // A baseline entry must name an object whose type is baseline. A failed type lookup
            // counts as bad too. Entry numbers in the message start at 1.
            if (entry.kind == PFL_TIMELINE_BASELINE) {
                vob_mtype_t mtype = 0;
                if (map_obj_get_mtype(vobh, entry.dbid, &mtype) != TBS_ST_OK || mtype != VOB_MTYPE_BASELINE) {
                    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Bad baseline dbid(%d) at entry: %d\n",
                               static_cast<int>(entry.dbid), i + 1);
                    return TBS_ST_INVALID_ARG;
                }
                continue;
            }
            // Every non-baseline entry must resolve as an hlink. Unlike the insertion path,
            // duplicates are not checked here.
            hlink_arrow_t arrow{};
            if (hlink_hlinkh_get_arrow(vobh, entry.dbid, &arrow) != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Bad hlink dbid(%d) at entry: %d\n",
                           static_cast<int>(entry.dbid), i + 1);
                return TBS_ST_INVALID_ARG;
            }
        }
        return store(level, timeline, entries, static_cast<u_int>(count), __LINE__);
    });
}

extern "C" tbs_status_t pfl_timeline_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t stream,
                                            const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                            tbs_dbid_t *timeline) {
    // The out dbid is cleared first, so it reads 0 on any failure. A live call needs somewhere to
    // return the new dbid, and a replay needs the entry.
    if (timeline != nullptr) *timeline = 0;
    if (entry == nullptr && timeline == nullptr) return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    Create steps{name, stream};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // The made dbid is handed out only on success.
    if (timeline != nullptr && status == TBS_ST_OK) *timeline = steps.object.made;
    return status;
}

extern "C" tbs_status_t pfl_timeline_delete(vob_vob_h_t vobh, tbs_dbid_t timeline, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry) {
    Delete steps{timeline};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}

extern "C" tbs_status_t pfl_timeline_add_obj_dup(vob_vob_h_t vobh, tbs_dbid_t timeline, vob_timeline_kind_t kind,
                                                 tbs_dbid_t hlink, int position, const vob_event_info_t *event,
                                                 const vob_oplog_entry_t *entry) {
    // Without a received entry, only foundation additions are accepted.
    if (entry == nullptr && kind != PFL_TIMELINE_FOUNDATION) {
        return vob_read::invalid_arg(kModule, kAddDup.routine, __LINE__);
    }
    AddDup steps{timeline, kind, hlink, position};
    return vob_process::run(vobh, kAddDup, event, entry, steps);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({180}, {.write = [](const vob_replay::Call &call) {
                   // A replay passes zero and null arguments. Each write's arguments step refills
                   // them from the received entry.
                   tbs_dbid_t made = 0;
                   return pfl_timeline_create(call.vobh, nullptr, 0, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({181}, {.write = [](const vob_replay::Call &call) {
                   return pfl_timeline_delete(call.vobh, 0, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({216}, {.write = [](const vob_replay::Call &call) {
                   return pfl_timeline_add_obj_dup(call.vobh, 0, 0, 0, 0, nullptr, call.entry);
               }});
