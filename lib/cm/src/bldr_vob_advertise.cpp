// A build's config record and derived objects made shareable: the record created in each
// VOB that holds its derived objects, with its sub-records gathered or copied there, and a
// derived object in the VOB for each of the record's objects the VOB does not have yet.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bldr_vob_internal.h"
#include "cm/bldr_vob.h"
#include "cm/cr_utl.h"
#include "cm_view_peers.h"
#include "kssvclib/fileutl_host.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/do.h"
#include "vobstorlib/vob_cr.h"
#include "vobstorlib/vob_ob_vob.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_utl_client.h"
#include "vobstorlib/vob_ver.h"

namespace bldr_vob {

namespace {

constexpr vob_mtype_t kMtypeViewRefCounted = 21;

const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

bool no_wait() { return std::getenv("HVANE_BLD_NOWAIT") != nullptr; }

// Starts a fresh cursor, so it returns the group's first descriptor, or null for an empty group.
// That descriptor stands for the whole group: its VOB index, flag, pname and oid are the ones the
// callers check.
const bldr_vob_do_desc_t *first_of(list_t *group) {
    list_cursor_t at = 0;
    return static_cast<const bldr_vob_do_desc_t *>(list_next(group, &at));
}

// Returns the part after the last '/' or '\\'. For example "obj/x\\a.o" gives "a.o", a name
// without a separator comes back whole, and a name ending in a separator gives the empty tail.
const char *leaf_of(const char *name) {
    const char *leaf = name;
    for (const char *c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') leaf = c + 1;
    }
    return leaf;
}

// A group of the VOB to be made shareable, and what resolving its derived object there gave.
struct Existing {
    // The group whose derived object was looked up in this VOB.
    list_t *group;
    const bldr_vob_do_desc_t *first;
    // The result of resolving the first descriptor's oid to a dbid and then reading its mtype.
    // mtype holds a value only when this is TBS_ST_OK.
    tbs_status_t status;
    vob_mtype_t mtype;
};

// One VOB of the record: its index, handle and entry, and what holds for every VOB.
struct Target {
    // The record shared by all VOBs; index picks this VOB in cr->vobs and in vobhs.
    cr_t *cr;
    int index;
    vob_vob_h_t vobh;
    const cr_vob_t *vob;
    // Handles of every VOB of the record, indexed like cr->vobs. An entry may be null, and
    // gather_sub_records then cannot look in that VOB.
    vob_vob_h_t *vobhs;
    // The storage area from which gather_sub_records allocates its arrays; the handle array
    // returned through *subs lives as long as this area.
    stg_area_t area;
};

// The record handles of the sub-DOs in the VOB, found there or copied from the sub-DO's own VOB.
// *subs: sub_count handles in area (repeated and empty ones removed), *count their number.
tbs_status_t gather_sub_records(const Target &target, list_t *sub_dos, int sub_count, tbs_dbid_t record_view,
                                tbs_dbid_t **subs, int *count) {
    trace(3, BLDR_VOB_MSG_SUBDO_COUNT, sub_count);
    auto *handles = static_cast<tbs_dbid_t *>(stg_alloc(target.area, sizeof(tbs_dbid_t) * sub_count));
    auto *oids = static_cast<const tbs_oid_t **>(stg_alloc(target.area, sizeof(tbs_oid_t *) * sub_count));
    auto *objs = static_cast<const cr_obj_t **>(stg_alloc(target.area, sizeof(cr_obj_t *) * sub_count));
    // All three arrays come from the area and are not freed here.
    if (handles == nullptr || oids == nullptr || objs == nullptr) {
        tbs_log_int_error(kTag, tbs_catalog(), TBS_MSG_NO_MEMORY, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    list_cursor_t at = 0;
    for (int i = 0; i < sub_count; ++i) {
        objs[i] = static_cast<const cr_obj_t *>(list_next(sub_dos, &at));
        // A list shorter than sub_count fails with no message.
        if (objs[i] == nullptr) return TBS_ST_FAILED;
        oids[i] = &objs[i]->ver_oid;
        // A handle of 0 marks "no record in this VOB"; the batch lookup below fills in the sub-DOs
        // it finds.
        handles[i] = 0;
    }
    int done = 0;
    tbs_status_t status = vob_do_oid_get_crhs(target.vobh, sub_count, oids, handles, &done);
    if (status != TBS_ST_OK) {
        say(IMSG_ERROR, BLDR_VOB_MSG_NO_CR_ACCESS, target.vob->name, tbs_strerror(status));
        return status;
    }
    for (int i = 0; i < sub_count; ++i) {
        const cr_obj_t &sub = *objs[i];
        // A sub-DO with no VOB index is skipped; its handle stays 0 and is dropped by the
        // collapse.
        if (sub.vob_index == CR_VOB_INDEX_NONE) continue;
        if (sub.vob_index >= target.cr->num_vobs) return TBS_ST_FAILED;
        const OidText oid(sub.ver_oid);
        const bool same_vob = sub.vob_index == target.index;
        const cr_vob_t &own = *target.cr->vobs[sub.vob_index];
        vob_vob_h_t own_vobh = target.vobhs[sub.vob_index];
        // A record was found in the target VOB. It is kept when the sub-DO lives in the same VOB,
        // when the record belongs to no view (view 0), or when it belongs to the record's own
        // view. A record of another view is discarded by zeroing the handle, and the sub-DO falls
        // through to migration like one not found.
        if (handles[i] != 0) {
            if (same_vob) {
                trace(3, BLDR_VOB_MSG_SUBCR_SAME_VOB, oid.text);
                continue;
            }
            tbs_dbid_t view = 0;
            status = vob_cr_get_view(target.vobh, handles[i], &view);
            if (status != TBS_ST_OK) {
                say(IMSG_ERROR, BLDR_VOB_MSG_SUBCR_NO_VIEW, oid.text);
                return status;
            }
            if (view == 0) {
                trace(3, BLDR_VOB_MSG_SUBCR_IN_VOB, oid.text, target.vob->name);
                continue;
            }
            if (view == record_view) {
                trace(3, BLDR_VOB_MSG_SUBCR_IN_VIEW, oid.text);
                continue;
            }
            trace(3, BLDR_VOB_MSG_SUBCR_OTHER_VIEW, oid.text);
            handles[i] = 0;
        }
        // Reaching this point means the target VOB has no usable record for the sub-DO.
        trace(3, BLDR_VOB_MSG_SUBCR_NOT_IN_PARENT, oid.text);
        detail(4, "bldr_vob: CR for sub-DO #%d not in VOB\n", i);
        // Copying is possible only from the sub-DO's own VOB when that VOB is a different one and
        // is open. The copy's handle replaces handles[i]; a failed lookup there falls through to
        // the checks below.
        if (!same_vob && own_vobh != nullptr) {
            trace(3, BLDR_VOB_MSG_LOOKING_IN_VOB, own.name);
            tbs_dbid_t record = 0;
            if (vob_do_oid_get_crh(own_vobh, &sub.ver_oid, &record) == TBS_ST_OK) {
                trace(2, BLDR_VOB_MSG_MIGRATING_CR, oid.text);
                trace(2, BLDR_VOB_MSG_MIGRATING_FROM_TO, own.name, target.vob->name);
                status = bldr_vob_cr_copy_cr_checklock(own_vobh, record, target.vobh, &handles[i]);
                if (status != TBS_ST_OK) return status;
                continue;
            }
        }
        tbs_dbid_t dbid = 0;
        // An unopened own VOB counts as "not found".
        const tbs_status_t resolved = own_vobh != nullptr ? vob_obj_oid_to_dbid(own_vobh, &sub.ver_oid, &dbid)
                                                          : TBS_ST_NOT_FOUND;
        // Any result other than NOT_FOUND, including errors, means the own VOB knows the object
        // but no record for it was found. This is logged as an internal error.
        if (resolved != TBS_ST_NOT_FOUND) {
            tbs_log_int_error(kTag, _bldr_vob_cm_msg_table_adr(), BLDR_VOB_MSG_MISSING_CR, __FILE__, __LINE__, 0,
                              own.name, oid.text);
            return TBS_ST_FAILED;
        }
        if (sub.mtype == 26) continue;  // a non-shareable sub-DO has no record to gather
        // Every other missing sub-DO is reported with a follow-on message and stops the whole
        // advertising.
        say(IMSG_ERROR, BLDR_VOB_MSG_MISSING_SUBDO, own.name, oid.text);
        say(IMSG_FOLLOW_ON, BLDR_VOB_MSG_INTERFERENCE);
        return TBS_ST_FAILED;
    }
    // collapsed starts at the full count and is updated in place by the collapse. For example,
    // handles {5, 0, 5, 7} leave two handles.
    int collapsed = sub_count;
    if (sub_count >= 2) trace(3, BLDR_VOB_MSG_SUBCR_COUNT, sub_count);
    // Empty handles are dropped for any count: the VOB takes no record handle 0.
    vob_cr_collapse_sub_cr_array(&collapsed, handles);
    if (sub_count >= 2) trace(3, BLDR_VOB_MSG_SUBCR_COLLAPSED, collapsed);
    *subs = handles;
    *count = collapsed;
    // *subs points into the area, so it stays valid for the caller's create_record call.
    return TBS_ST_OK;
}

// The directory elements holding the group's names, and the names; 1001 after a message for a
// name outside the VOB's name space, another failure as it came.
tbs_status_t directories_of(const Target &target, list_t *group, bldr_vob_dir_resolver_t resolver,
                            std::vector<tbs_dbid_t> &dirs, std::vector<const char *> &names) {
    list_cursor_t at = 0;
    // One entry is added per descriptor, in list order, so dirs[i] and names[i] stay paired for
    // vob_do_create.
    while (auto *desc = static_cast<const bldr_vob_do_desc_t *>(list_next(group, &at))) {
        // A null parent oid means the descriptor sits in the VOB's root directory.
        const tbs_oid_t &parent =
            tbs_oid_eq(&desc->obj->parent_dir_ver_oid, &TBS_OID_NULL) ? target.vob->root_dir_ver_oid
                                                                      : desc->obj->parent_dir_ver_oid;
        tbs_dbid_t dir = 0;
        tbs_status_t status = TBS_ST_OK;
        // A caller-supplied resolver replaces the default two steps: the parent version's dbid
        // from its oid, then that version's element.
        if (resolver != nullptr) {
            status = resolver(target.vobh, &parent, &dir);
        } else {
            tbs_dbid_t version = 0;
            status = vob_obj_oid_to_dbid(target.vobh, &parent, &version);
            if (status == TBS_ST_OK) status = vob_ver_get_elem(target.vobh, version, &dir);
        }
        // NOT_FOUND from either path is reported as a name outside the VOB. Entries already pushed
        // are left in the vectors, and create_do discards them on failure.
        if (status == TBS_ST_NOT_FOUND) {
            say(IMSG_ERROR, BLDR_VOB_MSG_NOT_IN_NAMESPACE, desc->pname);
            return TBS_ST_FAILED;
        }
        if (status != TBS_ST_OK) return status;
        trace(3, BLDR_VOB_MSG_CREATING_DO, desc->pname);
        dirs.push_back(dir);
        // Only the leaf is kept; the pointer points into desc->obj->name and is valid as long as
        // that object is.
        names.push_back(leaf_of(desc->obj->name));
    }
    return TBS_ST_OK;
}

// Where the derived objects live: host and storage path split from cr->view_hint, the view tag
// used for invalidation, and the optional directory resolver.
struct Place {
    const char *host;
    const char *stg_path;
    const char *view_tag;
    bldr_vob_dir_resolver_t resolver;
};

// The derived object of a group that the VOB does not have: the view object counted by the
// VOB from now on, the derived object created under each of its names, the driver told.
tbs_status_t create_do(const Target &target, const Existing &entry, tbs_dbid_t record, const Place &place) {
    // The group's first path name is used for the view calls and for every message about the
    // group.
    const char *pname = entry.first->pname;
    // A view entry point that is not available yields TBS_ST_NOT_APPLICABLE, which fails like any
    // other error.
    tbs_status_t status = view_mfs_change_mtype_vobextpn != nullptr
                              ? view_mfs_change_mtype_vobextpn(pname, kMtypeViewRefCounted, 0)
                              : TBS_ST_NOT_APPLICABLE;
    if (status != TBS_ST_OK) {
        say(IMSG_ERROR, BLDR_VOB_MSG_NO_MTYPE_CHANGE, pname, tbs_strerror(status));
        return TBS_ST_FAILED;
    }
    // vstat.fstat becomes the file attributes given to vob_do_create.
    view_vstat_t vstat{};
    status = view_lget_xstat_vobextpn != nullptr
                 ? view_lget_xstat_vobextpn(pname, 0, &vstat, nullptr, nullptr, nullptr, nullptr)
                 : TBS_ST_NOT_APPLICABLE;
    if (status != TBS_ST_OK) {
        say(IMSG_ERROR, BLDR_VOB_MSG_NO_FS_INFO, pname, tbs_strerror(status));
        return TBS_ST_FAILED;
    }
    std::vector<tbs_dbid_t> dirs;
    std::vector<const char *> names;
    status = directories_of(target, entry.group, place.resolver, dirs, names);
    if (status != TBS_ST_OK) return status;
    const tbs_oid_t &oid = entry.first->obj->ver_oid;
    // At most two attempts are made. TBS_ST_EXISTS counts as success like TBS_ST_OK. After a first
    // failure the loop retries only when the VOB is locked, and it waits for the unlock first. For
    // example, a failure while locked leads to a wait and attempt 2, and a failure on attempt 2
    // returns TBS_ST_FAILED. Each failed attempt prints its own error.
    for (int attempt = 1;; ++attempt) {
        tbs_dbid_t object = 0;
        status = vob_do_create(target.vobh, &oid, dirs.data(), names.data(), static_cast<int>(names.size()),
                               place.host, place.stg_path, &target.cr->view_uuid, record, &vstat.fstat, &object);
        if (status == TBS_ST_EXISTS) {
            trace(3, BLDR_VOB_MSG_DO_EXISTS, pname);
            break;
        }
        if (status == TBS_ST_OK) {
            trace(3, BLDR_VOB_MSG_DO_CREATED, pname);
            break;
        }
        say(IMSG_ERROR, BLDR_VOB_MSG_DO_NOT_CREATED, pname, tbs_strerror(status));
        vob_vob_h_t vobh = target.vobh;
        if (attempt > 1 || cr_utl_any_locked_voblist(&vobh, 1) == 0) return TBS_ST_FAILED;
        vob_utl_wait4_unlock_voblist(&vobh, 1, 0, 0, 0);
    }
    // A failed invalidation in the view is reported but does not fail the creation; the function
    // still returns TBS_ST_OK.
    tbs_uuid_t vob_uuid{};
    tbs_oid_to_uuid(&target.vob->vob_oid, &vob_uuid);
    status = view_mfs_inval_obj_oid != nullptr ? view_mfs_inval_obj_oid(place.view_tag, &vob_uuid, &oid, 0)
                                               : TBS_ST_NOT_APPLICABLE;
    if (status != TBS_ST_OK) say(IMSG_ERROR, BLDR_VOB_MSG_NOT_INVALIDATED, pname, tbs_strerror(status));
    return TBS_ST_OK;
}

}  // namespace

}  // namespace bldr_vob

extern "C" tbs_status_t bldr_vob_advertise_crs_dos(cr_t *cr, const int *vob_indexes, vob_vob_h_t *vobhs,
                                                   int sub_do_count, list_t *sub_dos, stg_area_t area,
                                                   const tbs_oid_t *pdep_oid, uint32_t script_hash,
                                                   const tbs_oid_t *dos, int do_count, list_t *groups,
                                                   const tbs_cr_dep_hash_t *deps, int dep_count, const char *view_tag,
                                                   bldr_vob_dir_resolver_t resolver) {
    using namespace bldr_vob;
    // The buffers bound the host and storage path split from view_hint; a split error stops
    // everything before any VOB is touched.
    char host[256] = "";
    char stg_path[1024] = "";
    const int error = fileutl_strip_hostname(cr->view_hint, sizeof host, host, sizeof stg_path, stg_path);
    if (error != 0) {
        say_in(tbs_catalog(), IMSG_ERROR, TBS_MSG_CALL_FAILED, "fileutl_strip_hostname", imsg_strerror(error));
        return TBS_ST_FAILED;
    }
    // The hash does not depend on the VOB, so it is computed once for all of them.
    const uint32_t pdep_hash = tbs_oid_to_hash32(pdep_oid);
    const Place place{host, stg_path, view_tag, resolver};
    // The first path name of the first group is given to the record in every VOB; it is null when
    // there are no groups.
    list_cursor_t first_at = 0;
    auto *first_group = static_cast<list_t *>(list_next(groups, &first_at));
    const char *first_name = first_group != nullptr ? first_of(first_group)->pname : nullptr;

    tbs_status_t status = TBS_ST_OK;
    // vob_indexes ends at -1. A null pointer or an immediate -1 touches no VOB and returns
    // TBS_ST_OK.
    for (const int *index = vob_indexes; index != nullptr && *index != -1; ++index) {
        const Target target{cr, *index, vobhs[*index], cr->vobs[*index], vobhs, area};
        detail(4, "bldr_vob: Checking existence on DOs in VOB #%d...\n", *index);
        std::vector<Existing> existing;
        list_cursor_t at = 0;
        // Only groups whose first object belongs to this VOB and has a nonzero flag are taken.
        // Their existence is resolved before the unlock wait and the record creation, and is acted
        // on after both.
        while (auto *group = static_cast<list_t *>(list_next(groups, &at))) {
            const bldr_vob_do_desc_t *first = first_of(group);
            if (first->obj->vob_index != *index || first->flag == 0) continue;
            Existing entry{group, first, TBS_ST_OK, 0};
            tbs_dbid_t dbid = 0;
            entry.status = vob_obj_oid_to_dbid(target.vobh, &first->obj->ver_oid, &dbid);
            if (entry.status == TBS_ST_OK) entry.status = vob_obj_get_mtype(target.vobh, dbid, &entry.mtype);
            existing.push_back(entry);
        }
        vob_vob_h_t vobh = target.vobh;
        // The wait happens unless the no-wait variable is set. Its fourth argument is 1 when the
        // other variable is set at all, whatever its value.
        if (!no_wait()) {
            vob_utl_wait4_unlock_voblist(&vobh, 1, 0, std::getenv("HVANE_BLD_WAIT_NUSERS") != nullptr ? 1 : 0, 0);
        }

        tbs_dbid_t *subs = nullptr;
        int sub_count = 0;
        // Without sub-DOs, subs stays null with count 0 in the new record.
        if (sub_do_count > 0) {
            tbs_dbid_t record_view = 0;
            status = vob_ob_view_uuid_to_view(target.vobh, &cr->view_uuid, &record_view);
            // A view unknown to this VOB leaves record_view at 0. gather_sub_records then keeps
            // only the records of the same VOB or of no view.
            if (status == TBS_ST_NOT_FOUND) {
                record_view = 0;
            } else if (status != TBS_ST_OK) {
                say_in(tbs_catalog(), IMSG_ERROR, TBS_MSG_CALL_FAILED, "vob_ob_view_uuid_to_view",
                       tbs_strerror(status));
                return TBS_ST_FAILED;
            }
            if (gather_sub_records(target, sub_dos, sub_do_count, record_view, &subs, &sub_count) != TBS_ST_OK) {
                return TBS_ST_FAILED;
            }
        } else {
            detail(4, "bldr_vob: No sub-DOs\n");
        }
        trace(3, BLDR_VOB_MSG_CREATING_CR, target.vob->name);
        trace(4, BLDR_VOB_MSG_HASHES, static_cast<unsigned long>(pdep_hash), static_cast<unsigned long>(script_hash));

        const NewRecord record{host,      stg_path,  &cr->view_uuid, dos,  do_count, first_name, subs,
                               sub_count, pdep_hash, script_hash,    deps, dep_count};
        tbs_dbid_t crh = 0;
        bool used_existing = false;
        // create_record either makes a new record or reuses one, which it signals through
        // used_existing. When it reused one and sleepy_wait returns true, no derived objects are
        // created in this VOB and the loop moves to the next VOB.
        if (create_record(target.vobh, record, &crh, &used_existing) != TBS_ST_OK) return TBS_ST_FAILED;
        if (used_existing && sleepy_wait(target.vobh, dos, do_count)) continue;

        // A group already present in the VOB needs nothing. An mtype outside the four listed only
        // draws a warning. A lookup error other than NOT_FOUND stops everything, and NOT_FOUND
        // creates the derived object under the new record.
        for (const Existing &entry : existing) {
            if (entry.status == TBS_ST_OK) {
                if (entry.mtype != 6 && entry.mtype != 9 && entry.mtype != 22 && entry.mtype != 26) {
                    say(IMSG_WARNING, BLDR_VOB_MSG_NOT_CONVERTED, entry.first->pname);
                }
                status = TBS_ST_OK;
                continue;
            }
            if (entry.status != TBS_ST_NOT_FOUND) return TBS_ST_FAILED;
            status = create_do(target, entry, crh, place);
            if (status != TBS_ST_OK) return status;
        }
    }
    // Returns the status of the last group handled; every failure has already returned, so this is
    // TBS_ST_OK.
    return status;
}
