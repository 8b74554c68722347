// Shared tables: what tools that look at many config records learn about VOBs, views and
// objects, asked of the VOB or the view once per set of tables.
#include <cstdio>
#include <cstring>

#include "cm/cr_utl.h"
#include "cm_view_peers.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_do_idstr.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vob_types.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_mount.h"
#include "vobstorlib/vob_slink.h"
#include "vobstorlib/vob_ver.h"

namespace {

// Tag under which internal errors of this file are logged.
constexpr const char *kTag = "cm/cr_utl";
// Bucket count for every hash table made here; each table is then set dynamic.
constexpr size_t kBuckets = 127;
constexpr vob_mtype_t kNonShareableDo = VOB_MTYPE_DERIVED_OBJECT_2;
// One of the types that cr_utl_get_name_ext formats in long form.
constexpr vob_mtype_t kViewDo = 22;

// Logs an out-of-memory error with the caller's line; every caller passes __LINE__.
void log_no_memory(int line) {
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, __FILE__, line, 0);
}

// A cached version-to-element answer; found 0 caches a failure.
struct ElemAnswer {
    // Both cached record types start with the oid they are looked up by.
    tbs_oid_t ver_oid;
    // Set to 1 only after a successful lookup; the element fields mean nothing while this is 0.
    int found;
    tbs_dbid_t elem_dbid;
    tbs_oid_t elem_oid;
};

// A cached display string; null caches a failure.
struct IdstrAnswer {
    tbs_oid_t oid;
    // Points into the string table, so it lives as long as the tables do.
    const char *idstr;
};

// Grows an array of area to hold one more item (doubling, at least initial); false when
// memory runs out (the array pointer is then null, as the next use expects).
template <typename T>
bool grow(stg_area_t area, T **items, uint32_t count, uint32_t *capacity, uint32_t initial) {
    // Nothing is done while a free slot remains. At capacity 16 with count 16 the array grows to
    // 32; an empty array with initial 2 starts at 2.
    if (*items != nullptr && count < *capacity) return true;
    const uint32_t wanted = *capacity == 0 ? initial : *capacity * 2;
    auto *grown = static_cast<T *>(stg_alloc(area, wanted * sizeof(T)));
    // The existing items are copied before the old array is dropped.
    if (grown != nullptr && count > 0 && *items != nullptr) std::memcpy(grown, *items, count * sizeof(T));
    // Only heap arrays are freed here; arrays in any other area stay until that area is deleted.
    if (area == STG_AREA_HEAP) stg_free(*items);
    *items = grown;
    *capacity = grown != nullptr ? wanted : 0;
    return grown != nullptr;
}

// Creates the cache on first use and keeps it in *table. If creation fails, null is left there, so
// the next call tries again.
hash_table_t *fixed_key_table(hash_table_t **table, size_t record_size) {
    if (*table == nullptr) {
        *table = hash_flen_create(kBuckets, record_size, 0, sizeof(tbs_oid_t));
        if (*table != nullptr) hash_set_dynamic(*table, 3);
    }
    return *table;
}

// The display name of a VOB of a record as this host sees it.
void vob_display_name(const cr_vob_t &vob, vob_vob_h_t vobh, size_t size, char *name) {
    // Falls back from the mount directory, to "<host:path>" of the VOB's storage, to "<name>" from
    // the record. A VOB not mounted here gets the record's name at once.
    char dir[1024] = "";
    if (vobh == nullptr) {
        std::snprintf(name, size, "<%s>", vob.name);
    } else if (vob_ob_get_mount_dir_pname(vobh, 1, 0, sizeof dir, dir) == TBS_ST_OK) {
        std::snprintf(name, size, "%s", dir);
    } else {
        char host[256] = "";
        char path[1024] = "";
        if (vob_ob_get_fsname(vobh, sizeof host, host, sizeof path, path) == TBS_ST_OK) {
            std::snprintf(name, size, "<%s:%s>", host, path);
        } else {
            std::snprintf(name, size, "<%s>", vob.name);
        }
    }
}

// Linear scan in entry order; null when the view was never entered.
cr_utl_shared_view_t *find_view(cr_utl_shared_tables_t *tables, const tbs_uuid_t &view_uuid) {
    for (uint32_t i = 0; i < tables->num_views; ++i) {
        if (tbs_uuid_eq(&tables->views[i].view_uuid, &view_uuid)) return &tables->views[i];
    }
    return nullptr;
}

// The display string of an object the VOB does not know: a view holding it as a
// non-shareable derived object names it.
const char *idstr_from_views(cr_utl_shared_tables_t *tables, vob_vob_h_t vobh, const tbs_oid_t &oid,
                             const char *do_name, vob_mtype_t *mtype) {
    // Views are tried in the order they were entered. The first one that holds the oid decides,
    // even when it holds it as another type.
    for (uint32_t i = 0; i < tables->num_views; ++i) {
        view_clnt_h_t *view = cr_utl_get_view_server_handle(tables, &tables->views[i].view_uuid);
        if (view == nullptr) continue;
        view_vstat_t vstat{};
        if (cr_utl_view_has_oid(view, &oid, vobh, do_name, &vstat) == 0) continue;
        // The type is passed back even when no string results.
        if (mtype != nullptr) *mtype = vstat.mtype;
        if (vstat.mtype != kNonShareableDo) return nullptr;
        char idstr[TBS_DO_IDSTR_SIZE] = "";
        // Only the view's fstat names the object; a non-shareable DO has no VOB dbid, so 0 is
        // passed.
        if (tbs_format_do_idstr(idstr, 0, vstat.fstat, 0) != TBS_ST_OK) return nullptr;
        return cr_utl_enter_shared_strtable(tables, idstr);
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Builds empty tables in area: a string table with its own string area, the VOB and view arrays,
// and cwd as a view-relative pathname. The version and idstr caches are made later, on first use.
cr_utl_shared_tables_t *cr_utl_create_shared_tables(stg_area_t area, const char *pname, vob_vob_h_t vobh,
                                                    tbs_dbid_t dbid, const char *leaf) {
    auto *tables = static_cast<cr_utl_shared_tables_t *>(stg_alloc(area, sizeof(cr_utl_shared_tables_t)));
    if (tables == nullptr) {
        log_no_memory(__LINE__);
        return nullptr;
    }
    // Zeroing first leaves every pointer null and every count zero, so destroy finds null for
    // whatever was not yet made.
    std::memset(tables, 0, sizeof *tables);
    tables->area = area;
    // Views may be contacted until cr_utl_set_can_contact_shared_views turns this off.
    tables->can_contact_views = 1;
    tables->strtable = hash_str_create(kBuckets, sizeof(char *), 0);
    tables->strings = stg_create_area(0);
    if (tables->strtable == nullptr || tables->strings == STG_AREA_NULL ||
        !grow(area, &tables->vobs, 0, &tables->max_vobs, 16) || !grow(area, &tables->views, 0, &tables->max_views, 2)) {
        log_no_memory(__LINE__);
        cr_utl_destroy_shared_tables(&tables);
        return nullptr;
    }
    hash_set_dynamic(tables->strtable, 3);
    char cwd[sizeof tables->cwd] = "";
    // A non-empty pname is taken as the directory instead of the process's working directory.
    if (pname != nullptr && pname[0] != '\0') {
        std::snprintf(cwd, sizeof cwd, "%s", pname);
    } else if (fileutl_getcwd(cwd, sizeof cwd) != TBS_ST_OK) {
        cr_utl_destroy_shared_tables(&tables);
        return nullptr;
    }
    // The caller's vobh, dbid and leaf pass through, so a caller that knows them avoids path
    // resolution.
    const tbs_status_t status =
        cr_utl_abspname_to_viewrel(cwd, vobh, dbid, leaf, nullptr, nullptr, 1, sizeof tables->cwd, tables->cwd);
    if (status == TBS_ST_NOT_FOUND || status == TBS_ST_NOT_APPLICABLE) {
        // Not in a VOB, or in no view: the directory stays as it is.
        std::memcpy(tables->cwd, cwd, sizeof cwd);
    } else if (status != TBS_ST_OK) {
        // Any other failure destroys the tables, which also nulls the local pointer, so the caller
        // gets null.
        cr_utl_destroy_shared_tables(&tables);
    }
    return tables;
}

// Takes the address of the caller's pointer and nulls it, so a second destroy of the same pointer
// does nothing.
void cr_utl_destroy_shared_tables(cr_utl_shared_tables_t **tables_p) {
    if (tables_p == nullptr || *tables_p == nullptr) return;
    cr_utl_shared_tables_t *tables = *tables_p;
    // Interrupts stay inhibited for the whole teardown.
    pfm::Inhibited inhibited;
    hash_delete_ht(tables->strtable);
    hash_delete_ht(tables->ver_to_elem);
    hash_delete_ht(tables->idstrs);
    stg_delete_area(tables->strings);
    // View handles are freed whatever the area is.
    for (uint32_t i = 0; i < tables->num_views; ++i) cm_view::free_handle(tables->views[i].handle);
    // Arrays and the tables themselves are freed only for the heap; any other area keeps them
    // until its owner deletes it.
    if (tables->area == STG_AREA_HEAP) {
        stg_free(tables->vobs);
        for (uint32_t i = 0; i < tables->num_views; ++i) {
            stg_free(tables->views[i].host);
            stg_free(tables->views[i].local_path);
        }
        stg_free(tables->views);
        stg_free(tables);
    }
    *tables_p = nullptr;
}

// Interns text: equal text always yields the same pointer, valid until the tables are destroyed.
// Returns null when memory runs out.
const char *cr_utl_enter_shared_strtable(cr_utl_shared_tables_t *tables, const char *text) {
    void *slot = nullptr;
    const int found = hash_str_enter(tables->strtable, text, &slot);
    if (found < 0) {
        log_no_memory(__LINE__);
        return nullptr;
    }
    auto **interned = static_cast<char **>(slot);
    // A slot holding null gets a copy made in the strings area; a filled slot is returned as is.
    if (*interned == nullptr) {
        *interned = stg_area_strdup(tables->strings, text);
        if (*interned == nullptr) log_no_memory(__LINE__);
    }
    return *interned;
}

// Enters each of the record's VOBs not yet known by oid, then the record's view. Returns 1 when
// the view was already entered, and 0 when it was added or memory ran out.
int cr_utl_enter_shared_vobs_and_views(cr_utl_shared_tables_t *tables, const cr_t *cr) {
    for (uint32_t i = 0; i < cr->num_vobs; ++i) {
        const cr_vob_t &vob = *cr->vobs[i];
        vob_vob_h_t known = nullptr;
        bool entered = false;
        for (uint32_t j = 0; j < tables->num_vobs && !entered; ++j) {
            entered = tbs_oid_eq(&tables->vobs[j].vob_oid, &vob.vob_oid);
        }
        if (entered) continue;
        int one_mounted = 1;
        // A failed lookup means the VOB is not mounted here; its handle stays null and its name
        // comes from the record.
        if (vob_ob_mounted_vob_oid_to_vobh(&vob.vob_oid, &known, &one_mounted) != TBS_ST_OK) known = nullptr;
        char name[1100] = "";
        vob_display_name(vob, known, sizeof name, name);
        // one_mounted 0 with a handle means several replicas are mounted, which only draws a
        // warning.
        if (known != nullptr && one_mounted == 0) {
            imsg_print(IMSG_WARNING, _cr_utl_cm_msg_table_adr(), CR_UTL_MSG_MANY_REPLICAS_MOUNTED, name);
        }
        // On failure the count is reset to 0 to match the nulled array, so the table reads as
        // empty.
        if (!grow(tables->area, &tables->vobs, tables->num_vobs, &tables->max_vobs, 16)) {
            tables->num_vobs = 0;
            log_no_memory(__LINE__);
            return 0;
        }
        tables->vobs[tables->num_vobs++] = {vob.vob_oid, cr_utl_enter_shared_strtable(tables, name), known};
    }
    if (find_view(tables, cr->view_uuid) != nullptr) return 1;
    if (!grow(tables->area, &tables->views, tables->num_views, &tables->max_views, 2)) {
        tables->num_views = 0;
        log_no_memory(__LINE__);
        return 0;
    }
    cr_utl_shared_view_t &view = tables->views[tables->num_views++];
    // The handle starts null and is opened later, on first need, by cr_utl_get_view_server_handle.
    view = cr_utl_shared_view_t{cr->view_uuid, nullptr, nullptr, 0, nullptr};
    // host and local_path come from the record's view hint, split into the tables' area; a missing
    // hint is split as empty text.
    cr_utl_burst_view_hint_pn(cr->view_hint != nullptr ? cr->view_hint : "", tables->area, &view.host,
                              &view.local_path);
    return 0;
}

// Returns the interned display name and, through vobh, the handle (null when not mounted here) of
// a known VOB.
const char *cr_utl_lookup_shared_vob(cr_utl_shared_tables_t *tables, const tbs_oid_t *vob_oid, vob_vob_h_t *vobh) {
    for (uint32_t i = 0; i < tables->num_vobs; ++i) {
        if (tbs_oid_eq(&tables->vobs[i].vob_oid, vob_oid)) {
            if (vobh != nullptr) *vobh = tables->vobs[i].vobh;
            return tables->vobs[i].name;
        }
    }
    if (vobh != nullptr) *vobh = nullptr;
    // The text for an unknown VOB is built once from the message catalog and shared by every call
    // and every set of tables.
    static char unknown[64] = "";
    if (unknown[0] == '\0') imsg_snprintf(unknown, sizeof unknown, _cr_utl_cm_msg_table_adr(), CR_UTL_MSG_VOB_PN_UNKNOWN);
    return unknown;
}

// Opens the view's handle on first use and keeps it in the view entry. Later calls return the same
// handle until the tables are destroyed.
struct view_handle *cr_utl_get_view_server_handle(cr_utl_shared_tables_t *tables, const tbs_uuid_t *view_uuid) {
    if (tables->can_contact_views == 0) return nullptr;
    cr_utl_shared_view_t *view = find_view(tables, *view_uuid);
    // A view that failed once is not retried for the life of the tables.
    if (view == nullptr || view->failed != 0) return nullptr;
    if (view->handle != nullptr) return view->handle;
    if (cm_view::handle_by_uuid(view_uuid, view->host != nullptr ? view->host : "",
                                view->local_path != nullptr ? view->local_path : "", &view->handle) != TBS_ST_OK) {
        view->handle = nullptr;
        view->failed = 1;
    }
    return view->handle;
}

// Returns the value it sets.
int cr_utl_set_can_contact_shared_views(cr_utl_shared_tables_t *tables, int can_contact) {
    tables->can_contact_views = can_contact;
    return can_contact;
}

// The name argument is not used; the object is found by oid alone. Returns 1 when the view holds
// it, with vstat filled.
int cr_utl_view_has_oid(struct view_handle *view, const tbs_oid_t *oid, vob_vob_h_t vobh, const char *,
                        struct view_vstat *vstat) {
    // Without these view entry points, every object counts as absent.
    if (view_replica_root == nullptr || view_find_oid == nullptr) return 0;
    char host[64] = "";
    char path[1024] = "";
    tbs_oid_t replica_oid{};
    if (vob_ob_get_fsname(vobh, sizeof host, host, sizeof path, path) != TBS_ST_OK ||
        vob_ob_get_replica_oid(vobh, &replica_oid) != TBS_ST_OK) {
        return 0;
    }
    tbs_uuid_t replica{};
    tbs_oid_to_uuid(&replica_oid, &replica);
    view_fhandle_t root{};
    view_vstat_t root_vstat{};
    int flag = 0;
    struct timeval time {};
    // Finds the root of this VOB replica in the view, by replica uuid and storage host and path,
    // then looks for the oid under it.
    if (view_replica_root(view, &TBS_OID_NULL, &replica, host, path, "", 0, &root, &root_vstat, &flag, &time) !=
        TBS_ST_OK) {
        return 0;
    }
    view_fhandle_t object{};
    return view_find_oid(view, &root, oid, &object, vstat) == TBS_ST_OK ? 1 : 0;
}

const char *cr_utl_getcwd(cr_utl_shared_tables_t *tables) { return tables->cwd; }

cr_utl_shared_tables_t *cr_utl_get_shared_table(const cr_utl_nametable_t *nametable) { return nametable->shared; }

// Maps a version oid to its element, caching the answer per oid, misses included, for the life of
// the tables.
tbs_status_t cr_utl_ver_to_elem(cr_utl_shared_tables_t *tables, vob_vob_h_t vobh, const tbs_oid_t *ver_oid,
                                tbs_dbid_t *elem_dbid, tbs_oid_t *elem_oid) {
    hash_table_t *cache = fixed_key_table(&tables->ver_to_elem, sizeof(ElemAnswer));
    ElemAnswer *answer = nullptr;
    if (cache != nullptr) {
        void *record = nullptr;
        // present 0 means the record was just made for this oid.
        const int present = hash_flen_enter(cache, ver_oid, &record);
        answer = static_cast<ElemAnswer *>(record);
        // A new record is looked up in the VOB only when a handle is given; otherwise it is
        // returned as made.
        if (present == 0 && vobh != nullptr) {
            tbs_dbid_t version = 0;
            vob_mtype_t mtype = 0;
            tbs_dbid_t element = 0;
            tbs_oid_t oid{};
            // Only directory, derived-object and plain versions have an element. Any other type,
            // or a failed step, leaves found unset, so the miss is cached.
            if (vob_obj_oid_to_dbid(vobh, ver_oid, &version) == TBS_ST_OK &&
                vob_obj_get_mtype(vobh, version, &mtype) == TBS_ST_OK &&
                (mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION) &&
                vob_ver_get_elem(vobh, version, &element) == TBS_ST_OK &&
                vob_obj_get_oid(vobh, element, &oid) == TBS_ST_OK) {
                answer->found = 1;
                answer->elem_dbid = element;
                answer->elem_oid = oid;
            }
        }
    } else {
        log_no_memory(__LINE__);
    }
    // Out of memory, a cached miss and a fresh miss all report not-found with both outputs
    // cleared.
    if (answer == nullptr || answer->found == 0) {
        if (elem_dbid != nullptr) *elem_dbid = 0;
        if (elem_oid != nullptr) *elem_oid = TBS_OID_NULL;
        return TBS_ST_NOT_FOUND;
    }
    if (elem_dbid != nullptr) *elem_dbid = answer->elem_dbid;
    if (elem_oid != nullptr) *elem_oid = answer->elem_oid;
    return TBS_ST_OK;
}

// Finds an object's display string, caching it per oid. Objects the VOB does not know are asked of
// the entered views.
const char *cr_utl_find_shared_idstr(cr_utl_shared_tables_t *tables, vob_vob_h_t vobh, const tbs_oid_t *oid,
                                     const char *do_name, vob_mtype_t *mtype) {
    hash_table_t *cache = fixed_key_table(&tables->idstrs, sizeof(IdstrAnswer));
    if (cache == nullptr) {
        log_no_memory(__LINE__);
        return nullptr;
    }
    void *record = nullptr;
    const int present = hash_flen_enter(cache, oid, &record);
    // A negative answer means the record could not be entered.
    if (present < 0) return nullptr;
    auto *answer = static_cast<IdstrAnswer *>(record);
    // A cached answer, null included, is returned without asking anyone; with no VOB handle, a new
    // record is returned as made.
    if (present == 1 || vobh == nullptr) return answer->idstr;
    tbs_dbid_t dbid = 0;
    const tbs_status_t status = vob_obj_oid_to_dbid(vobh, oid, &dbid);
    // The VOB does not know the oid, so the views are asked instead.
    if (status == TBS_ST_NOT_FOUND) {
        const char *idstr = idstr_from_views(tables, vobh, *oid, do_name, mtype);
        // The hash may have grown meanwhile: find the record again.
        answer = static_cast<IdstrAnswer *>(hash_flen_lookup(cache, oid));
        if (answer != nullptr) answer->idstr = idstr;
        return idstr;
    }
    if (status != TBS_ST_OK) return nullptr;
    // A non-zero *mtype from the caller is trusted and spares a VOB lookup.
    vob_mtype_t known = mtype != nullptr ? *mtype : 0;
    if (known == 0 && vob_obj_get_mtype(vobh, dbid, &known) != TBS_ST_OK) return nullptr;
    if (mtype != nullptr) *mtype = known;
    char text[1024] = "";
    // Symbolic links are named by their link text; every other type by its name with extension.
    const tbs_status_t named = known == VOB_MTYPE_SYMLINK ? vob_slink_get_text(vobh, dbid, sizeof text, text)
                                                        : vob_obj_get_name_ext(vobh, dbid, sizeof text, text);
    if (named != TBS_ST_OK) return nullptr;
    answer->idstr = cr_utl_enter_shared_strtable(tables, text);
    return answer->idstr;
}

// Formats an object's name: a derived-object id string when a stat is at hand for a DO type,
// otherwise the VOB's name with extension.
tbs_status_t cr_utl_get_name_ext(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t dbid, const char *pname,
                                 const struct view_vstat *vstat, size_t size, char *buffer) {
    view_vstat_t read{};
    // A non-shareable DO with no stat given is stat-ed through the view by pathname.
    if (vstat == nullptr && mtype == kNonShareableDo) {
        if (view_get_xstat == nullptr) return TBS_ST_NOT_APPLICABLE;
        const tbs_status_t status = view_get_xstat(pname, 0, &read, nullptr, nullptr, nullptr, nullptr);
        if (status != TBS_ST_OK) return status;
        vstat = &read;
    }
    const bool long_form = mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_DERIVED_OBJECT || mtype == kViewDo;
    // Without a stat, or for any other type, the VOB's own name with extension is used.
    if (vstat == nullptr || (!long_form && mtype != kNonShareableDo)) {
        return vob_obj_get_name_ext(vobh, dbid, size, buffer);
    }
    char idstr[TBS_DO_IDSTR_SIZE] = "";
    // Non-shareable DOs are formatted in short form with dbid 0; the long-form types pass their
    // VOB dbid.
    const tbs_status_t status =
        tbs_format_do_idstr(idstr, long_form ? 1 : 0, vstat->fstat, mtype == kNonShareableDo ? 0 : dbid);
    if (status != TBS_ST_OK) return status;
    // The string and its terminator must fit: with size 10, the id string may hold at most 9
    // characters.
    if (std::strlen(idstr) >= size) return TBS_ST_NAME_TOO_LONG;
    std::memcpy(buffer, idstr, std::strlen(idstr) + 1);
    return TBS_ST_OK;
}

}  // extern "C"
