// File status of objects: the stored status, its completion for versions and branches, and
// the owner, group and creator identities.
#include <string>

#include "dbwirelib/db_types.h"
#include "kssvclib/credutl.h"
#include "kssvclib/sysutl.h"
#include "../ob/ob_internal.h"
#include "obj_read.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"

namespace {

constexpr const char *kTag = "vob/obj";
constexpr const char *kSource = "lib/vob/obj";

bool is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

// Objects that are no files: their owner and group are those of their creation event.
bool is_non_file(vob_mtype_t mtype) {
    // Relies on the order of the meta type constants, because each range takes in every type
    // between its bounds.
    return mtype == VOB_MTYPE_HLINK || (mtype >= VOB_MTYPE_POOL && mtype <= VOB_MTYPE_REPLICA_TYPE) ||
           mtype == VOB_MTYPE_LABEL_TYPE || mtype == VOB_MTYPE_REPLICA ||
           (mtype >= VOB_MTYPE_ACTIVITY_TYPE && mtype <= VOB_MTYPE_MAX);
}

constexpr vob_evkind_t kCreateEvent = 1;

// The login and group names of the object's creation event; 1002 when it has none or the
// caller may not read the object.
tbs_status_t creation_names(vob_vob_h_t vobh, tbs_dbid_t dbid, std::string *user, std::string *group) {
    // The event is read onto the heap and freed after its names are copied; a null name becomes an
    // empty string.
    vob_event_info_t event{};
    if (const tbs_status_t status = obj_find_event(vobh, dbid, kCreateEvent, STG_AREA_HEAP, nullptr, &event);
        status != TBS_ST_OK) {
        return status;
    }
    *user = event.login_name != nullptr ? event.login_name : "";
    *group = event.group_name != nullptr ? event.group_name : "";
    return event_info_free(vobh, &event);
}

// A status nothing is stored for: all zero, owned by nobody.
tbs_fstat_db_t empty_fstat() {
    tbs_fstat_db_t fstat{};
    fstat.owner = CREDUTL_SID_NOBODY;
    fstat.group = CREDUTL_SID_NOBODY;
    return fstat;
}

// An identity made from a name; an unknown name keeps what is there (nobody).
void to_identities(const std::string &user, const std::string &group, credutl_sid_t *owner, credutl_sid_t *owner_group) {
    // Each name is looked up on its own, so a known user with an unknown group changes only owner.
    credutl_sid_t sid{};
    if (sysutl_user_to_usid(user.c_str(), 1, &sid) == 0) *owner = sid;
    if (sysutl_group_to_gsid(group.c_str(), 1, &sid) == 0) *owner_group = sid;
}

// An identity whose sub-authority count (its second byte) is 0 or 1 names nobody usable.
bool usable(const credutl_sid_t &sid) { return sid.bytes[1] != 0 && sid.bytes[1] != 1; }

}  // namespace

// Reads the stored status. When none is stored, it gives the empty status, and for non-file meta
// types it fills owner and group from the creation event's names. If there is no creation event,
// the identities stay nobody. fstat is written only on success.
extern "C" tbs_status_t obj_get_stored_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_fstat_db_t *fstat) {
    ob_trace_called(kTag, "obj_get_stored_fstat_db");
    tbs_fstat_db_t answer{};
    const tbs_status_t status = obj_in_read_trans(vobh, [&]() -> tbs_status_t {
        const tbs_status_t read = map_obj_get_fstat_db(vobh, dbid, &answer);
        if (read != TBS_ST_NOT_FOUND) return read;
        answer = empty_fstat();
        vob_mtype_t mtype = 0;
        if (const tbs_status_t got = map_obj_get_mtype(vobh, dbid, &mtype); got != TBS_ST_OK) return got;
        if (!is_non_file(mtype)) return TBS_ST_OK;
        std::string user;
        std::string group;
        const tbs_status_t found = creation_names(vobh, dbid, &user, &group);
        if (found == TBS_ST_NOT_FOUND) return TBS_ST_OK;
        if (found != TBS_ST_OK) return found;
        to_identities(user, group, &answer.owner, &answer.group);
        return TBS_ST_OK;
    });
    if (status != TBS_ST_OK) return status;
    *fstat = answer;
    return TBS_ST_OK;
}

// Fills in what a stored status lacks. Versions and branches need element_fstat and fail without
// it, and both take mode, owner and group from the element. first_time_word becomes the element
// for versions and dbid for everything else.
extern "C" tbs_status_t obj_complete_fstat(tbs_fstat_db_t *fstat, const tbs_fstat_db_t *element_fstat,
                                           vob_mtype_t mtype, tbs_dbid_t element, tbs_dbid_t dbid,
                                           int line_count_mode) {
    // atime is always copied from mtime, whatever the meta type.
    fstat->atime = fstat->mtime;
    if (is_version(mtype)) {
        if (element_fstat == nullptr) {
            OB_INT_ERROR("vob", kSource, TBS_MSG_INTERNAL);
            return TBS_ST_FAILED;
        }
        if (mtype == VOB_MTYPE_DIR_VERSION) {
            // A directory version adds the element's link count to its own.
            fstat->nlink += element_fstat->nlink;
        } else {
            // For other versions, nlink and mode together hold a 64-bit line count: nlink 0 and
            // mode 5 give 5 lines, so the grow mode adds 4 to size and the shrink mode takes 4
            // off. 0 lines leaves size alone, and nlink is then replaced by the element's.
            const uint64_t lines = (static_cast<uint64_t>(fstat->nlink) << 32) | fstat->mode;
            if (lines != 0 && line_count_mode == OBJ_LINE_COUNT_GROW) fstat->size += lines - 1;
            if (lines != 0 && line_count_mode == OBJ_LINE_COUNT_SHRINK) fstat->size -= lines - 1;
            fstat->nlink = element_fstat->nlink;
        }
        fstat->mode = element_fstat->mode;
        fstat->owner = element_fstat->owner;
        fstat->group = element_fstat->group;
        fstat->first_time_word = element;
        // Change times are unsigned seconds: a signed comparison turns times after 2038 back.
        if (static_cast<uint32_t>(element_fstat->ctime.tv_sec) > static_cast<uint32_t>(fstat->ctime.tv_sec)) {
            // ctime becomes the later of the two read as unsigned; for example, 0x80000000 seconds
            // beats 0x7FFFFFFF.
            fstat->ctime = element_fstat->ctime;
        }
        return TBS_ST_OK;
    }
    if (mtype == VOB_MTYPE_BRANCH) {
        if (element_fstat == nullptr) {
            OB_INT_ERROR("vob", kSource, TBS_MSG_INTERNAL);
            return TBS_ST_FAILED;
        }
        fstat->mode = element_fstat->mode;
        fstat->owner = element_fstat->owner;
        fstat->group = element_fstat->group;
    }
    fstat->first_time_word = dbid;
    return TBS_ST_OK;
}

// Completes the stored status inside one read transaction. element_fstat is always passed, and it
// stays zeroed when the object has no element. fstat is written only on success.
extern "C" tbs_status_t obj_get_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, int line_count_mode,
                                         tbs_fstat_db_t *fstat) {
    ob_trace_called(kTag, "obj_get_fstat_db");
    tbs_fstat_db_t answer{};
    const tbs_status_t status = obj_in_read_trans(vobh, [&]() -> tbs_status_t {
        if (const tbs_status_t read = obj_get_stored_fstat_db(vobh, dbid, &answer); read != TBS_ST_OK) return read;
        tbs_dbid_t element = 0;
        if (const tbs_status_t read = obj_get_elem(vobh, dbid, &element); read != TBS_ST_OK) return read;
        tbs_fstat_db_t element_fstat{};
        if (element != 0) {
            if (const tbs_status_t read = obj_get_stored_fstat_db(vobh, element, &element_fstat); read != TBS_ST_OK) {
                return read;
            }
        }
        vob_mtype_t mtype = 0;
        if (const tbs_status_t read = map_obj_get_mtype(vobh, dbid, &mtype); read != TBS_ST_OK) return read;
        return obj_complete_fstat(&answer, &element_fstat, mtype, element, dbid, line_count_mode);
    });
    if (status != TBS_ST_OK) return status;
    *fstat = answer;
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_get_owner_group(vob_vob_h_t vobh, tbs_dbid_t dbid, credutl_sid_t *owner,
                                            credutl_sid_t *group) {
    ob_trace_called(kTag, "obj_get_owner_group");
    tbs_fstat_db_t fstat{};
    const tbs_status_t status = obj_in_read_trans(vobh, [&]() -> tbs_status_t {
        tbs_dbid_t element = 0;
        if (const tbs_status_t read = obj_get_elem(vobh, dbid, &element); read != TBS_ST_OK) return read;
        // Owner and group come from the element when there is one, otherwise from the object
        // itself.
        return obj_get_stored_fstat_db(vobh, element != 0 ? element : dbid, &fstat);
    });
    if (status != TBS_ST_OK) return status;
    *owner = fstat.owner;
    *group = fstat.group;
    return TBS_ST_OK;
}

// The stored identities are used only when both are usable; otherwise, or when nothing is stored,
// the creation event's names are looked up. no_check reads the status without the permission
// check. With no creation event, nobody is returned with TBS_ST_NOT_FOUND.
extern "C" tbs_status_t obj_get_creator_group(vob_vob_h_t vobh, tbs_dbid_t dbid, int no_check, credutl_sid_t *creator,
                                              credutl_sid_t *group) {
    ob_trace_called(kTag, "obj_get_creator_group");
    tbs_fstat_db_t fstat = empty_fstat();
    std::string user;
    std::string group_name;
    bool by_event = false;
    bool no_event = false;
    const tbs_status_t status = obj_in_read_trans(vobh, [&]() -> tbs_status_t {
        tbs_fstat_db_t stored{};
        const tbs_status_t read = no_check ? map_obj_get_fstat_db_no_perm(vobh, dbid, &stored)
                                           : map_obj_get_fstat_db(vobh, dbid, &stored);
        if (read == TBS_ST_OK && usable(stored.owner) && usable(stored.group)) {
            fstat = stored;
            return TBS_ST_OK;
        }
        if (read != TBS_ST_OK && read != TBS_ST_NOT_FOUND) return read;
        by_event = true;
        const tbs_status_t found = creation_names(vobh, dbid, &user, &group_name);
        no_event = found == TBS_ST_NOT_FOUND;
        return no_event ? TBS_ST_OK : found;
    });
    if (status != TBS_ST_OK) return status;
    if (no_event) {
        *creator = fstat.owner;
        *group = fstat.group;
        return TBS_ST_NOT_FOUND;
    }
    // Names are turned into identities only after the transaction has ended, and only when the
    // event path was taken.
    if (by_event) to_identities(user, group_name, &fstat.owner, &fstat.group);
    *creator = fstat.owner;
    *group = fstat.group;
    return TBS_ST_OK;
}

// Only versions and derived objects can be files. Any other meta type answers 0 with TBS_ST_OK,
// without reading its status.
extern "C" tbs_status_t obj_is_file(vob_vob_h_t vobh, tbs_dbid_t dbid, int *is) {
    ob_trace_called(kTag, "obj_is_file");
    *is = 0;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    if (!is_version(mtype) && mtype != VOB_MTYPE_DERIVED_OBJECT) return TBS_ST_OK;
    tbs_fstat_db_t fstat{};
    if (const tbs_status_t status = obj_get_fstat_db(vobh, dbid, 0, &fstat); status != TBS_ST_OK) return status;
    *is = fstat.type == TBS_FTYPE_FILE ? 1 : 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_is_dir(vob_vob_h_t vobh, tbs_dbid_t dbid, int *is) {
    ob_trace_called(kTag, "obj_is_dir");
    *is = 0;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    // These element, directory-version and branch meta types answer 1 from the meta type alone.
    // Versions and derived objects need their completed status, and any other type answers 0.
    switch (mtype) {
    case VOB_MTYPE_DIR_ELEM:
    case VOB_MTYPE_DIR_VERSION:
    case VOB_MTYPE_FILE_ELEM:
    case VOB_MTYPE_BRANCH: *is = 1; return TBS_ST_OK;
    case VOB_MTYPE_DO_VERSION:
    case VOB_MTYPE_VERSION:
    case VOB_MTYPE_DERIVED_OBJECT: break;
    default: return TBS_ST_OK;
    }
    tbs_fstat_db_t fstat{};
    if (const tbs_status_t status = obj_get_fstat_db(vobh, dbid, 0, &fstat); status != TBS_ST_OK) return status;
    *is = fstat.type == TBS_FTYPE_DIR ? 1 : 0;
    return TBS_ST_OK;
}
