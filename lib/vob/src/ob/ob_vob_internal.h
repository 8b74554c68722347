// What the VOB-wide reads, the storage calls and ob_trans share.
#ifndef VOBSTORLIB_OB_VOB_INTERNAL_H
#define VOBSTORLIB_OB_VOB_INTERNAL_H

#include "dbwirelib/dbrpc.h"
#include "kssvclib/stg.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_cursor.h"

namespace ob_vob {

inline constexpr const char *kTag = "vob/ob";
inline constexpr const char *kSource = "lib/vob/ob_vob";
inline constexpr int kStgItemReformat = 9;  // "db.reformat"

// One read transaction level of a routine on one database area, and its failure path.
class ReadLevel {
public:
    ReadLevel(vob_vob_h_t vobh, const char *routine, int area) : vobh_(vobh), routine_(routine), area_(area) {}
    ReadLevel(const ReadLevel &) = delete;
    ReadLevel &operator=(const ReadLevel &) = delete;

    tbs_status_t start() { return map_db_start_trans(vobh_, area_, DB_INTENT_READ, &token_); }
    db_db_h_t dbh() const { return token_; }
    tbs_status_t end() { return map_db_end_trans(vobh_, &token_); }
    // Traces under "vob/ob", reports the database status and aborts the level; the library status.
    tbs_status_t fail(db_status_t db_status, int line);
    // Aborts the level without a report (a deeper call reported).
    void abort() { map_db_abort_trans(vobh_, &token_); }

private:
    vob_vob_h_t vobh_;
    const char *routine_;
    int area_;
    db_db_h_t token_ = nullptr;
};

// The hierarchy walks: AdminVOB hyperlinks from the VOB object, AdminVOB hyperlinks to it,
// RelocationVOB hyperlinks both ways.
enum class HierarchyKind { admin = 0, client = 1, relocation = 2 };

// The hyperlink-end iterator a walk runs (obj_next_hlink_objs_genl's form).
using HlinkEnds = tbs_status_t (*)(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int reserved,
                                   int direction, int first_option, int second_option, ob_cursor_t **cursor,
                                   int max, vob_vob_h_t *vobhs, tbs_dbid_t *dbids, int *unavailable, int *count);

// The VOBs linked to vobh, each once (vobh itself left out by its own walk), depth first when
// recursive, in a growable array made in area; *vobhs null and *count 0 on failure.
tbs_status_t walk_hierarchy(vob_vob_h_t vobh, HierarchyKind kind, int recursive, int quiet, stg_area_t area,
                            HlinkEnds ends, int *count, vob_vob_h_t **vobhs);

}  // namespace ob_vob

#endif
