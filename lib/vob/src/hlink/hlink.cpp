// Hyperlink reads: arrows, end texts, the info of one hyperlink, the hyperlink behind a
// handle, the objects at one end of one or many, and whether a view carries hyperlinks.
#include <algorithm>
#include <map>
#include <vector>

#include "../db_failure.h"
#include "../read_frame.h"
#include "../ob/ob_internal.h"
#include "dbwirelib/db_label_procs.h"
#include "hlink_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"

using hlink_internal::in_vob;
using hlink_internal::kModule;

namespace {

// Shorthands for the trace tag and source of the module shared with hlink_internal.
constexpr const char *kTag = kModule.tag;
constexpr const char *kSource = kModule.source;
// Argument errors go to the "vob" trace.
constexpr vob_read::Module kArgs{"vob", kSource};
// Largest number of entries sent to one batched arrow read; scratch vectors are sized min(count,
// 50).
constexpr int kArrowsPerRead = 50;
// Well-known attribute types holding the from-text and the to-text.
constexpr int kWkFromText = 11;
constexpr int kWkToText = 12;

// True for the null oid, which marks an unset end or VOB.
bool is_null(const tbs_oid_t &oid) { return tbs_oid_eq(&oid, &TBS_OID_NULL) != 0; }

// Reads arrow record handle through token into arrow, which is cleared first and given vobh and
// handle. A database error is reported against vobh and returned.
tbs_status_t read_arrow(vob_vob_h_t vobh, db_db_h_t token, tbs_dbid_t handle, hlink_arrow_t *arrow) {
    *arrow = hlink_arrow_t{};
    arrow->vobh = vobh;
    arrow->arrow = handle;
    db_dbid_t type = 0;
    if (const db_status_t db_status =
            db_arrow_get(token, handle, &type, &arrow->hlink_vob, &arrow->hlink, &arrow->from_vob, &arrow->from_obj,
                         &arrow->to_vob, &arrow->to_obj);
        db_status != DB_OK) {
        return map_db_report_error_trace(vobh, db_status, kTag, kSource, __LINE__);
    }
    arrow->type = type;
    return TBS_ST_OK;
}

// The dbid of an object identifier in vobh, read with the transaction on current suspended
// when vobh is another VOB; a missing object (or one of an incompatible version) marks the
// end unavailable with dbid 0.
tbs_status_t end_dbid(vob_vob_h_t current, vob_vob_h_t vobh, const tbs_oid_t &oid, tbs_dbid_t *dbid,
                      int *unavailable) {
    *dbid = 0;
    const tbs_status_t status = in_vob(current, vobh, [&] { return map_obj_oid_to_dbid(vobh, &oid, dbid); });
    // Both statuses become success with dbid 0 and unavailable set; any other failure is returned
    // and leaves unavailable as it was.
    if (status == TBS_ST_NOT_FOUND || status == TBS_ST_VERSION_MISMATCH) {
        *dbid = 0;
        *unavailable = 1;
        return TBS_ST_OK;
    }
    return status;
}

// The reading of one hyperlink's info (hlink_hlinkh_get_info) in the transaction on vobh.
class InfoReader {
public:
    // info must arrive cleared, as hlink_hlinkh_get_info leaves it.
    InfoReader(vob_vob_h_t vobh, stg_area_t area, int quiet, hlink_info_t *info)
        : vobh_(vobh), area_(area), quiet_(quiet), info_(info) {}
    InfoReader(const InfoReader &) = delete;
    InfoReader &operator=(const InfoReader &) = delete;

    // Fills info in this order: the arrow in vobh; the VOBs of the hyperlink and its ends; the
    // hyperlink's dbid in its home VOB; the texts when that VOB is usable; then each end's arrow,
    // type and object. The from end is filled first, and from_phase_ tracks which end is in
    // progress.
    tbs_status_t run(db_db_h_t token, tbs_dbid_t handle) {
        read_ = new_arrow();
        if (read_ == nullptr) return TBS_ST_NO_MEMORY;
        if (const tbs_status_t status = read_arrow(vobh_, token, handle, read_); status != TBS_ST_OK) return status;
        if (!is_null(read_->hlink_vob)) {
            // An unreachable home VOB leaves hlink_vobh null and marked unavailable; a null home
            // VOB oid leaves both at 0.
            info_->hlink_vobh = reach(read_->hlink_vob);
            info_->hlink_unavailable = info_->hlink_vobh == nullptr ? 1 : 0;
        }
        end_vob(read_->from_vob, &info_->from_vobh, &info_->from_unavailable);
        end_vob(read_->to_vob, &info_->to_vobh, &info_->to_unavailable);
        if (info_->hlink_vobh != nullptr) {
            if (const tbs_status_t status =
                    end_dbid(vobh_, info_->hlink_vobh, read_->hlink, &info_->hlink, &info_->hlink_unavailable);
                status != TBS_ST_OK) {
                return status;
            }
            // A home VOB lacking the hyperlink object is treated as unreachable, so no text is
            // read from it.
            if (info_->hlink_unavailable) info_->hlink_vobh = nullptr;
        }
        // The texts are attributes of the hyperlink object, so they are read only where it was
        // found.
        if (info_->hlink_vobh != nullptr) {
            if (const tbs_status_t status = read_text(true); status != TBS_ST_OK) return status;
            if (const tbs_status_t status = read_text(false); status != TBS_ST_OK) return status;
        }
        from_phase_ = true;
        if (const tbs_status_t status = fill_end(true); status != TBS_ST_OK) return status;
        from_phase_ = false;
        return fill_end(false);
    }

    // After a failure: an incompatible version met while reading an end leaves that end
    // unavailable and the read succeeds; any other failure frees what an area-1 read made.
    bool mend_version_mismatch(tbs_status_t status) {
        // Any other status returns false and leaves cleanup to discard.
        if (status != TBS_ST_VERSION_MISMATCH) return false;
        (from_phase_ ? info_->from_vobh : info_->to_vobh) = nullptr;
        (from_phase_ ? info_->from_unavailable : info_->to_unavailable) = 1;
        (from_phase_ ? info_->from_obj : info_->to_obj) = 0;
        free_unreferenced();
        return true;
    }
    // Undoes a failed read. Unreferenced arrows go, and for heap reads the texts and held arrows
    // are freed before info is zeroed.
    void discard() {
        free_unreferenced();
        if (area_ == STG_AREA_HEAP) hlink_free_hlink_info(info_);
        *info_ = hlink_info_t{};
    }
    // The read arrow goes when neither end refers to it.
    void settle() { free_unreferenced(); }

private:
    // Every arrow is recorded in made_ so free_unreferenced can find it later.
    hlink_arrow_t *new_arrow() {
        auto *arrow = static_cast<hlink_arrow_t *>(stg_alloc(area_, sizeof(hlink_arrow_t)));
        if (arrow != nullptr) made_.push_back(arrow);
        return arrow;
    }

    // Frees heap arrows not held as from_arrow or to_arrow; in other areas nothing is freed here.
    // The list is emptied either way, so each arrow is looked at once.
    void free_unreferenced() {
        if (area_ != STG_AREA_HEAP) return;
        for (hlink_arrow_t *&arrow : made_) {
            if (arrow != info_->from_arrow && arrow != info_->to_arrow) stg_free(arrow);
        }
        made_.clear();
    }

    vob_vob_h_t reach(const tbs_oid_t &vob_oid) {
        vob_vob_h_t found = nullptr;
        // The status is ignored: found starts null and stays null on failure, which the callers
        // read as unreachable.
        hlink_vob_oid_to_vobh(&vob_oid, &found, vobh_, quiet_, nullptr);
        return found;
    }

    // An end's VOB: the home VOB's when it is the same, else reached on its own.
    void end_vob(const tbs_oid_t &vob_oid, vob_vob_h_t *end_vobh, int *unavailable) {
        // A null end VOB leaves the end's handle null and unavailable 0, so fill_end skips that
        // end.
        if (is_null(vob_oid)) return;
        // For the hyperlink's own VOB, its handle and availability are reused instead of a second
        // lookup.
        if (tbs_oid_eq(&vob_oid, &read_->hlink_vob)) {
            *end_vobh = info_->hlink_vobh;
            *unavailable = info_->hlink_unavailable;
            return;
        }
        *end_vobh = reach(vob_oid);
        *unavailable = *end_vobh == nullptr ? 1 : 0;
    }

    tbs_status_t read_text(bool from) {
        char *&text = from ? info_->from_text : info_->to_text;
        const tbs_status_t status = in_vob(vobh_, info_->hlink_vobh, [&] {
            return hlink_get_text(info_->hlink_vobh, info_->hlink, area_, from ? 1 : 0, &text);
        });
        // A missing text attribute is not a failure.
        return status == TBS_ST_NOT_FOUND ? TBS_ST_OK : status;
    }

    // One end: its side's arrow (the read one when the end is in vobh, else the far VOB's,
    // each side knowing its own end's object best), its type and its object.
    tbs_status_t fill_end(bool from) {
        const vob_vob_h_t end_vobh = from ? info_->from_vobh : info_->to_vobh;
        // An end with no reachable VOB keeps type and object at 0.
        if (end_vobh == nullptr) return TBS_ST_OK;
        hlink_arrow_t *&side = from ? info_->from_arrow : info_->to_arrow;
        bool no_arrow = false;
        bool unreadable = false;
        if (end_vobh == vobh_) {
            side = read_;
        } else {
            const tbs_status_t status = in_vob(vobh_, end_vobh, [&]() -> tbs_status_t {
                tbs_dbid_t far = 0;
                if (const tbs_status_t found = hlink_find_arrow(end_vobh, &read_->hlink, &far); found != TBS_ST_OK) {
                    if (found != TBS_ST_NOT_FOUND) return found;
                    // A VOB whose handle is known but whose database cannot be opened finds
                    // no arrow either: there the end is unavailable, not the arrow missing.
                    int level = 0;
                    if (map_get_feature_level(end_vobh, &level) == TBS_ST_OK) {
                        no_arrow = true;
                    } else {
                        unreadable = true;
                    }
                    return TBS_ST_OK;
                }
                // The far arrow is tracked like the first, so cleanup covers it.
                hlink_arrow_t *other = new_arrow();
                if (other == nullptr) return TBS_ST_NO_MEMORY;
                if (const tbs_status_t read = hlink_hlinkh_get_arrow(end_vobh, far, other); read != TBS_ST_OK) {
                    return read;
                }
                // Both arrows are made to agree: this end's object comes from the far VOB, and the
                // other end's is kept from the near one. end_dbid below then maps the far VOB's
                // object. Example: for the from end, read_->from_obj becomes other->from_obj and
                // other->to_obj becomes read_->to_obj.
                if (from) {
                    read_->from_obj = other->from_obj;
                    other->to_obj = read_->to_obj;
                } else {
                    read_->to_obj = other->to_obj;
                    other->from_obj = read_->from_obj;
                }
                side = other;
                return TBS_ST_OK;
            });
            if (status != TBS_ST_OK) return status;
        }
        // side stays null when no far arrow was found, leaving the type 0.
        if (side != nullptr) (from ? info_->from_type : info_->to_type) = side->type;
        int &unavailable = from ? info_->from_unavailable : info_->to_unavailable;
        // The object is mapped in the end's own VOB; a missing or mismatched object marks the end
        // unavailable instead of failing.
        const tbs_status_t status = end_dbid(vobh_, end_vobh, from ? read_->from_obj : read_->to_obj,
                                             from ? &info_->from_obj : &info_->to_obj, &unavailable);
        // Applied after end_dbid, so an unreadable VOB stays unavailable whatever end_dbid
        // reported.
        if (no_arrow) info_->no_far_arrow = 1;
        if (unreadable) unavailable = 1;
        return status;
    }

    vob_vob_h_t vobh_;
    stg_area_t area_;
    int quiet_;
    hlink_info_t *info_;
    // The arrow read in vobh; it is also in made_, so it is freed unless an end keeps it.
    hlink_arrow_t *read_ = nullptr;
    std::vector<hlink_arrow_t *> made_;
    // Which end fill_end is on; read by mend_version_mismatch.
    bool from_phase_ = true;
};

// One batch of ends through 342 (in vobh, by arrow) or 343 (by hyperlink oid): the answered
// count is how many entries it handled; 0 with success is no progress, an internal error.
template <class Call>
tbs_status_t ends_batch(vob_vob_h_t vobh, const char *routine, Call &&call, int *answered) {
    *answered = 0;
    // Each batch runs under its own read level.
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = call(level.dbh(), answered); db_status != DB_OK) {
        // Not found: the batch could not resolve its entries, which are then read singly.
        if (db_status == DB_NOT_FOUND) {
            *answered = 0;
            return level.not_found();
        }
        return level.fail_db(db_status, __LINE__);
    }
    // Callers advance by answered, so a zero would repeat the same entries forever; it is treated
    // as an internal error.
    if (*answered <= 0) return level.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    return level.end();
}

}  // namespace

// With a handle and a transaction in progress, records the transaction's area and intent and ends
// it fully, keeping the number of levels ended. Otherwise nothing is suspended and status_ is not
// set here.
hlink_internal::SuspendedTrans::SuspendedTrans(vob_vob_h_t vobh) : vobh_(vobh) {
    if (vobh == nullptr || !map_db_trans_in_progress(vobh)) return;
    int level = 0;
    status_ = map_get_curr_trans_info(vobh, &area_, &intent_, &level);
    if (status_ == TBS_ST_OK) status_ = map_really_end_trans(vobh, &levels_);
}

tbs_status_t hlink_internal::SuspendedTrans::resume() {
    // exchange zeroes the count first, so a second resume, or one after nothing was suspended,
    // does nothing.
    const int levels = std::exchange(levels_, 0);
    if (levels == 0) return TBS_ST_OK;
    return map_restart_trans_at_level(vobh_, area_, intent_, levels);
}

// Returns current when its own oid matches. Otherwise runs the general lookup with current's
// transaction suspended and resumes it afterwards. A resume failure replaces a successful lookup
// and clears vobh; a failed lookup keeps its own status.
tbs_status_t hlink_vob_oid_to_vobh(const tbs_oid_t *vob_oid, vob_vob_h_t *vobh, vob_vob_h_t current, int quiet,
                                   int *flag) {
    *vobh = nullptr;
    tbs_oid_t own{};
    if (map_get_vob_oid(current, &own) == TBS_ST_OK && tbs_oid_eq(&own, vob_oid)) {
        *vobh = current;
        return TBS_ST_OK;
    }
    hlink_internal::SuspendedTrans suspended(current);
    if (suspended.status() != TBS_ST_OK) return suspended.status();
    tbs_status_t status = map_vob_oid_to_vobh_genl(vob_oid, 1, quiet, vobh, nullptr, flag);
    if (const tbs_status_t resumed = suspended.resume(); resumed != TBS_ST_OK && status == TBS_ST_OK) {
        *vobh = nullptr;
        status = resumed;
    }
    return status;
}

// Reads one arrow under its own read level; a null vobh or arrow, or a zero handle, is an argument
// error.
extern "C" tbs_status_t hlink_hlinkh_get_arrow(vob_vob_h_t vobh, tbs_dbid_t handle, hlink_arrow_t *arrow) {
    ob_trace_called(kTag, "hlink_hlinkh_get_arrow");
    if (vobh == nullptr || handle == 0 || arrow == nullptr) {
        return vob_read::invalid_arg(kArgs, "hlink_hlinkh_get_arrow", __LINE__);
    }
    vob_read::Level level(vobh, kModule, "hlink_hlinkh_get_arrow");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = read_arrow(vobh, level.dbh(), handle, arrow); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t hlink_find_arrow(vob_vob_h_t vobh, const tbs_oid_t *hlink, tbs_dbid_t *handle) {
    ob_trace_called(kTag, "hlink_find_arrow");
    if (vobh == nullptr || hlink == nullptr || handle == nullptr) {
        return vob_read::invalid_arg(kArgs, "hlink_find_arrow", __LINE__);
    }
    *handle = 0;
    vob_read::Level level(vobh, kModule, "hlink_find_arrow");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t arrow = 0;
    if (const db_status_t db_status = db_hlink_find_arrow(level.dbh(), hlink, &arrow); db_status != DB_OK) {
        return db_status == DB_NOT_FOUND ? level.not_found() : level.fail_db(db_status, __LINE__);
    }
    return level.end_with(handle, arrow);
}

// Two separate read levels: the handle is found first, then the arrow is read.
extern "C" tbs_status_t hlink_oid_get_arrow(vob_vob_h_t vobh, const tbs_oid_t *hlink, hlink_arrow_t *arrow) {
    ob_trace_called(kTag, "hlink_oid_get_arrow");
    tbs_dbid_t handle = 0;
    if (const tbs_status_t status = hlink_find_arrow(vobh, hlink, &handle); status != TBS_ST_OK) return status;
    return hlink_hlinkh_get_arrow(vobh, handle, arrow);
}

// Reads the hyperlink's from or to text from the string attribute of the matching well-known type.
// A VOB without that type, or a hyperlink without the attribute, gives not-found. A value of
// another type gives success with a null text.
extern "C" tbs_status_t hlink_get_text(vob_vob_h_t vobh, tbs_dbid_t hlink, stg_area_t area, int from, char **text) {
    vob_read::trace_called(kModule, "hlink_get_text");
    if (vobh == nullptr || area == STG_AREA_NULL || text == nullptr) {
        return vob_read::invalid_arg(kArgs, "hlink_get_text", __LINE__);
    }
    vob_read::Level level(vobh, kModule, "hlink_get_text");
    if (const tbs_status_t status = hlink_internal::start_checked(level, vobh, "hlink_get_text", __LINE__, hlink);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t attr_type = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, from ? kWkFromText : kWkToText, &attr_type);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (attr_type == 0) return level.not_found();
    vob_value_t value{};
    const tbs_status_t status = obj_get_attr(vobh, hlink, attr_type, area, &value);
    if (status == TBS_ST_NOT_FOUND) return level.not_found();
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end_with(text, value.vtype == VOB_VTYPE_STRING ? value.value.string : nullptr);
}

// The same arrow at both ends is freed once. Only the texts and arrows are freed and nulled;
// dbids, handles and flags are left.
extern "C" tbs_status_t hlink_free_hlink_info(hlink_info_t *info) {
    ob_trace_called(kTag, "hlink_free_hlink_info");
    if (info == nullptr) return TBS_ST_OK;
    stg_free(info->from_text);
    stg_free(info->to_text);
    if (info->to_arrow != info->from_arrow) stg_free(info->to_arrow);
    stg_free(info->from_arrow);
    info->from_text = info->to_text = nullptr;
    info->from_arrow = info->to_arrow = nullptr;
    return TBS_ST_OK;
}

// Clears info, then fills it for arrow handle under one read level. A version mismatch on an end
// still succeeds, with that end unavailable. Any other failure, or a failure to end the level,
// leaves info zeroed with its allocations freed.
extern "C" tbs_status_t hlink_hlinkh_get_info(vob_vob_h_t vobh, tbs_dbid_t handle, stg_area_t area, int quiet,
                                              hlink_info_t *info) {
    ob_trace_called(kTag, "hlink_hlinkh_get_info");
    if (vobh == nullptr || handle == 0 || area == STG_AREA_NULL || info == nullptr) {
        return vob_read::invalid_arg(kArgs, "hlink_hlinkh_get_info", __LINE__);
    }
    *info = hlink_info_t{};
    vob_read::Level level(vobh, kModule, "hlink_hlinkh_get_info");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    InfoReader reader(vobh, area, quiet, info);
    const tbs_status_t status = reader.run(level.dbh(), handle);
    if (status == TBS_ST_OK || reader.mend_version_mismatch(status)) {
        reader.settle();
        if (const tbs_status_t ended = level.end(); ended != TBS_ST_OK) {
            reader.discard();
            return ended;
        }
        return TBS_ST_OK;
    }
    reader.discard();
    return level.fail(status, __LINE__);
}

extern "C" tbs_status_t hlink_get_info(vob_vob_h_t vobh, tbs_dbid_t hlink, stg_area_t area, int quiet,
                                       hlink_info_t *info) {
    vob_read::trace_called(kModule, "hlink_get_info");
    if (vobh == nullptr || area == STG_AREA_NULL || info == nullptr) {
        return vob_read::invalid_arg(kArgs, "hlink_get_info", __LINE__);
    }
    vob_read::Level level(vobh, kModule, "hlink_get_info");
    if (const tbs_status_t status = hlink_internal::start_checked(level, vobh, "hlink_get_info", __LINE__, hlink);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, hlink, &oid); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    db_dbid_t handle = 0;
    // A missing arrow here is reported as a database failure, not plain not-found.
    if (const db_status_t db_status = db_hlink_find_arrow(level.dbh(), &oid, &handle); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // This level is ended before the info read, which opens its own.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    return hlink_hlinkh_get_info(vobh, handle, area, quiet, info);
}

// home and hlink stay null and 0 on every failure and are set together only on success.
extern "C" tbs_status_t hlink_hlinkh_get_hlink(vob_vob_h_t vobh, tbs_dbid_t handle, vob_vob_h_t *home,
                                               tbs_dbid_t *hlink) {
    ob_trace_called(kTag, "hlink_hlinkh_get_hlink");
    if (vobh == nullptr || handle == 0 || home == nullptr || hlink == nullptr) {
        return vob_read::invalid_arg(kArgs, "hlink_hlinkh_get_hlink", __LINE__);
    }
    *home = nullptr;
    *hlink = 0;
    hlink_arrow_t arrow{};
    if (const tbs_status_t status = hlink_hlinkh_get_arrow(vobh, handle, &arrow); status != TBS_ST_OK) return status;
    vob_vob_h_t found = nullptr;
    if (const tbs_status_t status = hlink_vob_oid_to_vobh(&arrow.hlink_vob, &found, vobh, 0, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t dbid = 0;
    if (const tbs_status_t status = in_vob(vobh, found, [&] { return map_obj_oid_to_dbid(found, &arrow.hlink, &dbid); });
        status != TBS_ST_OK) {
        return status;
    }
    *home = found;
    *hlink = dbid;
    return TBS_ST_OK;
}

// Gives the VOB and dbid of one end of arrow handle: the to end when to_end is nonzero, else the
// from end. A null end VOB succeeds with both null; an unreachable VOB or missing object succeeds
// with unavailable set. A far-arrow failure counts as unavailable under tolerate, and a version
// mismatch does so regardless. unavailable may be null.
extern "C" tbs_status_t hlink_hlinkh_get_one_obj(vob_vob_h_t vobh, tbs_dbid_t handle, int to_end, int tolerate,
                                                 int quiet, vob_vob_h_t *end_vobh, tbs_dbid_t *dbid,
                                                 int *unavailable) {
    ob_trace_called(kTag, "hlink_hlinkh_get_one_obj");
    if (vobh == nullptr || handle == 0 || end_vobh == nullptr || dbid == nullptr) {
        return vob_read::invalid_arg(kArgs, "hlink_hlinkh_get_one_obj", __LINE__);
    }
    *end_vobh = nullptr;
    *dbid = 0;
    int missing = 0;
    // Every return goes through give, so unavailable is written on each exit.
    const auto give = [&](tbs_status_t status) {
        if (unavailable != nullptr) *unavailable = missing;
        return status;
    };
    hlink_arrow_t arrow{};
    if (const tbs_status_t status = hlink_hlinkh_get_arrow(vobh, handle, &arrow); status != TBS_ST_OK) {
        return give(status);
    }
    // Starts from the near arrow's end object; the far VOB's arrow, when found, replaces it below.
    tbs_oid_t end_obj = to_end ? arrow.to_obj : arrow.from_obj;
    const tbs_oid_t &end_vob = to_end ? arrow.to_vob : arrow.from_vob;
    if (is_null(end_vob)) return give(TBS_ST_OK);
    vob_vob_h_t other = nullptr;
    if (hlink_vob_oid_to_vobh(&end_vob, &other, vobh, quiet, nullptr) != TBS_ST_OK) {
        missing = 1;
        return give(TBS_ST_OK);
    }
    if (other != vobh) {
        // The end's own VOB knows best which object its end is.
        hlink_arrow_t there{};
        const tbs_status_t status = hlink_oid_get_arrow(other, &arrow.hlink, &there);
        if (status == TBS_ST_OK) {
            end_obj = to_end ? there.to_obj : there.from_obj;
        } else if (status != TBS_ST_NOT_FOUND) {
            if (!tolerate && status != TBS_ST_VERSION_MISMATCH) return give(status);
            missing = 1;
            return give(TBS_ST_OK);
        }
    }
    *end_vobh = other;
    // end_vobh is already set, so a null or unmappable end object still returns the end's VOB.
    if (is_null(end_obj)) return give(TBS_ST_OK);
    const tbs_status_t status = map_obj_oid_to_dbid(other, &end_obj, dbid);
    if (status == TBS_ST_NOT_FOUND) {
        *dbid = 0;
        missing = 1;
        return give(TBS_ST_OK);
    }
    // Any other mapping failure is returned with dbid 0.
    if (status != TBS_ST_OK) *dbid = 0;
    return give(status);
}

// The ends held in vobh of handles, by batches of 342: entry i gets its end's dbid (0 when
// vobh does not hold it), the end's VOB and the oid by which that VOB finds its arrow.
static tbs_status_t hlink_hlinkh_get_arrows_objs(vob_vob_h_t vobh, const tbs_dbid_t *handles, int count, int to_end,
                                                 tbs_dbid_t *dbids, tbs_oid_t *end_vobs, tbs_oid_t *far_oids) {
    // seconds holds the batch's second dbids, which are not kept.
    std::vector<tbs_dbid_t> seconds(static_cast<std::size_t>(std::min(count, kArrowsPerRead)));
    // Example: count 120 with every batch fully answered reads entries 0-49, 50-99, then 100-119.
    // A batch answering 30 of 50 makes the next start 30 further on.
    for (int first = 0; first < count;) {
        const int batch = std::min(kArrowsPerRead, count - first);
        int answered = 0;
        const tbs_status_t status = ends_batch(
            vobh, "hlink_hlinkh_get_arrows_objs",
            [&](db_db_h_t token, int *got) {
                // to_end becomes 0 for the to end and 1 for the from end.
                return db_arrows_get_objs(token, handles + first, batch, to_end ? 0 : 1, dbids + first,
                                          seconds.data(), end_vobs + first, far_oids + first, got);
            },
            &answered);
        // Any failure, not-found included, ends the read, unlike the oid variant below.
        if (status != TBS_ST_OK) return status;
        // answered is capped at batch, so first never passes count.
        first += std::min(answered, batch);
    }
    return TBS_ST_OK;
}

// The ends in vobh of the hyperlinks with the oids, by batches of 343: entry i gets its
// end's dbid, 0 when the batch could not resolve it.
static tbs_status_t hlink_hlinkh_oids_get_objs(vob_vob_h_t vobh, const std::vector<tbs_oid_t> &hlinks, int to_end,
                                               std::vector<tbs_dbid_t> *dbids) {
    const int count = static_cast<int>(hlinks.size());
    // Every entry starts at 0, so skipped or unanswered entries read as unresolved.
    dbids->assign(hlinks.size(), 0);
    const auto room = static_cast<std::size_t>(std::min(count, kArrowsPerRead));
    // Scratch space reused by each batch; only objects is copied out, into dbids at the batch's
    // offset.
    std::vector<tbs_dbid_t> objects(room);
    std::vector<tbs_dbid_t> seconds(room);
    std::vector<tbs_oid_t> vobs(room);
    std::vector<tbs_oid_t> oids(room);
    for (int first = 0; first < count;) {
        const int batch = std::min(kArrowsPerRead, count - first);
        int answered = 0;
        const tbs_status_t status = ends_batch(
            vobh, "hlink_hlinkh_oids_get_objs",
            [&](db_db_h_t token, int *got) {
                return db_arrows_oids_get_objs(token, hlinks.data() + first, batch, to_end ? 0 : 1, objects.data(),
                                               seconds.data(), vobs.data(), oids.data(), got);
            },
            &answered);
        if (status == TBS_ST_NOT_FOUND) {
            // The entries of a not-found batch keep 0 and are then read one at a time by the
            // caller.
            first += batch;  // left for single reads
            continue;
        }
        if (status != TBS_ST_OK) return status;
        answered = std::min(answered, batch);
        std::copy_n(objects.begin(), answered, dbids->begin() + first);
        first += answered;
    }
    return TBS_ST_OK;
}

// First reads the ends held in vobh in batches. The rest are grouped by end VOB and each group is
// read by hyperlink oid there. Entries still unresolved fall back to hlink_hlinkh_get_one_obj. A
// lost end leaves its entry null and 0 and sets unavailable. Without tolerate, the first lost
// group or failed entry ends the call. Null end VOBs stay null and 0 without counting as lost.
extern "C" tbs_status_t hlink_hlinkhs_get_objs(vob_vob_h_t vobh, const tbs_dbid_t *handles, int count, int to_end,
                                               int tolerate, int quiet, vob_vob_h_t *vobhs, tbs_dbid_t *dbids,
                                               int *unavailable) {
    ob_trace_called(kTag, "hlink_hlinkhs_get_objs");
    if (vobh == nullptr || handles == nullptr || vobhs == nullptr || dbids == nullptr || count < 0) {
        return vob_read::invalid_arg(kArgs, "hlink_hlinkhs_get_objs", __LINE__);
    }
    std::fill(vobhs, vobhs + count, nullptr);
    std::fill(dbids, dbids + count, 0);
    int lost = 0;
    const auto give = [&](tbs_status_t status) {
        if (unavailable != nullptr) *unavailable = lost;
        return status;
    };
    const auto n = static_cast<std::size_t>(count);
    std::vector<tbs_oid_t> end_vobs(n);
    std::vector<tbs_oid_t> far_oids(n);
    if (const tbs_status_t status =
            hlink_hlinkh_get_arrows_objs(vobh, handles, count, to_end, dbids, end_vobs.data(), far_oids.data());
        status != TBS_ST_OK) {
        // vobhs are still all null here; the partial dbids are cleared so no entry looks resolved.
        std::fill(dbids, dbids + count, 0);
        return give(status);
    }
    std::vector<bool> open(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (dbids[i] != 0) vobhs[i] = vobh;
        // Only unresolved entries with a set end VOB go on to the other VOBs.
        open[i] = dbids[i] == 0 && !is_null(end_vobs[i]);
    }
    // The ends left, one group per end VOB in the order of their first entries.
    for (std::size_t head = 0; head < n; ++head) {
        if (!open[head]) continue;
        std::vector<std::size_t> group;
        // Example: end VOBs A, B, A for entries 0 to 2 form the group {0, 2}, then {1}.
        for (std::size_t i = head; i < n; ++i) {
            if (open[i] && tbs_oid_eq(&end_vobs[i], &end_vobs[head])) {
                group.push_back(i);
                open[i] = false;
            }
        }
        vob_vob_h_t other = nullptr;
        // An end of vobh itself that the first pass did not find is gone.
        if (hlink_vob_oid_to_vobh(&end_vobs[head], &other, vobh, quiet, nullptr) != TBS_ST_OK || other == vobh) {
            lost = 1;
            // Without tolerate this returns success with unavailable set, leaving later entries
            // unresolved.
            if (!tolerate) return give(TBS_ST_OK);
            continue;
        }
        std::vector<tbs_oid_t> hlinks;
        // Each entry's oid by which its end VOB finds the arrow, from the first pass.
        for (const std::size_t i : group) hlinks.push_back(far_oids[i]);
        std::vector<tbs_dbid_t> found;
        if (const tbs_status_t status =
                in_vob(vobh, other, [&] { return hlink_hlinkh_oids_get_objs(other, hlinks, to_end, &found); });
            status != TBS_ST_OK) {
            if (!tolerate) return give(status);
            lost = 1;
            continue;
        }
        for (std::size_t k = 0; k < group.size(); ++k) {
            const std::size_t i = group[k];
            // found is 0 for entries the group read did not resolve; those are read one at a time.
            if (found[k] != 0) {
                vobhs[i] = other;
                dbids[i] = found[k];
                continue;
            }
            int missing = 0;
            const tbs_status_t status =
                hlink_hlinkh_get_one_obj(vobh, handles[i], to_end, tolerate, quiet, &vobhs[i], &dbids[i], &missing);
            // A failed or missing single read clears the entry. Without tolerate its status is
            // returned, which is success when the end was only missing.
            if (status == TBS_ST_OK && missing == 0) continue;
            vobhs[i] = nullptr;
            dbids[i] = 0;
            lost = 1;
            if (!tolerate) return give(status);
        }
    }
    return give(TBS_ST_OK);
}

// Sets has when the view, as an object in vobh, has any hyperlink. A view unknown in vobh gives
// not-found with has 0.
extern "C" tbs_status_t hlink_view_has_hlink(vob_vob_h_t vobh, const tbs_uuid_t *view, int *has) {
    vob_read::trace_called(kModule, "hlink_view_has_hlink");
    if (vobh == nullptr || view == nullptr || has == nullptr) {
        return vob_read::invalid_arg(kArgs, "hlink_view_has_hlink", __LINE__);
    }
    *has = 0;
    tbs_oid_t oid{};
    // The view's uuid becomes the oid it is stored under.
    tbs_uuid_to_oid(view, &oid);
    vob_read::Level level(vobh, kModule, "hlink_view_has_hlink");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t object = 0;
    if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &oid, &object); status != TBS_ST_OK) {
        return status == TBS_ST_NOT_FOUND ? level.not_found() : level.fail(status, __LINE__);
    }
    int found = 0;
    // Direction 1 is checked first; 0 is checked only when 1 found nothing.
    for (const int direction : {1, 0}) {
        if (const tbs_status_t status = obj_has_hlink(vobh, object, 0, direction, &found); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (found) break;
    }
    return level.end_with(has, found);
}
