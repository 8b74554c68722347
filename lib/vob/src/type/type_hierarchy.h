// What the public writes of every type kind share: the global-type hierarchy of a type and
// the local types an acquiring eclipse check found.
#ifndef VOBSTORLIB_TYPE_HIERARCHY_H
#define VOBSTORLIB_TYPE_HIERARCHY_H

#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_ob_vob.h"

namespace type_write {

constexpr std::size_t kHierarchyCapacity = 4;

// The global definition of a type and its local copies, each with its VOB; the arrays are
// released when it goes.
class Hierarchy {
public:
    Hierarchy()
        : vobhs_(static_cast<vob_vob_h_t *>(grow_array_create(STG_AREA_HEAP, sizeof(vob_vob_h_t), kHierarchyCapacity))),
          copies_(static_cast<tbs_dbid_t *>(grow_array_create(STG_AREA_HEAP, sizeof(tbs_dbid_t), kHierarchyCapacity))) {}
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

// The delete of a global type or a local copy: remove_all is required ("vob" message 73, 1001),
// then the right to modify the global definition, delete_ordinary(vobh, type, 0) on each local
// copy and, only when all went, delete_ordinary(admin, definition, 1); else message 74, 1001.
template <class DeleteOrdinary>
tbs_status_t delete_global(vob_vob_h_t vobh, tbs_dbid_t type, vob_mtype_t mtype, int remove_all,
                           DeleteOrdinary &&delete_ordinary) {
    constexpr vob_op_t kOpRmtype = 6;
    if (remove_all == 0) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_GLOBAL_NEEDS_RMALL, utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    Hierarchy hierarchy;
    if (const tbs_status_t status = hierarchy.read(vobh, type); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = acc_check_modify_type(kOpRmtype, hierarchy.admin, hierarchy.definition, 0, 1);
        status != TBS_ST_OK) {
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

}  // namespace type_write

#endif
