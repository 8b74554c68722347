// Pool writes: pool objects with their directories in the VOB storage (or at the location a
// link text names), their parameters, renaming and removal, and the predefined pools of a
// new VOB.
#include <cerrno>
#include <cstring>
#include <string>

#include "dbwirelib/db_admin_procs.h"
#include "kssvclib/credutl.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/pfm.h"
#include "kssvclib/server_fsobj.h"
#include "ntcompatlib/unix_nt.h"
#include "pool_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/event.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/utl.h"

using pool_mod::kPool;

namespace {

// Operation codes passed to the access checks and recorded with events: kOpMkpool in pool_create's
// access check, kOpModpool in pool_update's access check and event, and kOpRmpool in pool_delete's
// access check and the destroy event on the VOB object.
constexpr vob_op_t kOpMkpool = 28;
constexpr vob_op_t kOpModpool = 36;
constexpr vob_op_t kOpRmpool = 40;
// Age that pool_setup_params substitutes when the caller passes 0; pool_define_default also passes
// it explicitly for the predefined pools.
constexpr int kDefaultAge = 96;
// Well-known object index that map_get_wk_obj resolves to the object which receives the destroy
// event of a removed pool.
constexpr int kWkVobObject = 1;
// Action handed to map_name_cache_action once a pool deletion has committed.
constexpr int kNameCacheFlush = 3;
// PoolDir::undo passes this flag value; remove_locked_pool passes the one below.
constexpr int kSourceTreeFlags = 0x12;  // server_remove_tree: undoing a creation
constexpr int kPoolTreeFlags = 27;      // server_remove_tree: a removed pool's data
// Mode of the directory that pool_make_pooldir creates as the caller when a link text or extra
// directory is given.
constexpr mode_t kPoolDirMode = 0755;

// The text of a pool message, formatted.
template <class... Args>
std::string pool_text(int index, Args... args) {
    // Formats into a fixed 1024-byte buffer and returns it as a std::string, so the text outlives
    // this frame and can serve as an event or lock comment.
    char text[1024] = "";
    imsg_snprintf(text, sizeof text, _pool_vob_msg_table_adr(), index, args...);
    return text;
}

// Fills in the calling session's user and group. On failure it prints a call-failed message with
// errno's text and returns TBS_ST_FAILED, whatever credutl returned.
tbs_status_t caller_credentials(credutl_sid_credentials_t *credentials) {
    if (credutl_get_sid_credentials(credentials) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "credutl_get_sid_credentials",
                   imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The record of a pool's parameters; 1001 after a message for a bad kind, size or age.
tbs_status_t pool_setup_params(vob_pool_info_t *info, int kind, int size_max, int size_reclaim, int age,
                               const char *alert_cmd) {
    // Checks run in this order: kind, then negative values, then reclaim against max. For example,
    // size_max 100 with size_reclaim 150 passes the first two checks and fails the third. Zeros
    // pass every check, as the predefined pools rely on.
    if (kind != POOL_KIND_SOURCE && kind != POOL_KIND_DERIVED && kind != POOL_KIND_CLEARTEXT) {
        return vob_read::invalid_arg(kPool, "pool_setup_params", __LINE__, TBS_ST_FAILED);
    }
    if (size_max < 0 || size_reclaim < 0 || age < 0) {
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_BAD_SIZE);
        return TBS_ST_FAILED;
    }
    if (size_reclaim > size_max) {
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_RECLAIM_TOO_LARGE);
        return TBS_ST_FAILED;
    }
    *info = vob_pool_info_t{static_cast<vob_poolkind_t>(kind), size_max, size_reclaim, age == 0 ? kDefaultAge : age,
                            const_cast<char *>(alert_cmd)};
    return TBS_ST_OK;
}

// What pool_make_pooldir made, for the undo of a failed creation.
struct PoolDir {
    // Built as the kind directory, a backslash, and the pool name.
    std::string entry;      // the pool's entry in its kind directory
    // Set only once the symlink or directory entry exists; undo removes the entry only when it is
    // set.
    bool entry_made = false;
    // Set only after server_create_fsobj succeeded, so undo never removes a tree this code did not
    // create.
    bool dir_created = false;
    // The link text, the extra directory, or the entry itself when neither is given.
    std::string directory;  // where the pool's containers go

    // Removes what was made: the created directory tree, then the entry.
    void undo(vob_vob_h_t vobh) {
        // Removal of the created tree is only warned about when it fails; the entry is still
        // removed afterwards.
        if (dir_created && server_remove_tree(directory.c_str(), kSourceTreeFlags) != 0) {
            imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_REMOVE, directory.c_str(),
                       imsg_strerror(errno));
        }
        // The entry is removed through the storage, whether it is a link or a directory; the
        // result is not checked.
        if (entry_made) ob_stg_rmdir(vobh, entry.c_str());
        // Clearing both flags makes a second undo call do nothing.
        dir_created = false;
        entry_made = false;
    }
};

// A link text must be absolute; one that does not look global is only warned about.
tbs_status_t check_link_text(const char *link_text) {
    // An absolute path is the only hard requirement; every later problem only warns, and the
    // function then returns TBS_ST_OK.
    if (!fileutl_is_abspn(link_text)) {
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_LINK_NOT_ABSOLUTE);
        return TBS_ST_FAILED;
    }
    char directory[POOL_PNAME_SIZE] = "";
    // When the leaf cannot be stripped, or nothing remains after stripping, the check falls back
    // to ".".
    if (fileutl_strip_leaf(link_text, sizeof directory, directory, 0, nullptr) != TBS_ST_OK || directory[0] == '\0') {
        std::strcpy(directory, ".");
    }
    char global[POOL_PNAME_SIZE];
    // Resolves the parent directory to its global form. A failure to locate it only produces a
    // warning.
    if (fileutl_path_locate(directory, sizeof global, global) != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, directory, imsg_strerror(errno));
    } else if (!fileutl_pname_equal(global, directory)) {
        imsg_print(IMSG_WARNING, _pool_vob_msg_table_adr(), POOL_MSG_LINK_NOT_GLOBAL);
    }
    return TBS_ST_OK;
}

// The pool's entry in its kind directory: a directory, or a link to link_text; then, as the
// caller, the directory link_text or extra_dir names. What was made goes into *made.
tbs_status_t pool_make_pooldir(vob_vob_h_t vobh, const char *name, int kind, const char *link_text,
                               const char *extra_dir, PoolDir *made) {
    *made = PoolDir{};
    // The link text is checked before anything is made, so a bad link text leaves nothing for undo
    // to remove.
    if (link_text != nullptr) {
        if (const tbs_status_t status = check_link_text(link_text); status != TBS_ST_OK) return status;
    }
    // The kind value is passed straight through; pool_create has already validated it through
    // pool_setup_params, but pool_create_pooldir has not.
    const char *kind_dir = nullptr;
    if (const tbs_status_t status = map_get_pool_dir_pname(vobh, kind, 0, &kind_dir); status != TBS_ST_OK) {
        return status;
    }
    // For example, kind directory "K" and name "p1" give the entry "K\p1".
    made->entry = std::string(kind_dir) + '\\' + name;
    if (link_text != nullptr) {
        // The entry becomes a link to link_text. Control then falls through to create link_text
        // itself as the caller.
        if (const tbs_status_t status = ob_stg_symlink(vobh, link_text, made->entry.c_str()); status != TBS_ST_OK) {
            return status;
        }
        made->entry_made = true;
        made->directory = link_text;
    } else {
        // Without a link text, the entry is made as a directory in the storage.
        if (const tbs_status_t status = ob_stg_mkdir(vobh, made->entry.c_str(), made->entry.c_str(), 0);
            status != TBS_ST_OK) {
            return status;
        }
        made->entry_made = true;
        made->directory = extra_dir != nullptr ? extra_dir : made->entry;
        // With no extra directory, the entry itself is the pool directory, so nothing is created
        // as the caller and dir_created stays false.
        if (extra_dir == nullptr) return TBS_ST_OK;
    }
    credutl_sid_credentials_t caller{};
    if (const tbs_status_t status = caller_credentials(&caller); status != TBS_ST_OK) return status;
    // The directory is created with the caller's credentials and kPoolDirMode. Any failure here is
    // reported with errno's text.
    if (server_create_fsobj(made->directory.c_str(), &caller, kPoolDirMode, 1) != 0) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_MKDIR, made->directory.c_str(),
                   imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    made->dir_created = true;
    return TBS_ST_OK;
}

// The pool object with its owner, group and parameters, in one write transaction; the
// VOB's feature level into *level.
tbs_status_t create_pool_object(vob_vob_h_t vobh, const char *name, const vob_pool_info_t &params,
                                const vob_event_info_t *event, tbs_dbid_t *pool, int *level) {
    // The routine name given to the write level, which it uses for its trace and failure reports.
    constexpr const char *routine = "pool_create";
    // Every failure after start_write goes through fail or fail_db with the line number, and
    // success goes through end. *pool is assigned only after end succeeds.
    vob_read::Level write(vobh, kPool, routine);
    if (const tbs_status_t status = write.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t made = 0;
    if (const tbs_status_t status = obj_create(vobh, name, VOB_MTYPE_POOL, 0, 0, event, &made, nullptr);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    credutl_sid_credentials_t caller{};
    if (const tbs_status_t status = caller_credentials(&caller); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Apart from owner and group, the stored status stays zeroed.
    tbs_fstat_db_t fstat{};
    fstat.owner = caller.user;
    fstat.group = caller.group;
    if (const tbs_status_t status = obj_set_fstat_db(vobh, made, &fstat); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The database layer returns a db_status_t, so its failure goes through fail_db rather than
    // fail.
    if (const db_status_t db_status = db_pool_set_info(write.dbh(), made, &params); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // The feature level is read inside the same transaction; pool_create compares it with
    // kFeatureLevelAcls.
    if (const tbs_status_t status = map_get_feature_level(vobh, level); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = write.end(); status != TBS_ST_OK) return status;
    *pool = made;
    return TBS_ST_OK;
}

// From feature level 8: whether the pool's file system takes ACLs (a warning when not).
tbs_status_t check_pool_fs_acls(vob_vob_h_t vobh, const char *relative) {
    vobsvr_handle_t *server = nullptr;
    // Any failure to get the server handle becomes TBS_ST_FAILED; its own status is dropped.
    if (const tbs_status_t status = map_get_vobsvrh(vobh, &server); status != TBS_ST_OK) return TBS_ST_FAILED;
    tbs_status_t fs_status = TBS_ST_OK;
    // Two statuses come back. A failed call is returned as is, while a file system without ACL
    // support produces only a warning and TBS_ST_OK.
    const tbs_status_t status = vobsvr_check_fs_acls(server, relative, &vob_eacl_obj_mappable_t_NULL, &fs_status);
    if (status != TBS_ST_OK) return status;
    if (fs_status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _vob_vob_msg_table_adr(), pool_mod::kVobMsgFsNoAcls, relative,
                   tbs_strerror(fs_status));
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t pool_create(vob_vob_h_t vobh, const char *name, int kind, const char *link_text,
                                    const char *extra_dir, int size_max, int size_reclaim, int age,
                                    const char *alert_cmd, const vob_event_info_t *event, tbs_dbid_t *pool) {
    constexpr const char *routine = "pool_create";
    vob_read::trace_called(kPool, routine);
    // The output pointer is checked first, so *pool can be cleared before the other checks; it
    // stays 0 on every failure up to the object's creation.
    if (pool == nullptr) return vob_read::invalid_arg(kPool, routine, __LINE__, TBS_ST_FAILED);
    *pool = 0;
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kPool, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    // A null or empty name is rejected before the access check and the name-syntax check.
    if (name == nullptr || *name == '\0') return vob_read::invalid_arg(kPool, routine, __LINE__, TBS_ST_FAILED);
    if (const tbs_status_t status = acc_check_simple_create(kOpMkpool, vobh, 0); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = utl_check_obj_name(vobh, VOB_MTYPE_POOL, name, 0, 0, 0, 0, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    // What is made is undone on a failure, returned or raised, until the object exists.
    struct Undo {
        vob_vob_h_t vobh;
        PoolDir made;
        bool keep = false;
        ~Undo() {
            if (!keep) made.undo(vobh);
        }
    } undo{vobh, {}, false};
    // The parameters are checked before anything is made.
    vob_pool_info_t params{};
    // Each step runs only if every step before it succeeded. Parameters are validated first, then
    // the directory is made, then the object; a failure in any of them triggers undo of the
    // directory.
    tbs_status_t status = pool_setup_params(&params, kind, size_max, size_reclaim, age, alert_cmd);
    if (status == TBS_ST_OK) status = pool_make_pooldir(vobh, name, kind, link_text, extra_dir, &undo.made);
    int level = 0;
    tbs_dbid_t made = 0;
    if (status == TBS_ST_OK) status = create_pool_object(vobh, name, params, event, &made, &level);
    if (status != TBS_ST_OK) return status;
    // From here on, the directory belongs to the committed pool object and must not be removed.
    undo.keep = true;
    // The pool exists from here on: later failures are reported with the pool handed out.
    *pool = made;
    // A new pool's identity file is written with fix and quiet off; a failure only warns and does
    // not change the returned status.
    if (pool_refresh_id_info(vobh, made, 0, 0) != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _pool_vob_msg_table_adr(), POOL_MSG_CANT_REFRESH_ID);
    }
    // The pool's storage-relative path is checked for ACL support only from this feature level on.
    // Its status becomes the return value.
    if (level >= pool_mod::kFeatureLevelAcls) {
        char relative[POOL_PNAME_SIZE];
        status = pool_get_pname(vobh, made, POOL_PNAME_RELATIVE, sizeof relative, relative);
        if (status == TBS_ST_OK) status = check_pool_fs_acls(vobh, relative);
    }
    return status;
}

// Makes only the directory part of a pool. There is no transaction refusal, access check or
// object; the local PoolDir record is discarded, so nothing made here is undone.
extern "C" tbs_status_t pool_create_pooldir(vob_vob_h_t vobh, const char *name, int kind, const char *link_text) {
    constexpr const char *routine = "pool_create_pooldir";
    vob_read::trace_called(kPool, routine);
    if (name == nullptr || *name == '\0') return vob_read::invalid_arg(kPool, routine, __LINE__, TBS_ST_FAILED);
    PoolDir made;
    return pool_make_pooldir(vobh, name, kind, link_text, nullptr, &made);
}

// Works inside one write transaction. It reads the pool's kind, rejects source pools, checks
// access, validates and stores the new parameters, and appends a modify event.
extern "C" tbs_status_t pool_update(vob_vob_h_t vobh, tbs_dbid_t pool, int size_max, int size_reclaim, int age,
                                    const char *alert_cmd, const vob_event_info_t *event) {
    constexpr const char *routine = "pool_update";
    vob_read::trace_called(kPool, routine);
    // A zero pool id is rejected as an invalid argument before the write transaction starts.
    if (pool == 0) return vob_read::invalid_arg(kPool, routine, __LINE__, TBS_ST_FAILED);
    vob_read::Level write(vobh, kPool, routine);
    if (const tbs_status_t status = write.start_write(); status != TBS_ST_OK) return status;
    vob_poolkind_t kind = 0;
    if (const tbs_status_t status = pool_get_poolkind(vobh, pool, &kind); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Source pools keep the parameters they were created with; this path always fails for them.
    if (kind == POOL_KIND_SOURCE) {
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_CANT_UPDATE_SOURCE);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (const tbs_status_t status = acc_check_simple_modify(kOpModpool, vobh, pool, 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_pool_info_t params{};
    // The stored kind is passed back in, so the kind check passes and only sizes and age are
    // judged; an age of 0 again becomes the default.
    if (const tbs_status_t status =
            pool_setup_params(&params, static_cast<int>(kind), size_max, size_reclaim, age, alert_cmd);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_pool_set_info(write.dbh(), pool, &params); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    const std::string comment = pool_text(POOL_MSG_CHANGED);
    // The modify event carries the caller's event with the changed-pool text appended to its
    // comment.
    if (const tbs_status_t status = obj_add_event_com(vobh, pool, VOB_EVKIND_MODIFY, kOpModpool, 0, event,
                                                      comment.c_str(), EVENT_COMMENT_APPEND, nullptr);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

namespace {

// Where a pool's data lies: its entry in the storage, and the directory to remove as the
// caller (empty: none).
struct PoolData {
    // The storage pathname built from the storage root and the pool's relative path.
    std::string entry;
    // The entry did not exist when it was last checked, so it needs no removal.
    bool entry_missing = false;
    // Tree removed as the caller; left empty when nothing is to be removed this way.
    std::string data;
};

// The status of path without following a final link: 0 with *missing for none; another
// failure is tbs message 25 (as a warning when quiet) and 1001.
tbs_status_t stat_entry(const std::string &path, tbs_fstat_db_t *fstat, bool *missing) {
    // Resolves the path to a host pathname and reads its status without following a final link.
    // ENOENT counts as success with *missing set; any other failure prints a message and returns
    // TBS_ST_FAILED.
    int error = 0;
    *missing = false;
    char host[POOL_PNAME_SIZE];
    if (const tbs_status_t status = fileutl_absobjpn(path.c_str(), sizeof host, host); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, path.c_str(), tbs_strerror(status));
        return TBS_ST_FAILED;
    }
    // Not following the link lets find_pool_data see that a pool entry is a symlink, rather than
    // seeing its target.
    if (tbs_get_fstat_db(host, TBS_FSTAT_NOFOLLOW, fstat, &error) == 0) return TBS_ST_OK;
    if (error == ENOENT) {
        *missing = true;
        return TBS_ST_OK;
    }
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, path.c_str(), std::strerror(error));
    return TBS_ST_FAILED;
}

// Decides what pool_delete removes. A linked pool gives its link target as the data. A mapped pool
// gives its client pathname. A storage directory gives itself. In any other case (missing, or
// another file type) the data stays empty.
tbs_status_t find_pool_data(vob_vob_h_t vobh, tbs_dbid_t pool, PoolData *out) {
    const char *stg = nullptr;
    char relative[POOL_PNAME_SIZE];
    char client[POOL_PNAME_SIZE];
    tbs_status_t status = map_get_stg_pname(vobh, &stg);
    if (status == TBS_ST_OK) status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof relative, relative);
    if (status == TBS_ST_OK) status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof client, client);
    if (status != TBS_ST_OK) return status;
    // Uses the same backslash joining as pool_make_pooldir, so the result can be compared with the
    // client pathname below.
    out->entry = std::string(stg) + '\\' + relative;
    tbs_fstat_db_t fstat{};
    if (status = stat_entry(client, &fstat, &out->entry_missing); status != TBS_ST_OK) return status;
    if (!out->entry_missing && fstat.type == TBS_FTYPE_SYMLINK) {
        char target[POOL_PNAME_SIZE];
        // An unresolvable link only warns; the data stays empty, so the second branch below can
        // still pick up the client pathname.
        if (fileutl_resolve_symlink(client, sizeof target, target) == TBS_ST_OK) {
            out->data = target;
        } else {
            imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, client, imsg_strerror(errno));
        }
    }
    // A client pathname that differs from the storage entry means the pool is reached elsewhere.
    // The entry's missing flag is then taken from the entry's own status, not the client's.
    if (out->data.empty() && !fileutl_pname_equal(client, out->entry.c_str())) {
        // Reached through a pool map: the mapped directory is the data; the entry is judged
        // by its own status.
        out->data = client;
        if (status = stat_entry(out->entry, &fstat, &out->entry_missing); status != TBS_ST_OK) return status;
    } else if (out->data.empty() && !out->entry_missing && fstat.type == TBS_FTYPE_DIR) {
        // A pool directory of the storage itself: its contents go as the linked ones would,
        // then the (empty) entry.
        out->data = client;
    }
    return TBS_ST_OK;
}

// Removes the pool's data and entry, then the object with an event on the VOB object; the
// pool is locked and unlocked again when this fails.
tbs_status_t remove_locked_pool(vob_vob_h_t vobh, tbs_dbid_t pool, const PoolData &where,
                                vob_event_info_t *event) {
    if (!where.data.empty()) {
        // Inaccessible data is warned about and skipped, so removal goes on to the entry and the
        // object. A tree that exists but cannot be removed stops everything.
        if (unix_nt_access(where.data.c_str(), 0) != 0) {
            imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, where.data.c_str(),
                       imsg_strerror(errno));
        } else if (server_remove_tree(where.data.c_str(), kPoolTreeFlags) != 0) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_REMOVE, where.data.c_str(),
                       imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
    }
    tbs_fstat_db_t fstat{};
    // The entry is checked again because removing the data tree can already have taken it.
    bool missing = where.entry_missing;
    if (!missing) {
        // The entry goes with the tree when the pool was a directory of the storage itself.
        if (const tbs_status_t status = stat_entry(where.entry, &fstat, &missing); status != TBS_ST_OK) return status;
    }
    if (!missing) {
        // The same storage rmdir removes either a link entry or an emptied directory entry.
        if (const tbs_status_t status = ob_stg_rmdir(vobh, where.entry.c_str()); status != TBS_ST_OK) return status;
    }
    // The name is captured before obj_delete because the destroy comment, built after the
    // deletion, needs it.
    char name[POOL_PNAME_SIZE] = "";
    obj_get_name_sil(vobh, pool, sizeof name, name);
    tbs_dbid_t vob_object = 0;
    // Deletion and the destroy event on the VOB object share one write transaction; the files
    // above are already gone when it starts.
    vob_read::Level write(vobh, kPool, "pool_delete");
    if (const tbs_status_t status = write.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = obj_delete(vobh, pool, event); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    const std::string comment = pool_text(POOL_MSG_DESTROYED, name);
    // The event is recorded on the well-known VOB object, replacing the event's comment with the
    // destroyed-pool text.
    tbs_status_t status = map_get_wk_obj(vobh, kWkVobObject, &vob_object);
    if (status == TBS_ST_OK) {
        status = obj_add_event_com(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmpool, 0, event,
                                   comment.c_str(), EVENT_COMMENT_REPLACE, nullptr);
    }
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (status = write.end(); status != TBS_ST_OK) return status;
    // The name cache is flushed only after the deletion has committed.
    map_name_cache_action(vobh, kNameCacheFlush);
    return TBS_ST_OK;
}

// A locked pool: message 13 and 1040.
tbs_status_t refuse_locked(vob_vob_h_t vobh, tbs_dbid_t pool) {
    // TBS_ST_NOT_FOUND means no lock, which passes. Other lookup failures are returned as they
    // are. A found lock has its info freed before the refusal.
    vob_lock_info_t lock{};
    const tbs_status_t locked = obj_get_lock(vobh, pool, STG_AREA_HEAP, &lock);
    if (locked == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (locked != TBS_ST_OK) return locked;
    ob_free_lock_info(vobh, &lock);
    imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_MUST_UNLOCK);
    return TBS_ST_OBJ_LOCKED;
}

}  // namespace

// A root directory, either as given or after resolving its true path, never counts as the pool's
// own. Otherwise the identity file must be readable and must name this pool's oid. Every failure,
// including a failed lookup, ends in the same message with the given kind and TBS_ST_FAILED.
extern "C" tbs_status_t pool_check_data_identity(vob_vob_h_t vobh, tbs_dbid_t pool, const char *data,
                                                 int message_kind) {
    char resolved[POOL_PNAME_SIZE];
    const bool root = fileutl_is_root_pn(data) ||
                      (fileutl_get_true_pn(data, sizeof resolved, resolved) == TBS_ST_OK && fileutl_is_root_pn(resolved));
    map_pool_stg_id_info_t info{};
    tbs_status_t file_status = TBS_ST_OK;
    tbs_oid_t pool_oid{};
    const bool ours = !root && map_get_pool_stg_id_info(vobh, data, &info, &file_status) == TBS_ST_OK &&
                      file_status == TBS_ST_OK && map_obj_get_oid(vobh, pool, &pool_oid) == TBS_ST_OK &&
                      tbs_oid_eq(&info.pool_oid, &pool_oid);
    if (ours) return TBS_ST_OK;
    // The message names the identity file under data, joined with a forward slash.
    const std::string id_file = std::string(data) + "/pool_id";
    imsg_print(message_kind, _pool_vob_msg_table_adr(), POOL_MSG_WRONG_IDENTITY, id_file.c_str());
    return TBS_ST_FAILED;
}

// Removes a pool after these checks: no open transaction, not locked, access granted, the use
// check passes, and the data carries its identity. It then locks the pool, removes its files and
// object, and unlocks it again only if removal fails.
extern "C" tbs_status_t pool_delete(vob_vob_h_t vobh, tbs_dbid_t pool, const vob_event_info_t *event) {
    constexpr const char *routine = "pool_delete";
    vob_read::trace_called(kPool, routine);
    // A non-null event is required because its copy is used for the lock, the removal and the
    // unlock.
    if (pool == 0 || event == nullptr) return vob_read::invalid_arg(kPool, routine, __LINE__, TBS_ST_FAILED);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kPool, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    vob_event_info_t own = *event;
    // A locked pool is refused before the permission check, which would refuse it with the
    // lock's own message.
    if (const tbs_status_t status = refuse_locked(vobh, pool); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = acc_check_simple_modify(kOpRmpool, vobh, pool, 0); status != TBS_ST_OK) {
        return status;
    }
    int used = 0;
    if (const tbs_status_t status = pool_check_used(vobh, pool, 0, &used); status != TBS_ST_OK) return status;
    PoolData where;
    if (const tbs_status_t status = find_pool_data(vobh, pool, &where); status != TBS_ST_OK) return status;
    // The identity is checked only when the data exists. A directory whose identity file names
    // another pool, or cannot be read, is never removed.
    if (!where.data.empty() && unix_nt_access(where.data.c_str(), 0) == 0) {
        if (const tbs_status_t status = pool_check_data_identity(vobh, pool, where.data.c_str(), IMSG_ERROR);
            status != TBS_ST_OK) {
            return status;
        }
    }

    pfm::Inhibited inhibited;
    // The lock is checked again just before locking, since the checks above ran without the lock.
    if (const tbs_status_t status = refuse_locked(vobh, pool); status != TBS_ST_OK) return status;
    // The lock carries the pool message as its comment; the string lives until the function
    // returns, longer than own.comment points at it.
    const std::string lock_comment = pool_text(POOL_MSG_LOCKED_BY_RMPOOL);
    own.comment = const_cast<char *>(lock_comment.c_str());
    if (const tbs_status_t status = obj_lock(vobh, pool, 0, 0, nullptr, 0, &own, 1, nullptr); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_LOCK_REFUSED);
        return status;
    }
    // Removal and its events go back to the caller's own comment.
    own.comment = event->comment;
    const tbs_status_t status = remove_locked_pool(vobh, pool, where, &own);
    // The pool is unlocked only when removal failed; the unlock's own status is not returned.
    if (status != TBS_ST_OK) obj_unlock(vobh, pool, &own, 1, nullptr);
    return status;
}

// Renames the object in a write transaction, capturing the client pathname before and after the
// rename. It then renames the directory outside the transaction, and restores the old name when
// the directory rename fails.
extern "C" tbs_status_t pool_set_name(vob_vob_h_t vobh, tbs_dbid_t pool, const char *name,
                                      const vob_event_info_t *event) {
    constexpr const char *routine = "pool_set_name";
    vob_read::trace_called(kPool, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kPool, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    pfm::Inhibited inhibited;
    char old_name[POOL_PNAME_SIZE] = "";
    char old_dir[POOL_PNAME_SIZE];
    char new_dir[POOL_PNAME_SIZE];
    {
        vob_read::Level write(vobh, kPool, routine);
        if (const tbs_status_t status = write.start_write(); status != TBS_ST_OK) return status;
        tbs_status_t status = obj_get_name_sil(vobh, pool, sizeof old_name, old_name);
        // An empty name counts as TBS_ST_NOT_FOUND, so a later restore would never set an empty
        // name.
        if (status == TBS_ST_OK && old_name[0] == '\0') status = TBS_ST_NOT_FOUND;
        if (status == TBS_ST_OK) status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof old_dir, old_dir);
        if (status == TBS_ST_OK) status = obj_set_name(vobh, pool, name, 0, event, nullptr, 0, 1, 0, 0, nullptr);
        if (status == TBS_ST_OK) status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof new_dir, new_dir);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        if (status = write.end(); status != TBS_ST_OK) return status;
    }
    // The directory rename runs only after the name change has committed.
    if (unix_nt_rename(old_dir, new_dir) == 0) return TBS_ST_OK;
    // errno is saved before imsg_print can change it.
    const int error = errno;
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_RENAME, old_dir, new_dir,
               std::strerror(error));
    // The restore runs outside any write level, and its result is ignored.
    obj_set_name(vobh, pool, old_name, 0, event, nullptr, 0, 0, 0, 0, nullptr);
    const tbs_status_t status = tbs_errno2status(error);
    // errno is mapped to a status, with TBS_ST_FAILED when the mapping gives TBS_ST_OK.
    return status != TBS_ST_OK ? status : TBS_ST_FAILED;
}

extern "C" tbs_status_t pool_define_default(vob_vob_h_t vobh, int level_before, int level_after,
                                            const vob_event_info_t *event) {
    constexpr const char *routine = "pool_define_default";
    vob_read::trace_called(kPool, routine);
    // Acts only when level_before is negative and level_after is not. For example, (-1, 0) creates
    // the pools, while (0, 1) and (-1, -1) return TBS_ST_OK without doing anything.
    if (level_before >= 0 || level_after < 0) return TBS_ST_OK;
    if (event == nullptr) return vob_read::invalid_arg(kPool, routine, __LINE__, TBS_ST_FAILED);
    struct Predefined {
        const char *name;
        int kind;
        int wk_index;
        int comment;
    };
    // Each entry pairs a name and kind with a well-known object index and the message used as its
    // creation comment.
    constexpr Predefined kPools[] = {
        {"sdft", POOL_KIND_SOURCE, 14, POOL_MSG_SOURCE_COMMENT},
        {"ddft", POOL_KIND_DERIVED, 15, POOL_MSG_DERIVED_COMMENT},
        {"cdft", POOL_KIND_CLEARTEXT, 16, POOL_MSG_CLEARTEXT_COMMENT},
    };
    tbs_dbid_t made[3] = {};
    // Each pool is created with zero sizes in its own pool_create call. A failure returns at once;
    // pools already made stay, without being registered.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string comment = pool_text(kPools[i].comment);
        // Each pool gets a copy of the event, so the caller's comment is left unchanged.
        vob_event_info_t own = *event;
        own.comment = const_cast<char *>(comment.c_str());
        if (const tbs_status_t status = pool_create(vobh, kPools[i].name, kPools[i].kind, nullptr, nullptr, 0, 0,
                                                    kDefaultAge, nullptr, &own, &made[i]);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // All three pools are registered as well-known objects in one write transaction, and any
    // failure aborts it through fail.
    vob_read::Level write(vobh, kPool, routine);
    if (const tbs_status_t status = write.start_write(); status != TBS_ST_OK) return status;
    for (std::size_t i = 0; i < 3; ++i) {
        if (const tbs_status_t status = ob_set_wk_obj(vobh, kPools[i].wk_index, made[i], 0, nullptr);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    return write.end();
}
