// The global-type hierarchy as the public type writes see it: the global definition of a
// type with its local copies, the local types an acquiring eclipse check found, and the
// eclipse check of a definition.
#ifndef VOBSTORLIB_SRC_TYPE_TYPE_HIERARCHY_H
#define VOBSTORLIB_SRC_TYPE_TYPE_HIERARCHY_H

#include <vector>

#include "../write_frame.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_ob_vob.h"

namespace type_hierarchy {

inline constexpr std::size_t kCapacity = 4;

// The global definition of a type and its local copies, each with its VOB; the arrays are
// released when it goes.
class Hierarchy {
public:
    Hierarchy()
        : vobhs_(static_cast<vob_vob_h_t *>(grow_array_create(STG_AREA_HEAP, sizeof(vob_vob_h_t), kCapacity))),
          copies_(static_cast<tbs_dbid_t *>(grow_array_create(STG_AREA_HEAP, sizeof(tbs_dbid_t), kCapacity))) {}
    Hierarchy(const Hierarchy &) = delete;
    Hierarchy &operator=(const Hierarchy &) = delete;
    ~Hierarchy() {
        grow_array_free(vobhs_);
        grow_array_free(copies_);
    }
    tbs_status_t read(vob_vob_h_t vobh, tbs_dbid_t type) {
        if (vobhs_ == nullptr || copies_ == nullptr) return TBS_ST_NO_MEMORY;
        return vob_ob_get_global_hierarchy(vobh, type, &admin, &definition, &count, &vobhs_, &copies_);
    }
    vob_vob_h_t copy_vob(int i) const { return vobhs_[i]; }
    tbs_dbid_t copy(int i) const { return copies_[i]; }

    vob_vob_h_t admin = nullptr;
    tbs_dbid_t definition = 0;
    int count = 0;

private:
    vob_vob_h_t *vobhs_;
    tbs_dbid_t *copies_;
};

// The local types an acquiring eclipse check found, each with its VOB; the arrays are
// released when it goes.
class Acquired {
public:
    Acquired() = default;
    Acquired(const Acquired &) = delete;
    Acquired &operator=(const Acquired &) = delete;
    ~Acquired() {
        grow_array_free(vobhs);
        grow_array_free(types);
    }
    // Makes them local copies of global_type in admin_vobh; 0 when there are none.
    tbs_status_t acquire(vob_vob_h_t admin_vobh, tbs_dbid_t global_type, const vob_event_info_t *event) const {
        if (count == 0) return TBS_ST_OK;
        return type_acquire_locals(admin_vobh, global_type, count, vobhs, types, 0, event);
    }

    int count = 0;
    vob_vob_h_t *vobhs = nullptr;
    tbs_dbid_t *types = nullptr;
};

// The eclipse check of the definition data (its name, meta type and VOB) in the global-type
// hierarchy; with acquire, the identical local types it finds go to *acquired instead of
// counting as eclipses.
inline tbs_status_t check_eclipse(const type_data_t &data, uint32_t flags, tbs_dbid_t type, int acquire,
                                  Acquired *acquired) {
    int eclipse = 0;
    if (acquire == 0) {
        return utl_check_type_eclipse(data.vobh, data.mtype, data.name, nullptr, flags, type, 0, &eclipse);
    }
    return utl_check_type_eclipse_acquire(data.vobh, data.mtype, data.name, nullptr, flags, type, &data, &eclipse,
                                          &acquired->count, &acquired->vobhs, &acquired->types);
}

// The dbid in to_vobh of the type of mtype named as type is in from_vobh; 1002 after the
// "vob" catalog's message missing (the name, to_vobh's name) when to_vobh has none.
inline tbs_status_t same_named(vob_vob_h_t from_vobh, tbs_dbid_t type, vob_mtype_t mtype, vob_vob_h_t to_vobh,
                               int missing, tbs_dbid_t *found) {
    char name[256] = "";
    if (const tbs_status_t status = map_obj_get_name(from_vobh, type, sizeof name, name); status != TBS_ST_OK) {
        return status;
    }
    const tbs_status_t status = type_lookup(to_vobh, mtype, name, 0, found);
    if (status == TBS_ST_NOT_FOUND) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), missing, name, map_get_any_vob_name(to_vobh));
    }
    return status;
}

// The redefinition of a global type (of meta type mtype, named name) through its global
// definition and local copies: with level_word (not 0) every VOB of the hierarchy and vobh
// must be at feature level 2 (else message 81 with the word, 1043); then
// redefine(admin VOB, definition, true) (a failure ends the call), then
// redefine(copy VOB, copy, false) for each local copy; any copy not redefined gives "Unable
// to redefine all local copies" and 1001. Once the definition is redefined, the acquired
// local types are acquired whatever the copies gave.
template <class Redefine>
tbs_status_t redefine_global(vob_vob_h_t vobh, tbs_dbid_t type, vob_mtype_t mtype, const char *name, int level_word,
                             const Acquired &acquired, const vob_event_info_t *event, Redefine &&redefine) {
    constexpr int kFeatureLevelGlobalCopies = 2;
    Hierarchy hierarchy;
    tbs_status_t status = hierarchy.read(vobh, type);
    if (status != TBS_ST_OK) return status;
    if (level_word != 0) {
        std::vector<vob_vob_h_t> levelled{hierarchy.admin, vobh};
        for (int i = 0; i < hierarchy.count; ++i) levelled.push_back(hierarchy.copy_vob(i));
        for (const vob_vob_h_t each : levelled) {
            if (status = vob_write::require_feature_level(each, kFeatureLevelGlobalCopies, level_word);
                status != TBS_ST_OK) {
                return status;
            }
        }
    }
    if (status = redefine(hierarchy.admin, hierarchy.definition, true); status != TBS_ST_OK) return status;
    bool all = true;
    for (int i = 0; i < hierarchy.count; ++i) {
        all = redefine(hierarchy.copy_vob(i), hierarchy.copy(i), false) == TBS_ST_OK && all;
    }
    if (!all) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_GLOBAL_COPIES_NOT_REDEFINED, utl_mtype_to_str(mtype),
                   name, map_get_any_vob_name(hierarchy.admin));
    }
    const tbs_status_t acquisition = acquired.acquire(hierarchy.admin, hierarchy.definition, event);
    if (!all) return TBS_ST_FAILED;
    return acquisition;
}

// The delete of a global type or of a local copy (of meta type mtype): only with remove_all
// (else the "vob" catalog's refusal, 1001); the modify check on the global definition, then
// each local copy by delete_ordinary(vobh, type, mastership 0), then, when every copy went,
// the definition (mastership 1); else "Unable to delete all local copies" and 1001.
template <class DeleteOrdinary>
tbs_status_t delete_global(vob_vob_h_t vobh, tbs_dbid_t type, vob_mtype_t mtype, int remove_all,
                           DeleteOrdinary &&delete_ordinary) {
    constexpr vob_op_t kOpRmtype = 6;
    if (remove_all == 0) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_GLOBAL_NEEDS_RMALL, utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    Hierarchy hierarchy;
    tbs_status_t status = hierarchy.read(vobh, type);
    if (status != TBS_ST_OK) return status;
    if (status = acc_check_modify_type(kOpRmtype, hierarchy.admin, hierarchy.definition, 0, 1); status != TBS_ST_OK) {
        return status;
    }
    bool all = true;
    for (int i = 0; i < hierarchy.count; ++i) {
        all = delete_ordinary(hierarchy.copy_vob(i), hierarchy.copy(i), 0) == TBS_ST_OK && all;
    }
    if (!all) {
        char name[256] = "";
        map_obj_get_name(hierarchy.admin, hierarchy.definition, sizeof name, name);
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_GLOBAL_COPIES_NOT_DELETED, utl_mtype_to_str(mtype),
                   name, map_get_any_vob_name(hierarchy.admin));
        return TBS_ST_FAILED;
    }
    return delete_ordinary(hierarchy.admin, hierarchy.definition, 1);
}

}  // namespace type_hierarchy

#endif
