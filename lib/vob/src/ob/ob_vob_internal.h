// What the VOB-wide reads, the storage calls and ob_trans share.
#ifndef VOBSTORLIB_OB_VOB_INTERNAL_H
#define VOBSTORLIB_OB_VOB_INTERNAL_H

#include "dbwirelib/dbrpc.h"
#include "vobstorlib/map_db.h"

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

}  // namespace ob_vob

#endif
