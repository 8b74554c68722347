// Hyperlink reads: the info of one hyperlink and the objects at one end of one or many.
#include <algorithm>
#include <vector>

#include "../db_failure.h"
#include "../ob/ob_internal.h"
#include "dbwirelib/db_label_procs.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"

namespace {

constexpr const char *kTag = "vob/hlink";
constexpr const char *kSource = "lib/vob/hlink";
constexpr int kArrowsPerRead = 50;
// Well-known attribute types holding the from-text and the to-text.
constexpr int kWkFromText = 11;
constexpr int kWkToText = 12;

tbs_status_t invalid_arg(const char *routine, int line) {
    tbs_log_int_error("vob", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, kSource, line, 0, routine);
    return TBS_ST_INVALID_ARG;
}

bool is_null(const tbs_oid_t &oid) { return tbs_oid_eq(&oid, &TBS_OID_NULL) != 0; }

// The handle of the VOB with the identifier: vobh itself, or the one the mount and registry
// lookups find (quiet says whether they report a VOB they cannot find); null when it cannot
// be reached.
vob_vob_h_t reach_vob(vob_vob_h_t vobh, const tbs_oid_t &vob_oid, int quiet) {
    tbs_oid_t own{};
    if (map_get_vob_oid(vobh, &own) == TBS_ST_OK && tbs_oid_eq(&own, &vob_oid)) return vobh;
    vob_vob_h_t other = nullptr;
    if (map_vob_oid_to_vobh_genl(&vob_oid, 1, quiet, &other, nullptr, nullptr) != TBS_ST_OK) return nullptr;
    return other;
}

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

// An end text of the hyperlink in its home VOB, in area; null when it has none.
tbs_status_t read_text(vob_vob_h_t home, tbs_dbid_t hlink, int wk_attr, stg_area_t area, char **text) {
    tbs_dbid_t attr_type = 0;
    if (const tbs_status_t status = map_get_wk_obj(home, wk_attr, &attr_type); status != TBS_ST_OK) return status;
    if (attr_type == 0) return TBS_ST_OK;
    vob_value_t value{};
    const tbs_status_t status = obj_get_attr(home, hlink, attr_type, area, &value);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    *text = value.vtype == VOB_VTYPE_STRING ? value.value.string : nullptr;
    return TBS_ST_OK;
}

// The dbid of an object identifier in vobh; a missing object marks the end unavailable.
tbs_status_t end_dbid(vob_vob_h_t vobh, const tbs_oid_t &oid, tbs_dbid_t *dbid, int *unavailable) {
    *dbid = 0;
    const tbs_status_t status = map_obj_oid_to_dbid(vobh, &oid, dbid);
    if (status == TBS_ST_NOT_FOUND || status == TBS_ST_VERSION_MISMATCH) {
        *dbid = 0;
        *unavailable = 1;
        return TBS_ST_OK;
    }
    return status;
}

// One end of the info: its VOB, its side's arrow (the read one when the end is in vobh),
// its type and its object.
tbs_status_t fill_end(vob_vob_h_t vobh, hlink_arrow_t *read, stg_area_t area, int quiet, bool from,
                      hlink_info_t *info, std::vector<hlink_arrow_t *> *made) {
    const tbs_oid_t &end_vob = from ? read->from_vob : read->to_vob;
    vob_vob_h_t &end_vobh = from ? info->from_vobh : info->to_vobh;
    int &unavailable = from ? info->from_unavailable : info->to_unavailable;
    hlink_arrow_t *&side = from ? info->from_arrow : info->to_arrow;
    if (is_null(end_vob)) return TBS_ST_OK;
    if (tbs_oid_eq(&end_vob, &read->hlink_vob)) {
        end_vobh = info->hlink_vobh;
        unavailable = info->hlink_unavailable;
    } else {
        end_vobh = reach_vob(vobh, end_vob, quiet);
        unavailable = end_vobh == nullptr ? 1 : 0;
    }
    if (end_vobh == nullptr) return TBS_ST_OK;
    if (end_vobh == vobh) {
        side = read;
    } else {
        tbs_dbid_t far = 0;
        db_db_h_t token = nullptr;
        if (const tbs_status_t status = map_db_start_trans(end_vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
            status != TBS_ST_OK) {
            return status;
        }
        const db_status_t db_status = db_hlink_find_arrow(token, &read->hlink, &far);
        if (db_status == DB_NOT_FOUND) {
            info->no_far_arrow = 1;
            return map_db_end_trans(end_vobh, &token);
        }
        if (db_status != DB_OK) return vob_db_failure(end_vobh, &token, db_status, kTag, kSource, __LINE__);
        auto *other = static_cast<hlink_arrow_t *>(stg_alloc(area, sizeof(hlink_arrow_t)));
        if (other == nullptr) {
            map_db_abort_trans(end_vobh, &token);
            return TBS_ST_NO_MEMORY;
        }
        made->push_back(other);
        if (const tbs_status_t status = read_arrow(end_vobh, token, far, other); status != TBS_ST_OK) {
            map_db_abort_trans(end_vobh, &token);
            return status;
        }
        if (const tbs_status_t status = map_db_end_trans(end_vobh, &token); status != TBS_ST_OK) return status;
        // Each side knows its own end's object best.
        if (from) {
            read->from_obj = other->from_obj;
            other->to_obj = read->to_obj;
        } else {
            read->to_obj = other->to_obj;
            other->from_obj = read->from_obj;
        }
        side = other;
    }
    (from ? info->from_type : info->to_type) = side->type;
    return end_dbid(end_vobh, from ? read->from_obj : read->to_obj, from ? &info->from_obj : &info->to_obj,
                    &unavailable);
}

void free_arrow(hlink_arrow_t *arrow) { stg_free(arrow); }

}  // namespace

extern "C" tbs_status_t hlink_free_hlink_info(hlink_info_t *info) {
    ob_trace_called(kTag, "hlink_free_hlink_info");
    if (info == nullptr) return TBS_ST_OK;
    stg_free(info->from_text);
    stg_free(info->to_text);
    if (info->to_arrow != info->from_arrow) free_arrow(info->to_arrow);
    free_arrow(info->from_arrow);
    info->from_text = info->to_text = nullptr;
    info->from_arrow = info->to_arrow = nullptr;
    return TBS_ST_OK;
}

extern "C" tbs_status_t hlink_hlinkh_get_info(vob_vob_h_t vobh, tbs_dbid_t handle, stg_area_t area, int quiet,
                                              hlink_info_t *info) {
    ob_trace_called(kTag, "hlink_hlinkh_get_info");
    if (vobh == nullptr || handle == 0 || area == STG_AREA_NULL || info == nullptr) {
        return invalid_arg("hlink_hlinkh_get_info", __LINE__);
    }
    *info = hlink_info_t{};
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    std::vector<hlink_arrow_t *> made;
    auto *read = static_cast<hlink_arrow_t *>(stg_alloc(area, sizeof(hlink_arrow_t)));
    tbs_status_t status = read == nullptr ? TBS_ST_NO_MEMORY : TBS_ST_OK;
    if (read != nullptr) made.push_back(read);
    if (status == TBS_ST_OK) status = read_arrow(vobh, token, handle, read);
    if (status == TBS_ST_OK && !is_null(read->hlink_vob)) {
        info->hlink_vobh = reach_vob(vobh, read->hlink_vob, quiet);
        info->hlink_unavailable = info->hlink_vobh == nullptr ? 1 : 0;
        if (info->hlink_vobh != nullptr) status = end_dbid(info->hlink_vobh, read->hlink, &info->hlink,
                                                           &info->hlink_unavailable);
        if (info->hlink_unavailable) info->hlink_vobh = nullptr;
    }
    if (status == TBS_ST_OK && info->hlink_vobh != nullptr) {
        status = read_text(info->hlink_vobh, info->hlink, kWkFromText, area, &info->from_text);
        if (status == TBS_ST_OK) status = read_text(info->hlink_vobh, info->hlink, kWkToText, area, &info->to_text);
    }
    if (status == TBS_ST_OK) status = fill_end(vobh, read, area, quiet, true, info, &made);
    if (status == TBS_ST_OK) status = fill_end(vobh, read, area, quiet, false, info, &made);
    if (status == TBS_ST_OK) {
        if (info->from_arrow != read && info->to_arrow != read && area == STG_AREA_HEAP) free_arrow(read);
        return map_db_end_trans(vobh, &token);
    }
    if (area == STG_AREA_HEAP) {
        for (hlink_arrow_t *arrow : made) {
            if (arrow != info->from_arrow && arrow != info->to_arrow) free_arrow(arrow);
        }
        hlink_free_hlink_info(info);
    }
    *info = hlink_info_t{};
    if (imsg_should_trace(kTag, 1)) {
        imsg_print_shared(IMSG_TRACE, kTag, _vob_vob_msg_table_adr(), VOB_MSG_FAILURE_IN, "hlink_hlinkh_get_info",
                          kSource, __LINE__);
    }
    map_db_abort_trans(vobh, &token);
    return status;
}

extern "C" tbs_status_t hlink_hlinkh_get_one_obj(vob_vob_h_t vobh, tbs_dbid_t handle, int to_end, int tolerate,
                                                 int quiet, vob_vob_h_t *end_vobh, tbs_dbid_t *dbid,
                                                 int *unavailable) {
    ob_trace_called(kTag, "hlink_hlinkh_get_one_obj");
    if (vobh == nullptr || handle == 0 || end_vobh == nullptr || dbid == nullptr) {
        return invalid_arg("hlink_hlinkh_get_one_obj", __LINE__);
    }
    *end_vobh = nullptr;
    *dbid = 0;
    int missing = 0;
    const auto give = [&](tbs_status_t status) {
        if (unavailable != nullptr) *unavailable = missing;
        return status;
    };
    hlink_arrow_t arrow{};
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return give(status);
    }
    if (const tbs_status_t status = read_arrow(vobh, token, handle, &arrow); status != TBS_ST_OK) {
        map_db_abort_trans(vobh, &token);
        return give(status);
    }
    if (const tbs_status_t status = map_db_end_trans(vobh, &token); status != TBS_ST_OK) return give(status);
    tbs_oid_t end_obj = to_end ? arrow.to_obj : arrow.from_obj;
    const tbs_oid_t &end_vob = to_end ? arrow.to_vob : arrow.from_vob;
    if (is_null(end_vob)) return give(TBS_ST_OK);
    vob_vob_h_t other = reach_vob(vobh, end_vob, quiet);
    if (other == nullptr) {
        missing = 1;
        return give(TBS_ST_OK);
    }
    if (other != vobh) {
        // The end's own VOB knows best which object its end is.
        if (const tbs_status_t status = map_db_start_trans(other, DB_AREA_MAIN, DB_INTENT_READ, &token);
            status != TBS_ST_OK) {
            return give(status);
        }
        tbs_dbid_t far = 0;
        const db_status_t db_status = db_hlink_find_arrow(token, &arrow.hlink, &far);
        if (db_status == DB_OK) {
            hlink_arrow_t there{};
            if (const tbs_status_t status = read_arrow(other, token, far, &there); status != TBS_ST_OK) {
                map_db_abort_trans(other, &token);
                return give(status);
            }
            end_obj = to_end ? there.to_obj : there.from_obj;
        } else if (db_status != DB_NOT_FOUND) {
            const tbs_status_t status = vob_db_failure(other, &token, db_status, kTag, kSource, __LINE__);
            if (!tolerate && status != TBS_ST_VERSION_MISMATCH) return give(status);
            missing = 1;
            return give(TBS_ST_OK);
        }
        if (const tbs_status_t status = map_db_end_trans(other, &token); status != TBS_ST_OK) return give(status);
    }
    *end_vobh = other;
    if (is_null(end_obj)) return give(TBS_ST_OK);
    return give(end_dbid(other, end_obj, dbid, &missing));
}

extern "C" tbs_status_t hlink_hlinkhs_get_objs(vob_vob_h_t vobh, const tbs_dbid_t *handles, int count, int to_end,
                                               int tolerate, int quiet, vob_vob_h_t *vobhs, tbs_dbid_t *dbids,
                                               int *unavailable) {
    ob_trace_called(kTag, "hlink_hlinkhs_get_objs");
    if (vobh == nullptr || handles == nullptr || vobhs == nullptr || dbids == nullptr || count < 0) {
        return invalid_arg("hlink_hlinkhs_get_objs", __LINE__);
    }
    std::fill(vobhs, vobhs + count, nullptr);
    std::fill(dbids, dbids + count, 0);
    if (unavailable != nullptr) *unavailable = 0;
    const auto n = static_cast<std::size_t>(count);
    std::vector<tbs_oid_t> end_vobs(n);
    std::vector<tbs_oid_t> end_oids(n);
    // First pass, in vobh: ends held there come back as dbids.
    for (int first = 0; first < count; first += kArrowsPerRead) {
        const int batch = std::min(kArrowsPerRead, count - first);
        std::vector<tbs_dbid_t> objects(static_cast<std::size_t>(batch));
        std::vector<tbs_dbid_t> seconds(static_cast<std::size_t>(batch));
        int answered = 0;
        db_db_h_t token = nullptr;
        if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
            status != TBS_ST_OK) {
            return status;
        }
        if (const db_status_t db_status =
                db_arrows_get_objs(token, handles + first, batch, to_end ? 0 : 1, objects.data(), seconds.data(),
                                   &end_vobs[static_cast<std::size_t>(first)],
                                   &end_oids[static_cast<std::size_t>(first)], &answered);
            db_status != DB_OK) {
            return vob_db_failure(vobh, &token, db_status, kTag, kSource, __LINE__);
        }
        if (const tbs_status_t status = map_db_end_trans(vobh, &token); status != TBS_ST_OK) {
            map_db_abort_trans(vobh, &token);
            return status;
        }
        for (int i = 0; i < answered && i < batch; ++i) {
            if (objects[static_cast<std::size_t>(i)] == 0) continue;
            vobhs[first + i] = vobh;
            dbids[first + i] = objects[static_cast<std::size_t>(i)];
        }
    }
    // Then the ends in other VOBs, by their object identifiers there.
    for (std::size_t i = 0; i < n; ++i) {
        if (vobhs[i] != nullptr || is_null(end_vobs[i])) continue;
        vob_vob_h_t other = reach_vob(vobh, end_vobs[i], quiet);
        int missing = other == nullptr || other == vobh ? 1 : 0;
        if (!missing) {
            if (const tbs_status_t status = end_dbid(other, end_oids[i], &dbids[i], &missing); status != TBS_ST_OK) {
                if (!tolerate) return status;
                missing = 1;
            }
        }
        if (missing) {
            dbids[i] = 0;
            if (unavailable != nullptr) *unavailable = 1;
            if (!tolerate) return TBS_ST_OK;
            continue;
        }
        vobhs[i] = other;
    }
    return TBS_ST_OK;
}
