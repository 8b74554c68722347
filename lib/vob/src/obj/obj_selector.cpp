// Object selectors: the general selector (kind word, name, the VOB's mount directory), the oid
// selector, and the universal selector that names the VOB by its identifier.
#include <cstdio>

#include "obj_rel_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/obj_selector.h"

namespace {

using obj_rel::kSource;
using obj_rel::kTag;

// Size of both name buffers: the object name read in obj_get_genl_selector_from_dbid and the VOB
// part built in obj_build_uselector.
constexpr std::size_t kNameMax = 1024;
// Kind words passed to utl_create_objsel: kKindOid for a selector naming an object by its oid
// string, kKindVobUuid for the VOB part of a universal selector.
constexpr int kKindOid = 2;
constexpr int kKindVobUuid = 42;

// Meta types whose name can form a general selector: the range from pool to replica type, label
// types, replicas, and activity type through rolemap; VOBs and hyperlinks are accepted separately
// by the caller.
bool is_named(vob_mtype_t mtype) {
    return (mtype >= VOB_MTYPE_POOL && mtype <= VOB_MTYPE_REPLICA_TYPE) || mtype == VOB_MTYPE_LABEL_TYPE ||
           mtype == VOB_MTYPE_REPLICA || (mtype >= VOB_MTYPE_ACTIVITY_TYPE && mtype <= VOB_MTYPE_ROLEMAP);
}

// utl_create_objsel, whose overflow is the internal error and 1084: a selector cut short
// would name another object.
tbs_status_t create(int kind, const char *name, const char *vob, size_t size, char *buffer) {
    if (utl_create_objsel(kind, name, vob, size, buffer) != 0) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

}  // namespace

// With with_vob 0 a null VOB part is passed, so the selector holds only kind and name.
extern "C" tbs_status_t obj_build_genl_selector(vob_vob_h_t vobh, const char *name, int with_vob, int kind,
                                                size_t size, char *buffer) {
    if (vobh == nullptr || name == nullptr || size == 0 || buffer == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_build_genl_selector", __LINE__);
    }
    const char *vob = nullptr;
    if (with_vob) {
        if (const tbs_status_t status = map_get_mount_dir_pname(vobh, 0, 1, &vob); status != TBS_ST_OK) return status;
    }
    return create(kind, name, vob, size, buffer);
}

// Builds a selector from the object's name; with_kind 0 leaves the kind word 0, otherwise
// obj_get_selector_kind supplies it.
extern "C" tbs_status_t obj_get_genl_selector_from_dbid(vob_vob_h_t vobh, tbs_dbid_t dbid, int with_kind,
                                                        size_t size, char *buffer) {
    constexpr const char *routine = "obj_get_genl_selector_from_dbid";
    ob_trace_called(kTag, routine);
    if (vobh == nullptr || dbid == 0 || size == 0 || buffer == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, routine, __LINE__);
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    // Meta types without a selector name are logged as an unsupported operation under "vob" and
    // fail with TBS_ST_FAILED.
    if (mtype != VOB_MTYPE_VOB && mtype != VOB_MTYPE_HLINK && !is_named(mtype)) {
        tbs_log_int_error("vob", _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kSource, __LINE__, 0, routine,
                          utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    int kind = 0;
    if (with_kind) {
        if (const tbs_status_t status = obj_get_selector_kind(vobh, dbid, &kind); status != TBS_ST_OK) return status;
    }
    char name[kNameMax] = "";
    if (const tbs_status_t status = obj_get_any_name(vobh, dbid, nullptr, 0, sizeof name, name); status != TBS_ST_OK) {
        return status;
    }
    // VOBs and hyperlinks get no VOB part; every other named object gets the mount directory.
    const bool with_vob = mtype != VOB_MTYPE_VOB && mtype != VOB_MTYPE_HLINK;
    return obj_build_genl_selector(vobh, name, with_vob ? 1 : 0, kind, size, buffer);
}

extern "C" tbs_status_t obj_get_selector(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer) {
    ob_trace_called(kTag, "obj_get_selector");
    return obj_get_genl_selector_from_dbid(vobh, dbid, 1, size, buffer);
}

// Names the object by its oid string, with kind kKindOid and the mount directory.
extern "C" tbs_status_t obj_get_genl_selector_from_oid(vob_vob_h_t vobh, const tbs_oid_t *oid, size_t size,
                                                       char *buffer) {
    constexpr const char *routine = "obj_get_genl_selector_from_oid";
    ob_trace_called(kTag, routine);
    if (vobh == nullptr || oid == nullptr || size == 0 || buffer == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, routine, __LINE__);
    }
    char text[TBS_ID_STR_SIZE];
    return obj_build_genl_selector(vobh, tbs_oid_to_str(oid, text), 1, kKindOid, size, buffer);
}

// Two-step build: the VOB's oid first becomes a kKindVobUuid selector with no VOB part, and that
// string then serves as the VOB part of a kKindOid selector for the object. The first step writes
// a local buffer of kNameMax, independent of size.
extern "C" tbs_status_t obj_build_uselector(const tbs_oid_t *oid, const tbs_oid_t *vob_oid, size_t size,
                                            char *buffer) {
    constexpr const char *routine = "obj_build_uselector";
    if (oid == nullptr || vob_oid == nullptr || size == 0 || buffer == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, routine, __LINE__);
    }
    char text[TBS_ID_STR_SIZE];
    char vob[kNameMax];
    if (const tbs_status_t status = create(kKindVobUuid, tbs_oid_to_str(vob_oid, text), nullptr, sizeof vob, vob);
        status != TBS_ST_OK) {
        return status;
    }
    // text is reused for the object's oid once the VOB part has been built from it.
    return create(kKindOid, tbs_oid_to_str(oid, text), vob, size, buffer);
}

extern "C" tbs_status_t obj_get_uselector(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer) {
    constexpr const char *routine = "obj_get_uselector";
    ob_trace_called(kTag, routine);
    if (vobh == nullptr || dbid == 0 || size == 0 || buffer == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, routine, __LINE__);
    }
    tbs_oid_t oid{};
    tbs_oid_t vob_oid{};
    tbs_status_t status = map_obj_get_oid(vobh, dbid, &oid);
    if (status == TBS_ST_OK) status = map_get_vob_oid(vobh, &vob_oid);
    if (status != TBS_ST_OK) return status;
    return obj_build_uselector(&oid, &vob_oid, size, buffer);
}

// Builds the most readable selector it can: when the VOB opens and the oid has a dbid there, a
// name selector without kind; when it opens but the oid is unknown, an oid selector; when it
// cannot be opened, a universal selector.
extern "C" tbs_status_t obj_get_replica_selector(const tbs_oid_t *vob_oid, const tbs_oid_t *oid, size_t size,
                                                 char *buffer) {
    constexpr const char *routine = "obj_get_replica_selector";
    ob_trace_called(kTag, routine);
    if (vob_oid == nullptr || oid == nullptr || size == 0 || buffer == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, routine, __LINE__);
    }
    vob_vob_h_t vobh = nullptr;
    tbs_status_t status = map_vob_oid_to_vobh_genl(vob_oid, 1, 1, &vobh, nullptr, nullptr);
    // A permission refusal is answered as an invalid argument instead of falling back.
    if (status == TBS_ST_NO_PERMISSION) return TBS_ST_INVALID_ARG;
    if (status != TBS_ST_OK || vobh == nullptr) return obj_build_uselector(oid, vob_oid, size, buffer);
    tbs_dbid_t dbid = 0;
    status = map_obj_oid_to_dbid(vobh, oid, &dbid);
    if (status == TBS_ST_OK) return obj_get_genl_selector_from_dbid(vobh, dbid, 0, size, buffer);
    return obj_get_genl_selector_from_oid(vobh, oid, size, buffer);
}
