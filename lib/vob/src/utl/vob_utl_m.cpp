// Mounted VOBs, over the mount-table calls of the handle layer.
#include "vobstorlib/vob_utl_m.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "kssvclib/imsg.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "../map/vob_ob_peers.h"
#include "utl_vocab.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/map_mount.h"

namespace {

// Starting slot count of the name array; grow_array_reserve enlarges it as entries are found.
constexpr size_t kInitialCapacity = 16;

// Reports that the pathname could not be made absolute, using the ENAMETOOLONG text.
void print_too_long(const char *pname) {
    imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_NO_ABSOLUTE_PNAME, pname, imsg_strerror(ENAMETOOLONG));
}

void free_heap_names(char **names, int count) {
    for (int i = 0; i < count; ++i) stg_free(names[i]);
    grow_array_free(names);
}

// Bundles the caller's output buffers with their sizes so the current-view and pathname queries
// get the same set; tag may be null, and then no stripping is done on it.
struct ViewInfoOut {
    size_t tag_size;
    char *tag;
    size_t host_size;
    char *host;
    size_t host_pname_size;
    char *host_pname;
    size_t global_pname_size;
    char *global_pname;
    tbs_uuid_t *view_uuid;
};

// Returns TBS_ST_NOT_APPLICABLE when the view client lacks view_get_view_info; on success it
// strips version-extension characters from the tag in place.
tbs_status_t ask_view(const char *pname, const ViewInfoOut &out) {
    if (view_get_view_info == nullptr) return TBS_ST_NOT_APPLICABLE;
    const tbs_status_t status =
        view_get_view_info(pname, 0, out.tag, out.tag_size, out.global_pname, out.global_pname_size, out.host,
                           out.host_size, out.host_pname, out.host_pname_size, out.view_uuid);
    if (status == TBS_ST_OK && out.tag != nullptr) tbs_strip_ver_ext_chars(out.tag);
    return status;
}

// "/" names the process's current view; a VOB-extended pathname that does not exist is
// asked again in view-extended form.
tbs_status_t ask_view_of(const char *pname, const ViewInfoOut &out) {
    // "/" is never looked up as a pathname; it goes to the current-view query, with the same tag
    // stripping on success.
    if (std::strcmp(pname, "/") == 0) {
        if (view_current_view_info == nullptr) return TBS_ST_NOT_APPLICABLE;
        const tbs_status_t status =
            view_current_view_info(out.tag, out.tag_size, out.global_pname, out.global_pname_size, out.host,
                                   out.host_size, out.host_pname, out.host_pname_size, out.view_uuid);
        if (status == TBS_ST_OK && out.tag != nullptr) tbs_strip_ver_ext_chars(out.tag);
        return status;
    }
    tbs_status_t status = ask_view(pname, out);
    // The retry happens only on TBS_ST_NO_SUCH_FILE and only when the translation succeeds and
    // gives a different name; otherwise the first status stands.
    if (status == TBS_ST_NO_SUCH_FILE && view_get_vwextpn_from_vobextpn != nullptr) {
        char extended[FILEUTL_MAX_PNAME];
        if (view_get_vwextpn_from_vobextpn(pname, extended) == TBS_ST_OK && std::strcmp(extended, pname) != 0) {
            status = ask_view(extended, out);
        }
    }
    return status;
}

}  // namespace

extern "C" {

// Tries the pathname itself, then its parent directory, and prints an error on final failure
// unless quiet is set.
tbs_status_t vob_utl_get_view_from_path(const char *pname, int quiet, size_t tag_size, char *tag, size_t host_size,
                                        char *host, size_t host_pname_size, char *host_pname,
                                        size_t global_pname_size, char *global_pname, tbs_uuid_t *view_uuid) {
    const ViewInfoOut out{tag_size,        tag,          host_size,         host,        host_pname_size,
                          host_pname,      global_pname_size, global_pname, view_uuid};
    tbs_status_t status = ask_view_of(pname, out);
    // A too-long name is always reported, even when quiet, and returned without trying the parent.
    if (status == TBS_ST_NAME_TOO_LONG) {
        print_too_long(pname);
        return status;
    }
    if (status == TBS_ST_OK) return status;
    // A drive-style root has no parent to try, so it goes straight to the error.
    if (!(fileutl_is_drive_style(pname) && fileutl_is_root_pn(pname))) {
        char parent[1024];
        if (fileutl_strip_leaf(pname, sizeof parent, parent, 0, nullptr) == TBS_ST_OK) {
            std::string directory = parent;
            // An empty parent means the pathname had no directory part: a drive-style name keeps
            // its first two characters (the drive designator, e.g. "C:foo" gives "C:"), anything
            // else uses ".".
            if (directory.empty()) directory = fileutl_is_drive_style(pname) ? std::string(pname, 2) : ".";
            // The parent's status replaces the first one, so a failure message reports the
            // parent's result.
            status = ask_view(directory.c_str(), out);
            if (status == TBS_ST_OK) return status;
        }
    }
    // quiet suppresses only this message, not the too-long one above.
    if (!quiet) {
        imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), utl_vocab::k_msg_no_view_for_path, pname,
                   tbs_strerror(status));
    }
    return status;
}


// Returns 0 both when the replica is not mounted and when the query itself fails, so a failure
// reads as not mounted.
int vob_utl_is_mounted_repl_uuid(const tbs_uuid_t *replica_uuid) {
    int mounted = 0;
    if (mfs_replica_uuid_is_mounted(replica_uuid, &mounted) != TBS_ST_OK) return 0;
    return mounted;
}

// As above: a failed lookup and an unmounted VOB both give 0.
int vob_utl_is_mounted_vob_pname(const char *pname) {
    tbs_oid_t vob_oid{};
    tbs_uuid_t replica_uuid{};
    int mounted = 0;
    if (mfs_mount_pname_to_vob_info(pname, 0, 0, &vob_oid, &replica_uuid, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                    nullptr, &mounted) != TBS_ST_OK) {
        return 0;
    }
    return mounted;
}

// Returns the lookup status unchanged; replica_uuid is filled by the lookup, and the VOB oid it
// also returns is discarded.
tbs_status_t vob_utl_get_mounted_vob_uuid(const char *pname, tbs_uuid_t *replica_uuid) {
    tbs_oid_t vob_oid{};
    return mfs_mount_pname_to_vob_info(pname, 0, 1, &vob_oid, replica_uuid, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                       nullptr, nullptr);
}

// Walks the mount table, storing prefix plus each VOB pathname in a grow array allocated in area;
// the outputs are cleared first, so a failure leaves null and 0.
tbs_status_t vob_utl_get_mounted_vob_pnames(stg_area_t area, const char *prefix, char ***pnames, int *count) {
    *pnames = nullptr;
    *count = 0;
    // A null area is refused as an invalid argument before the mount table is opened.
    if (area == STG_AREA_NULL) {
        tbs_log_int_error("vob", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, "vob_utl_m", __LINE__, 0,
                          "vob_utl_get_mounted_vob_pnames");
        return TBS_ST_FAILED;
    }
    mfs_mnt_handle_t walk{};
    // If the table cannot be opened, the function returns before any array is allocated.
    if (const tbs_status_t status = mfs_vob_setmntent(&walk); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_MNTTAB, tbs_strerror(status));
        return status;
    }
    auto *names = static_cast<char **>(grow_array_create(area, sizeof(char *), kInitialCapacity));
    int found = 0;
    // An allocation failure is carried in status, so the loop condition skips the walk entirely.
    tbs_status_t status = names == nullptr ? TBS_ST_NO_MEMORY : TBS_ST_OK;
    mfs_mntent_t entry{};
    // The walk ends when getmntent returns anything but OK; TBS_ST_NOT_FOUND is the normal end of
    // the table.
    while (status == TBS_ST_OK && (status = mfs_vob_getmntent(&walk, &entry)) == TBS_ST_OK) {
        // The reserve may move the array; names is updated only on success, so the old array stays
        // valid and freeable if it fails.
        auto *grown = static_cast<char **>(grow_array_reserve(names, static_cast<size_t>(found) + 1));
        // A null prefix counts as empty; e.g. prefix "/net/h" with "/vobs/a" gives
        // "/net/h/vobs/a". The trailing null pointer ends the variadic list.
        char *name = grown == nullptr ? nullptr
                                      : strutl_concat_area(area, prefix == nullptr ? "" : prefix, entry.vob_pname,
                                                           static_cast<const char *>(nullptr));
        if (grown != nullptr) names = grown;
        if (name == nullptr) {
            status = TBS_ST_NO_MEMORY;
            break;
        }
        names[found++] = name;
    }
    // The table is closed on every path once it was opened.
    mfs_vob_endmntent(&walk);
    // The loop leaves only on a non-OK status, so anything but TBS_ST_NOT_FOUND is a failure; heap
    // names are freed, names in other areas stay in that area.
    if (status != TBS_ST_NOT_FOUND) {
        if (area == STG_AREA_HEAP && names != nullptr) free_heap_names(names, found);
        return status;
    }
    *pnames = names;
    *count = found;
    return TBS_ST_OK;
}

}  // extern "C"
