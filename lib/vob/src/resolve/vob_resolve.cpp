// Path-name resolution: a pathname in a view to the handle of its VOB and the object it
// names, and the resolvers built on that.
#include "vobstorlib/vob_resolve.h"

#include "vob_resolve_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "../vob_call.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "../map/vob_ob_peers.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/do.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_utl_m.h"

namespace {

// kPnameSize sizes every path buffer in this file, and kLeafSize and kTagSize size the leaf and
// view tag buffers. Names that do not fit fail with a name-too-long status instead of being cut.
constexpr size_t kPnameSize = 1024;
constexpr size_t kLeafSize = 256;
constexpr size_t kTagSize = 256;
// A meta-type that is_derived_object counts as a derived object, alongside the two named
// derived-object constants.
constexpr vob_mtype_t kMtypeDerivedObject3 = 22;

template <class... Args>
void print(int index, Args... args) {
    // Prints at error level from the VOB message table, with index as the message and args as its
    // arguments.
    imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), index, args...);
}

bool is_elem(vob_mtype_t mtype) { return mtype == VOB_MTYPE_DIR_ELEM || mtype == VOB_MTYPE_FILE_ELEM; }
bool is_version(vob_mtype_t mtype) {
    // DO versions and directory versions count as versions here. So vob_resolve_ver accepts them,
    // and vob_resolve_elem maps them to their element.
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}
bool is_derived_object(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DERIVED_OBJECT || mtype == kMtypeDerivedObject3 || mtype == VOB_MTYPE_DERIVED_OBJECT_2;
}

// The extended status of a pathname: the object's and its element's oids (null when they are
// the same) and whether the name is version-extended (may be null); 1003 while the view
// library is not loaded.
tbs_status_t xstat(const char *pname, bool follow, tbs_oid_t *obj_oid, tbs_oid_t *elem_oid,
                   int *version_extended = nullptr) {
    // follow picks view_get_xstat, and otherwise view_lget_xstat is used. Both are function
    // pointers, so the null test stands for the view library being absent.
    const auto call = follow ? view_get_xstat : view_lget_xstat;
    if (call == nullptr) return TBS_ST_NOT_APPLICABLE;
    view_vstat_t vstat{};
    int extended = 0;
    const tbs_status_t status = call(pname, 0, &vstat, nullptr, nullptr, &extended, nullptr);
    // On failure no output is touched, so callers must not read obj_oid or elem_oid unless
    // TBS_ST_OK came back.
    if (status != TBS_ST_OK) return status;
    *obj_oid = vstat.obj_oid;
    *elem_oid = tbs_oid_eq(&vstat.obj_oid, &vstat.elem_oid) ? TBS_OID_NULL : vstat.elem_oid;
    if (version_extended != nullptr) *version_extended = extended;
    return TBS_ST_OK;
}

// The checked-out version of an element in the view of a pathname.
tbs_status_t checked_out_version(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element, tbs_dbid_t *version) {
    // First reads the view uuid of the path's view, then asks elem_get_ckout for the element's
    // checkout in that view. When the element is not checked out there, elem_get_ckout's status is
    // returned and version is left unwritten.
    if (view_get_view_info == nullptr) return TBS_ST_NOT_APPLICABLE;
    tbs_uuid_t view_uuid{};
    tbs_status_t status = view_get_view_info(pname, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, &view_uuid);
    if (status != TBS_ST_OK) return status;
    ver_ckout_info_t info{};
    status = elem_get_ckout(vobh, element, &view_uuid, &info);
    if (status != TBS_ST_OK) return status;
    *version = info.version;
    return TBS_ST_OK;
}

// Selects which routes pname_core may take. Each public resolver builds its own fixed combination.
struct CoreFlags {
    // Forces view_get_xstat and passes 1 to the mount lookup.
    bool follow;
    // Together with check_do, allows an unmapped object to be retried through its element's
    // checked-out version.
    bool map_ckout;
    // Treats a plain derived object as not found, so that an element's checked-out version is
    // preferred.
    bool check_do;
    // Allows the directory-catalog fallback when the mount lookup or xstat fails.
    bool catalog;
    // Suppresses messages and collapses failures to TBS_ST_NOT_FOUND, except TBS_ST_NO_PERMISSION.
    bool quiet;
};

// Declared ahead because catalog_lookup and pname_core call each other.
tbs_status_t catalog_lookup(const char *pname, bool map_ckout, vob_vob_h_t *vobh, tbs_dbid_t *object);

// The path-name core.
tbs_status_t pname_core(const char *pname, CoreFlags flags, vob_vob_h_t *vobh, tbs_dbid_t *object) {
    *vobh = nullptr;
    *object = 0;
    // A null pname returns TBS_ST_NOT_FOUND without a message, even when quiet is false.
    if (pname == nullptr) return TBS_ST_NOT_FOUND;
    // "." is always resolved as if follow had been asked for.
    if (std::strcmp(pname, ".") == 0) flags.follow = true;

    vob_vob_h_t found_vobh = nullptr;
    tbs_dbid_t dbid = 0;
    bool have_oid = false;
    tbs_status_t status = map_mount_pname_to_vobh(pname, flags.follow ? 1 : 0, 1, &found_vobh);
    // The fallback writes found_vobh and dbid only on success. A failed fallback therefore leaves
    // found_vobh as the mount lookup set it, and that handle decides which message is printed
    // below.
    const auto fallback = [&]() {
        vob_vob_h_t catalog_vobh = nullptr;
        tbs_dbid_t catalog_object = 0;
        const tbs_status_t result = catalog_lookup(pname, flags.map_ckout, &catalog_vobh, &catalog_object);
        if (result == TBS_ST_OK) {
            found_vobh = catalog_vobh;
            dbid = catalog_object;
        }
        return result;
    };
    if (status == TBS_ST_OK) {
        tbs_oid_t obj_oid{};
        tbs_oid_t elem_oid{};
        // A path the view cannot stat goes to the catalog only when flags.catalog is set.
        // Otherwise it becomes TBS_ST_NOT_FOUND.
        status = xstat(pname, flags.follow, &obj_oid, &elem_oid);
        if (status != TBS_ST_OK) {
            status = flags.catalog ? fallback() : TBS_ST_NOT_FOUND;
        } else {
            // Set before the oid is mapped. A path the view stats but whose oid the VOB cannot map
            // is therefore reported with VOB_MSG_NOT_A_VOB_OBJECT rather than
            // VOB_MSG_PNAME_NOT_FOUND.
            have_oid = true;
            tbs_dbid_t derived = 0;
            status = map_obj_oid_to_dbid(found_vobh, &obj_oid, &dbid);
            // With check_do, a derived object is set aside in derived and the search goes on as if
            // not found. It becomes the result only if the element route below fails.
            if (status == TBS_ST_OK && flags.check_do) {
                vob_mtype_t mtype = 0;
                status = map_obj_get_mtype(found_vobh, dbid, &mtype);
                if (status == TBS_ST_OK && mtype == VOB_MTYPE_DERIVED_OBJECT) {
                    derived = dbid;
                    status = TBS_ST_NOT_FOUND;
                }
            }
            // Reached both for an oid the VOB cannot map and for the derived-object case above;
            // dbid is reset before the element route runs.
            if (status == TBS_ST_NOT_FOUND) {
                dbid = 0;
                if (!flags.map_ckout && !flags.check_do) {
                    status = TBS_ST_NOT_FOUND;
                } else {
                    tbs_dbid_t element = 0;
                    // When xstat reported a separate element oid, that oid is mapped. Otherwise
                    // the path itself is resolved quietly as an element.
                    if (!tbs_oid_eq(&elem_oid, &TBS_OID_NULL)) {
                        status = map_obj_oid_to_dbid(found_vobh, &elem_oid, &element);
                    } else {
                        vob_vob_h_t elem_vobh = nullptr;
                        status = vob_resolve_elem(pname, 1, &elem_vobh, &element);
                    }
                    // The element route failed. A derived object set aside earlier still succeeds;
                    // for example, with check_do a path naming a derived object with no element
                    // returns that object with TBS_ST_OK. Without one the result is
                    // TBS_ST_NOT_FOUND.
                    if (status != TBS_ST_OK) {
                        status = derived != 0 ? TBS_ST_OK : TBS_ST_NOT_FOUND;
                        dbid = derived;
                    } else {
                        // The element's checkout is looked up in the view of pname, in the VOB
                        // from the mount lookup.
                        status = checked_out_version(found_vobh, pname, element, &dbid);
                    }
                }
            }
        }
    } else if (status != TBS_ST_NOT_APPLICABLE && status != TBS_ST_NO_PERMISSION && flags.catalog) {
        status = fallback();
    }
    if (status == TBS_ST_OK) {
        *vobh = found_vobh;
        *object = dbid;
        return TBS_ST_OK;
    }
    // Quiet callers get only TBS_ST_NO_PERMISSION or TBS_ST_NOT_FOUND, and nothing is printed.
    if (flags.quiet) return status == TBS_ST_NO_PERMISSION ? status : TBS_ST_NOT_FOUND;
    // A VOB was found but not the object. have_oid picks the message, and the result is
    // TBS_ST_FAILED unless permission was denied.
    if (found_vobh != nullptr) {
        print(have_oid ? VOB_MSG_NOT_A_VOB_OBJECT : VOB_MSG_PNAME_NOT_FOUND, pname);
        return status == TBS_ST_NO_PERMISSION ? status : TBS_ST_FAILED;
    }
    if (status == TBS_ST_NOT_APPLICABLE) {
        print(VOB_MSG_NOT_VOB_OBJECT, pname);
        return TBS_ST_NOT_APPLICABLE;
    }
    // Any other mount failure prints the access error with the status text, and returns
    // TBS_ST_FAILED unless permission was denied.
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, pname, tbs_strerror(status));
    return status == TBS_ST_NO_PERMISSION ? status : TBS_ST_FAILED;
}

// The directory-catalog fallback: the leaf looked up in the catalog of its parent's
// directory version, else the pathname as a derived object by directory and name.
tbs_status_t catalog_lookup(const char *pname, bool map_ckout, vob_vob_h_t *vobh, tbs_dbid_t *object) {
    *vobh = nullptr;
    *object = 0;
    if (pname == nullptr) return TBS_ST_NOT_FOUND;
    char parent[kPnameSize];
    char leaf[kLeafSize];
    // A pname whose parent or leaf does not fit the buffers fails here with fileutl_strip_leaf's
    // status.
    tbs_status_t status = fileutl_strip_leaf(pname, sizeof parent, parent, sizeof leaf, leaf);
    if (status != TBS_ST_OK) return status;
    // An empty parent, as for a bare leaf name, is taken as the current directory.
    if (parent[0] == '\0') std::strcpy(parent, ".");

    vob_vob_h_t parent_vobh = nullptr;
    tbs_dbid_t dir_version = 0;
    vob_mtype_t mtype = 0;
    // The parent is resolved with follow and quiet, and with the catalog off. That keeps
    // pname_core from calling back into catalog_lookup for the parent, so the mutual recursion
    // ends. The parent must name a directory version for the catalog to be used.
    if (pname_core(parent, {true, false, false, false, true}, &parent_vobh, &dir_version) == TBS_ST_OK &&
        map_obj_get_mtype(parent_vobh, dir_version, &mtype) == TBS_ST_OK && mtype == VOB_MTYPE_DIR_VERSION) {
        int readable = 0;
        // An unreadable directory version stops the lookup with TBS_ST_NO_PERMISSION. The message
        // is printed whatever the caller's quiet setting.
        status = obj_is_readable(parent_vobh, dir_version, mtype, &readable);
        if (status != TBS_ST_OK) return status;
        if (!readable) {
            print(VOB_MSG_NO_PERMISSION_TO_RESOLVE, parent);
            return TBS_ST_NO_PERMISSION;
        }
        tbs_dbid_t found = 0;
        status = nsdir_lookup_obj(parent_vobh, dir_version, leaf, &found);
        if (status == TBS_ST_OK) {
            vob_mtype_t found_mtype = 0;
            // With map_ckout, an element found in the catalog is replaced by its checked-out
            // version in the parent's view. If it is not checked out there, the element itself is
            // returned.
            if (map_ckout && map_obj_get_mtype(parent_vobh, found, &found_mtype) == TBS_ST_OK &&
                is_elem(found_mtype)) {
                tbs_dbid_t version = 0;
                if (checked_out_version(parent_vobh, parent, found, &version) == TBS_ST_OK) found = version;
            }
            *vobh = parent_vobh;
            *object = found;
            return TBS_ST_OK;
        }
        // Only a missing leaf falls through to the derived-object lookup; other catalog errors are
        // returned as they are.
        if (status != TBS_ST_NOT_FOUND) return status;
    }
    // A version-suffixed pname for which tbs_decode_do_pname returns nonzero is not tried as a
    // derived object.
    if (tbs_pname_contains_version_suffix(pname) && tbs_decode_do_pname(pname, nullptr, nullptr) != 0) {
        return TBS_ST_NOT_FOUND;
    }
    // Looked up by directory and name, quietly, so this fallback prints nothing itself.
    return vob_resolve_do(pname, 1, 1, vobh, object);
}

// Writes both outputs, nulled on failure.
tbs_status_t settle(tbs_status_t status, vob_vob_h_t *vobh, tbs_dbid_t *object) {
    // Lets each resolver return through one call that keeps its outputs either complete or both
    // cleared.
    if (status != TBS_ST_OK) {
        *vobh = nullptr;
        *object = 0;
    }
    return status;
}

// The VOB of the first existing directory of an upward walk: its absolute form, cut at a
// version suffix, looked up in the mount information (once more by its true pathname when
// the driver does not know it).
tbs_status_t find_vob(const char *pname, const std::string &working, bool quiet, bool not_in_vob_silent,
                      vob_vob_h_t *vobh) {
    std::string cut = working;
    int marker = -1;
    // Anything from the version-suffix index on is dropped before absolutizing. A suffix found at
    // index 12 keeps the first 12 characters.
    if (tbs_pname_contains_version_suffix_at_index(cut.c_str(), &marker)) cut.resize(static_cast<size_t>(marker));
    char absolute[kPnameSize];
    if (const tbs_status_t status = fileutl_abspn(cut.c_str(), sizeof absolute, absolute); status != TBS_ST_OK) {
        // errno is saved at once, before imsg_print runs, because that call could overwrite it.
        const int error = errno;
        if (quiet) return TBS_ST_NOT_FOUND;
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, pname, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    tbs_status_t status = map_mount_pname_to_vobh(absolute, 0, 1, vobh);
    // Only TBS_ST_NO_SUCH_FILE triggers the retry. The true pathname comes from the uncut working
    // path, not from the absolutized one.
    if (status == TBS_ST_NO_SUCH_FILE) {
        char true_pname[kPnameSize];
        if (fileutl_get_true_pn(working.c_str(), sizeof true_pname, true_pname) != TBS_ST_OK) {
            print(VOB_MSG_NO_TRUE_PNAME, working.c_str());
            return TBS_ST_NO_SUCH_FILE;
        }
        status = map_mount_pname_to_vobh(true_pname, 0, 1, vobh);
    }
    // Success and denied permission are returned as they are. Every other status ends as
    // TBS_ST_NOT_FOUND or TBS_ST_NOT_APPLICABLE.
    if (status == TBS_ST_OK || status == TBS_ST_NO_PERMISSION) return status;
    // With not_in_vob_silent, a path outside any VOB quietly becomes TBS_ST_NOT_FOUND so the
    // caller's upward walk can stop.
    if (status == TBS_ST_NOT_APPLICABLE && !not_in_vob_silent) {
        if (quiet) return TBS_ST_NOT_FOUND;
        print(VOB_MSG_NOT_VOB_OBJECT, pname);
        return TBS_ST_NOT_APPLICABLE;
    }
    return TBS_ST_NOT_FOUND;
}

}  // namespace

extern "C" {

// The output is cleared before vob_barrier_on runs, so the caller sees null if the lambda never
// writes it.
tbs_status_t vob_resolve_vob(const char *pname, int quiet, vob_vob_h_t *vobh) {
    *vobh = nullptr;
    return vob_barrier_on("vob_resolve_vob", vobh, [&]() -> tbs_status_t {
        if (pname == nullptr) return TBS_ST_NOT_FOUND;
        tbs_status_t status = map_mount_pname_to_vobh(pname, 0, 1, vobh);
        // The VOB tag lookup is tried only when the mount lookup fails for a reason other than
        // permission.
        if (status != TBS_ST_OK && status != TBS_ST_NO_PERMISSION) status = map_vobtag_to_vobh(pname, 1, vobh);
        if (status == TBS_ST_OK) return status;
        *vobh = nullptr;
        if (quiet) return TBS_ST_NOT_FOUND;
        print(VOB_MSG_NO_VOB_FOR_PNAME, pname);
        // After the message, TBS_ST_NOT_FOUND becomes TBS_ST_FAILED and any other status is passed
        // on.
        return status == TBS_ST_NOT_FOUND ? TBS_ST_FAILED : status;
    });
}

tbs_status_t vob_resolve_vob_stg_or_pn(const char *pname, int quiet, vob_vob_h_t *vobh, int *is_stg) {
    *vobh = nullptr;
    *is_stg = 0;
    return vob_barrier_on("vob_resolve_vob_stg_or_pn", vobh, [&]() -> tbs_status_t {
        if (pname == nullptr) return TBS_ST_NOT_FOUND;
        // A storage pathname is tried first, and only a match there sets is_stg.
        tbs_status_t status = map_stg_pname_to_vobh(pname, 1, 0, vobh);
        if (status == TBS_ST_OK) {
            *is_stg = 1;
            return status;
        }
        // Denied permission on the storage lookup skips the pathname form. A non-quiet caller then
        // gets TBS_ST_FAILED, while a quiet one gets TBS_ST_NO_PERMISSION.
        if (status != TBS_ST_NO_PERMISSION) status = vob_resolve_vob(pname, 1, vobh);
        if (status == TBS_ST_OK) return status;
        *vobh = nullptr;
        if (!quiet) {
            print(VOB_MSG_VOB_NOT_FOUND, pname);
            return TBS_ST_FAILED;
        }
        return status == TBS_ST_NO_PERMISSION ? status : TBS_ST_NOT_FOUND;
    });
}

tbs_status_t vob_resolve_vob_obj(const char *pname, int quiet, int follow, vob_vob_h_t *vobh, tbs_dbid_t *object) {
    *vobh = nullptr;
    *object = 0;
    return vob_barrier_on("vob_resolve_vob_obj", vobh, [&] {
        // follow comes from the caller. Checkout mapping and the catalog fallback are on, and the
        // derived-object check is off.
        return pname_core(pname, {follow != 0, true, false, true, quiet != 0}, vobh, object);
    });
}

tbs_status_t vob_resolve_l_vob_obj(const char *pname, int quiet, vob_vob_h_t *vobh, tbs_dbid_t *object) {
    *vobh = nullptr;
    *object = 0;
    return vob_barrier_on("vob_resolve_l_vob_obj", vobh,
                          [&] { return pname_core(pname, {true, true, false, true, quiet != 0}, vobh, object); });
}

tbs_status_t vob_resolve_nsdir(const char *pname, int quiet, int follow, vob_vob_h_t *vobh, tbs_dbid_t *dir_version) {
    *vobh = nullptr;
    *dir_version = 0;
    return vob_barrier_on("vob_resolve_nsdir", vobh, [&]() -> tbs_status_t {
        // Only a plain object lookup runs: no checkout mapping, no derived-object check and no
        // catalog. The result must then be a directory version.
        tbs_status_t status = pname_core(pname, {follow != 0, false, false, false, quiet != 0}, vobh, dir_version);
        vob_mtype_t mtype = 0;
        if (status == TBS_ST_OK) status = map_obj_get_mtype(*vobh, *dir_version, &mtype);
        if (status == TBS_ST_OK && mtype != VOB_MTYPE_DIR_VERSION) {
            if (!quiet) print(VOB_MSG_NOT_A_DIR_VERSION, pname);
            status = TBS_ST_FAILED;
        }
        return settle(status, vobh, dir_version);
    });
}

tbs_status_t vob_resolve_ver(const char *pname, int quiet, vob_vob_h_t *vobh, tbs_dbid_t *version) {
    *vobh = nullptr;
    *version = 0;
    return vob_barrier_on("vob_resolve_ver", vobh, [&]() -> tbs_status_t {
        // With map_ckout and check_do set, an element name resolves to its checked-out version in
        // the view. A derived object is returned only when no element route succeeds, and it then
        // fails the version test.
        tbs_status_t status = pname_core(pname, {false, true, true, false, quiet != 0}, vobh, version);
        vob_mtype_t mtype = 0;
        if (status == TBS_ST_OK) status = map_obj_get_mtype(*vobh, *version, &mtype);
        if (status == TBS_ST_OK && !is_version(mtype)) {
            if (!quiet) print(VOB_MSG_NOT_A_VERSION, pname);
            status = TBS_ST_FAILED;
        }
        return settle(status, vobh, version);
    });
}

tbs_status_t vob_resolve_ver_idstr(const char *pname, const char *idstr, int quiet, vob_vob_h_t *vobh,
                                   tbs_dbid_t *version) {
    *vobh = nullptr;
    *version = 0;
    return vob_barrier_on("vob_resolve_ver_idstr", vobh, [&]() -> tbs_status_t {
        // A null idstr makes this exactly vob_resolve_ver. Otherwise the version is chosen from
        // the element by elem_idstr_to_version.
        if (idstr == nullptr) return vob_resolve_ver(pname, quiet, vobh, version);
        tbs_dbid_t element = 0;
        tbs_status_t status = vob_resolve_elem(pname, quiet, vobh, &element);
        if (status != TBS_ST_OK) return settle(status, vobh, version);
        if (elem_idstr_to_version(*vobh, element, idstr, version) != TBS_ST_OK) {
            if (!quiet) print(VOB_MSG_VERSION_NOT_FOUND, pname, idstr);
            return settle(TBS_ST_FAILED, vobh, version);
        }
        return TBS_ST_OK;
    });
}

tbs_status_t vob_resolve_elem(const char *pname, int quiet, vob_vob_h_t *vobh, tbs_dbid_t *element) {
    *vobh = nullptr;
    *element = 0;
    return vob_barrier_on("vob_resolve_elem", vobh, [&]() -> tbs_status_t {
        if (pname == nullptr) return TBS_ST_NOT_FOUND;
        vob_mtype_t mtype = 0;
        // The catalog route runs first, without checkout mapping. A catalog hit that is not an
        // element fails with TBS_ST_FAILED and no message, even when quiet is false.
        if (catalog_lookup(pname, false, vobh, element) == TBS_ST_OK) {
            const tbs_status_t status = map_obj_get_mtype(*vobh, *element, &mtype);
            if (status != TBS_ST_OK) return settle(status, vobh, element);
            return settle(is_elem(mtype) ? TBS_ST_OK : TBS_ST_FAILED, vobh, element);
        }
        tbs_dbid_t object = 0;
        // The plain lookup is quiet and skips the catalog, because the catalog was just tried.
        tbs_status_t status = pname_core(pname, {false, false, false, false, true}, vobh, &object);
        if (status == TBS_ST_OK) status = map_obj_get_mtype(*vobh, object, &mtype);
        if (status == TBS_ST_OK) {
            if (is_elem(mtype)) {
                *element = object;
            } else if (is_version(mtype)) {
                status = map_ver_get_elem(*vobh, object, element);
            } else if (mtype == VOB_MTYPE_BRANCH) {
                status = branch_get_elem(*vobh, object, element);
            } else if (is_derived_object(mtype)) {
                // Derived objects count as not found, so a non-quiet caller gets one of the
                // messages below. Any other kind fails silently.
                status = TBS_ST_NOT_FOUND;
            } else {
                return settle(TBS_ST_FAILED, vobh, element);
            }
        }
        if (status == TBS_ST_OK || status == TBS_ST_NO_PERMISSION) return settle(status, vobh, element);
        if (quiet) return settle(TBS_ST_NOT_FOUND, vobh, element);
        // unix_nt_access picks the message: a path that does not exist gets
        // VOB_MSG_ELEM_NOT_FOUND, and one that exists gets VOB_MSG_NOT_AN_ELEMENT.
        print(unix_nt_access(pname, F_OK) != 0 ? VOB_MSG_ELEM_NOT_FOUND : VOB_MSG_NOT_AN_ELEMENT, pname);
        return settle(TBS_ST_FAILED, vobh, element);
    });
}

tbs_status_t vob_resolve_do(const char *pname, int by_dir_and_name, int quiet, vob_vob_h_t *vobh, tbs_dbid_t *dobj) {
    *vobh = nullptr;
    *dobj = 0;
    return vob_barrier_on("vob_resolve_do", vobh, [&]() -> tbs_status_t {
        if (pname == nullptr) return TBS_ST_NOT_FOUND;
        bool other_kind = false;
        // Unless by_dir_and_name is set, the path is first resolved as an object. A DO version or
        // derived object is returned at once. Any other kind sets other_kind, and the
        // directory-and-name lookup still runs.
        if (!by_dir_and_name) {
            tbs_dbid_t object = 0;
            if (pname_core(pname, {false, false, false, false, true}, vobh, &object) == TBS_ST_OK) {
                vob_mtype_t mtype = 0;
                const tbs_status_t status = map_obj_get_mtype(*vobh, object, &mtype);
                if (status != TBS_ST_OK) return settle(status, vobh, dobj);
                if (mtype == VOB_MTYPE_DO_VERSION || is_derived_object(mtype)) {
                    *dobj = object;
                    return TBS_ST_OK;
                }
                other_kind = true;
            }
        }
        vob_vob_h_t dir_vobh = nullptr;
        tbs_dbid_t dir_element = 0;
        char leaf[kPnameSize];
        tbs_status_t status =
            vob_resolve_do_split_pn(pname, quiet, 1, 0, &dir_vobh, &dir_element, sizeof leaf, leaf);
        if (status == TBS_ST_OK) {
            int name_length = 0;
            // The leaf can hold several names when the directory walk skipped missing levels, as
            // in "new\x.o".
            status = do_lookup_idstr(dir_vobh, dir_element, leaf, dobj, &name_length);
            if (status == TBS_ST_OK) {
                *vobh = dir_vobh;
                return TBS_ST_OK;
            }
        }
        // Only not-found and failed results lead to the message below; other statuses such as
        // denied permission are returned as they are.
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND && status != TBS_ST_FAILED) {
            return settle(status, vobh, dobj);
        }
        if (quiet) return settle(TBS_ST_NOT_FOUND, vobh, dobj);
        // other_kind distinguishes a path that resolved to some other object from one that
        // resolved to nothing.
        print(other_kind ? VOB_MSG_NOT_A_DO : VOB_MSG_DO_NOT_FOUND, pname);
        return settle(TBS_ST_FAILED, vobh, dobj);
    });
}

tbs_status_t vob_resolve_branch(vob_vob_h_t vobh, const char *elem_text, tbs_dbid_t element, const char *branch_pname,
                                int quiet, tbs_dbid_t *branch) {
    *branch = 0;
    return vob_barrier("vob_resolve_branch", vobh, [&]() -> tbs_status_t {
        // On any failure branch is reset to 0. Only TBS_ST_NOT_FOUND prints, and elem_text is
        // shown in that message.
        const tbs_status_t status = elem_get_branch(vobh, element, branch_pname, branch);
        if (status == TBS_ST_NOT_FOUND && !quiet) print(VOB_MSG_BRANCH_NOT_FOUND, branch_pname, elem_text);
        if (status != TBS_ST_OK) *branch = 0;
        return status;
    });
}

tbs_status_t vob_resolve_dir_split_pn(const char *pname, int quiet, int stat_errors_fatal, int not_in_vob_silent,
                                      vob_vob_h_t *vobh, tbs_dbid_t *dir_version, size_t rest_size, char *rest) {
    *vobh = nullptr;
    *dir_version = 0;
    return vob_barrier_on("vob_resolve_dir_split_pn", vobh, [&]() -> tbs_status_t {
        if (pname == nullptr) return TBS_ST_NOT_FOUND;
        // Fast path: the whole pname is already a directory version, so rest is empty. rest is
        // written only when rest_size is above 0.
        if (vob_resolve_nsdir(pname, 1, 0, vobh, dir_version) == TBS_ST_OK) {
            if (rest_size > 0) rest[0] = '\0';
            return TBS_ST_OK;
        }
        std::string working = pname;
        std::string missing;
        bool vob_found = false;
        // Walks upward one level at a time and collects the names passed over in missing. For
        // "a\b\c" where only "a" exists and is a directory version, the walk tries "a\b\c", then
        // "a\b", then "a", and returns with rest "b\c". An existing directory that is not a
        // directory version is also climbed past, and its name added to missing.
        for (;;) {
            struct stat status_of {};
            if (fileutl_stat(working.c_str(), &status_of) == 0) {
                // The first existing entry met on the way up must be a directory; otherwise the
                // walk stops.
                if (!S_ISDIR(status_of.st_mode)) {
                    if (quiet) return TBS_ST_NOT_FOUND;
                    print(VOB_MSG_NOT_A_DIR_VERSION, pname);
                    return TBS_ST_FAILED;
                }
                // find_vob runs once, at the first existing directory, mainly as a check that the
                // walk is inside a VOB. vob_resolve_nsdir below clears and rewrites *vobh on each
                // attempt, so the handle returned on success is the one nsdir found.
                if (!vob_found) {
                    tbs_status_t status = find_vob(pname, working, quiet != 0, not_in_vob_silent != 0, vobh);
                    if (status != TBS_ST_OK) return status;
                    vob_found = true;
                }
                if (vob_resolve_nsdir(working.c_str(), 1, 1, vobh, dir_version) == TBS_ST_OK) {
                    // Names that do not fit rest log an internal error and clear both outputs.
                    if (strutl_concat(rest_size, rest, missing.c_str(), static_cast<const char *>(nullptr)) != 0) {
                        tbs_log_int_error("vob", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, "vob_resolve",
                                          __LINE__, 0);
                        return settle(TBS_ST_NAME_TOO_LONG, vobh, dir_version);
                    }
                    return TBS_ST_OK;
                }
            } else if (stat_errors_fatal) {
                const int error = errno;
                if (quiet) return TBS_ST_NOT_FOUND;
                imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, pname, imsg_strerror(error));
                return tbs_errno2status(error);
            }
            // Reaching the root without a directory version clears the outputs, which find_vob or
            // nsdir may have set.
            if (fileutl_is_root_pn(working.c_str())) {
                *vobh = nullptr;
                *dir_version = 0;
                if (quiet) return TBS_ST_NOT_FOUND;
                print(VOB_MSG_NOT_A_DIR_VERSION, pname);
                return TBS_ST_FAILED;
            }
            char parent[kPnameSize];
            char leaf[kPnameSize];
            if (fileutl_strip_leaf(working.c_str(), sizeof parent, parent, sizeof leaf, leaf) != TBS_ST_OK) {
                return quiet ? TBS_ST_NOT_FOUND : TBS_ST_NAME_TOO_LONG;
            }
            if (parent[0] == '\0') std::strcpy(parent, ".");
            // Missing names are joined with a backslash, whatever separator pname used.
            missing = missing.empty() ? std::string(leaf) : std::string(leaf) + "\\" + missing;
            if (missing.size() >= kPnameSize) return quiet ? TBS_ST_NOT_FOUND : TBS_ST_NAME_TOO_LONG;
            // Stops when stripping the leaf no longer changes the path, which would otherwise loop
            // forever.
            if (working == parent) {
                if (quiet) return TBS_ST_NOT_FOUND;
                print(VOB_MSG_NOT_A_DIR_VERSION, pname);
                return TBS_ST_FAILED;
            }
            working = parent;
        }
    });
}

tbs_status_t vob_resolve_dir_split_name(const char *pname, int quiet, int stat_errors_fatal, vob_vob_h_t *vobh,
                                        tbs_dbid_t *dir_version, size_t rest_size, char *rest) {
    // The same walk with not_in_vob_silent off.
    return vob_resolve_dir_split_pn(pname, quiet, stat_errors_fatal, 0, vobh, dir_version, rest_size, rest);
}

tbs_status_t vob_resolve_do_split_pn(const char *pname, int quiet, int stat_errors_fatal, int not_in_vob_silent,
                                     vob_vob_h_t *vobh, tbs_dbid_t *dir_element, size_t leaf_size, char *leaf) {
    *vobh = nullptr;
    *dir_element = 0;
    return vob_barrier_on("vob_resolve_do_split_pn", vobh, [&]() -> tbs_status_t {
        char absolute[kPnameSize];
        // Works for a path whose last parts do not exist yet, since must_exist is 0. The failure
        // message is printed even for quiet callers.
        if (vob_resolve_abspn_cond(pname, absolute, sizeof absolute, 0) != 0) {
            print(VOB_MSG_NO_ABSOLUTE_PNAME, pname, imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
        char parent[kPnameSize];
        char own_leaf[kPnameSize];
        tbs_status_t status = fileutl_strip_leaf(absolute, sizeof parent, parent, sizeof own_leaf, own_leaf);
        if (status != TBS_ST_OK) return status;
        if (parent[0] == '\0') std::strcpy(parent, ".");
        char rest[kPnameSize];
        tbs_dbid_t dir_version = 0;
        // The parent goes through the upward walk, and the names it skipped are returned in rest.
        status = vob_resolve_dir_split_pn(parent, quiet, stat_errors_fatal, not_in_vob_silent, vobh, &dir_version,
                                          sizeof rest, rest);
        // The directory version found is turned into its element, the directory element under
        // which the leaf is looked up.
        if (status == TBS_ST_OK) status = map_ver_get_elem(*vobh, dir_version, dir_element);
        // leaf becomes rest, a backslash and the path's own leaf, or just the leaf when rest is
        // empty. For "/v/src/new/x.o" with "/v/src" the deepest directory version, leaf is
        // "new\x.o".
        if (status == TBS_ST_OK &&
            strutl_concat(leaf_size, leaf, rest, rest[0] == '\0' ? "" : "\\", own_leaf,
                          static_cast<const char *>(nullptr)) != 0) {
            tbs_log_int_error("vob", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, "vob_resolve", __LINE__, 0);
            status = TBS_ST_NAME_TOO_LONG;
        }
        return settle(status, vobh, dir_element);
    });
}

tbs_status_t vob_resolve_do_split_name(const char *pname, int quiet, int stat_errors_fatal, vob_vob_h_t *vobh,
                                       tbs_dbid_t *dir_element, size_t leaf_size, char *leaf) {
    return vob_resolve_do_split_pn(pname, quiet, stat_errors_fatal, 0, vobh, dir_element, leaf_size, leaf);
}

tbs_status_t vob_resolve_get_elem(vob_vob_h_t vobh, tbs_dbid_t object, int meta_type, tbs_dbid_t *element) {
    *element = 0;
    // A meta_type of 0 means the type is looked up in the VOB.
    vob_mtype_t mtype = static_cast<vob_mtype_t>(meta_type);
    if (mtype == 0) {
        const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype);
        if (status != TBS_ST_OK) return status;
    }
    if (is_elem(mtype)) {
        *element = object;
        return TBS_ST_OK;
    }
    if (is_version(mtype)) return map_ver_get_elem(vobh, object, element);
    if (mtype == VOB_MTYPE_BRANCH) return branch_get_elem(vobh, object, element);
    // Any other kind also returns TBS_ST_OK, with element left at 0, so callers must check element
    // before using it.
    return TBS_ST_OK;
}

// Returns 0 on success and -1 with errno set on failure. An empty pname returns 0 and leaves
// buffer untouched.
int vob_resolve_abspn_cond(const char *pname, char *buffer, size_t size, int must_exist) {
    if (pname == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (*pname == '\0') return 0;
    const auto fail_too_long = [] {
        errno = ENAMETOOLONG;
        return -1;
    };
    if (fileutl_exists(pname, 1)) {
        const tbs_status_t status = fileutl_abspn(pname, size, buffer);
        if (status == TBS_ST_NAME_TOO_LONG) return fail_too_long();
        return status == TBS_ST_OK ? 0 : -1;
    }
    // Paths that do not exist are built only when must_exist is 0 and the existence check left
    // errno at ENOENT. "." never takes this route.
    if (must_exist || errno != ENOENT || std::strcmp(pname, ".") == 0) return -1;
    char parent[kPnameSize];
    char leaf[kPnameSize];
    if (fileutl_strip_leaf(pname, sizeof parent, parent, sizeof leaf, leaf) != TBS_ST_OK) return fail_too_long();
    if (parent[0] == '\0') std::strcpy(parent, ".");
    // Under a root directory the pname is copied as given.
    if (fileutl_is_root_pn(parent)) {
        if (strutl_concat(size, buffer, pname, static_cast<const char *>(nullptr)) != 0) return fail_too_long();
        return 0;
    }
    char absolute[kPnameSize];
    // The parent is absolutized recursively, so missing parents are handled level by level until
    // an existing one or a root is reached.
    if (vob_resolve_abspn_cond(parent, absolute, sizeof absolute, 0) != 0) return -1;
    const std::string_view head(absolute);
    // No separator is added after an absolute head that already ends in one. For example, "/w/out"
    // with leaf "x.o" gives "/w/out\x.o", while "/w/" gives "/w/x.o".
    const char *joint = !head.empty() && (head.back() == '/' || head.back() == '\\') ? "" : "\\";
    if (strutl_concat(size, buffer, absolute, joint, leaf, static_cast<const char *>(nullptr)) != 0) {
        return fail_too_long();
    }
    return 0;
}

}  // extern "C"

namespace {

tbs_status_t copy_name(const char *text, size_t size, char *name) {
    // Fails instead of cutting the name, and logs an internal error.
    if (strutl_cpy_buf(size, name, text) != 0) {
        tbs_log_int_error("vob", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, "vob_resolve", __LINE__, 0);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

// The path without a trailing version-extended marker.
tbs_status_t without_marker(const char *pname, size_t size, char *name) {
    char path[kPnameSize];
    // A pname too long for the local buffer is passed to copy_name as given, without stripping.
    if (strutl_cpy_buf(sizeof path, path, pname) != 0) return copy_name(pname, size, name);
    tbs_strip_ver_ext_chars(path);
    return copy_name(path, size, name);
}

// The element's path name in the view of pname, without the marker and a trailing "\.",
// relative to the working directory when pname was relative.
tbs_status_t element_in_view(const char *pname, vob_vob_h_t vobh, tbs_dbid_t element, size_t size, char *name) {
    char tag[kTagSize];
    // Only the view tag of pname's view is read here.
    tbs_status_t status =
        vob_utl_get_view_from_path(pname, 1, sizeof tag, tag, 0, nullptr, 0, nullptr, 0, nullptr, nullptr);
    if (status != TBS_ST_OK) return status;
    char path[kPnameSize];
    if (status = obj_to_pname(vobh, element, tag, 1, 0, 0, 0, sizeof path, path); status != TBS_ST_OK) return status;
    tbs_strip_ver_ext_chars(path);
    const size_t length = std::strlen(path);
    // Trims a trailing separator-dot pair, so "/v/dir\." becomes "/v/dir".
    if (length >= 2 && path[length - 1] == '.' && (path[length - 2] == '\\' || path[length - 2] == '/')) {
        path[length - 2] = '\0';
    }
    // An absolute pname gets the absolute view path. A relative one gets the path relative to the
    // current working directory.
    if (fileutl_is_abspn(pname)) return copy_name(path, size, name);
    char cwd[kPnameSize];
    if (status = fileutl_getcwd(cwd, sizeof cwd); status != TBS_ST_OK) return status;
    char relative[kPnameSize];
    if (status = fileutl_make_rel_pn(cwd, path, sizeof relative, relative); status != TBS_ST_OK) return status;
    return copy_name(relative, size, name);
}

// A branch, or a version named through a version-extended name: the nearest element up the
// path, else the element's path in the view.
tbs_status_t element_up_the_path(const char *pname, vob_vob_h_t vobh, tbs_dbid_t element, size_t size, char *name) {
    std::string working = pname;
    for (;;) {
        // A working path ending in '}' goes straight to element_in_view instead of climbing
        // further.
        if (!working.empty() && working.back() == '}') return element_in_view(pname, vobh, element, size, name);
        char parent[kPnameSize];
        char leaf[kPnameSize];
        if (fileutl_strip_leaf(working.c_str(), sizeof parent, parent, sizeof leaf, leaf) != TBS_ST_OK ||
            parent[0] == '\0' || working == parent) {
            return element_in_view(pname, vobh, element, size, name);
        }
        working = parent;
        vob_vob_h_t found_vobh = nullptr;
        tbs_dbid_t object = 0;
        // Parents that do not resolve quietly are climbed past.
        if (vob_resolve_vob_obj(working.c_str(), 1, 0, &found_vobh, &object) != TBS_ST_OK) continue;
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(found_vobh, object, &mtype); status != TBS_ST_OK) {
            return status;
        }
        // The first element found up the path is shown by its own path, without the marker.
        if (is_elem(mtype)) return without_marker(working.c_str(), size, name);
        if (mtype == VOB_MTYPE_SYMLINK) {
            // A symlink in the same VOB as the element means the view path is used. A symlink in
            // another VOB is shown by its own path.
            if (found_vobh == vobh) return element_in_view(pname, vobh, element, size, name);
            return without_marker(working.c_str(), size, name);
        }
    }
}

}  // namespace

tbs_status_t vob_resolve_pname_display(int meta_type, const char *pname, char *name, vob_vob_h_t vobh,
                                       tbs_dbid_t element, size_t size) {
    const auto mtype = static_cast<vob_mtype_t>(meta_type);
    // Elements are shown by the given path with the marker removed.
    if (is_elem(mtype)) return without_marker(pname, size, name);
    if (is_version(mtype)) {
        tbs_oid_t obj_oid{};
        tbs_oid_t elem_oid{};
        int version_extended = 0;
        // A path the view cannot stat (1052 when it does not exist) is shown as given.
        if (xstat(pname, false, &obj_oid, &elem_oid, &version_extended) != TBS_ST_OK || !version_extended) {
            return copy_name(pname, size, name);
        }
        return element_up_the_path(pname, vobh, element, size, name);
    }
    if (mtype == VOB_MTYPE_BRANCH) return element_up_the_path(pname, vobh, element, size, name);
    if (mtype == VOB_MTYPE_DERIVED_OBJECT) {
        int name_length = -1;
        // name_length starts at -1 so that a call that succeeds without setting it falls back to
        // the full pname. do_lookup_idstr gets no VOB handle, directory or output object here;
        // only the name length is wanted. A name_length of 5 keeps the first five characters.
        if (do_lookup_idstr(nullptr, 0, pname, nullptr, &name_length) == TBS_ST_OK && name_length >= 0) {
            const std::string cut(pname, static_cast<size_t>(name_length));
            return copy_name(cut.c_str(), size, name);
        }
    }
    return copy_name(pname, size, name);
}
