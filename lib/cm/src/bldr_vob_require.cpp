// Non-shareable derived objects of a record's hierarchy made shareable: advertising walks
// from each of them, and the advertising step those walks take for every record.
#include <cstdio>
#include <memory>

#include "bldr_vob_internal.h"
#include "cm/bldr_vob.h"
#include "cm/cm_cr.h"
#include "cm/cr_utl.h"
#include "cm_view_peers.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/vob_ob_mount.h"
#include "vobstorlib/vob_obj.h"

namespace bldr_vob {

namespace {

// Meta types compared against cr_obj_t::mtype and view_vstat_t::mtype. When gathering, version and
// shareable objects are skipped. The advertising step only takes view-DO, new non-shareable and
// non-shareable objects.
constexpr uint8_t kMtypeVersion = 6;
constexpr uint8_t kMtypeShareable = 9;
constexpr uint8_t kMtypeViewDo = 22;
constexpr uint8_t kMtypeNewNonShareable = 23;
constexpr uint8_t kMtypeNonShareable = 26;
constexpr uint8_t kFtypeText = 5;
constexpr size_t kPnameSize = 1024;

// The advertising step prints its messages from the cr_utl catalog by bare slot index, not from
// this library's catalog.
const imsg_msg_table_t *cr_utl_catalog() { return _cr_utl_cm_msg_table_adr(); }

// Once per advertising walk: the notice that objects are being made shareable.
bool g_notice_given = false;

// Rearms the shareable notice; it is the first function paired in kHook.
void clear_notice() { g_notice_given = false; }

// Per-record step for walks whose advertising is done by the hook; it always succeeds.
tbs_status_t no_step(vob_vob_h_t, cr_t *, const tbs_oid_t *, cr_utl_shared_tables_t *, void *) { return TBS_ST_OK; }

// True only when the VOB can map the OID to a database id, meaning the derived object is stored
// there. A null handle gives false without a call.
bool resolves(vob_vob_h_t vobh, const tbs_oid_t &oid) {
    tbs_dbid_t dbid = 0;
    return vobh != nullptr && vob_obj_oid_to_dbid(vobh, &oid, &dbid) == TBS_ST_OK;
}

// The handle of the VOB of an object of the record (entered in the tables), or null.
vob_vob_h_t vob_of(cr_utl_shared_tables_t *tables, const cr_t *cr, const cr_obj_t *obj) {
    // An index of CR_VOB_INDEX_NONE or one past num_vobs gives null, so cr->vobs is only read in
    // range. vobh also stays null when the lookup finds nothing.
    if (obj->vob_index == CR_VOB_INDEX_NONE || obj->vob_index >= cr->num_vobs) return nullptr;
    vob_vob_h_t vobh = nullptr;
    cr_utl_lookup_shared_vob(tables, &cr->vobs[obj->vob_index]->vob_oid, &vobh);
    return vobh;
}

// These deleters let unique_ptr release lists, heap blocks, dependency hash arrays and script
// lists on every early return.
struct ListDeleter {
    void operator()(list_t *list) const { list_destroy(list); }
};
struct HeapDeleter {
    void operator()(void *block) const { stg_free(block); }
};
struct DepsDeleter {
    void operator()(cr_utl_dep_hash_array_t *deps) const { cr_utl_destroy_dep_hash_array(deps); }
};
struct ScriptsDeleter {
    void operator()(list_t *scripts) const { cr_utl_destroy_bs_list(scripts); }
};
using List = std::unique_ptr<list_t, ListDeleter>;

// Advertising the descriptors of one record: its groups, VOBs, hashes and view tag gathered
// and bldr_vob_advertise_crs_dos run with them.
tbs_status_t advertise_descs(cr_t *cr, stg_area_t area, list_t *descs, int desc_count, list_t *sub_dos,
                             int sub_count) {
    list_t *group_list = nullptr;
    int group_count = 0;
    tbs_status_t status = bldr_vob_get_do_group_list(area, descs, desc_count, &group_list, &group_count);
    if (status != TBS_ST_OK) return status;
    const std::unique_ptr<list_t, GroupsDeleter> groups(group_list);
    vob_vob_h_t *vobh_block = nullptr;
    // The VOB handle block is owned before its status is checked, so it is freed on failure too.
    status = cr_utl_require_cr_voblist(cr, &vobh_block);
    const std::unique_ptr<void, HeapDeleter> vobhs(vobh_block);
    if (status != TBS_ST_OK) return status;
    // Both arrays come from the area and are freed with it. Each has one extra slot for its end
    // marker: -1 in indexes and TBS_OID_NULL in dos.
    auto *indexes = static_cast<int *>(stg_alloc(area, sizeof(int) * (cr->num_vobs + 1)));
    auto *dos = static_cast<tbs_oid_t *>(stg_alloc(area, sizeof(tbs_oid_t) * (group_count + 1)));
    if (indexes == nullptr || dos == nullptr) return TBS_ST_NO_MEMORY;
    indexes[0] = -1;
    int do_count = 0;
    list_cursor_t at = 0;
    // The first descriptor of each group stands for the whole group. Groups [A, C] and [B] in VOB
    // indexes 0 and 2 give indexes {0, 2, -1}, dos {A, B, null} and do_count 2. A group with no
    // VOB index is skipped, and a recorded VOB with a null handle ends the call with NOT_FOUND.
    while (auto *group = static_cast<list_t *>(list_next(groups.get(), &at))) {
        list_cursor_t first_at = 0;
        const auto *first = static_cast<const bldr_vob_do_desc_t *>(list_next(group, &first_at));
        const uint16_t index = first->obj->vob_index;
        if (index == CR_VOB_INDEX_NONE || index >= cr->num_vobs) continue;
        if (vobh_block[index] == nullptr) return TBS_ST_NOT_FOUND;
        bldr_vob_require_vob_index_in_array(indexes, index);
        dos[do_count++] = first->obj->ver_oid;
    }
    dos[do_count] = TBS_OID_NULL;

    tbs_oid_t pdep{};
    status = cm_cr_get_cr_primary_dep_oid(cr, &pdep);
    if (status != TBS_ST_OK) return status;
    uint32_t dep_count = 0;
    tbs_cr_dep_hash_t *deps = nullptr;
    cr_utl_dep_hash_array_t *deps_block = nullptr;
    status = cm_cr_get_dep_hashes(cr, STG_AREA_HEAP, &dep_count, &deps, &deps_block);
    // deps points into deps_block, so the owner keeps it alive through the call below.
    const std::unique_ptr<cr_utl_dep_hash_array_t, DepsDeleter> deps_owner(deps_block);
    if (status != TBS_ST_OK) return status;
    list_t *script_list = nullptr;
    status = cr_utl_get_bs_list_from_bs_array(cr->num_scripts, cr->scripts, &script_list);
    const std::unique_ptr<list_t, ScriptsDeleter> scripts(script_list);
    uint32_t script_hash = 0;
    if (status == TBS_ST_OK) status = cr_utl_build_scripts_hash(scripts.get(), &script_hash);
    // A failure to list or hash the build scripts is reported with cr_utl text 36 and the status
    // text.
    if (status != TBS_ST_OK) {
        say_in(cr_utl_catalog(), IMSG_ERROR, 36, tbs_strerror(status));
        return status;
    }
    char tag[256] = "";
    status = view_tag(&cr->view_uuid, sizeof tag, tag);
    if (status != TBS_ST_OK) return status;
    return bldr_vob_advertise_crs_dos(cr, indexes, static_cast<vob_vob_h_t *>(vobhs.get()), sub_count, sub_dos, area,
                                      &pdep, script_hash, dos, do_count, groups.get(), deps,
                                      static_cast<int>(dep_count), tag, nullptr);
}

// The advertising step of a walk for one record: its non-shareable derived objects that the
// view holds (and its new ones the view no longer has, reported as missing) made shareable.
// arg: null, or an int whose non-zero value makes a missing object an error.
tbs_status_t advertise_record(vob_vob_h_t, cr_t *cr, const tbs_oid_t *, cr_utl_shared_tables_t *tables, void *arg) {
    const bool report_as_error = arg != nullptr && *static_cast<const int *>(arg) != 0;
    // One 2048-byte area holds the nametable, the descriptors and advertise_descs's arrays, and
    // deleting it frees all of them. If it cannot be created, the nametable stays null and error
    // is set.
    const std::unique_ptr<stg_area_s, AreaDeleter> area_owner(stg_create_area(2048));
    stg_area_t area = area_owner.get();
    cr_utl_nametable_t *nametable = area != nullptr ? cr_utl_create_nametable(area, tables, cr, CR_UTL_SORT_BY_NAME)
                                                    : nullptr;
    const List sub_dos(list_create(LIST_KIND_POINTER, 0));
    const List descs(list_create(LIST_KIND_POINTER, 0));
    bool error = nametable == nullptr || sub_dos == nullptr || descs == nullptr;
    int sub_count = 0;
    int desc_count = 0;
    std::string remembered;
    const auto fail_with = [&](tbs_status_t status) {
        say_in(cr_utl_catalog(), IMSG_ERROR, 37, remembered.empty() ? "??" : remembered.c_str(), tbs_strerror(status));
        error = true;
    };
    // First pass: referenced sub derived objects are collected and handed on to advertise_descs,
    // not advertised themselves.
    for (uint32_t i = 0; !error && i < cr->num_objs; ++i) {
        cr_obj_t *obj = cr->objs[i];
        if ((obj->flags & CR_OBJ_REFERENCED_DO) != 0) {
            if (list_append(sub_dos.get(), obj) != TBS_ST_OK) error = true;
            ++sub_count;
        }
    }
    for (uint32_t i = 0; !error && i < cr->num_objs; ++i) {
        cr_obj_t *obj = cr->objs[i];
        if ((obj->flags & CR_OBJ_REFERENCED_DO) != 0 || obj->ftype == kFtypeText) continue;
        if (obj->mtype != kMtypeViewDo && obj->mtype != kMtypeNewNonShareable && obj->mtype != kMtypeNonShareable) {
            continue;
        }
        char pname[kPnameSize];
        if (cr_utl_get_pn(nametable, cr, i, sizeof pname, pname) == nullptr) {
            say_in(cr_utl_catalog(), IMSG_ERROR, 39, obj->name);
            error = true;
            continue;
        }
        // Only a candidate that finds remembered empty sets it. needs_nothing clears it again when
        // that candidate turns out to need no advertising, so a later failure is not blamed on it.
        const bool remembered_here = remembered.empty();
        if (remembered_here) remembered = pname;
        const auto needs_nothing = [&] {
            if (remembered_here) remembered.clear();
        };
        vob_vob_h_t vobh = vob_of(tables, cr, obj);
        if (vobh == nullptr) {
            fail_with(TBS_ST_NOT_FOUND);
            continue;
        }
        if (obj->mtype == kMtypeNewNonShareable && resolves(vobh, obj->ver_oid)) {
            needs_nothing();
            continue;
        }
        struct view_handle *view = cr_utl_get_view_server_handle(tables, &cr->view_uuid);
        // Without a view server the object is reported, as an error or a warning, and skipped. It
        // only fails the step when report_as_error is set.
        if (view == nullptr) {
            say_in(cr_utl_catalog(), report_as_error ? IMSG_ERROR : IMSG_WARNING, 35, pname);
            if (report_as_error) fail_with(TBS_ST_NOT_APPLICABLE);
            continue;
        }
        view_vstat_t vstat{};
        int flag = 1;
        // An object the view holds needs advertising only when the view lists it as non-shareable.
        // A missing object that is not new is reported only under tracing, or as an error. A new
        // one the view lacks gets flag 0.
        if (cr_utl_view_has_oid(view, &obj->ver_oid, vobh, pname, &vstat) != 0) {
            if (vstat.mtype != kMtypeNonShareable) {
                needs_nothing();
                continue;
            }
        } else if ((obj->flags & CR_OBJ_NEW_DO) == 0) {
            if (traced(2) || imsg_should_trace("cm/cr_utl", 2) != 0) {
                say_in(cr_utl_catalog(), report_as_error ? IMSG_ERROR : IMSG_WARNING, 35, pname);
            }
            if (report_as_error) fail_with(TBS_ST_NOT_FOUND);
            continue;
        } else {
            flag = 0;
        }
        bldr_vob_do_desc_t *desc = bldr_vob_new_do_desc(area, obj, pname, flag);
        if (desc == nullptr || list_append(descs.get(), desc) != TBS_ST_OK) {
            say_in(cr_utl_catalog(), IMSG_ERROR, 34, pname, tbs_strerror(TBS_ST_NO_MEMORY));
            error = true;
            continue;
        }
        ++desc_count;
    }

    // Advertising runs only when something was gathered and nothing failed. On success each
    // descriptor is announced, with text 32 printed first while g_notice_given is false, and flag
    // choosing text 33 or 50.
    if (desc_count > 0 && !error) {
        const tbs_status_t status = advertise_descs(cr, area, descs.get(), desc_count, sub_dos.get(), sub_count);
        if (status != TBS_ST_OK) {
            fail_with(status);
        } else {
            list_cursor_t at = 0;
            while (auto *desc = static_cast<const bldr_vob_do_desc_t *>(list_next(descs.get(), &at))) {
                if (!g_notice_given) say_in(cr_utl_catalog(), IMSG_PLAIN, 32);
                g_notice_given = true;
                say_in(cr_utl_catalog(), IMSG_PLAIN, desc->flag != 0 ? 33 : 50, desc->pname);
            }
        }
    }
    // Any failure adds text 38, and the step returns FAILED.
    if (error) say_in(cr_utl_catalog(), IMSG_PLAIN, 38);
    // The nametable is destroyed here, before area_owner deletes the area it was built in.
    cr_utl_destroy_nametable(&nametable);
    return error ? TBS_ST_FAILED : TBS_ST_OK;
}

// Has static storage, so the pointer given to cr_utl_set_advertise_hook stays valid.
const cr_utl_advertise_hook_t kHook = {clear_notice, advertise_record};

}  // namespace

}  // namespace bldr_vob

extern "C" tbs_status_t bldr_vob_require_shareable_crs_dos(cr_t *cr, struct cr_utl_nametable *nametable,
                                                           int include_new_dos, stg_area_t area,
                                                           const tbs_uuid_t *view_uuid) {
    using namespace bldr_vob;
    // Registered before any walk starts.
    cr_utl_set_advertise_hook(&kHook);  // the walks below advertise through it
    cr_utl_shared_tables_t *own_tables = nullptr;
    cr_utl_nametable_t *own_nametable = nullptr;
    const auto release = [&] {
        cr_utl_destroy_nametable(&own_nametable);
        cr_utl_destroy_shared_tables(&own_tables);
    };
    // Without a caller nametable, tables and a nametable are built in area and freed by release()
    // on every return. A caller's nametable is used as given and never destroyed here.
    if (nametable == nullptr) {
        own_tables = cr_utl_create_shared_tables(area, nullptr, nullptr, 0, nullptr);
        own_nametable = own_tables != nullptr ? cr_utl_create_nametable(area, own_tables, cr, CR_UTL_SORT_NONE)
                                              : nullptr;
        if (own_nametable == nullptr) {
            release();
            return TBS_ST_FAILED;
        }
        nametable = own_nametable;
    }
    cr_utl_shared_tables_t *tables = cr_utl_get_shared_table(nametable);
    const List descs(list_create(LIST_KIND_POINTER, 0));
    tbs_status_t status = descs != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;

    // Gathering: a derived object the view holds as non-shareable is taken, and so are the
    // objects after it until one is met that the VOB has.
    bool carried = false;
    // carried is shared across both passes and is not reset between them. For example, X
    // (non-shareable in the view) is taken and sets carried, Y (in neither the VOB nor the view)
    // is taken because carried is set, Z (in the VOB) clears it, and W (in neither) is then
    // skipped. An object with no VOB handle leaves carried unchanged.
    const auto consider = [&](cr_obj_t *obj, uint32_t index) {
        if (obj->mtype == kMtypeVersion || obj->mtype == kMtypeShareable) return TBS_ST_OK;
        char pname[kPnameSize];
        if (cr_utl_get_pn(nametable, cr, index, sizeof pname, pname) == nullptr) {
            say(IMSG_ERROR, BLDR_VOB_MSG_NO_PNAME, obj->name);
            return TBS_ST_FAILED;
        }
        detail(4, "bldr_vob: Considering DO \"%s\"...\n", pname);
        vob_vob_h_t vobh = vob_of(tables, cr, obj);
        if (vobh == nullptr) return TBS_ST_OK;
        if (resolves(vobh, obj->ver_oid)) {
            detail(4, "bldr_vob: found DO in VOB\n");
            carried = false;
            return TBS_ST_OK;
        }
        struct view_handle *view = cr_utl_get_view_server_handle(tables, &cr->view_uuid);
        view_vstat_t vstat{};
        if (view != nullptr && cr_utl_view_has_oid(view, &obj->ver_oid, vobh, pname, &vstat) != 0 &&
            vstat.mtype == kMtypeNonShareable) {
            carried = true;
            detail(4, "bldr_vob: found DO in view\n");
        } else if (!carried) {
            return TBS_ST_OK;
        }
        detail(4, "bldr_vob: creating DO descriptor for this DO\n");
        bldr_vob_do_desc_t *desc = bldr_vob_new_do_desc(area, obj, pname, 1);
        if (desc == nullptr || list_append(descs.get(), desc) != TBS_ST_OK) return TBS_ST_NO_MEMORY;
        return TBS_ST_OK;
    };
    uint32_t index = 0;
    uint32_t cursor = 0;
    // New derived objects are gathered only when include_new_dos is set; referenced ones always
    // are. Each pass stops at the first status other than OK.
    if (status == TBS_ST_OK && include_new_dos) {
        detail(4, "bldr_vob: Gathering all new non-shareable DOs in CR...\n");
        for (cr_obj_t *obj = cr_utl_first_new_do_in_cr(cr, 1, &index, &cursor); obj != nullptr && status == TBS_ST_OK;
             obj = cr_utl_next_new_do_in_cr(cr, 1, &index, &cursor)) {
            status = consider(obj, index);
        }
    }
    if (status == TBS_ST_OK) {
        detail(4, "bldr_vob: Gathering all referenced non-shareable DOs in CR...\n");
        cursor = 0;
        for (cr_obj_t *obj = cr_utl_first_referenced_do_in_cr(cr, 1, &index, &cursor);
             obj != nullptr && status == TBS_ST_OK; obj = cr_utl_next_referenced_do_in_cr(cr, 1, &index, &cursor)) {
            status = consider(obj, index);
        }
    }

    list_cursor_t at = 0;
    // A walk starts from each gathered descriptor, sharing tables, with advertising on and
    // stopping at the first error. An out-of-range VOB index gives NOT_FOUND, and the loop ends at
    // the first status other than OK.
    while (status == TBS_ST_OK) {
        auto *desc = static_cast<const bldr_vob_do_desc_t *>(list_next(descs.get(), &at));
        if (desc == nullptr) break;
        vob_vob_h_t vobh = nullptr;
        status = desc->obj->vob_index < cr->num_vobs
                     ? vob_ob_vob_oid_to_vobh(&cr->vobs[desc->obj->vob_index]->vob_oid, &vobh, nullptr)
                     : TBS_ST_NOT_FOUND;
        if (status != TBS_ST_OK) break;
        int report_as_error = 0;
        status = cr_utl_walk_crs(vobh, view_uuid, &desc->obj->ver_oid, desc->pname,
                                 CR_UTL_WALK_ADVERTISE | CR_UTL_WALK_STOP_ON_ERROR, tables, nullptr, no_step,
                                 &report_as_error);
        // NOT_FOUND prints the record-gone text on standard output, then ends the loop and is
        // returned.
        if (status == TBS_ST_NOT_FOUND) {
            char text[kMessageSize];
            if (imsg_snprintf(text, sizeof text, _bldr_vob_cm_msg_table_adr(), BLDR_VOB_MSG_CR_GONE, desc->pname) >= 0) {
                std::fputs(text, stdout);
                std::fflush(stdout);
            }
        }
    }
    // Own tables and nametable are released before the last status is returned.
    release();
    return status;
}
