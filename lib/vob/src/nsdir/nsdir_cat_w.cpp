// Cataloguing an object under a name in a directory version, fresh or from an "lnname" entry;
// emptying a directory version.
#include <string>
#include <vector>

#include "../write_frame.h"
#include "dbwirelib/db_directory_procs.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/obj_w.h"

namespace {

constexpr vob_read::Module kModule{"vob/nsdir", "lib/vob/nsdir_w"};
constexpr vob_op_t kOpLnname = 32;
constexpr int kCrdeLevel = 3;
constexpr int kEntryBatch = 32;
constexpr size_t kNamesSize = 512;

// The directory version's modification and change times become when; a version without a
// stored status keeps none.
tbs_status_t touch(vob_vob_h_t vobh, tbs_dbid_t dir_version, const struct timeval &when) {
    tbs_fstat_db_t fstat{};
    const tbs_status_t status = map_obj_get_fstat_db_no_perm(vobh, dir_version, &fstat);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    fstat.mtime = when;
    fstat.ctime = when;
    return obj_set_fstat_db(vobh, dir_version, &fstat);
}

// A new element takes the component root of the directory's element.
tbs_status_t inherit_crde(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object) {
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    if (mtype != VOB_MTYPE_FILE_ELEM && mtype != VOB_MTYPE_DIR_ELEM) return TBS_ST_OK;
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    if (level < kCrdeLevel) return TBS_ST_OK;
    tbs_dbid_t directory = 0;
    if (const tbs_status_t status = map_ver_get_elem(vobh, dir_version, &directory); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t crde = 0;
    if (const tbs_status_t status = elem_get_crde(vobh, directory, &crde); status != TBS_ST_OK) return status;
    return crde == 0 ? TBS_ST_OK : elem_set_crde(vobh, object, crde, 0, nullptr);
}

}  // namespace

extern "C" tbs_status_t nsdir_catalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t object,
                                          int catalog_option, int log, int rcheck, const vob_event_info_t *event,
                                          const vob_oplog_entry_t *entry, int reserved, int inherit) {
    constexpr const char *routine = "nsdir_catalog_obj";
    vob_read::trace_called(kModule, routine);
    (void)catalog_option;
    (void)reserved;
    if (entry != nullptr && entry->op != VOB_OPLOG_OP_LNNAME) return vob_read::internal_error(kModule, __LINE__);
    if (entry == nullptr &&
        (dir_version == 0 || name == nullptr || name[0] == '\0' || object == 0 || event == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    struct timeval mtime {};
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        const vob_oplog_lnname_t &body = write.body().body.lnname;
        if (const tbs_status_t status = write.dbid_of(body.nsdir_ver_oid, &dir_version); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = write.dbid_of(body.obj_oid, &object); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (dir_version == 0 || object == 0 || body.name_p == nullptr || body.name_p[0] == '\0') {
            return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        }
        name = body.name_p;
        mtime = body.nsdir_ver_fstat_mtime;
        event = write.event();
    } else {
        mtime = event->time;
    }
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, dir_version, {VOB_MTYPE_DIR_VERSION});
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = acc_check_moddir(kOpLnname, vobh, dir_version, 1, rcheck); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_nsdir_ver_catalog_obj(write.dbh(), dir_version, name, object);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    if (const tbs_status_t status = touch(vobh, dir_version, mtime); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (inherit != 0) {
        if (const tbs_status_t status = inherit_crde(vobh, dir_version, object); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_LNNAME;
    if (!write.replaying() && log != 0) {
        vob_oplog_lnname_t &lnname = body.body.lnname;
        if (const tbs_status_t status = map_obj_get_oid(vobh, dir_version, &lnname.nsdir_ver_oid);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = map_obj_get_oid(vobh, object, &lnname.obj_oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        lnname.name_p = const_cast<char *>(name);
        lnname.nsdir_ver_fstat_mtime = mtime;
    }
    if (const tbs_status_t status = write.append(body, 0, log != 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

extern "C" tbs_status_t nsdir_uncatalog_all(vob_vob_h_t vobh, tbs_dbid_t dir_version, const vob_event_info_t *event) {
    constexpr const char *routine = "nsdir_uncatalog_all";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // Every name first, then their removal: removing moves no offset the reading relies on.
    std::vector<std::string> names;
    vob_nsdir_offset_t position = 0;
    for (int end = 0; end == 0;) {
        char text[kNamesSize];
        tbs_dirent_t entries[kEntryBatch];
        int count = 0;
        if (const tbs_status_t status =
                nsdir_next_entries(vobh, dir_version, position, text, sizeof text, entries, kEntryBatch, &count, &end);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (count == 0) break;
        for (int i = 0; i < count; ++i) names.emplace_back(entries[i].name);
        position = entries[count - 1].offset;
    }
    for (const std::string &name : names) {
        // Lost+found taken, no checkout needed, no events, replicated allowed, not logged,
        // no mastership check.
        if (const tbs_status_t status = nsdir_uncatalog_obj(vobh, dir_version, name.c_str(), 0, 0, 1, 1, 1, event,
                                                            nullptr, 0, 0, nullptr, nullptr);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    return level.end();
}
