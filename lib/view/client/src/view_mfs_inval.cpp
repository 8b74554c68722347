// Invalidation of what views show: the file-system driver's caches, or where the driver
// cannot be told, the client name cache and the view server.
#include <cstring>

#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_pname.h"
#include "tbssvclib/tbs_vvfs.h"
#include "view_mfs_call.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_clnt_cache.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_mfs.h"
#include "viewclilib/view_ws.h"

namespace {

// Modes and targets of the invalidation record.
constexpr uint32_t kModeNameOid = 1;
// Tells the file-system driver to invalidate what it caches for a name, an object, a view or a
// VOB, and falls back to the client name cache and the view server when the driver call fails.
// Each entry point fills an Inval, and invalidate resolves the tag to its view root, sends an
// invalidation record over that root's path forms and, unless the driver-only switch is set, runs
// fall_back on failure. The fallback uses fallback_kind as the invalidation kind for both the
// client cache and the server.
constexpr uint32_t kModeName = 2;
constexpr uint32_t kModeAttributes = 3;
constexpr uint32_t kTargetName = 1;
constexpr uint32_t kTargetOid = 2;
constexpr uint32_t kTargetView = 3;
constexpr uint32_t kTargetVob = 4;

// One invalidation request; mode and target go to the driver, fallback_kind only to the fallback.
struct Inval {
    uint32_t mode;
    uint32_t target;
    const tbs_uuid_t *replica_uuid;  // null: zero
    const tbs_oid_t *oid;            // null: zero
    const char *name;                // null: none
    int fallback_kind;
};

// Null text gives a zeroed buffer; otherwise the buffer points at text with its length and a size
// one larger, so text must outlive the driver call.
vvfs_strbuf_t argument(const char *text) {
    if (text == nullptr) return vvfs_strbuf_t{};
    const auto length = static_cast<uint32_t>(std::strlen(text));
    return vvfs_strbuf_t{const_cast<char *>(text), length, length + 1};
}

vvfs_inval_req_t record_of(const Inval &inval) {
    vvfs_inval_req_t record{};
    record.mode = inval.mode;
    record.target = inval.target;
    // A null replica or oid leaves its field zero from the value initialization above.
    if (inval.replica_uuid != nullptr) record.replica_uuid = *inval.replica_uuid;
    if (inval.oid != nullptr) record.oid = *inval.oid;
    record.name = argument(inval.name);
    return record;
}

// The client name cache and the view server; 0 when the server took it.
tbs_status_t fall_back(const char *tag, const Inval &inval, int *is_snapshot) {
    tbs_oid_t vob_oid = TBS_OID_NULL;
    // The replica uuid becomes the VOB oid that the client cache and server take; without one it
    // stays TBS_OID_NULL, as does a null oid below.
    if (inval.replica_uuid != nullptr) tbs_uuid_to_oid(inval.replica_uuid, &vob_oid);
    const tbs_oid_t oid = inval.oid != nullptr ? *inval.oid : TBS_OID_NULL;
    const char *name = inval.name != nullptr ? inval.name : "";
    view_clnt_h_t *view = nullptr;
    if (const tbs_status_t status = view_get_handle_by_tag(tag, 1, &view); status != TBS_ST_OK) return status;
    // If the snapshot query fails, the flag is reported as 0 rather than left as it was.
    if (is_snapshot != nullptr && view_ws_is_ws_view(view, is_snapshot) != TBS_ST_OK) *is_snapshot = 0;
    // The client-cache result is ignored; only the server's answer decides the fallback's status.
    view_clnt_cache_all_inval(view, inval.fallback_kind, &vob_oid, &oid, name, 0);
    const tbs_status_t status = view_invalidate(view, inval.fallback_kind, &vob_oid, &oid, name);
    // The handle is freed on every path after it was obtained.
    view_free_handle(view);
    return status;
}

tbs_status_t invalidate(const char *tag, const Inval &inval, int option, int *is_snapshot) {
    // is_snapshot starts at 0 and changes only in a fallback that reaches the snapshot query.
    if (is_snapshot != nullptr) *is_snapshot = 0;
    char root[FILEUTL_MAX_PNAME];
    // A null tag, or one without a view root, gives not-in-view before the driver is tried.
    if (tag == nullptr || tbs_view_root(root, sizeof root, tag) != TBS_ST_OK) return TBS_ST_NOT_IN_VIEW;
    view_mfs::PathForms forms;
    if (const tbs_status_t status = view_mfs::make_forms(root, forms); status != TBS_ST_OK) return status;
    vvfs_inval_req_t record = record_of(inval);
    const view_mfs::DriverCall call = view_mfs::call_driver(
        VVFS_OP_INVALIDATE, option == 1 ? VIEW_MFS_OPTION : 0u, forms.descriptor, &record, sizeof record, false);
    if (call.result() == TBS_ST_OK) return TBS_ST_OK;
    // With the driver-only switch a driver failure is final.
    if ((tbs_vvfs_ws_flags() & TBS_VVFS_WS_DRIVER_ONLY) != 0) return call.result();
    // When the fallback also fails, the driver's failure is returned rather than the fallback's.
    return fall_back(tag, inval, is_snapshot) == TBS_ST_OK ? TBS_ST_OK : call.result();
}

// The driver's target and the fallback kind of an object changed by a VOB operation.
Inval object_inval(int op_code) {
    // Op codes 14 and 27 give target 5, 124 and 130 target 7 with kind 6, 126 and 131 target 6
    // with kind 5; any other code targets the oid with object invalidation. Replica and oid are
    // filled in by view_inval_obj.
    switch (op_code) {
    case 14:
    case 27:
        return Inval{kModeName, 5, nullptr, nullptr, nullptr, VIEW_CLNT_CACHE_INVAL_OBJ};
    case 124:
    case 130:
        return Inval{kModeName, 7, nullptr, nullptr, nullptr, 6};
    case 126:
    case 131:
        return Inval{kModeName, 6, nullptr, nullptr, nullptr, 5};
    default:
        return Inval{kModeName, kTargetOid, nullptr, nullptr, nullptr, VIEW_CLNT_CACHE_INVAL_OBJ};
    }
}

}  // namespace

extern "C" {

tbs_status_t view_inval_name_oid(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid,
                                 const char *leaf, int option, int *is_snapshot) {
    // Differs from view_inval_name only in its mode.
    return invalidate(tag,
                      Inval{kModeNameOid, kTargetName, replica_uuid, oid, leaf, VIEW_CLNT_CACHE_INVAL_NAME}, option,
                      is_snapshot);
}

tbs_status_t view_inval_name(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid, const char *leaf,
                             int option, int *is_snapshot) {
    return invalidate(tag, Inval{kModeName, kTargetName, replica_uuid, oid, leaf, VIEW_CLNT_CACHE_INVAL_NAME}, option,
                      is_snapshot);
}

tbs_status_t view_inval_view(const char *tag, int option, int *is_snapshot) {
    return invalidate(tag, Inval{kModeName, kTargetView, nullptr, nullptr, nullptr, VIEW_CLNT_CACHE_INVAL_VIEW},
                      option, is_snapshot);
}

tbs_status_t view_mfs_inval_vob(const char *tag, const tbs_uuid_t *replica_uuid, int option) {
    return invalidate(tag, Inval{kModeName, kTargetVob, replica_uuid, nullptr, nullptr, VIEW_CLNT_CACHE_INVAL_VOB},
                      option, nullptr);
}

tbs_status_t view_inval_obj(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid, int op_code,
                            int option, int *is_snapshot) {
    Inval inval = object_inval(op_code);
    inval.replica_uuid = replica_uuid;
    inval.oid = oid;
    return invalidate(tag, inval, option, is_snapshot);
}

tbs_status_t view_mfs_inval_obj_oid(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid,
                                    int option) {
    // Targets the oid in name-and-oid mode, with the VOB kind for the fallback; no snapshot flag
    // is reported.
    return invalidate(tag, Inval{kModeNameOid, kTargetOid, replica_uuid, oid, nullptr, VIEW_CLNT_CACHE_INVAL_VOB},
                      option, nullptr);
}

tbs_status_t view_invalidate_vvfs_cached_attributes(const char *pname) {
    view_mfs::PathForms forms;
    // Any failure to build the forms, a null pathname included, is reported as a generic failure.
    if (pname == nullptr || view_mfs::make_forms(pname, forms) != TBS_ST_OK) return TBS_ST_FAILED;
    vvfs_inval_req_t record{};
    // Attribute mode with target 0 and no replica, oid or name; there is no option flag and no
    // fallback.
    record.mode = kModeAttributes;
    return view_mfs::call_driver(VVFS_OP_INVALIDATE, 0, forms.descriptor, &record, sizeof record, false).result();
}

tbs_status_t view_inval_set_ws_version(view_clnt_h_t *view, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid) {
    tbs_oid_t vob_oid = TBS_OID_NULL;
    if (replica_uuid != nullptr) tbs_uuid_to_oid(replica_uuid, &vob_oid);
    // Only the given handle's client cache is invalidated, with a null name; the driver is not
    // called.
    return view_clnt_cache_all_inval(view, VIEW_CLNT_CACHE_INVAL_OBJ, &vob_oid, oid, nullptr, 0);
}

}  // extern "C"
