// The change-set reads shared by both process models: activities below feature level 7
// (act_cset.cpp) and change-set activities from it (pfl/pfl_activity_cset.cpp). The client
// utilities use the version arrays too.
#ifndef VOBSTORLIB_SRC_ACT_ACT_CSET_INTERNAL_H
#define VOBSTORLIB_SRC_ACT_ACT_CSET_INTERNAL_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "../read_frame.h"
#include "../proc/process_write.h"
#include "kssvclib/stg.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/pfl_activity.h"

namespace vob_cset {

// Two parallel growable heap arrays of VOB handles and dbids, freed unless handed over.
class HandleDbidArrays {
public:
    explicit HandleDbidArrays(size_t capacity) : capacity_(capacity) {}
    HandleDbidArrays(const HandleDbidArrays &) = delete;
    HandleDbidArrays &operator=(const HandleDbidArrays &) = delete;
    ~HandleDbidArrays();

    tbs_status_t add(vob_vob_h_t vobh, tbs_dbid_t dbid);
    void give(vob_vob_h_t **vobs, tbs_dbid_t **dbids);

private:
    size_t capacity_;
    size_t count_ = 0;
    vob_vob_h_t *vobs_ = nullptr;
    tbs_dbid_t *dbids_ = nullptr;
};

// The Change hyperlink (well-known hyperlink type 25) from an activity to a version: its VOB,
// its dbid there and its handle (arrow) in the activity's VOB, which the change-set entries
// name.
struct ChangeLink {
    vob_vob_h_t home = nullptr;
    tbs_dbid_t hlink = 0;
    tbs_dbid_t handle = 0;
};
// The version's Change hyperlink from the activity; all null when there is none. An arrow
// missing in the activity's VOB is an internal error of module, 1001.
tbs_status_t find_change(const vob_read::Module &module, vob_vob_h_t act_vobh, tbs_dbid_t activity,
                         vob_vob_h_t ver_vobh, tbs_dbid_t version, ChangeLink *link);

// The database's read of a list that belongs to one object, and its release: change sets
// (vob_timeline_t), and the process layer's other lists (timelines, baseline change sets,
// component baseline lists) with their own entry types.
template <class Entry>
using DbGetList = db_status_t (*)(db_db_h_t, ks_uint32_t, u_int *, Entry **);
template <class Entry>
using DbFreeList = db_status_t (*)(db_db_h_t, u_int, Entry *);

// The list get hands over in the level, returned as it is with area 1 or copied into another
// area (1062 when it cannot hold it); the level is ended, or failed on failure.
template <class Entry>
tbs_status_t read_list(vob_read::Level &level, tbs_dbid_t owner, stg_area_t area, DbGetList<Entry> get,
                       DbFreeList<Entry> release, Entry **entries, u_int *count, int line) {
    u_int read_count = 0;
    Entry *read = nullptr;
    if (const db_status_t db_status = get(level.dbh(), owner, &read_count, &read); db_status != DB_OK) {
        return level.fail_db(db_status, line);
    }
    if (area != STG_AREA_HEAP && read != nullptr) {
        const std::size_t bytes = sizeof(Entry) * read_count;
        auto *copy = static_cast<Entry *>(bytes > 0 ? stg_alloc(area, bytes) : nullptr);
        if (copy != nullptr) std::memcpy(copy, read, bytes);
        release(level.dbh(), read_count, read);
        if (copy == nullptr && bytes > 0) return level.fail(TBS_ST_NO_MEMORY, line);
        read = copy;
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) release(nullptr, read_count, read);
        return status;
    }
    *entries = read;
    *count = read_count;
    return TBS_ST_OK;
}

// The list of owner (of meta type mtype, checked while failure tracing is on) read in a read
// level of its own by read_list, from the public read routine of module. Every argument is
// required, the area too (1072). With clear_count, *count is 0 on failure.
template <class Entry>
tbs_status_t read_owned_list(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, tbs_dbid_t owner,
                             vob_mtype_t mtype, stg_area_t area, DbGetList<Entry> get, DbFreeList<Entry> release,
                             Entry **entries, u_int *count, bool clear_count) {
    vob_read::trace_called(module, routine);
    if (clear_count && count != nullptr) *count = 0;
    if (vobh == nullptr || owner == 0 || area == STG_AREA_NULL || entries == nullptr || count == nullptr) {
        return vob_read::invalid_arg(module, routine, __LINE__);
    }
    if (clear_count) *entries = nullptr;
    vob_read::Level level(vobh, module, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, owner, {mtype}); status != TBS_ST_OK) {
        return status;
    }
    return read_list(level, owner, area, get, release, entries, count, __LINE__);
}

// Releases a list read with area 1 through release; a null list is 0 at once.
template <class Entry>
tbs_status_t free_list(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine,
                       DbFreeList<Entry> release, Entry *entries, u_int count) {
    vob_read::trace_called(module, routine);
    if (entries == nullptr) return TBS_ST_OK;
    if (vobh == nullptr) return vob_read::invalid_arg(module, routine, __LINE__);
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = release(dbh, count, entries); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

// The rules of a change-set list of entries whose first committed are committed.

// The latest committed entry of hlink has kind already: the change would repeat it.
inline bool repeats(const std::vector<vob_timeline_t> &entries, u_int committed, tbs_dbid_t hlink,
                    vob_cset_ent_kind_t kind) {
    for (u_int i = committed; i-- > 0;) {
        if (entries[i].dbid == hlink) return entries[i].kind == kind;
    }
    return false;
}

// The list after added (an entry of added.dbid): with checkout an addition goes last and a
// removal only drops the pending entries of the hyperlink; without it the entry is committed
// after the committed ones and the pending ones of the hyperlink go.
inline std::vector<vob_timeline_t> changed(const std::vector<vob_timeline_t> &entries, u_int committed,
                                           const vob_timeline_t &added, bool checkout) {
    if (checkout && added.kind == VOB_CSET_ENT_ADD_VER_ARROW) {
        std::vector<vob_timeline_t> longer = entries;
        longer.push_back(added);
        return longer;
    }
    std::vector<vob_timeline_t> result(entries.begin(), entries.begin() + committed);
    if (!checkout) result.push_back(added);
    for (size_t i = committed; i < entries.size(); ++i) {
        if (entries[i].dbid != added.dbid) result.push_back(entries[i]);
    }
    return result;
}

// The list without the hyperlink: its committed entries stay as placeholders (dbid 0), its
// pending ones go.
inline std::vector<vob_timeline_t> without(const std::vector<vob_timeline_t> &entries, u_int committed,
                                           tbs_dbid_t hlink) {
    std::vector<vob_timeline_t> kept;
    for (u_int i = 0; i < entries.size(); ++i) {
        if (entries[i].dbid != hlink) {
            kept.push_back(entries[i]);
        } else if (i < committed) {
            kept.push_back({entries[i].time, entries[i].kind, 0});
        }
    }
    return kept;
}

// The arguments of a change-set entry write of either model (oplog codes 130, 164 and 196).
struct EntryArgs {
    tbs_dbid_t activity;
    vob_cset_ent_kind_t kind;
    tbs_dbid_t hlink;  // the hyperlink's handle in the activity's VOB
    tbs_boolean_t checkout;
    tbs_oid_t vob_oid{};   // the version's VOB
    tbs_oid_t crde_oid{};  // its component root directory element, null for none

    // From a received body (rooted: it carries the root); a hyperlink without an arrow here is
    // remembered, 1028.
    tbs_status_t received(vob_process::Frame &frame, bool rooted);
    // The handle must name an arrow here: always for a received body, else while failure
    // tracing of module is on.
    tbs_status_t check_arrow(vob_process::Frame &frame, const vob_read::Module &module) const;
    // The live body (the root only when rooted).
    tbs_status_t fill(vob_process::Frame &frame, bool rooted, vob_oplog_modactivity_cset_list_t *record) const;
};

// One process model's change set.
struct Model {
    vob_read::Module module;
    // The list read with area 1, and its release.
    tbs_status_t (*get_list)(vob_vob_h_t, tbs_dbid_t, stg_area_t, vob_timeline_t **, u_int *);
    tbs_status_t (*free_list)(vob_vob_h_t, vob_timeline_t *, u_int);
    // The number of committed entries.
    tbs_status_t (*committed)(vob_vob_h_t, tbs_dbid_t, u_int *);
    // The catalog of the unavailable-version warning (the activity's name) and of the
    // stand-in for an activity without a name.
    const imsg_msg_table_t *(*catalog)();
    int unavailable_text;
    int no_name_text;
};

// The bodies of the public calls of vobstorlib/act_cset.h, name being the public call's
// (its gate's text); the caller provides the call barrier.
tbs_status_t in_range(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity, u_int from,
                      u_int to, stg_area_t area, tbs_dbid_t **hlinks, uint32_t **hashes, u_int *count,
                      tbs_boolean_t *incomplete);
tbs_status_t ver_in_cset(const Model &model, const char *name, vob_vob_h_t act_vobh, tbs_dbid_t activity,
                         vob_vob_h_t ver_vobh, tbs_dbid_t version, tbs_boolean_t *in);
tbs_status_t get_vers(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity,
                      int checkouts_only, const tbs_uuid_t *view_uuid, int quiet, vob_vob_h_t **vobs,
                      tbs_dbid_t **versions, int *count, int *unavailable);
// The change-set version calls of both models, the entries written by add_entry (the models'
// inner entry writes share one signature); module names their failures.
using AddEntry = tbs_status_t (*)(vob_vob_h_t, tbs_dbid_t, vob_cset_ent_kind_t, tbs_dbid_t, vob_vob_h_t, tbs_dbid_t,
                                  tbs_boolean_t, const vob_event_info_t *, const struct vob_oplog_entry *);
// The version's Change hyperlink found or made and, in a project VOB, its addition entered for
// the version's component root (none: an internal error naming "vob" message 103, 1001).
tbs_status_t add_ver(const vob_read::Module &module, AddEntry add_entry, vob_vob_h_t act_vobh, tbs_dbid_t activity,
                     vob_vob_h_t ver_vobh, tbs_dbid_t version, tbs_boolean_t checkout, const vob_event_info_t *event);
// The version's Change hyperlink (none: 1002) deleted in a process VOB; in a project VOB its
// removal entered (no root: message 105), and with checkout the hyperlink deleted too; another
// VOB type: an internal error naming message 80, 1001.
tbs_status_t rm_ver(const vob_read::Module &module, AddEntry add_entry, vob_vob_h_t act_vobh, tbs_dbid_t activity,
                    vob_vob_h_t ver_vobh, tbs_dbid_t version, tbs_boolean_t checkout, const char *text,
                    const vob_event_info_t *event);

// Whether the list holds pending entries, or its committed part a net addition.
tbs_status_t has_cos(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity,
                     tbs_boolean_t *has);
tbs_status_t has_cis(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity,
                     tbs_boolean_t *has);
// Neither, asked of the model's two public calls.
using CsetQuestion = tbs_status_t (*)(vob_vob_h_t, tbs_dbid_t, tbs_boolean_t *);
tbs_status_t is_empty(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity,
                      CsetQuestion checkouts, CsetQuestion checkins, tbs_boolean_t *empty);

}  // namespace vob_cset

#endif
