// Timeline writes of isolated activities: an object placed on the timeline and removed from
// it, with the activity's Timeline flag. Unlogged: the write that calls them records and logs.
#include <algorithm>
#include <vector>

#include "../pfl/pfl_list.h"
#include "dbwirelib/db_process_model_procs.h"
#include "act_modify.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_timeline.h"
#include "vobstorlib/map_mode.h"

namespace {

// Module tag and source name passed to the argument checks and the unlogged write frame of this
// file.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_timeline_w"};

// Message numbers in the activity catalog, printed by the refusals below.
constexpr int kMsgOneFoundation = 30;
constexpr int kMsgDuplicate = 31;
constexpr int kMsgNeedsIsolation = 46;
constexpr int kMsgNotOnTimeline = 89;  // activity dbid, object dbid

const imsg_msg_table_t *catalog() { return _act_vob_msg_table_adr(); }

// The activity's flags.
tbs_status_t read_flags(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t *flags) {
    // Only ACT_FETCH_FLAGS is fetched, into heap storage, and the info is released again once the
    // flags are copied out.
    vob_activity_info_t info{};
    if (const tbs_status_t status =
            act_get_info(vobh, activity, ACT_FETCH_FLAGS, STG_AREA_HEAP, &info, nullptr, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    *flags = info.flags;
    // The release status becomes the result, so a failed release fails the read even though *flags
    // is already set.
    return act_free_info(vobh, &info);
}

// The entries are copied into a vector the caller owns, and the read list is released at once, so
// later steps never touch heap storage of the read.
tbs_status_t read_timeline(vob_vob_h_t vobh, tbs_dbid_t activity, std::vector<vob_timeline_t> *entries) {
    vob_timeline_t *read = nullptr;
    u_int count = 0;
    if (const tbs_status_t status = act_get_timeline(vobh, activity, STG_AREA_HEAP, &read, &count);
        status != TBS_ST_OK) {
        return status;
    }
    // A null list yields an empty vector whatever count says.
    entries->assign(read, read + (read != nullptr ? count : 0));
    return act_free_timeline(vobh, read, count);
}

// The entries stored, and the Timeline flag made to tell whether there are any.
tbs_status_t store(vob_read::Level &level, tbs_dbid_t activity, const std::vector<vob_timeline_t> &entries,
                   uint32_t flags) {
    // The whole list is written in one call and replaces the stored timeline.
    if (const db_status_t db_status =
            db_activity_set_timeline(level.dbh(), activity, static_cast<u_int>(entries.size()), entries.data());
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // For example, with no entries left and the Timeline bit set, wanted clears it. When wanted
    // already equals flags, the second database write is skipped.
    const uint32_t wanted = entries.empty() ? flags & ~ACT_FLAG_TIMELINE : flags | ACT_FLAG_TIMELINE;
    if (wanted == flags) return TBS_ST_OK;
    vob_activity_info_t info{};
    info.flags = wanted;
    if (const db_status_t db_status = db_activity_set_info(level.dbh(), activity, ACT_FETCH_FLAGS, &info);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t act_timeline_add_obj(vob_vob_h_t vobh, tbs_dbid_t activity, vob_timeline_kind_t kind,
                                             tbs_dbid_t object, int position, int64_t time, int move_count,
                                             const int *moves) {
    constexpr const char *routine = "act_timeline_add_obj";
    // position may be -1 or larger. moves must be given whenever move_count is positive.
    if (vobh == nullptr || activity == 0 || object == 0 || position < -1 || move_count < 0 ||
        (move_count > 0 && moves == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (kind < ACT_TIMELINE_FOUNDATION || kind > ACT_TIMELINE_CHECKPOINT) return TBS_ST_INVALID_ARG;
    return act_modify::unlogged(vobh, kModule, routine, activity, [&](vob_read::Level &level) -> tbs_status_t {
        // A checkpoint entry must name an object traced as a checkpoint before anything is read.
        if (kind == ACT_TIMELINE_CHECKPOINT) {
            if (const tbs_status_t status =
                    vob_process::check_traced(vobh, kModule, routine, __LINE__, object, {VOB_MTYPE_CHECKPOINT});
                status != TBS_ST_OK) {
                return status;
            }
        }
        uint32_t flags = 0;
        if (const tbs_status_t status = read_flags(vobh, activity, &flags); status != TBS_ST_OK) return status;
        // Only isolated activities take timeline entries.
        if ((flags & ACT_FLAG_ISOLATED) == 0) {
            imsg_print(IMSG_ERROR, catalog(), kMsgNeedsIsolation);
            return TBS_ST_FAILED;
        }
        std::vector<vob_timeline_t> present;
        if (const tbs_status_t status = read_timeline(vobh, activity, &present); status != TBS_ST_OK) return status;
        const vob_timeline_t added{time, kind, object};
        // Every kind but Foundation refuses an object that any present entry already names. A
        // Foundation entry is not checked against the others here.
        if (kind != ACT_TIMELINE_FOUNDATION &&
            std::any_of(present.begin(), present.end(), [&](const vob_timeline_t &entry) { return entry.dbid == object; })) {
            imsg_print(IMSG_ERROR, catalog(), kMsgDuplicate);
            return TBS_ST_FAILED;
        }
        int vob_type = MAP_VOB_ORDINARY;
        if (const tbs_status_t status = map_get_vob_type(vobh, &vob_type); status != TBS_ST_OK) return status;
        std::vector<vob_timeline_t> placed;
        placed.reserve(present.size() + 1);
        // In a process VOB a Foundation entry always goes first, and position and moves are not
        // used. A second Foundation is refused when the first entry already is one.
        if (kind == ACT_TIMELINE_FOUNDATION && vob_type == MAP_VOB_PROCESS) {
            // A process VOB's one Foundation hyperlink stands first.
            if (!present.empty() && present.front().kind == ACT_TIMELINE_FOUNDATION) {
                imsg_print(IMSG_ERROR, catalog(), kMsgOneFoundation);
                return TBS_ST_FAILED;
            }
            placed.push_back(added);
            placed.insert(placed.end(), present.begin(), present.end());
        } else {
            pfl_list::Insertion insertion;
            // pfl_list::plan works out where the new entry goes from the present count, position
            // and moves, taking the replay state into account. An impossible plan is an invalid
            // argument. lay_out then hands each entry over in its new order.
            if (!pfl_list::plan(static_cast<u_int>(present.size()), position, move_count, moves,
                                map_is_replaying(vobh) != 0, &insertion)) {
                return vob_read::invalid_arg(kModule, routine, __LINE__);
            }
            pfl_list::lay_out(present.data(), static_cast<u_int>(present.size()), insertion, added,
                              [&](const vob_timeline_t &entry) {
                                  placed.push_back(entry);
                                  return true;
                              });
        }
        // The flags read before the change are passed on, so store sets the Timeline bit only when
        // it is not already set.
        return store(level, activity, placed, flags);
    });
}

extern "C" tbs_status_t act_timeline_delete_obj(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t object) {
    constexpr const char *routine = "act_timeline_delete_obj";
    // Unlike the add, only null and zero arguments are checked here.
    if (vobh == nullptr || activity == 0 || object == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return act_modify::unlogged(vobh, kModule, routine, activity, [&](vob_read::Level &level) -> tbs_status_t {
        std::vector<vob_timeline_t> present;
        if (const tbs_status_t status = read_timeline(vobh, activity, &present); status != TBS_ST_OK) return status;
        std::vector<vob_timeline_t> kept;
        // Every entry naming object is dropped, not just the first.
        std::copy_if(present.begin(), present.end(), std::back_inserter(kept),
                     [&](const vob_timeline_t &entry) { return entry.dbid != object; });
        // When nothing was dropped, the activity and object are logged with the not-on-timeline
        // message, and the call fails without writing.
        if (kept.size() == present.size()) {
            tbs_log_int_error(kModule.tag, catalog(), kMsgNotOnTimeline, kModule.source, __LINE__, 0,
                              static_cast<unsigned long>(activity), static_cast<unsigned long>(object));
            return TBS_ST_FAILED;
        }
        uint32_t flags = 0;
        // The flags are read after the removal so that store can clear the Timeline bit when no
        // entry is kept.
        if (const tbs_status_t status = read_flags(vobh, activity, &flags); status != TBS_ST_OK) return status;
        return store(level, activity, kept, flags);
    });
}
