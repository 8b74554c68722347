// Deletion of a VOB: its cross-VOB hyperlinks, servers, pools, database, storage tree and
// registry entries, with a closing message that says how far a failed deletion got.
#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/server_fsobj.h"
#include "ntcompatlib/unix_nt.h"
#include "ob_w_internal.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/pool.h"
#include "xdrlib/locd.h"
#include "xdrlib/rgy.h"

using ob_w::kModule;

namespace {

constexpr std::size_t kAreaSize = 2048;
constexpr std::size_t kEventAreaSize = 512;
constexpr std::size_t kPathSize = 1024;
constexpr int kArrowBatch = 10;
constexpr vob_op_t kOpRmvob = 38;
constexpr int kProtectFlags = 16;
constexpr int kRemoveTreeFlags = 18;
constexpr const char *kTmpSuffix = ".tmp";
constexpr int kPoolKinds[] = {MAP_POOL_SOURCE, MAP_POOL_DERIVED, MAP_POOL_CLEARTEXT};
// The identity files whose network-denied access entry goes before the tree does.
constexpr int kIdentityItems[] = {17, 20, 27, MAP_STG_ITEM_REPLICA_UUID, MAP_STG_ITEM_VOB_OID};

struct AreaDeleter {
    void operator()(stg_area_t area) const { stg_delete_area(area); }
};
using OwnedArea = std::unique_ptr<std::remove_pointer_t<stg_area_t>, AreaDeleter>;

const imsg_msg_table_t *ob_catalog() { return _ob_vob_msg_table_adr(); }
const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

void cant_access(int kind, const std::string &pathname, int error) {
    imsg_print(kind, tbs_catalog(), TBS_MSG_CANT_ACCESS, pathname.c_str(), imsg_strerror(error));
}

// The cross-VOB arrows of the VOB, read in one read transaction: deleting them between the
// batches would move a server cursor that counts positions past arrows not yet read.
tbs_status_t cross_vob_arrows(vob_vob_h_t vobh, std::vector<tbs_dbid_t> *arrows) {
    vob_read::Level frame(vobh, kModule, "ob_cleanup_hlinks");
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    db_rcursor_h_t cursor = 0;
    do {
        db_dbid_t batch[kArrowBatch];
        int count = 0;
        if (const db_status_t db_status =
                db_hlink_type_next_arrows(frame.dbh(), 0, &cursor, kArrowBatch, batch, &count);
            db_status != DB_OK) {
            if (cursor != 0) (void)db_cursor_close(frame.dbh(), &cursor);
            return frame.fail_db(db_status, __LINE__);
        }
        for (int i = 0; i < std::min(count, kArrowBatch); ++i) {
            db_dbid_t type = 0;
            tbs_oid_t hlink_vob{};
            tbs_oid_t hlink{};
            tbs_oid_t from_vob{};
            tbs_oid_t from{};
            tbs_oid_t to_vob{};
            tbs_oid_t to{};
            if (db_arrow_get(frame.dbh(), batch[i], &type, &hlink_vob, &hlink, &from_vob, &from, &to_vob, &to) ==
                    DB_OK &&
                tbs_oid_eq(&from_vob, &to_vob) == 0) {
                arrows->push_back(batch[i]);
            }
        }
    } while (cursor != 0);
    return frame.end();
}

// ob_cleanup_hlinks, counting the hyperlinks it deleted in *removed.
tbs_status_t cleanup_hlinks(vob_vob_h_t vobh, int *removed) {
    constexpr const char *routine = "ob_cleanup_hlinks";
    vob_read::trace_called(kModule, routine);
    *removed = 0;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
    if (replicated != 0) return TBS_ST_OK;
    const OwnedArea area(stg_create_area(kEventAreaSize));
    if (area == nullptr) return TBS_ST_NO_MEMORY;
    vob_event_info_t event{};
    if (const tbs_status_t status = event_info_get_curr(vobh, area.get(), &event); status != TBS_ST_OK) {
        return status;
    }
    std::vector<tbs_dbid_t> arrows;
    if (const tbs_status_t status = cross_vob_arrows(vobh, &arrows); status != TBS_ST_OK) return status;
    for (const tbs_dbid_t arrow : arrows) {
        // A hyperlink that cannot go stays; the deletion goes on without it.
        if (hlink_delete(vobh, 0, arrow, 1, 0, 1, 0, &event, nullptr, 1) == TBS_ST_OK) ++*removed;
    }
    return TBS_ST_OK;
}

// How far a deletion got, and the closing message of each stage.
enum Stage { kNothingRemoved = 0, kMayBePartial = 1, kWasPartial = 2, kTreeBegun = 3 };
constexpr int kClosingMessages[] = {OB_MSG_NOT_DELETED, OB_MSG_MAY_BE_PARTIALLY_DELETED, OB_MSG_WAS_PARTIALLY_DELETED,
                                    OB_MSG_MAY_BE_INCOMPLETE};

class Deletion {
public:
    Deletion(vob_vob_h_t *vobh, int keep_registry, const char *login)
        : slot_(vobh), vobh_(*vobh), keep_registry_(keep_registry != 0), login_(login) {}

    tbs_status_t run() {
        area_.reset(stg_create_area(kAreaSize));
        if (area_ == nullptr) return TBS_ST_NO_MEMORY;
        if (const tbs_status_t status = check(); status != TBS_ST_OK) return status;
        int hlinks_removed = 0;
        (void)cleanup_hlinks(vobh_, &hlinks_removed);
        if (hlinks_removed > 0) removed();
        if (const tbs_status_t status = judge_pools(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = stop_servers(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = prove_unused(); status != TBS_ST_OK) return status;
        for (const int kind : kPoolKinds) {
            if (const tbs_status_t status = remove_pools(kind); status != TBS_ST_OK) return status;
        }
        if (const tbs_status_t status = map_vobsvr_exit(vobh_); status != TBS_ST_OK) return fail(status, __LINE__);
        removed();
        if (const tbs_status_t status = delete_database(); status != TBS_ST_OK) return status;
        for (const int item : kIdentityItems) {
            const char *leaf = nullptr;
            if (map_get_stg_item_leaf_name(item, &leaf) != TBS_ST_OK) continue;
            const std::string pathname = stg_ + "\\" + leaf;
            if (pathname.size() < kPathSize) (void)server_remove_network_denied_ace(pathname.c_str());
        }
        stage_ = kTreeBegun;
        if (server_remove_tree(stg_.c_str(), kRemoveTreeFlags) != 0) {
            imsg_print(IMSG_ERROR, ob_catalog(), ob_w::kMsgStorageNotDeleted, stg_.c_str());
            return fail(TBS_ST_FAILED, __LINE__);
        }
        if (!keep_registry_) {
            for (const int rgy_class : {RGY_CLASS_VOB_OBJECT, RGY_CLASS_VOB_TAG}) {
                (void)rgy_remove_by_uuid(rgy_class, 0, nullptr, RGY_ITEM_REPLICA_UUID, &replica_uuid_);
            }
        }
        return map_unregister_vob(slot_);
    }

private:
    // Something of the VOB is gone: a failure from now on may leave it partially deleted.
    void removed() { stage_ = std::max(stage_, kMayBePartial); }

    // The closing message of the stage reached, and status.
    tbs_status_t fail(tbs_status_t status, int line) {
        vob_read::trace_failure(kModule, "ob_delete", line, false);
        imsg_print(IMSG_ERROR, ob_catalog(), kClosingMessages[stage_], stg_.empty() ? "unknown" : stg_.c_str());
        return status;
    }

    // The VOB's host, storage and replica, and whether it may be deleted from here, by the
    // caller and now.
    tbs_status_t check() {
        const char *host = nullptr;
        const char *global = nullptr;
        if (const tbs_status_t status = map_get_fsname(vobh_, &host, &global); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        host_ = host != nullptr ? host : "";
        global_ = global != nullptr ? global : "";
        if (locd_is_hetero_server(host_.c_str()) != 0) {
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_DELETE_HETERO_SERVER, host_.c_str());
            return fail(TBS_ST_FAILED, __LINE__);
        }
        const char *stg = nullptr;
        if (const tbs_status_t status = map_get_stg_pname(vobh_, &stg); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        stg_ = stg != nullptr ? stg : "";
        if (unix_nt_access(stg_.c_str(), 0) != 0) {
            cant_access(IMSG_ERROR, stg_, errno);
            return fail(TBS_ST_FAILED, __LINE__);
        }
        if (const tbs_status_t status = map_get_replica_uuid(vobh_, &replica_uuid_); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        if (const tbs_status_t status = acc_check_simple(kOpRmvob, vobh_); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        // Refused before any hyperlink goes, so that "not deleted" stays true.
        if (map_db_trans_in_progress(vobh_) != 0) {
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_DELETE_IN_TRANSACTION, stg_.c_str());
            return fail(TBS_ST_FAILED, __LINE__);
        }
        return TBS_ST_OK;
    }

    // The database's pathname; then the session closed and every server of the storage
    // asked to exit.
    tbs_status_t stop_servers() {
        const char *db = nullptr;
        if (const tbs_status_t status = map_get_stg_item_name(vobh_, MAP_STG_ITEM_DB, 0, 0, &db); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        db_ = db;
        if (const tbs_status_t status = map_db_close(vobh_); status != TBS_ST_OK) return fail(status, __LINE__);
        // A server that stays is caught by the rename below.
        (void)ob_kill_all_vobrpc_servers(host_.c_str(), global_.c_str(), area_.get());
        stg_free_area(area_.get(), 1);
        (void)map_vobsvr_exit(vobh_);
        return TBS_ST_OK;
    }

    // Renaming the storage away and back proves that no process holds it. The protection
    // the rename needs is taken back when the rename cannot be made.
    tbs_status_t prove_unused() {
        tbs_fstat_db_t before{};
        int error = 0;
        if (tbs_get_fstat_db(stg_.c_str(), TBS_FSTAT_FOLLOW, &before, &error) != 0) {
            cant_access(IMSG_ERROR, stg_, error);
            return fail(TBS_ST_FAILED, __LINE__);
        }
        credutl_sid_credentials_t anyone{};
        anyone.user = CREDUTL_SID_DONTCARE;
        anyone.group = CREDUTL_SID_DONTCARE;
        char renamed[kPathSize] = "";
        if (server_protect_fsobj(stg_.c_str(), &anyone, 0, static_cast<mode_t>(-1), kProtectFlags) != 0 ||
            fileutl_rename_unique(stg_.c_str(), kTmpSuffix, sizeof renamed, renamed) != TBS_ST_OK) {
            credutl_sid_credentials_t owner{};
            owner.user = before.owner;
            owner.group = before.group;
            (void)server_protect_fsobj(stg_.c_str(), &owner, 0, static_cast<mode_t>(before.mode & TBS_FMODE_MASK),
                                       kProtectFlags);
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_STG_NOT_RENAMED, stg_.c_str());
            return fail(TBS_ST_FAILED, __LINE__);
        }
        if (fileutl_rename(renamed, stg_.c_str()) != 0) {
            error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_RENAME, renamed, stg_.c_str(), imsg_strerror(error));
            stage_ = kWasPartial;
            return fail(tbs_errno2status(error), __LINE__);
        }
        return TBS_ST_OK;
    }

    // The pool entries of a kind, in the area; a failed listing ends the deletion.
    tbs_status_t list_pools(int kind, int *count, map_pool_stg_info_t **pools) {
        if (const tbs_status_t status = map_get_pool_stg_info(vobh_, area_.get(), kind, count, pools);
            status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        return TBS_ST_OK;
    }

    // A pool entry's pathname without a trailing separator; false when it is too long.
    static bool entry_pathname(const map_pool_stg_info_t &pool, std::string *pathname) {
        *pathname = pool.pathname != nullptr ? pool.pathname : "";
        if (pathname->size() >= kPathSize) return false;
        if (pathname->size() > 1 && (pathname->back() == '\\' || pathname->back() == '/')) pathname->pop_back();
        return true;
    }

    // Which pool entries go with the VOB, judged while the database is open. A pool that is a
    // symbolic link takes its target's tree along only when the target holds this pool's
    // identity. A kind folder reached through a link lies outside the storage and may hold
    // what is not this VOB's: of its entries only this VOB's pools go. The identity check
    // warns of the others.
    tbs_status_t judge_pools() {
        char real_stg[kPathSize] = "";
        const bool stg_known = fileutl_get_true_pn(stg_.c_str(), sizeof real_stg, real_stg) == TBS_ST_OK;
        for (const int kind : kPoolKinds) {
            std::string shared;
            const bool outside = stg_known && kind_outside(real_stg, kind, &shared);
            int count = 0;
            map_pool_stg_info_t *pools = nullptr;
            if (const tbs_status_t status = list_pools(kind, &count, &pools); status != TBS_ST_OK) return status;
            for (int i = 0; i < count; ++i) {
                std::string entry;
                tbs_fstat_db_t status{};
                int error = 0;
                if (pools[i].poolmap != 0 || !entry_pathname(pools[i], &entry) ||
                    tbs_get_fstat_db(entry.c_str(), TBS_FSTAT_NOFOLLOW, &status, &error) != 0) {
                    continue;  // the removal below reports what it cannot reach
                }
                const bool link = status.type == TBS_FTYPE_SYMLINK;
                if (!link && !outside) continue;
                const std::size_t cut = entry.find_last_of("\\/");
                const std::string name = cut == std::string::npos ? entry : entry.substr(cut + 1);
                std::string data = entry;
                if (link) {
                    char target[kPathSize] = "";
                    if (fileutl_resolve_symlink(entry.c_str(), sizeof target, target) != TBS_ST_OK ||
                        unix_nt_access(target, 0) != 0) {
                        data.clear();
                    } else {
                        data = target;
                    }
                }
                const bool ours = !data.empty() && pool_of_this_vob(kind, name, data.c_str());
                if (ours && link) owned_targets_[entry] = data;
                if (!ours && outside) kept_entries_[entry] = shared + "/" + name;
            }
        }
        stg_free_area(area_.get(), 1);
        return TBS_ST_OK;
    }

    // Whether the kind's folder, followed through every link, lies outside the storage whose
    // true pathname is real_stg; the folder's true pathname in *shared.
    bool kind_outside(const char *real_stg, int kind, std::string *shared) {
        const char *directory = nullptr;
        char real_kind[kPathSize] = "";
        if (map_get_pool_dir_pname(vobh_, kind, 0, &directory) != TBS_ST_OK ||
            fileutl_get_true_pn(directory, sizeof real_kind, real_kind) != TBS_ST_OK) {
            return false;
        }
        *shared = real_kind;
        return fileutl_pname_equal_or_parent(real_stg, real_kind) == 0;
    }

    // Whether the directory data is the pool of that name and kind: its identity names the
    // pool and this replica.
    bool pool_of_this_vob(int kind, const std::string &name, const char *data) {
        tbs_dbid_t pool = 0;
        vob_poolkind_t pool_kind = POOL_KIND_NONE;
        if (pool_lookup(vobh_, name.c_str(), 0, &pool) != TBS_ST_OK ||
            pool_get_poolkind(vobh_, pool, &pool_kind) != TBS_ST_OK ||
            pool_kind != static_cast<vob_poolkind_t>(kind)) {
            return false;
        }
        return pool_check_data_identity(vobh_, pool, data, IMSG_WARNING) == TBS_ST_OK && of_this_replica(data);
    }

    // Whether the pool directory's identity names this replica: a sibling replica's pool has
    // the same pool oid.
    bool of_this_replica(const char *pool_dir) {
        map_pool_stg_id_info_t info{};
        tbs_status_t file_status = TBS_ST_OK;
        if (map_get_pool_stg_id_info(vobh_, pool_dir, &info, &file_status) == TBS_ST_OK && file_status == TBS_ST_OK &&
            tbs_uuid_eq(&info.replica_uuid, &replica_uuid_)) {
            return true;
        }
        imsg_print(IMSG_WARNING, _pool_vob_msg_table_adr(), POOL_MSG_WRONG_IDENTITY,
                   (std::string(pool_dir) + "/pool_id").c_str());
        return false;
    }

    // The pool directories of a kind: a pool that is a symbolic link takes its target's tree
    // with it when the target is this pool's; a pool kept elsewhere through a pool map, and
    // what a kind folder outside the storage holds of others, is left.
    tbs_status_t remove_pools(int kind) {
        int count = 0;
        map_pool_stg_info_t *pools = nullptr;
        if (const tbs_status_t status = list_pools(kind, &count, &pools); status != TBS_ST_OK) return status;
        for (int i = 0; i < count; ++i) {
            std::string pathname;
            if (!entry_pathname(pools[i], &pathname)) return fail(vob_read::too_long(kModule, __LINE__), __LINE__);
            tbs_fstat_db_t status{};
            int error = 0;
            if (tbs_get_fstat_db(pathname.c_str(), TBS_FSTAT_NOFOLLOW, &status, &error) != 0) {
                if (error == ENOENT) continue;
                cant_access(IMSG_ERROR, pathname, error);
                return fail(TBS_ST_FAILED, __LINE__);
            }
            if (pools[i].poolmap != 0) {
                imsg_print(IMSG_WARNING, ob_catalog(), OB_MSG_POOL_NOT_DELETED, pathname.c_str());
                continue;
            }
            if (const auto kept = kept_entries_.find(pathname); kept != kept_entries_.end()) {
                imsg_print(IMSG_WARNING, ob_catalog(), OB_MSG_POOL_NOT_DELETED, kept->second.c_str());
                continue;
            }
            if (status.type == TBS_FTYPE_SYMLINK) {
                if (const tbs_status_t removed_target = remove_link_target(pathname); removed_target != TBS_ST_OK) {
                    return removed_target;
                }
            }
            if (const tbs_status_t rmdir_status = ob_stg_rmdir(vobh_, pathname.c_str()); rmdir_status != TBS_ST_OK) {
                return fail(rmdir_status, __LINE__);
            }
            removed();
            if (tbs_get_fstat_db(pathname.c_str(), TBS_FSTAT_NOFOLLOW, &status, &error) == 0 || error != ENOENT) {
                imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_FAILED_AT, kModule.source, __LINE__);
            }
        }
        stg_free_area(area_.get(), 1);
        return TBS_ST_OK;
    }

    // The tree a pool's symbolic link points to; a link that cannot be followed, or whose
    // target is not this pool's, is warned about and left to the removal of the pool's own
    // entry.
    tbs_status_t remove_link_target(const std::string &link) {
        char target[kPathSize] = "";
        if (fileutl_resolve_symlink(link.c_str(), sizeof target, target) != TBS_ST_OK) {
            cant_access(IMSG_WARNING, link, errno);
            return TBS_ST_OK;
        }
        if (unix_nt_access(target, 0) != 0) {
            cant_access(IMSG_WARNING, target, errno);
            return TBS_ST_OK;
        }
        // Only the target judged this pool's; the link alone goes otherwise.
        if (const auto owned = owned_targets_.find(link); owned == owned_targets_.end() || owned->second != target) {
            imsg_print(IMSG_WARNING, ob_catalog(), OB_MSG_POOL_NOT_DELETED, target);
            return TBS_ST_OK;
        }
        if (server_remove_tree(target, kRemoveTreeFlags) != 0) {
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_REMOVE, target, imsg_strerror(errno));
            return fail(TBS_ST_FAILED, __LINE__);
        }
        removed();
        return TBS_ST_OK;
    }

    // With a login name the server logs the deletion; one without that form deletes it
    // unlogged.
    tbs_status_t delete_database() {
        db_status_t db_status = DB_OK;
        if (login_ != nullptr) {
            db_status = db_delete_db_log(host_.c_str(), db_.c_str(), login_);
            if (db_status == DB_INCOMPATIBLE) db_status = db_delete_db(host_.c_str(), db_.c_str());
        } else {
            db_status = db_delete_db(host_.c_str(), db_.c_str());
        }
        if (db_status != DB_OK) return fail(map_db_report_error(vobh_, db_status), __LINE__);
        return TBS_ST_OK;
    }

    vob_vob_h_t *slot_;
    vob_vob_h_t vobh_;
    bool keep_registry_;
    const char *login_;
    OwnedArea area_;
    Stage stage_ = kNothingRemoved;
    std::string host_;
    std::string global_;
    std::string stg_;
    std::string db_;
    std::map<std::string, std::string> owned_targets_;  // link pool pathname: its target, this pool's
    std::map<std::string, std::string> kept_entries_;   // entry of a shared kind folder: its true pathname
    tbs_uuid_t replica_uuid_{};
};

}  // namespace

extern "C" tbs_status_t ob_delete(vob_vob_h_t *vobh, int keep_registry, const char *login) {
    constexpr const char *routine = "ob_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || *vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    Deletion deletion(vobh, keep_registry, login);
    return deletion.run();
}

extern "C" tbs_status_t ob_cleanup_hlinks(vob_vob_h_t vobh) {
    int removed = 0;
    return cleanup_hlinks(vobh, &removed);
}
