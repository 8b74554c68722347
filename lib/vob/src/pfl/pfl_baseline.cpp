// Baselines: the "vob/baseline" catalog, the info record, the change-set list and the name
// template.
#include "../act/act_cset_internal.h"
#include "../proc/process_write.h"
#include "../catalog.h"
#include "../read_frame.h"
#include "dbwirelib/db_pfl_procs.h"
#include "vobstorlib/pfl_baseline.h"
#include "vobstorlib/type.h"

namespace {

// The tag is shared with the write file's module, so reads and writes on baselines report under
// the same "vob/baseline" tag; the second string is the source that log calls name.
constexpr vob_read::Module kModule{"vob/baseline", "lib/vob/pfl_baseline"};
constexpr const char *kNameTemplate = "%n.baseline.%Nd";

using vob_catalog::Text;

// Each row pairs a message id with its text and a number. The %s slots are filled in the order
// callers pass them: the write file's divergence report passes the local replica's uuid, the
// baseline's name and the stream's name, in that order.
constexpr Text kTexts[] = {
    {PFL_BASELINE_MSG_NAME_TROUBLE, "Trouble generating name from format \"%s\".\n", 1},
    {PFL_BASELINE_MSG_UPDATED, "Updated definition of baseline.\n", 2},
    {PFL_BASELINE_MSG_DESTROYED, "Destroyed baseline \"%s\".\n", 3},
    {PFL_BASELINE_MSG_NOT_AVAILABLE, "<object not available>", 4},
    {PFL_BASELINE_MSG_DIVERGENCE,
     "Timeline divergence detected replaying mkbaseline oplog into local replica with uuid:%s. Could not reorder "
     "some timeline entries for baseline %s on stream %s. Some entries not found.\n",
     5},
};

// This is built at compile time, so the arrays that kCatalog points into have static storage and
// stay valid for every caller of the accessor below.
constexpr auto kSlots = vob_catalog::numbered<PFL_BASELINE_MSG_COUNT>(kTexts, "");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/baseline", 77, PFL_BASELINE_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

// A copy of text in area; false when the area cannot hold it (a null text stays null).
bool copy_text(stg_area_t area, const char *text, char **copy) {
    *copy = text != nullptr ? stg_area_strdup(area, text) : nullptr;
    // A null source counts as success, so an unset dependency list or description passes through
    // as null instead of failing the copy.
    return text == nullptr || *copy != nullptr;
}

}  // namespace

// Returns the address of the static table; the write file's catalog() reaches the same texts
// through it.
extern "C" const imsg_msg_table_t *_pfl_baseline_vob_msg_table_adr(void) { return &kCatalog; }

extern "C" tbs_status_t pfl_baseline_get_info(vob_vob_h_t vobh, tbs_dbid_t baseline, stg_area_t area,
                                              vob_pfl_baseline_info_t *info) {
    constexpr const char *routine = "pfl_baseline_get_info";
    vob_read::trace_called(kModule, routine);
    // info may be null to test only that the dbid names a readable baseline; an area is required
    // only when a record is to be returned.
    if (vobh == nullptr || baseline == 0 || (info != nullptr && area == STG_AREA_NULL)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, baseline, {VOB_MTYPE_BASELINE});
        status != TBS_ST_OK) {
        return status;
    }
    vob_pfl_baseline_info_t read{};
    const db_status_t db_status = db_pfl_baseline_get_info(level.dbh(), baseline, &read);
    // A missing record gets its own not-found status rather than the generic database failure
    // below.
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    // With no destination, the database's strings are released at once and only the level's
    // outcome is returned.
    if (info == nullptr) {
        db_pfl_baseline_free_info(level.dbh(), &read);
        return level.end();
    }
    // For any area but the heap, both strings are duplicated into the caller's area, and the
    // database's record is freed before the copy is checked, so neither outcome keeps it. The
    // non-string fields carry over by value from the read record.
    if (area != STG_AREA_HEAP) {
        vob_pfl_baseline_info_t copy = read;
        const bool copied = copy_text(area, read.dependencies, &copy.dependencies) &&
                            copy_text(area, read.description, &copy.description);
        db_pfl_baseline_free_info(level.dbh(), &read);
        if (!copied) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        read = copy;
    }
    // A failing end still discards a heap record, whose strings belong to the caller only on
    // success; *info is written only on success.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) db_pfl_baseline_free_info(nullptr, &read);
        return status;
    }
    *info = read;
    return TBS_ST_OK;
}

// Releases a record that pfl_baseline_get_info returned for the heap area; the database's status
// is turned into a VOB status through map_db_report_error.
extern "C" tbs_status_t pfl_baseline_free_info(vob_vob_h_t vobh, vob_pfl_baseline_info_t *info) {
    constexpr const char *routine = "pfl_baseline_free_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_pfl_baseline_free_info(dbh, info); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

// The owned-list reader is given VOB_MTYPE_BASELINE as the expected type;
// pfl_baseline_free_cset_list frees through the same db_pfl_baseline_free_changeset.
extern "C" tbs_status_t pfl_baseline_get_cset_list(vob_vob_h_t vobh, tbs_dbid_t baseline, stg_area_t area,
                                                   vob_checkpoint_cset_list_t **entries, u_int *count) {
    // On failure the count is left as it was.
    return vob_cset::read_owned_list(vobh, kModule, "pfl_baseline_get_cset_list", baseline, VOB_MTYPE_BASELINE, area,
                                     db_pfl_baseline_get_changeset, db_pfl_baseline_free_changeset, entries, count,
                                     false);
}

extern "C" tbs_status_t pfl_baseline_free_cset_list(vob_vob_h_t vobh, vob_checkpoint_cset_list_t *entries,
                                                    u_int count) {
    constexpr const char *routine = "pfl_baseline_free_cset_list";
    if (vobh == nullptr || entries == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_cset::free_list(vobh, kModule, routine, db_pfl_baseline_free_changeset, entries, count);
}

// size must be at least one so the buffer can hold a terminator. The catalog and
// PFL_BASELINE_MSG_NAME_TROUBLE go to vob_process::gen_name with kNameTemplate, the format that
// text's %s names.
extern "C" tbs_status_t pfl_baseline_gen_name(vob_vob_h_t vobh, tbs_dbid_t parent, size_t size, char *buffer) {
    constexpr const char *routine = "pfl_baseline_gen_name";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || parent == 0 || size == 0 || buffer == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return vob_process::gen_name(vobh, parent, kNameTemplate, &kCatalog, PFL_BASELINE_MSG_NAME_TROUBLE, size, buffer);
}
