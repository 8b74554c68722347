// The container life cycle: temporary containers made by the VOB server, made permanent under
// their final names, protected, renamed, adopted into lost+found, replaced or removed.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kssvclib/credutl_init.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/unix_nt.h"
#include "pool_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vobsvr.h"

namespace pool_mod {
namespace {

// Others never write a container: the writer is admitted through the VOB's group.
constexpr u_int kCreateMode = 0620;
// The owner, group and other write bits, taken off permanent containers.
constexpr u_int kWriteRights = 0222;
// Owner read; added to a permanent container's mode under ACL enforcement and used as the mode on
// the replay fallback.
constexpr u_int kReadOnlyOwner = 0400;
// Owner read-write, given to a temporary container on the replay fallback before it is made
// permanent without an ACL.
constexpr u_int kReplayTmpMode = 0600;
// Equals the size of each answered buffer it is sent with to the server.
constexpr u_int kResultCapacity = POOL_PNAME_SIZE;
constexpr const char *kLostFound = "lost+found";
// Skips the lost+found part of an adopted pathname, so callers get the path below it:
// "lost+found/s/a" becomes "s/a".
constexpr std::size_t kLostFoundPrefix = 11;  // "lost+found" and its separator
// Bounds the name retries in pool_make_source_container_permanent and
// pool_rename_source_container.
constexpr int kRenameAttempts = 5;
constexpr int kCopyFlags = 0x5017;

// Prints TBS_MSG_CALL_FAILED with the call's name and the text for status; the status itself is
// left to the caller.
void call_failed(const char *call, tbs_status_t status) {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, tbs_strerror(status));
}

// A source container's leaf with a unique tag: the manager id's prefix, the oid, "-" and the
// clock's base-36 digits moved on by the attempt number.
tbs_status_t tagged_oid_leaf(const char *prefix, const tbs_oid_t *oid, int attempt, char (&leaf)[POOL_LEAF_SIZE]) {
    // attempt is converted to uint32_t for utl_make_unique_tag. A tag that cannot be made stops
    // before any leaf is generated.
    char tag[16];
    const tbs_status_t status = utl_make_unique_tag(static_cast<uint32_t>(attempt), sizeof tag, tag);
    if (status != TBS_ST_OK) return status;
    return pool_gen_oid_leaf(prefix, oid, tag, sizeof leaf, leaf);
}

// Binds kPool to vob_read's transaction refusal, for the routines here that must not run inside a
// transaction.
tbs_status_t refuse_in_transaction(vob_vob_h_t vobh, const char *routine, int line) {
    return vob_read::refuse_in_transaction(vobh, kPool, routine, line);
}

// The pool's storage-relative pathname, from which server pathnames are made and to which
// the server's answers are relative.
class PoolPaths {
public:
    // Must run before server or answer, since relative_ stays empty until then.
    tbs_status_t init(vob_vob_h_t vobh, tbs_dbid_t pool) {
        return pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof relative_, relative_);
    }
    // A server pathname is relative_ joined with the container's pool-relative path by
    // utl_concat_pname.
    tbs_status_t server(const char *container, char (&out)[POOL_PNAME_SIZE]) const {
        return utl_concat_pname(relative_, container, sizeof out, out);
    }
    // The server's answer less the pool's part and its separator, into the caller's buffer.
    tbs_status_t answer(const char *answered, size_t size, char *buffer) const {
        const size_t length = std::strlen(relative_);
        const char *rest = std::strncmp(answered, relative_, length) == 0 &&
                                   (answered[length] == '\\' || answered[length] == '/')
                               ? answered + length + 1
                               : answered;
        return copy_out(rest, size, buffer);
    }
    // On overflow the buffer is left empty when size allows, and too_long is reported.
    static tbs_status_t copy_out(const char *text, size_t size, char *buffer) {
        if (strutl_cpy_buf(size, buffer, text) != 0) {
            if (size > 0) buffer[0] = '\0';
            return vob_read::too_long(kPool, __LINE__);
        }
        return TBS_ST_OK;
    }

private:
    // Filled by init through pool_get_pname in POOL_PNAME_RELATIVE form.
    char relative_[POOL_PNAME_SIZE] = "";
};

// The identity that leaves a container's owner and group as they are.
credutl_sid_credentials_t dont_care_identity() {
    // group_count is 0, and every other identity field is CREDUTL_SID_DONTCARE.
    credutl_sid_credentials_t identity{};
    identity.user = CREDUTL_SID_DONTCARE;
    identity.group = CREDUTL_SID_DONTCARE;
    identity.groups[0] = CREDUTL_SID_DONTCARE;
    identity.group_count = 0;
    return identity;
}

// Whether the VOB gives containers the ACLs of their objects (feature level 8 or more and
// ACL enforcement 2 or more).
tbs_status_t acls_enforced(vob_vob_h_t vobh, bool *enforced) {
    // *enforced is false whenever the setting cannot be read, and the read's status is still
    // returned.
    int enforcement = 0;
    const tbs_status_t status = map_get_acl_enforcement(vobh, &enforcement);
    *enforced = status == TBS_ST_OK && enforcement >= kAclsEnforced;
    return status;
}

// Makes the container at pathname (relative to the pool), owned by the status's owner and
// group with its mode OR 0620; the pathname the server made into buffer. The pool's data
// has been allowed to change.
tbs_status_t create_allowed(vob_vob_h_t vobh, const char *pathname, tbs_dbid_t pool, int temporary,
                            const tbs_fstat_full_t *fstat, size_t size, char *buffer) {
    // The setup steps stop at the first failure, and the server is called only if all of them
    // succeed.
    PoolPaths paths;
    char server_path[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    credutl_sid_credentials_t owner{};
    tbs_status_t status = paths.init(vobh, pool);
    if (status == TBS_ST_OK) status = paths.server(pathname, server_path);
    if (status == TBS_ST_OK) status = credutl_init_sid_credentials(&owner, &fstat->owner, &fstat->group);
    if (status == TBS_ST_OK) status = map_get_vobsvrh(vobh, &server);
    if (status != TBS_ST_OK) return status;
    char answered[POOL_PNAME_SIZE] = "";
    // The mode is widened with 0620, so 0444 becomes 0664. On success the server's answer,
    // stripped of the pool's part, goes into buffer.
    status = vobsvr_create_container(server, server_path, temporary, &owner, fstat->type, fstat->mode | kCreateMode,
                                     kResultCapacity, answered);
    if (status == TBS_ST_OK) return paths.answer(answered, size, buffer);
    const credutl_sid_credentials_t *vob_owner = nullptr;
    // A TBS_ST_NOT_PRIVILEGED refusal is explained as a group the VOB owner lacks only when the
    // owner can be read and lacks fstat->group. The group name is empty if it cannot be looked up.
    // Every other failure gets the generic call-failed message.
    if (status == TBS_ST_NOT_PRIVILEGED && map_get_vob_owner(vobh, &vob_owner) == TBS_ST_OK &&
        !credutl_has_group_sid(vob_owner, &fstat->group)) {
        char group[256] = "";
        if (sysutl_gsid_to_group(&fstat->group, 0, sizeof group, group) != 0) group[0] = '\0';
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_GROUP_NOT_IN_VOB, map_get_any_vob_name(vobh), group);
    } else {
        call_failed("vobsvr_create_container", status);
    }
    return status;
}

// The server pathname of a container and the VOB's server handle; with check the pool's data
// must first be allowed to change.
tbs_status_t reach_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname, bool check,
                             char (&server_path)[POOL_PNAME_SIZE], vobsvr_handle_t **server) {
    // With check false no access check is made; pool_fsync_container and
    // pool_is_deferred_deletion_container reach containers that way.
    tbs_status_t status = check ? acc_check_modpool_data(vobh, pool) : TBS_ST_OK;
    if (status == TBS_ST_OK) status = pool_server_pname(vobh, pool, pathname, sizeof server_path, server_path);
    if (status == TBS_ST_OK) status = map_get_vobsvrh(vobh, server);
    return status;
}

// Takes the write rights away from the container at its server pathname.
tbs_status_t remove_write_rights(vobsvr_handle_t *server, const char *server_path) {
    // Clears 0222 on the server: 0644 becomes 0444. A failure is reported here as well as
    // returned.
    const tbs_status_t status = vobsvr_remove_container_rights(server, server_path, kWriteRights);
    if (status != TBS_ST_OK) call_failed("vobsvr_remove_container_rights", status);
    return status;
}

// Renames on the server; 1067 comes back silent when exists_quiet, every other failure
// after tbs message 49 (a warning).
tbs_status_t rename_on_server(vob_vob_h_t vobh, tbs_dbid_t pool, const char *from, const char *to,
                              bool exists_quiet) {
    // Both names become server pathnames under the same pool prefix before the single rename call.
    PoolPaths paths;
    char from_server[POOL_PNAME_SIZE];
    char to_server[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    tbs_status_t status = paths.init(vobh, pool);
    if (status == TBS_ST_OK) status = paths.server(from, from_server);
    if (status == TBS_ST_OK) status = paths.server(to, to_server);
    if (status == TBS_ST_OK) status = map_get_vobsvrh(vobh, &server);
    if (status != TBS_ST_OK) return status;
    status = vobsvr_rename_container(server, from_server, to_server);
    // TBS_ST_EXISTS with exists_quiet returns without a warning, so callers can retry with another
    // name.
    if (status != TBS_ST_OK && !(status == TBS_ST_EXISTS && exists_quiet)) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_RENAME, from_server, to_server,
                   tbs_strerror(status));
    }
    return status;
}

// The pathname of the same directory as pathname with another leaf.
tbs_status_t replace_leaf(const char *pathname, const char *leaf, size_t size, char *buffer) {
    // A null pathname, or one whose leaf cannot be stripped, is an internal error rather than a
    // bad argument.
    char directory[POOL_PNAME_SIZE];
    if (pathname == nullptr ||
        fileutl_strip_leaf(pathname, sizeof directory, directory, 0, nullptr) != TBS_ST_OK) {
        return vob_read::internal_error(kPool, __LINE__);
    }
    return utl_concat_pname(directory, leaf, size, buffer);
}

// The manager id of a type manager; none is an internal error and 1001 (nothing may then be
// recorded of a container that was not made).
tbs_status_t manager_id(const char *manager, char (&id)[8]) {
    // A null manager, a failed conversion and an empty id are all refused.
    if (manager == nullptr || utl_mgr_to_mgrid_buf(manager, 0, sizeof id, id) != TBS_ST_OK || id[0] == '\0') {
        return vob_read::internal_error(kPool, __LINE__);
    }
    return TBS_ST_OK;
}

// An effective ACL that could not be read: message 27 with the container pathname, the
// naming oid in the problem-element log.
tbs_status_t no_effective_acl(tbs_status_t status, const char *pathname, const tbs_oid_t *naming_oid) {
    // Returns the status it was given, so callers can return the call's result directly.
    imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_NO_EFFECTIVE_ACL, pathname, tbs_strerror(status));
    char text[TBS_ID_STR_SIZE];
    pool_log_problem_element(tbs_oid_to_dstr(naming_oid, text));
    return status;
}

}  // namespace

// buffer is emptied first, so any failure leaves an empty string when size > 0. The access check
// comes before anything reaches the server.
tbs_status_t pool_create_container(vob_vob_h_t vobh, const char *pathname, tbs_dbid_t pool, int temporary,
                                   const tbs_fstat_full_t *fstat, size_t size, char *buffer) {
    if (size > 0) buffer[0] = '\0';
    if (const tbs_status_t status = acc_check_modpool_data(vobh, pool); status != TBS_ST_OK) return status;
    return create_allowed(vobh, pathname, pool, temporary, fstat, size, buffer);
}

// The caller's fstat is rewritten from the full form after the call, whatever the status.
tbs_status_t pool_create_container_db(vob_vob_h_t vobh, const char *pathname, tbs_dbid_t pool, int temporary,
                                      tbs_fstat_db_t *fstat, size_t size, char *buffer) {
    tbs_fstat_full_t full{};
    tbs_fstat_cvt_to_full(fstat, &full);
    const tbs_status_t status = pool_create_container(vobh, pathname, pool, temporary, &full, size, buffer);
    tbs_fstat_cvt_from_full(&full, fstat);
    return status;
}

// The temporary pathname is generated from the pool and oid, and temporary is always 1.
tbs_status_t pool_create_tmp_container(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t pool,
                                       const tbs_fstat_full_t *fstat, size_t size, char *buffer) {
    if (size > 0) buffer[0] = '\0';
    if (const tbs_status_t status = acc_check_modpool_data(vobh, pool); status != TBS_ST_OK) return status;
    char pathname[POOL_PNAME_SIZE];
    if (const tbs_status_t status = pool_gen_tmp_container_pname(vobh, pool, oid, sizeof pathname, pathname);
        status != TBS_ST_OK) {
        return status;
    }
    return create_allowed(vobh, pathname, pool, 1, fstat, size, buffer);
}

// Unlike pool_create_container_db, the caller's fstat is const and is not written back.
tbs_status_t pool_create_tmp_container_db(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t pool,
                                          const tbs_fstat_db_t *fstat, size_t size, char *buffer) {
    tbs_fstat_full_t full{};
    tbs_fstat_cvt_to_full(fstat, &full);
    return pool_create_tmp_container(vobh, oid, pool, &full, size, buffer);
}

tbs_status_t pool_make_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool, const char *tmp_pathname,
                                           const char *permanent, const credutl_sid_credentials_t *identity,
                                           const vob_eacl_obj_mappable_t *acl, int report_exists, u_int mode,
                                           size_t size, char *buffer, ks_uint64_t *data_size, struct timeval *time) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    int feature_level = 0;
    // The feature level is read before the access check. ACL enforcement is read only at
    // kFeatureLevelAcls or above, so below it enforced stays false and no ACL is applied.
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = acc_check_modpool_data(vobh, pool); status != TBS_ST_OK) return status;
    PoolPaths paths;
    char tmp_server[POOL_PNAME_SIZE];
    char permanent_server[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    bool enforced = false;
    tbs_status_t status = paths.init(vobh, pool);
    if (status == TBS_ST_OK) status = paths.server(tmp_pathname, tmp_server);
    if (status == TBS_ST_OK) status = paths.server(permanent, permanent_server);
    if (status == TBS_ST_OK && feature_level >= kFeatureLevelAcls) status = acls_enforced(vobh, &enforced);
    if (status == TBS_ST_OK) status = map_get_vobsvrh(vobh, &server);
    if (status != TBS_ST_OK) return status;

    // Below feature level 8 the caller's ACL never travels.
    const vob_eacl_obj_mappable_t *sent_acl =
        feature_level >= kFeatureLevelAcls && acl != nullptr ? acl : &vob_eacl_obj_mappable_t_NULL;
    char answered[POOL_PNAME_SIZE] = "";
    // Every attempt sends the same temporary and permanent paths, report_exists and capacity.
    // with_acl, the mode and the ACL differ between the normal and replay paths, and answered
    // takes the server's pathname.
    const auto make_permanent = [&](bool with_acl, u_int with_mode, const vob_eacl_obj_mappable_t *with) {
        return vobsvr_make_container_permanent(server, tmp_server, permanent_server, report_exists, 0,
                                               kResultCapacity, with_acl ? 1 : 0, identity, with_mode, with,
                                               sizeof answered, answered, data_size, time);
    };
    // When the server applies owner, mode and ACL itself, no write rights are removed afterwards.
    bool protected_by_server = enforced;
    bool switched = false;
    const char *failed_call = "vobsvr_make_container_permanent";
    status = make_permanent(enforced, mode, sent_acl);
    // The TCP retry happens at most once, and only for TBS_ST_1113 with ACLs enforced on a UDP
    // handle. If no TCP handle can be had, failed_call is cleared, so that failure prints no
    // call-failed message.
    if (status == TBS_ST_1113 && enforced && vobsvr_get_protocol(server) == VOBSVR_PROTOCOL_UDP) {
        // The request did not fit a datagram: once more over TCP.
        status = map_get_vobsvrh_proto(vobh, MAP_VOBSVR_TCP, 0, &server);
        if (status == TBS_ST_OK) {
            switched = true;
            status = make_permanent(enforced, mode, sent_acl);
        } else {
            failed_call = nullptr;
        }
    }
    // This is checked after the TCP retry, so a retry that still fails with either status also
    // falls back here while replaying.
    if ((status == TBS_ST_1112 || status == TBS_ST_1113) && enforced && map_is_replaying(vobh)) {
        // Replay must not stop at an ACL this server cannot apply: the VOB owner keeps it.
        const credutl_sid_credentials_t *owner_only = identity;
        // The temporary container gets mode 0600 for identity with no ACL. It is then made
        // permanent with mode 0400 and no ACL. protected_by_server is cleared, so write rights are
        // removed below.
        status = vobsvr_protect_container(server, tmp_server, owner_only, kReplayTmpMode,
                                          &vob_eacl_obj_mappable_t_NULL);
        if (status == TBS_ST_OK) {
            protected_by_server = false;
            status = make_permanent(false, kReadOnlyOwner, &vob_eacl_obj_mappable_t_NULL);
        }
        if (status == TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _pool_vob_msg_table_adr(), POOL_MSG_REPLAY_NO_ACL,
                       answered[0] != '\0' ? answered : permanent_server);
        }
    }
    // answered is used when the server filled it, else the permanent server pathname.
    // remove_write_rights prints its own message when it fails.
    if (status == TBS_ST_OK && !protected_by_server) {
        // The server left ownership and mode alone: no permanent container stays writable.
        status = remove_write_rights(server, answered[0] != '\0' ? answered : permanent_server);
        failed_call = nullptr;
    } else if (status != TBS_ST_OK && failed_call != nullptr && !(status == TBS_ST_EXISTS && !report_exists)) {
        call_failed(failed_call, status);
    }
    // buffer receives the pool-relative form of answered; a null buffer skips this.
    if (status == TBS_ST_OK && buffer != nullptr) status = paths.answer(answered, size, buffer);
    // A TCP handle taken for the retry is released before any return that follows its taking.
    if (switched) map_vobsvr_free_handle(vobh);
    return status;
}

tbs_status_t pool_fsync_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname) {
    char server_path[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    // No access check: syncing only reaches the server.
    tbs_status_t status = reach_container(vobh, pool, pathname, false, server_path, &server);
    if (status != TBS_ST_OK) return status;
    status = vobsvr_fsync_container(server, server_path);
    if (status != TBS_ST_OK) call_failed("vobsvr_fsync_container", status);
    return status;
}

tbs_status_t pool_reprotect_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname) {
    char server_path[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    // Unlike fsync, this first checks that the pool's data may change.
    const tbs_status_t status = reach_container(vobh, pool, pathname, true, server_path, &server);
    if (status != TBS_ST_OK) return status;
    return remove_write_rights(server, server_path);
}

tbs_status_t pool_rename_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                   const char *new_pathname) {
    // A new_pathname that already exists comes back as TBS_ST_EXISTS without a warning.
    return rename_on_server(vobh, pool, pathname, new_pathname, true);
}

tbs_status_t pool_mkdirs(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname) {
    const char *stg = nullptr;
    if (const tbs_status_t status = map_get_stg_pname(vobh, &stg); status != TBS_ST_OK) return status;
    // The storage directory must be reachable before any pool directories are made.
    if (unix_nt_access(stg, F_OK) != 0) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, stg, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    PoolDirs dirs;
    if (const tbs_status_t status = dirs.init(vobh, pool); status != TBS_ST_OK) return status;
    const std::string path = pathname;
    // Each prefix ending at a separator is made in turn, so "lost+found/s/a/c" makes "lost+found",
    // "lost+found/s" and "lost+found/s/a". The final component, the container itself, is not made.
    for (std::size_t at = path.find_first_of("\\/"); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1)) {
        if (const tbs_status_t status = dirs.make(path.substr(0, at).c_str()); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

}  // namespace pool_mod

using namespace pool_mod;

extern "C" tbs_status_t pool_create_tmp_source_container_full(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                              const tbs_oid_t *element_oid,
                                                              const tbs_fstat_full_t *fstat, size_t size,
                                                              char *buffer) {
    // Source containers, unlike the cltxt and derived containers below, are not refused inside a
    // transaction.
    vob_read::trace_called(kPool, "pool_create_tmp_source_container_full");
    return pool_create_tmp_container(vobh, element_oid, pool, fstat, size, buffer);
}

extern "C" tbs_status_t pool_create_tmp_source_container(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                         const tbs_oid_t *element_oid, const tbs_fstat_db_t *fstat,
                                                         size_t size, char *buffer) {
    vob_read::trace_called(kPool, "pool_create_tmp_source_container");
    return pool_create_tmp_container_db(vobh, element_oid, pool, fstat, size, buffer);
}

namespace {

// A temporary container for data that only this client writes (cleartext, derived objects):
// never made while a transaction is open.
tbs_status_t create_tmp_outside_transaction(const char *routine, vob_vob_h_t vobh, tbs_dbid_t pool,
                                            const tbs_oid_t *oid, const tbs_fstat_db_t *fstat, size_t size,
                                            char *buffer) {
    // buffer is emptied before the transaction check, so a refusal also leaves it empty.
    vob_read::trace_called(kPool, routine);
    if (size > 0) buffer[0] = '\0';
    if (const tbs_status_t status = refuse_in_transaction(vobh, routine, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    return pool_create_tmp_container_db(vobh, oid, pool, fstat, size, buffer);
}

}  // namespace

extern "C" tbs_status_t pool_create_tmp_cltxt_container(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                        const tbs_oid_t *version_oid, const tbs_fstat_db_t *fstat,
                                                        size_t size, char *buffer) {
    return create_tmp_outside_transaction("pool_create_tmp_cltxt_container", vobh, pool, version_oid, fstat, size,
                                          buffer);
}

extern "C" tbs_status_t pool_create_tmp_derived_container(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                          const tbs_oid_t *do_oid, const tbs_fstat_db_t *fstat,
                                                          size_t size, char *buffer) {
    return create_tmp_outside_transaction("pool_create_tmp_derived_container", vobh, pool, do_oid, fstat, size,
                                          buffer);
}

extern "C" tbs_status_t pool_make_source_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                             const tbs_oid_t *naming_oid, const tbs_oid_t *acl_oid,
                                                             tbs_dbid_t rolemap, const tbs_fstat_db_t *fstat,
                                                             const char *manager, const char *tmp_pathname,
                                                             size_t size, char *buffer) {
    vob_read::trace_called(kPool, "pool_make_source_container_permanent");
    if (size > 0) buffer[0] = '\0';
    char id[8];
    if (const tbs_status_t status = manager_id(manager, id); status != TBS_ST_OK) return status;
    const std::string prefix = std::string(id) + "-";
    char leaf[POOL_LEAF_SIZE];
    char permanent[POOL_PNAME_SIZE];
    // The permanent leaf is the manager id, "-" and the naming oid, first without a tag, in the
    // same directory as the temporary container.
    tbs_status_t status = pool_gen_oid_leaf(prefix.c_str(), naming_oid, nullptr, sizeof leaf, leaf);
    if (status == TBS_ST_OK) status = replace_leaf(tmp_pathname, leaf, sizeof permanent, permanent);
    bool enforced = false;
    if (status == TBS_ST_OK) status = acls_enforced(vobh, &enforced);
    if (status != TBS_ST_OK) return status;
    credutl_sid_credentials_t identity = dont_care_identity();
    u_int mode = 0;
    OwnedAcl acl;
    if (enforced) {
        // Under enforcement the container takes the object's owner and group, and its mode loses
        // all write bits and gains owner read: 0664 becomes 0444, and 0220 becomes 0400. The ACL
        // comes from acl_oid and rolemap.
        if (status = credutl_init_sid_credentials(&identity, &fstat->owner, &fstat->group); status != TBS_ST_OK) {
            return status;
        }
        mode = (fstat->mode & ~kWriteRights) | kReadOnlyOwner;
        if (status = pool_eacl_from_obj(vobh, acl_oid, 0, rolemap, &acl); status != TBS_ST_OK) {
            return no_effective_acl(status, permanent, naming_oid);
        }
    }
    // A taken name (the container being rewritten may still carry it) is retried with a fresh tag.
    for (int attempt = -1;; ++attempt) {
        // attempt -1 uses the untagged leaf and attempts 0 to 4 use tagged leaves, so there are at
        // most six calls. report_exists is 1 only on the last one, so earlier TBS_ST_EXISTS
        // results are silent and retried. Any other status, success included, ends the loop.
        const bool last = attempt + 1 >= kRenameAttempts;
        if (attempt >= 0) {
            status = tagged_oid_leaf(prefix.c_str(), naming_oid, attempt, leaf);
            if (status == TBS_ST_OK) status = replace_leaf(tmp_pathname, leaf, sizeof permanent, permanent);
            if (status != TBS_ST_OK) return status;
        }
        status = pool_make_container_permanent(vobh, pool, tmp_pathname, permanent, &identity, &acl.record,
                                               last ? 1 : 0, mode, size, buffer, nullptr, nullptr);
        if (status != TBS_ST_EXISTS || last) return status;
    }
}

extern "C" tbs_status_t pool_make_derived_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                              const tbs_oid_t *do_oid, const char *tmp_pathname,
                                                              size_t size, char *buffer, ks_uint64_t *data_size,
                                                              struct timeval *time) {
    constexpr const char *routine = "pool_make_derived_container_permanent";
    vob_read::trace_called(kPool, routine);
    if (size > 0) buffer[0] = '\0';
    if (const tbs_status_t status = refuse_in_transaction(vobh, routine, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    char leaf[POOL_LEAF_SIZE];
    char permanent[POOL_PNAME_SIZE];
    // A derived object's leaf has no manager prefix and no tag, and only one attempt is made.
    tbs_status_t status = pool_gen_oid_leaf(nullptr, do_oid, nullptr, sizeof leaf, leaf);
    if (status == TBS_ST_OK) status = replace_leaf(tmp_pathname, leaf, sizeof permanent, permanent);
    if (status != TBS_ST_OK) return status;
    // Owner and group stay as the server has them, no ACL is sent, the mode is 0 and an existing
    // target is reported. data_size and time are filled by the server call.
    const credutl_sid_credentials_t identity = dont_care_identity();
    return pool_make_container_permanent(vobh, pool, tmp_pathname, permanent, &identity,
                                         &vob_eacl_obj_mappable_t_NULL, 1, 0, size, buffer, data_size, time);
}

extern "C" tbs_status_t pool_make_cltxt_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                            const tbs_oid_t *version_oid, const char *tmp_pathname,
                                                            const char *permanent_pathname) {
    constexpr const char *routine = "pool_make_cltxt_container_permanent";
    vob_read::trace_called(kPool, routine);
    if (const tbs_status_t status = refuse_in_transaction(vobh, routine, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    // The permanent pathname comes from the caller. Under enforcement the version's own fstat,
    // looked up by its dbid, gives owner, group and mode, and its ACL comes from both the oid and
    // the dbid.
    bool enforced = false;
    if (const tbs_status_t status = acls_enforced(vobh, &enforced); status != TBS_ST_OK) return status;
    credutl_sid_credentials_t identity = dont_care_identity();
    u_int mode = 0;
    OwnedAcl acl;
    if (enforced) {
        tbs_dbid_t version = 0;
        tbs_fstat_db_t fstat{};
        tbs_status_t status = map_obj_oid_to_dbid(vobh, version_oid, &version);
        if (status == TBS_ST_OK) status = obj_get_fstat_db(vobh, version, 0, &fstat);
        if (status == TBS_ST_OK) status = credutl_init_sid_credentials(&identity, &fstat.owner, &fstat.group);
        if (status != TBS_ST_OK) return status;
        mode = (fstat.mode & ~kWriteRights) | kReadOnlyOwner;
        if (status = pool_eacl_from_obj(vobh, version_oid, version, 0, &acl); status != TBS_ST_OK) {
            return no_effective_acl(status, permanent_pathname, version_oid);
        }
    }
    // report_exists 0 makes an existing target silent. With a null buffer and size 0, no pathname
    // is returned.
    return pool_make_container_permanent(vobh, pool, tmp_pathname, permanent_pathname, &identity, &acl.record, 0,
                                         mode, 0, nullptr, nullptr, nullptr);
}

extern "C" tbs_status_t pool_replace_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                               const char *replacement) {
    vob_read::trace_called(kPool, "pool_replace_container");
    // A null or empty pathname or replacement counts as nothing to do and succeeds.
    if (pathname == nullptr || pathname[0] == '\0' || replacement == nullptr || replacement[0] == '\0') {
        return TBS_ST_OK;
    }
    char server_path[POOL_PNAME_SIZE];
    char server_replacement[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    tbs_status_t status = reach_container(vobh, pool, pathname, true, server_path, &server);
    if (status == TBS_ST_OK) {
        status = pool_server_pname(vobh, pool, replacement, sizeof server_replacement, server_replacement);
    }
    if (status != TBS_ST_OK) return status;
    status = vobsvr_replace_container(server, server_path, server_replacement);
    // A failure is only a warning here, but its status still reaches the caller.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_REPLACE, server_path, server_replacement,
                   tbs_strerror(status));
    }
    return status;
}

extern "C" tbs_status_t pool_delete_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname) {
    vob_read::trace_called(kPool, "pool_delete_container");
    // A null or empty pathname counts as nothing to delete and succeeds.
    if (pathname == nullptr || pathname[0] == '\0') return TBS_ST_OK;
    char server_path[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    tbs_status_t status = reach_container(vobh, pool, pathname, true, server_path, &server);
    if (status != TBS_ST_OK) return status;
    status = vobsvr_remove_container(server, server_path);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_REMOVE, server_path, tbs_strerror(status));
    }
    return status;
}

namespace {

// The copy road of an adoption: a new container at adopted holding the bytes of the one at
// pathname, read-only, the old one removed. A copy that fails on the way is removed again.
tbs_status_t adopt_by_copy(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname, const char *adopted,
                           int temporary, size_t size, char *buffer) {
    // The copy belongs to the VOB owner's user and group.
    const credutl_sid_credentials_t *owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_FILE;
    // Traced: 0444 is widened to 0664 by create_allowed, then reprotect takes away 0222, leaving
    // 0444.
    fstat.mode = 0444;
    fstat.owner = owner->user;
    fstat.group = owner->group;
    char created[POOL_PNAME_SIZE];
    if (const tbs_status_t status =
            pool_create_container_db(vobh, adopted, pool, temporary, &fstat, sizeof created, created);
        status != TBS_ST_OK) {
        return status;
    }
    char client_pool[POOL_PNAME_SIZE];
    char from[POOL_PNAME_SIZE];
    char to[POOL_PNAME_SIZE];
    // Both ends of the copy are client pathnames under the pool: the source pathname and the
    // container the server created.
    tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof client_pool, client_pool);
    if (status == TBS_ST_OK) status = utl_concat_pname(client_pool, pathname, sizeof from, from);
    if (status == TBS_ST_OK) status = utl_concat_pname(client_pool, created, sizeof to, to);
    if (status == TBS_ST_OK) {
        if (const int copied = fileutl_cp(from, to, kCopyFlags); copied != 0) {
            // FILEUTL_ERRNO_FAILURE means errno holds the cause. Any other nonzero result is
            // itself used as the error, and it becomes the returned status.
            const int error = copied == FILEUTL_ERRNO_FAILURE ? errno : copied;
            imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_CANT_COPY, from, to, imsg_strerror(error));
            status = error;
        }
    }
    // The copy is synced and made read-only before the original is removed, so the original stays
    // until its copy is complete.
    if (status == TBS_ST_OK) status = pool_fsync_container(vobh, pool, created);
    if (status == TBS_ST_OK) status = pool_reprotect_container(vobh, pool, created);
    if (status == TBS_ST_OK) status = pool_delete_container(vobh, pool, pathname);
    // created begins with the lost+found part that the caller placed in adopted, so skipping
    // kLostFoundPrefix leaves the path below it.
    if (status == TBS_ST_OK) status = PoolPaths::copy_out(created + kLostFoundPrefix, size, buffer);
    // Any failure after creation removes the new container; the status of that removal is ignored.
    if (status != TBS_ST_OK) pool_delete_container(vobh, pool, created);
    return status;
}

}  // namespace

extern "C" tbs_status_t pool_laf_adopt_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                                 int temporary, size_t size, char *buffer) {
    constexpr const char *routine = "pool_laf_adopt_container";
    vob_read::trace_called(kPool, routine);
    if (size > 0) buffer[0] = '\0';
    // Checks run in order: no transaction, then a non-empty pathname, then access to the pool's
    // data.
    if (const tbs_status_t status = refuse_in_transaction(vobh, routine, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    if (pathname == nullptr || pathname[0] == '\0') return vob_read::invalid_arg(kPool, routine, __LINE__);
    if (const tbs_status_t status = acc_check_modpool_data(vobh, pool); status != TBS_ST_OK) return status;
    char adopted[POOL_PNAME_SIZE];
    PoolPaths paths;
    char from_server[POOL_PNAME_SIZE];
    char to_server[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    // pathname "s/a" gives adopted "lost+found/s/a", and pool_mkdirs then makes "lost+found" and
    // "lost+found/s".
    tbs_status_t status = utl_concat_pname(kLostFound, pathname, sizeof adopted, adopted);
    if (status == TBS_ST_OK) status = pool_mkdirs(vobh, pool, adopted);
    if (status == TBS_ST_OK) status = paths.init(vobh, pool);
    if (status == TBS_ST_OK) status = paths.server(pathname, from_server);
    if (status == TBS_ST_OK) status = paths.server(adopted, to_server);
    if (status == TBS_ST_OK) status = map_get_vobsvrh(vobh, &server);
    if (status != TBS_ST_OK) return status;
    // A plain rename is tried first. Its failure prints nothing and falls back to copying, the
    // only path that uses temporary.
    if (vobsvr_rename_container(server, from_server, to_server) == TBS_ST_OK) {
        return PoolPaths::copy_out(adopted + kLostFoundPrefix, size, buffer);
    }
    return adopt_by_copy(vobh, pool, pathname, adopted, temporary, size, buffer);
}

extern "C" tbs_status_t pool_is_deferred_deletion_container(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                            const char *pathname, int *preserving) {
    // *preserving is 0 before the server call and is reset to 0 if that call fails, so no failed
    // query leaves it set.
    vob_read::trace_called(kPool, "pool_is_deferred_deletion_container");
    *preserving = 0;
    char server_path[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    // No access check is made for this query.
    tbs_status_t status = reach_container(vobh, pool, pathname, false, server_path, &server);
    if (status != TBS_ST_OK) return status;
    status = vobsvr_preserving_container(server, server_path, preserving);
    if (status != TBS_ST_OK) {
        *preserving = 0;
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_CANT_CHECK_PRESERVING, server_path,
                   tbs_strerror(status));
    }
    return status;
}

extern "C" tbs_status_t pool_rename_source_container(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *bucket_oid,
                                                     const tbs_oid_t *leaf_oid, const char *manager,
                                                     const char *pathname, size_t size, char *buffer) {
    constexpr const char *routine = "pool_rename_source_container";
    vob_read::trace_called(kPool, routine);
    if (size > 0) buffer[0] = '\0';
    // Refused inside a transaction and checked for access before any name is made.
    if (const tbs_status_t status = refuse_in_transaction(vobh, routine, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = acc_check_modpool_data(vobh, pool); status != TBS_ST_OK) return status;
    char id[8];
    if (const tbs_status_t status = manager_id(manager, id); status != TBS_ST_OK) return status;
    const std::string prefix = std::string(id) + "-";
    char renamed[POOL_PNAME_SIZE];
    // Attempts 0 to 4 each use a fresh tagged leaf, placed by pool_gen_pname_in_pool from
    // bucket_oid and that leaf. TBS_ST_EXISTS is silent and retried on all but the last attempt.
    // Any other failure, or TBS_ST_EXISTS on the fifth attempt, is returned.
    for (int attempt = 0;; ++attempt) {
        char leaf[POOL_LEAF_SIZE];
        tbs_status_t status = tagged_oid_leaf(prefix.c_str(), leaf_oid, attempt, leaf);
        if (status == TBS_ST_OK) {
            status = pool_gen_pname_in_pool(vobh, pool, bucket_oid, leaf, true, sizeof renamed, renamed);
        }
        if (status != TBS_ST_OK) return status;
        const bool last = attempt + 1 >= kRenameAttempts;
        status = rename_on_server(vobh, pool, pathname, renamed, !last);
        if (status == TBS_ST_OK) break;
        if (status != TBS_ST_EXISTS || last) return status;
    }
    // renamed is copied as pool_gen_pname_in_pool made it, without stripping any prefix.
    return PoolPaths::copy_out(renamed, size, buffer);
}
