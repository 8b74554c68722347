// The pool roots check: the storage directories of the pools of a kind and the pool objects
// of the VOB database must describe each other exactly.
#include <string>
#include <vector>

#include "ck_msg.h"
#include "ck_session.h"
#include "kssvclib/imsg_prompt.h"
#include "kssvclib/grow_array.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/ck.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_d.h"

namespace {

// Buffer size for the pool pathnames read from the database.
constexpr std::size_t kPathSize = 1024;

// "vob/ck_pool_roots"
enum {
    // Message numbers within the table that roots() returns.
    ROOTS_POOLMAP_LABEL = 0,
    ROOTS_CANT_ACCESS = 1,
    ROOTS_NO_IDENTITY = 2,
    ROOTS_WRONG_KIND = 3,
    ROOTS_WRONG_REPLICA = 4,
    ROOTS_WRONG_FAMILY = 5,
    ROOTS_OID_MISMATCH = 6,
    ROOTS_NO_ITEMS = 7,
    ROOTS_NO_OBJECTS = 8,
    ROOTS_MULTIPLE_ITEMS = 9,
    ROOTS_MULTIPLE_OBJECTS = 10,
    ROOTS_ITEMS_HEADER = 11,
    ROOTS_OBJECTS_HEADER = 12,
    ROOTS_ITEM_LINE = 13,
    ROOTS_OBJECT_LINE = 14,
    ROOTS_MISMATCH = 15,
    ROOTS_NEEDS_SETUP = 16,
    ROOTS_SETUP_QUESTION = 17,
    ROOTS_ESTABLISHING = 18,
};

const imsg_msg_table_t *roots() { return _ck_pool_roots_vob_msg_table_adr(); }

// One pool object of the database.
struct DbRoot {
    tbs_dbid_t dbid = 0;
    tbs_oid_t oid{};
    std::string pname;
};

// get_db_pool_roots: the pool objects of the kind with their identifiers and storage
// pathnames.
tbs_status_t get_db_pool_roots(vob_vob_h_t vobh, stg_area_t area, int pool_kind, std::vector<DbRoot> *found) {
    // The dbid list filled by utl_get_all_pools.
    int count = 0;
    tbs_dbid_t *dbids = nullptr;
    if (const tbs_status_t status =
            utl_get_all_pools(vobh, area, static_cast<vob_poolkind_t>(pool_kind), &count, &dbids, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    for (int i = 0; i < count; ++i) {
        DbRoot root;
        root.dbid = dbids[i];
        if (const tbs_status_t status = map_obj_get_oid(vobh, root.dbid, &root.oid); status != TBS_ST_OK) return status;
        char pname[kPathSize] = "";
        if (const tbs_status_t status = pool_get_pname(vobh, root.dbid, POOL_PNAME_RELATIVE, sizeof pname, pname);
            status != TBS_ST_OK) {
            return status;
        }
        root.pname = pname;
        found->push_back(std::move(root));
    }
    // The dbid list is released here only when it was allocated in the heap area.
    if (area == STG_AREA_HEAP) grow_array_free(dbids);
    return TBS_ST_OK;
}

// The roots comparison of both entries. In setup a directory without identity information is
// counted without a warning, and the pools whose only directory lacks it are collected.
tbs_status_t compare_roots(vob_vob_h_t vobh, stg_area_t area, int pool_kind, bool setup, int *lacking_identity,
                           std::vector<DbRoot> *needs_setup) {
    *lacking_identity = 0;
    int item_count = 0;
    map_pool_stg_info_t *items = nullptr;
    if (const tbs_status_t status = map_get_pool_stg_info(vobh, area, pool_kind, &item_count, &items);
        status != TBS_ST_OK) {
        return status;
    }
    std::vector<DbRoot> db_roots;
    if (const tbs_status_t status = get_db_pool_roots(vobh, area, pool_kind, &db_roots); status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t vob_oid{};
    tbs_uuid_t replica_uuid{};
    if (const tbs_status_t status = map_get_vob_oid(vobh, &vob_oid); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_get_replica_uuid(vobh, &replica_uuid); status != TBS_ST_OK) return status;

    char poolmap_label[64] = "";
    imsg_snprintf(poolmap_label, sizeof poolmap_label, roots(), ROOTS_POOLMAP_LABEL);
    const char *kind_name = utl_poolkind_to_str(pool_kind);
    // Directories from the pool map are printed with a label prefix, and other directories with an
    // empty one.
    auto label = [&](const map_pool_stg_info_t &item) { return item.poolmap != 0 ? poolmap_label : ""; };
    bool problems = false;
    // First direction: each directory must be accessible and must carry identity that matches the
    // kind, the replica and the VOB. It must also match exactly one pool object by pathname, and
    // that object's oid must equal the directory's pool oid.
    for (int i = 0; i < item_count; ++i) {
        const map_pool_stg_info_t &item = items[i];
        if (item.status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, roots(), ROOTS_CANT_ACCESS, label(item), item.name, tbs_strerror(item.status));
            problems = true;
        }
        if (item.id_info != nullptr) {
            const map_pool_stg_id_info_t &id = *item.id_info;
            if (id.pool_kind != pool_kind) {
                imsg_print(IMSG_ERROR, roots(), ROOTS_WRONG_KIND, label(item), item.name);
                problems = true;
            }
            if (!tbs_uuid_eq(&id.replica_uuid, &replica_uuid)) {
                imsg_print(IMSG_ERROR, roots(), ROOTS_WRONG_REPLICA, label(item), item.name);
                problems = true;
            }
            if (!tbs_oid_eq(&id.vob_oid, &vob_oid)) {
                imsg_print(IMSG_ERROR, roots(), ROOTS_WRONG_FAMILY, label(item), item.name);
                problems = true;
            }
        } else if (item.status == TBS_ST_OK) {
            ++*lacking_identity;
            if (!setup) imsg_print(IMSG_WARNING, roots(), ROOTS_NO_IDENTITY, label(item), item.pathname);
        }
        int matches = 0;
        for (const DbRoot &root : db_roots) {
            if (root.pname != item.name) continue;
            ++matches;
            if (item.id_info != nullptr && !tbs_oid_eq(&item.id_info->pool_oid, &root.oid)) {
                imsg_print(IMSG_ERROR, roots(), ROOTS_OID_MISMATCH, label(item), item.name);
                problems = true;
            }
        }
        if (matches == 0) {
            imsg_print(IMSG_ERROR, roots(), ROOTS_NO_OBJECTS, kind_name, label(item), item.name);
            problems = true;
        } else if (matches > 1) {
            imsg_print(IMSG_ERROR, roots(), ROOTS_MULTIPLE_OBJECTS, matches, label(item), item.name);
            problems = true;
        }
    }
    // Second direction: each pool object must name exactly one directory. An object with a single
    // match whose directory lacks identity is collected for setup. E.g. objects p1 and p2 with
    // directories p1 and p1 report multiple items for p1 and no items for p2.
    for (const DbRoot &root : db_roots) {
        int matches = 0;
        const map_pool_stg_info_t *match = nullptr;
        for (int i = 0; i < item_count; ++i) {
            if (root.pname != items[i].name) continue;
            ++matches;
            match = &items[i];
        }
        if (matches == 0) {
            imsg_print(IMSG_ERROR, roots(), ROOTS_NO_ITEMS, kind_name, root.pname.c_str());
            problems = true;
        } else if (matches > 1) {
            imsg_print(IMSG_ERROR, roots(), ROOTS_MULTIPLE_ITEMS, matches, root.pname.c_str());
            problems = true;
        } else if (match->id_info == nullptr && needs_setup != nullptr) {
            needs_setup->push_back(root);
        }
    }
    // When there is any problem, both lists are printed in full before the mismatch error.
    if (!problems) return TBS_ST_OK;
    imsg_print(IMSG_PLAIN, roots(), ROOTS_OBJECTS_HEADER, static_cast<int>(db_roots.size()));
    for (const DbRoot &root : db_roots) imsg_print(IMSG_PLAIN, roots(), ROOTS_OBJECT_LINE, root.pname.c_str());
    imsg_print(IMSG_PLAIN, roots(), ROOTS_ITEMS_HEADER, item_count);
    for (int i = 0; i < item_count; ++i) {
        imsg_print(IMSG_PLAIN, roots(), ROOTS_ITEM_LINE, label(items[i]), items[i].name);
    }
    imsg_print(IMSG_ERROR, roots(), ROOTS_MISMATCH, kind_name);
    return TBS_ST_FAILED;
}

}  // namespace

extern "C" tbs_status_t ck_pool_check_pool_roots(vob_vob_h_t vobh, stg_area_t area, int pool_kind,
                                                int *lacking_identity) {
    // Plain check: no setup list is collected, and each directory lacking identity is warned
    // about.
    return compare_roots(vobh, area, pool_kind, false, lacking_identity, nullptr);
}

// Runs the setup-mode comparison, so any mismatch fails before identity is written. Unless
// no_question is set, it lists the pools to set up and asks, defaulting to no; a refusal returns
// success with nothing changed. Each refreshed pool lowers lacking_identity by one.
extern "C" tbs_status_t ck_pool_setup_pool_id_info(vob_vob_h_t vobh, stg_area_t area, int pool_kind, int no_question,
                                                  int *lacking_identity) {
    std::vector<DbRoot> needs_setup;
    if (const tbs_status_t status = compare_roots(vobh, area, pool_kind, true, lacking_identity, &needs_setup);
        status != TBS_ST_OK) {
        return status;
    }
    if (no_question == 0 && !needs_setup.empty()) {
        for (const DbRoot &root : needs_setup) imsg_print(IMSG_PLAIN, roots(), ROOTS_NEEDS_SETUP, root.pname.c_str());
        const std::string question = ck_session::catalog_text(roots(), ROOTS_SETUP_QUESTION);
        if (imsg_prompt_yes_no(0, question.c_str(), 12, IMSG_ANSWER_NO) != IMSG_ANSWER_YES) return TBS_ST_OK;
    }
    for (const DbRoot &root : needs_setup) {
        imsg_print(IMSG_PLAIN, roots(), ROOTS_ESTABLISHING, root.pname.c_str());
        if (const tbs_status_t status = pool_refresh_id_info(vobh, root.dbid, 1, 0); status != TBS_ST_OK) return status;
        --*lacking_identity;
    }
    return TBS_ST_OK;
}
