// Non-shareable derived objects by extended name, and whether a view is active.
#include <cstring>
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "view_stg_files.h"
#include "viewclilib/view_utl.h"
#include "vobstorlib/vob_ob_mount.h"

namespace {

// Identifiers of non-shareable derived objects have the top bit set.
constexpr tbs_dbid_t kNshareableBit = 0x80000000u;

// The base name of an extended name of a non-shareable derived object, and its identifier.
bool decode(const char *pname, std::string &base, tbs_dbid_t &dbid) {
    // Succeeds only when the name decodes and its identifier has the top bit set. The base is the
    // first length characters of pname.
    size_t length = 0;
    if (tbs_decode_do_pname(pname, &length, &dbid) != 0 || (dbid & kNshareableBit) == 0) return false;
    base.assign(pname, length);
    return true;
}

}  // namespace

// Returns 1 when pname decodes as a non-shareable extended name and 0 otherwise. The base is
// copied into name, cut to size - 1 characters. A null name or a size of 0 leaves the buffer
// untouched.
extern "C" int view_looks_like_nshareable_do_ext_name(const char *pname, size_t size, char *name) {
    std::string base;
    tbs_dbid_t dbid = 0;
    if (pname == nullptr || !decode(pname, base, dbid)) return 0;
    if (name != nullptr && size > 0) strutl_ncpy_buf(size, name, base.c_str(), size - 1);
    return 1;
}

// Extended names are looked up by their base name, and plain names as they stand. The object must
// be a derived object, and for an extended name its stored identifier must equal the decoded one,
// or the result is TBS_ST_NOT_FOUND.
extern "C" tbs_status_t view_resolve_nshareable_do(const char *pname, int option, size_t size, char *out,
                                                   struct vob_vob_h_t_struct **vobh, view_vstat_t *vstat) {
    if (pname == nullptr || out == nullptr || vobh == nullptr || vstat == nullptr) return TBS_ST_INVALID_ARG;
    std::string name;
    tbs_dbid_t dbid = 0;
    const bool extended = decode(pname, name, dbid);
    if (!extended) name = pname;
    // Names of kPathSize or more are refused before any lookup.
    if (name.size() >= view_stg_files::kPathSize) {
        imsg_print(IMSG_ERROR, view_stg_files::tbs_catalog(), TBS_MSG_TOO_LONG);
        return TBS_ST_FAILED;
    }
    tbs_status_t status = vob_ob_mount_pname_to_vobh(name.c_str(), vobh);
    if (status != TBS_ST_OK) return status;
    status = view_lget_xstat(name.c_str(), option, vstat, nullptr, nullptr, nullptr, nullptr);
    if (status != TBS_ST_OK) return status;
    // The decoded identifier is compared with the status record's first_time_word.
    if (vstat->mtype != VOB_MTYPE_DERIVED_OBJECT_2 || (extended && vstat->fstat.first_time_word != dbid)) {
        return TBS_ST_NOT_FOUND;
    }
    if (strutl_cpy_buf(size, out, name.c_str()) != 0) {
        imsg_print(IMSG_ERROR, view_stg_files::tbs_catalog(), TBS_MSG_TOO_LONG);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// A view counts as active when the root path formed for its tag exists. Any failure to form that
// path gives 0.
extern "C" int view_is_active(const char *tag) {
    char root[view_stg_files::kPathSize];
    if (tag == nullptr || tbs_view_root(root, sizeof root, tag) != TBS_ST_OK) return 0;
    return fileutl_exists(root, 1) != 0 ? 1 : 0;
}
