// Timelines: the "vob/timeline" catalog, the entry list and the stream of a timeline.
#include "../act/act_cset_internal.h"
#include "../catalog.h"
#include "../read_frame.h"
#include "dbwirelib/db_pfl_procs.h"
#include "vobstorlib/pfl_timeline.h"

namespace {

// The module record names the "vob/timeline" catalog and this source path, and every routine here
// passes it to the vob_read helpers for traces and error reports.
constexpr vob_read::Module kModule{"vob/timeline", "lib/vob/pfl_timeline"};

using vob_catalog::Text;

// Each text pairs a message id with its format string and a third field, which
// vob_catalog::numbered places in the catalog's number slots beside the text.
constexpr Text kTexts[] = {
    {PFL_TIMELINE_MSG_NOT_AVAILABLE, "<object not available>", 1},
    {PFL_TIMELINE_MSG_DESTROYED, "Destroyed timeline \"%s\".\n", 2},
    {PFL_TIMELINE_MSG_DUP_HLINK, "Duplicate hlink in timeline.\n", 3},
    {PFL_TIMELINE_MSG_NOT_IN_LIST, "Object not found in timeline list (timeline dbid:%lu, obj dbid:%lu)\n", 5},
};

constexpr auto kSlots = vob_catalog::numbered<PFL_TIMELINE_MSG_COUNT>(kTexts, "");
// The catalog's text and number pointers point into kSlots. Because kSlots has static storage, the
// returned table stays valid for the life of the program.
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/timeline", 80, PFL_TIMELINE_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// The write half of timelines reaches these texts through this accessor, for example to print the
// duplicate and destroyed messages.
extern "C" const imsg_msg_table_t *_pfl_timeline_vob_msg_table_adr(void) { return &kCatalog; }

extern "C" tbs_status_t pfl_timeline_get_timelines(vob_vob_h_t vobh, tbs_dbid_t timeline, stg_area_t area,
                                                   vob_timeline_t **entries, u_int *count) {
    // The entries are read into storage from the given area. They must be released with
    // pfl_timeline_free_timeline, which frees them with the matching db_pfl_timeline_free_baseline
    // procedure.
    return vob_cset::read_owned_list(vobh, kModule, "pfl_timeline_get_timelines", timeline, VOB_MTYPE_TIMELINE, area,
                                     db_pfl_timeline_get_baseline, db_pfl_timeline_free_baseline, entries, count,
                                     true);
}

extern "C" tbs_status_t pfl_timeline_free_timeline(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count) {
    return vob_cset::free_list(vobh, kModule, "pfl_timeline_free_timeline", db_pfl_timeline_free_baseline, entries,
                               count);
}

extern "C" tbs_status_t pfl_timeline_get_stream(vob_vob_h_t vobh, tbs_dbid_t timeline, tbs_dbid_t *stream) {
    constexpr const char *routine = "pfl_timeline_get_stream";
    // vob_read::enter receives the out pointer before any argument is checked, so it runs even on
    // a call that then fails as invalid.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, stream); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || timeline == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    // The object must be a timeline before its info is read. Otherwise start_checked's status is
    // returned and nothing is read.
    if (const tbs_status_t status = level.start_checked(__LINE__, timeline, {VOB_MTYPE_TIMELINE});
        status != TBS_ST_OK) {
        return status;
    }
    vob_pfl_timeline_info_t info{};
    const db_status_t db_status = db_pfl_timeline_get_info(level.dbh(), timeline, &info);
    // A timeline with no info row is reported through level.not_found, not as a database failure.
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    return level.end_with(stream, info.stream);
}
