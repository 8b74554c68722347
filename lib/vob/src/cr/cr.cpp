// Config-record reads: a record's parts, their release, the record of a derived object, and
// the "vob/cr" catalog.
#include "cr_internal.h"
#include "../catalog.h"
#include "dbwirelib/db_derived.h"
#include "hv_catalogs.h"

namespace {

using vob_cr::kModule;

// The catalog has 27 slots, numbered 0 through 26. kTexts gives a text for each of them.
constexpr int kCount = 27;
// Fallback text handed to by_index together with kTexts.
constexpr const char *kUnused = "Error in a config-record operation.\n";

// Keyed by text number. Entries 0–16 use the shared enum names. Entries 17–26 use bare numbers,
// and only some of those have names in the header.
constexpr vob_catalog::Text kTexts[] = {
    {CR_MSG_NOT_FOUND, "VOB information for config record (dbid %X) not found\n"},
    {CR_MSG_NO_VIEW_SERVER, "Unable to connect to view_server - %s\n"},
    {CR_MSG_NO_VIEW_OBJECT, "Unable to find VOB information about view where config record resides\n"},
    {CR_MSG_RM_REF_FAILED, "Unable to remove reference to config record data in view - %s\n\tVOB: %s DO: %s\n"},
    {CR_MSG_ADD_REF_FAILED, "Unable to add reference to config record data in view - %s\n\tVOB: %s DO: %s\n"},
    {CR_MSG_NO_VOB_OBJECT, "Unable to create config record - VOB database object not found\n"},
    {CR_MSG_MUST_COPY, "Must copy CR for target whose first DO OID is \"%s\"\n"},
    {CR_MSG_SUBS, "Processing %d subCRs\n"},
    {CR_MSG_NO_SUBS, "No subCRs to process\n"},
    {CR_MSG_DONE, "Done with CR for target whose first DO OID is \"%s\"\n"},
    {CR_MSG_COLLAPSED, "Collapsed subCRs - will recurse to %d subCRs\n"},
    {CR_MSG_MORE_DOS_LINE, ",\n    %s"},
    {CR_MSG_MORE_DOS, ", %s"},
    {CR_MSG_END, "\n"},
    {CR_MSG_NOT_IN_VIEW, "Unable to obtain config record from view \"%s:%s\" - %s\n"},
    {CR_MSG_IN_SUB, "    Which is a sub-derived object of oid:%s@%s"},
    {CR_MSG_IN_DO, "    Derived object oid:%s@%s"},
    {17, "Config record (dbid=0x%X, vob=%s) does not exist is its view, elevating an empty \"dummy\" CR instead.\n"},
    {18, "Config record (dbid=0x%X, vob=%s) is not accessible within its view (uuid = %s), but might still exist "
         "in it. Aborting the CR elevation process.\n"},
    {19, "View with uuid=%s might still exist but is not available to check whether it contains a Config "
         "Record.\n"},
    {20, "Failed to remove view references from the VOB.\n"},
    {21, "Looking for a broken Config Record that might still have some references to the view. This might take a "
         "long time depending of the number of derived objects and configuration records within the VOB.\n"},
    {22, "Object record for the view with uuid=%s is not available from the registry while the tag record was "
         "successfully retrieved from it. Something is wrong with the registry records.\n"},
    {23, "View tag for the view with uuid=%s is in the registry, but the view is not available. Aborting the CR "
         "elevation process, since view might still exists.\n"},
    {24, "Cannot contact the registry database.\n"},
    {25, "As a progress indicator, the total number of processed derived objects will be reported for approximately "
         "each %d processed derived objects.\n"},
    {26, "Processed %d derived objects up to now.\n"},
};

constexpr auto kSlots = vob_catalog::by_index<kCount>(kTexts, kUnused);
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/cr", HV_FACILITY_VOB_CR, kCount, kSlots.texts.data(),
                                       kSlots.numbers.data()};

// An array and its count come together or not at all.
bool paired(const void *array, const int *count) { return (array == nullptr) == (count == nullptr); }

// A count to release comes with its array (an array of no items may come with count 0).
bool released_with_count(const void *array, int count) { return array != nullptr || count == 0; }

}  // namespace

// The write module prints its diagnostics through this catalog.
extern "C" const imsg_msg_table_t *_cr_vob_msg_table_adr(void) { return &kCatalog; }

// Every output is optional, and a null pointer skips it. view and subs are read into locals and
// copied out only after db_cr_get succeeds, so on failure those outputs are untouched.
extern "C" tbs_status_t cr_get_cr_info(vob_vob_h_t vobh, tbs_dbid_t cr, tbs_dbid_t *view, tbs_cr_compressed_t **data,
                                       tbs_oid_t **dos, int *do_count, tbs_dbid_t **subs, int *sub_count,
                                       uint32_t *pdep_hash, uint32_t *script_hash, tbs_cr_dep_hash_t **deps,
                                       int *dep_count) {
    constexpr const char *routine = "cr_get_cr_info";
    vob_read::trace_called(kModule, routine);
    // An array pointer and its count must both be given or both be null. Example: dos without
    // do_count is rejected. Asking for data also requires view.
    if (!paired(dos, do_count) || !paired(subs, sub_count) || !paired(deps, dep_count) ||
        (data != nullptr && view == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t view_dbid = 0;
    db_dbid_t *sub_array = nullptr;
    const db_status_t db_status =
        db_cr_get(level.dbh(), cr, view != nullptr ? &view_dbid : nullptr, data, dos, do_count,
                  subs != nullptr ? &sub_array : nullptr, sub_count, pdep_hash, script_hash, deps, dep_count);
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    if (view != nullptr) *view = view_dbid;
    if (subs != nullptr) *subs = sub_array;
    return level.end();
}

// Reads only the record's view and compressed content.
extern "C" tbs_status_t cr_get_cr(vob_vob_h_t vobh, tbs_dbid_t cr, tbs_dbid_t *view, tbs_cr_compressed_t **data) {
    return cr_get_cr_info(vobh, cr, view, data, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
}

// Reads only the view dbid; 0 means the record names no view.
extern "C" tbs_status_t cr_get_view(vob_vob_h_t vobh, tbs_dbid_t cr, tbs_dbid_t *view) {
    return cr_get_cr_info(vobh, cr, view, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
}

// Releases what cr_get_cr_info handed out. A non-zero count is rejected when its array is null. No
// level is opened; the database handle comes straight from map_get_dbh.
extern "C" tbs_status_t cr_free_cr_info(vob_vob_h_t vobh, tbs_cr_compressed_t *data, tbs_oid_t *dos, int do_count,
                                        tbs_dbid_t *subs, int sub_count, tbs_cr_dep_hash_t *deps, int dep_count) {
    constexpr const char *routine = "cr_free_cr_info";
    vob_read::trace_called(kModule, routine);
    if (!released_with_count(dos, do_count) || !released_with_count(subs, sub_count) ||
        !released_with_count(deps, dep_count)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 0, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_cr_free(dbh, data, dos, do_count, subs, sub_count, deps, dep_count);
        db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t cr_free_cr(vob_vob_h_t vobh, tbs_cr_compressed_t *data) {
    return cr_free_cr_info(vobh, data, nullptr, 0, nullptr, 0, nullptr, 0);
}

// Removes later duplicates in place, keeping the first occurrence and the order. j is not advanced
// after a removal, because the shifted-in value still needs checking. Example: {5,7,5,9,7} becomes
// {5,7,9,7,7} with count 3. Entries past the new count keep stale values.
extern "C" int cr_collapse_sub_cr_array(int *count, tbs_dbid_t *subs) {
    int kept = *count;
    for (int i = 0; i < kept; ++i) {
        for (int j = i + 1; j < kept;) {
            if (subs[j] != subs[i]) {
                ++j;
                continue;
            }
            for (int k = j + 1; k < kept; ++k) subs[k - 1] = subs[k];
            --kept;
        }
    }
    *count = kept;
    return kept;
}

extern "C" tbs_status_t cr_get_crh_by_oid(vob_vob_h_t vobh, const tbs_oid_t *dos, int count, tbs_dbid_t *cr) {
    constexpr const char *routine = "cr_get_crh_by_oid";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, cr); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // The first derived object that has a record decides the result. A not-found object is
    // skipped, and any other failure stops the search. With count 0 the result is not found.
    for (int i = 0; i < count; ++i) {
        const tbs_status_t status = do_oid_get_crh(vobh, &dos[i], cr);
        if (status == TBS_ST_NOT_FOUND) continue;
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        return level.end();
    }
    return level.not_found();
}
