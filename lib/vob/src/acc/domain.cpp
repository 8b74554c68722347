// Domain objects: the "vob/domain" catalog, the identifier of a domain, and the lookups by
// identifier and of this host's domain.
#include <cstring>

#include "../catalog.h"
#include "../ob/ob_cursor_internal.h"
#include "../read_frame.h"
#include "dbwirelib/db_process_model_procs.h"
#include "tbssvclib/tbs_platform.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob_cursor.h"

namespace {

// The tag and source pair handed to each trace, argument check and error log in this file;
// domain_w.cpp uses the same tag with its own source.
constexpr vob_read::Module kModule{"vob/domain", "lib/vob/domain"};
// This one constant sizes the batch through the template argument and is also the maximum passed
// to ob_next_objs, so the two stay equal.
constexpr int kLookupBatch = 8;

using vob_catalog::Text;

// The text for each DOMAIN_MSG_* number. The %s fields take the callers' arguments in order, so
// DOMAIN_MSG_ID_IN_USE takes the holding domain's name first and the identifier second.
constexpr Text kTexts[] = {
    {DOMAIN_MSG_CHANGED, "Changed properties of domain."},
    {DOMAIN_MSG_ID_IN_USE, "Domain \"%s\" already has domain id \"%s\".\n"},
    {DOMAIN_MSG_ID_NOT_FOUND, "Domain with id \"%s\" not found.\n"},
    {DOMAIN_MSG_NO_CURRENT, "Unable to get domain object for current domain.\n"},
    {DOMAIN_MSG_NOT_AVAILABLE, "<object not available>"},
    {DOMAIN_MSG_DESTROYED, "Destroyed domain \"%s\".\n"},
};

// Builds the text and number arrays that kCatalog points into; being constexpr at namespace scope,
// they last as long as the catalog.
constexpr auto kSlots = vob_catalog::by_index<DOMAIN_MSG_COUNT>(kTexts, "");
// The catalog returned by _domain_vob_msg_table_adr and passed straight to imsg_print in this
// file; its entry count is DOMAIN_MSG_COUNT, the same size given to by_index.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/domain", 58, DOMAIN_MSG_COUNT, kSlots.texts.data(),
                                       kSlots.numbers.data()};

// Null and "" both count as missing, so one test rejects either.
bool empty(const char *text) { return text == nullptr || text[0] == '\0'; }

// *same 1 when the identifier of domain is id.
tbs_status_t has_id(vob_vob_h_t vobh, tbs_dbid_t domain, const char *id, bool *same) {
    vob_domain_info_t info{};
    if (const tbs_status_t status = domain_get_info(vobh, domain, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    *same = info.domain_id != nullptr && std::strcmp(info.domain_id, id) == 0;
    // The comparison runs before the free because info.domain_id belongs to the storage being
    // released. The free's status becomes the result, so a failed free fails the check even when
    // *same is already set.
    return domain_free_info(vobh, &info);
}

}  // namespace

// Exported so that domain_w.cpp prints and formats its messages through this same catalog.
extern "C" const imsg_msg_table_t *_domain_vob_msg_table_adr(void) { return &kCatalog; }

extern "C" tbs_status_t domain_get_info(vob_vob_h_t vobh, tbs_dbid_t domain, stg_area_t area,
                                        vob_domain_info_t *info) {
    constexpr const char *routine = "domain_get_info";
    vob_read::trace_called(kModule, routine);
    // Checked before *info is cleared, so a call with bad arguments leaves the caller's struct
    // unchanged.
    if (vobh == nullptr || domain == 0 || area == STG_AREA_NULL || info == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *info = {};
    vob_read::Level level(vobh, kModule, routine);
    // start_checked is handed the dbid and VOB_MTYPE_DOMAIN as the only accepted meta type, before
    // any database read.
    if (const tbs_status_t status = level.start_checked(__LINE__, domain, {VOB_MTYPE_DOMAIN}); status != TBS_ST_OK) {
        return status;
    }
    vob_domain_info_t received{};
    // The result is released with db_domain_free_info, either below or later through
    // domain_free_info.
    if (const db_status_t db_status = db_domain_get_info(level.dbh(), domain, &received); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // For any area other than the heap, only domain_id is kept. It is copied into that area, the
    // database result is freed at once, and received is rebuilt around the copy, so all other
    // fields come back zeroed. A null identifier is copied as an empty string.
    if (area != STG_AREA_HEAP) {
        char *copy = stg_area_strdup(area, received.domain_id != nullptr ? received.domain_id : "");
        db_domain_free_info(level.dbh(), &received);
        if (copy == nullptr) {
            tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, kModule.source, __LINE__,
                              0);
            return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        }
        received = {};
        received.domain_id = copy;
    }
    // On a failed end the heap result is freed here, since it will not be handed back.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) db_domain_free_info(nullptr, &received);
        return status;
    }
    *info = received;
    return TBS_ST_OK;
}

extern "C" tbs_status_t domain_free_info(vob_vob_h_t vobh, vob_domain_info_t *info) {
    constexpr const char *routine = "domain_free_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    db_db_h_t dbh = nullptr;
    // Takes the VOB's database handle from the map layer with two zero arguments. The database
    // status of the free is then turned into a tbs status by map_db_report_error.
    if (const tbs_status_t status = map_get_dbh(vobh, 0, 0, &dbh); status != TBS_ST_OK) return status;
    return map_db_report_error(vobh, db_domain_free_info(dbh, info));
}

extern "C" tbs_status_t domain_lookup_id(vob_vob_h_t vobh, const char *id, int quiet, tbs_dbid_t *domain) {
    constexpr const char *routine = "domain_lookup_id";
    vob_read::trace_called(kModule, routine);
    // Cleared before the argument check, so a caller with a valid pointer sees 0 after every
    // failure.
    if (domain != nullptr) *domain = 0;
    if (vobh == nullptr || empty(id) || domain == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t match = 0;
    bool found = false;
    // Pages through the domain objects kLookupBatch at a time and compares each candidate's
    // identifier with id. The result is decided from match, not found.
    const tbs_status_t status = ob_cursor_search<tbs_dbid_t, kLookupBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) {
            return ob_next_objs(vobh, VOB_MTYPE_DOMAIN, cursor, kLookupBatch, batch, count);
        },
        [&](tbs_dbid_t candidate, bool *same) {
            const tbs_status_t compared = has_id(vobh, candidate, id, same);
            // match is written only when the comparison reports equality, so it stays 0 when no
            // domain holds id.
            if (*same) match = candidate;
            return compared;
        },
        &found);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // end_with finishes the level and hands match to the caller through domain.
    if (match != 0) return level.end_with(domain, match);
    if (const tbs_status_t ended = level.end(); ended != TBS_ST_OK) return ended;
    // With quiet set, a miss is a plain TBS_ST_NOT_FOUND and prints nothing. Otherwise the message
    // is printed and the status becomes TBS_ST_FAILED. domain_check_data passes quiet so that it
    // can tell an absent identifier from an error.
    if (quiet) return TBS_ST_NOT_FOUND;
    imsg_print(IMSG_ERROR, &kCatalog, DOMAIN_MSG_ID_NOT_FOUND, id);
    return TBS_ST_FAILED;
}

extern "C" tbs_status_t domain_lookup_curr(vob_vob_h_t vobh, int quiet, tbs_dbid_t *domain) {
    constexpr const char *routine = "domain_lookup_curr";
    vob_read::trace_called(kModule, routine);
    if (domain != nullptr) *domain = 0;
    if (vobh == nullptr || domain == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Refused while a database transaction is open; the logged message carries the routine name.
    if (map_db_trans_in_progress(vobh)) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_TRANS_IN_PROGRESS, kModule.source, __LINE__,
                          0, routine);
        return TBS_ST_FAILED;
    }
    // Room for the longest record name plus its terminator; tbs_get_my_domain_id is given the full
    // size.
    char id[VOB_REC_NAME_MAX + 1];
    if (const tbs_status_t status = tbs_get_my_domain_id(id, sizeof id); status != TBS_ST_OK) return status;
    // The map layer caches the dbid for this host's identifier. Any status other than
    // TBS_ST_NOT_FOUND, success or error, is returned as it is.
    const tbs_status_t cached = map_get_curr_domain_dbid(vobh, id, domain);
    if (cached != TBS_ST_NOT_FOUND) return cached;
    // On a cache miss the full scan runs with the caller's quiet flag. A found dbid is stored in
    // the cache so that later calls skip the scan, and the store's status becomes the result.
    const tbs_status_t status = domain_lookup_id(vobh, id, quiet, domain);
    if (status == TBS_ST_OK) return map_set_curr_domain_dbid(vobh, id, domain);
    // When not quiet, a failed lookup adds the generic no-current-domain message after any message
    // domain_lookup_id has already printed.
    if (!quiet) imsg_print(IMSG_ERROR, &kCatalog, DOMAIN_MSG_NO_CURRENT);
    return status;
}
