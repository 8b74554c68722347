// Checkpoint reads: the record of a checkpoint, its change-set list and their releases, the
// name of a new checkpoint; the public calls around them.
#include "../read_frame.h"
#include "../vob_call.h"
#include "../act/act_cset_internal.h"
#include "chkpnt_internal.h"
#include "dbwirelib/db_procdef_procs.h"
#include "../proc/process_write.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/chkpnt.h"

namespace {

// Reads checkpoint records, change-set lists and new checkpoint names, with each vob_ form
// wrapping its inner routine in vob_barrier under its own name. chkpnt_get_info reads a
// checkpoint's record from the database and either hands it over as is or copies its strings into
// the caller's storage area; chkpnt_free_info releases a record through the database. Change-set
// lists are read and released through vob_cset with the database's checkpoint list routines. New
// names come from vob_process::gen_name on a fixed template.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/chkpnt"};
// Name template handed to vob_process::gen_name.
constexpr const char *kNameTemplate = "%n.chkpt.%Nd";

}  // namespace

// Fills *info with the record of checkpoint, which must be a checkpoint object; STG_AREA_NULL is
// rejected. For STG_AREA_HEAP the database's record is handed over as is. For any other area,
// title and config_string are duplicated into area and the database's record is then freed. A
// failed duplication returns TBS_ST_NO_MEMORY without writing *info.
extern "C" tbs_status_t chkpnt_get_info(vob_vob_h_t vobh, tbs_dbid_t checkpoint, stg_area_t area,
                                        vob_checkpoint_info_t *info) {
    constexpr const char *routine = "chkpnt_get_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || info == nullptr || area == STG_AREA_NULL) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, checkpoint, {VOB_MTYPE_CHECKPOINT});
        status != TBS_ST_OK) {
        return status;
    }
    vob_checkpoint_info_t read{};
    if (const db_status_t db_status = db_checkpoint_get_info(level.dbh(), checkpoint, &read); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    if (area == STG_AREA_HEAP) {
        *info = read;
        return level.end();
    }
    vob_checkpoint_info_t copy = read;
    // Null strings stay null; only a non-null source whose copy came back null counts as a
    // failure.
    copy.title = read.title != nullptr ? stg_area_strdup(area, read.title) : nullptr;
    copy.config_string = read.config_string != nullptr ? stg_area_strdup(area, read.config_string) : nullptr;
    const bool failed = (read.title != nullptr && copy.title == nullptr) ||
                        (read.config_string != nullptr && copy.config_string == nullptr);
    // The database record is freed whether or not the copies succeeded.
    db_checkpoint_free_info(level.dbh(), &read);
    if (failed) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
    *info = copy;
    return level.end();
}

// Releases a record through the database of vobh; a database failure is reported through
// map_db_report_error.
extern "C" tbs_status_t chkpnt_free_info(vob_vob_h_t vobh, vob_checkpoint_info_t *info) {
    constexpr const char *routine = "chkpnt_free_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_checkpoint_free_info(dbh, info); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t vob_chkpnt_get_info(vob_vob_h_t vobh, tbs_dbid_t checkpoint, stg_area_t area,
                                            vob_checkpoint_info_t *info) {
    return vob_barrier("vob_chkpnt_get_info", vobh, [&] { return chkpnt_get_info(vobh, checkpoint, area, info); });
}

extern "C" tbs_status_t vob_chkpnt_free_info(vob_vob_h_t vobh, vob_checkpoint_info_t *info) {
    return vob_barrier("vob_chkpnt_free_info", vobh, [&] { return chkpnt_free_info(vobh, info); });
}

extern "C" tbs_status_t chkpnt_get_cset_list(vob_vob_h_t vobh, tbs_dbid_t checkpoint, stg_area_t area,
                                             vob_checkpoint_cset_list_t **list, u_int *count) {
    // vob_cset is given the checkpoint metatype, the target area and the database's get and free
    // routines for the list.
    return vob_cset::read_owned_list(vobh, kModule, "chkpnt_get_cset_list", checkpoint, VOB_MTYPE_CHECKPOINT, area,
                                     db_checkpoint_get_cset_list, db_checkpoint_free_cset_list, list, count, true);
}

extern "C" tbs_status_t chkpnt_free_cset_list(vob_vob_h_t vobh, vob_checkpoint_cset_list_t *list, u_int count) {
    return vob_cset::free_list(vobh, kModule, "chkpnt_free_cset_list", db_checkpoint_free_cset_list, list, count);
}

// Writes a new checkpoint name for activity into buffer, which holds size bytes. An activity of 0,
// a size of 0 or a null buffer is rejected, and gen_name is given the name-trouble message to
// report with.
extern "C" tbs_status_t chkpnt_gen_name(vob_vob_h_t vobh, tbs_dbid_t activity, size_t size, char *buffer) {
    constexpr const char *routine = "chkpnt_gen_name";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0 || size == 0 || buffer == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return vob_process::gen_name(vobh, activity, kNameTemplate, _chkpnt_vob_msg_table_adr(), CHKPNT_MSG_NAME_TROUBLE,
                                 size, buffer);
}

extern "C" tbs_status_t vob_chkpnt_get_cset_list(vob_vob_h_t vobh, tbs_dbid_t checkpoint, stg_area_t area,
                                                 vob_checkpoint_cset_list_t **list, u_int *count) {
    return vob_barrier("vob_chkpnt_get_cset_list", vobh,
                       [&] { return chkpnt_get_cset_list(vobh, checkpoint, area, list, count); });
}

extern "C" tbs_status_t vob_chkpnt_free_cset_list(vob_vob_h_t vobh, vob_checkpoint_cset_list_t *list, u_int count) {
    return vob_barrier("vob_chkpnt_free_cset_list", vobh, [&] { return chkpnt_free_cset_list(vobh, list, count); });
}

// Passes count and objects to acc_check_sum_permission under vob_barrier.
extern "C" tbs_status_t vob_chkpnt_check_permission(vob_vob_h_t vobh, int count, const tbs_dbid_t *objects) {
    return vob_barrier("vob_chkpnt_check_permission", vobh,
                       [&] { return acc_check_sum_permission(vobh, count, objects); });
}
