// Protection of a VOB's storage: the scan of its items and pools, and the change of owner,
// group, group list and file protections under the storage's administrative lock.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "../read_frame.h"
#include "kssvclib/credutl.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_host.h"
#include "kssvclib/imsg.h"
#include "kssvclib/server_fsobj.h"
#include "kssvclib/server_ids.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_next.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/pool.h"

// One protection request: the storage's items and pools, and what is to change.
struct ob_protectvob_scan_rec {
    // Index 0 always holds the storage directory; the storage items found on disk follow, then one
    // pathname per pool.
    std::vector<std::string> pnames;  // items, then pools
    // Parallel to pnames: kKindStorage, a storage item code, or a pool kind from pool_item_kind;
    // protect_item chooses the protection by it.
    std::vector<int> kinds;
    // 1 when the storage's host is not this host; such a scan may only report.
    int remote = 0;
    // One VOB object name per pool, matching the tail of pnames in order.
    std::vector<std::string> pool_names;
    // Index into pnames of the next pool that next_pool hands out; collect_items sets it to the
    // first pool, and each call moves it by one.
    int position = 0;
    // Stays an empty sid when not given, so owner_given and group_given read false.
    credutl_sid_t new_owner{};
    credutl_sid_t new_group{};
    // Groups to add to and remove from the storage's group list, copied from the caller's arrays.
    std::vector<credutl_sid_t> add;
    std::vector<credutl_sid_t> remove;
    // Nonzero when the global storage pathname's host differs from the VOB's host; filer_host then
    // holds the pathname's host for ob_protectvob_pool_on_filer.
    int filer = 0;
    std::string filer_host;

    // Counts every pathname, the storage directory and the pools included.
    int item_count() const { return static_cast<int>(pnames.size()); }
    bool owner_given() const { return credutl_sid_is_usable(&new_owner) != 0; }
    bool group_given() const { return credutl_sid_is_usable(&new_group) != 0; }
    // Whether anything is to change; a request without changes only reports and reprotects.
    bool changes() const { return owner_given() || group_given() || !add.empty() || !remove.empty(); }
};

namespace {

constexpr vob_read::Module kModule{"vob/ob", "lib/vob/ob_w_protect"};

// Kind codes that share their range with the storage item codes; a pool kind other than the three
// named maps to kKindOtherPool.
enum ItemKind {
    kKindOtherPool = 0,
    kKindCleartextPool = 6,
    kKindDerivedPool = 7,
    kKindSourcePool = 8,
    kKindStorage = 26,
};
// Storage items in the order they are protected ("vob_oid", "replica_uuid", "db", "db\logs",
// "c", "d", "s", "vob_server.conf", ".fkadm_acls", "admin", ".hostname").
constexpr int kStorageItems[] = {MAP_STG_ITEM_VOB_OID, MAP_STG_ITEM_REPLICA_UUID, MAP_STG_ITEM_DB, MAP_STG_ITEM_DB_LOGS,
                                 MAP_STG_ITEM_CLEARTEXT, MAP_STG_ITEM_DERIVED, MAP_STG_ITEM_SOURCE, 19, 25, 22, 27};
// Item codes that protect_item treats apart: the server configuration file gets mode 0644 instead
// of 0444, and the admin item is protected as a whole tree.
constexpr int kItemServerConf = 19;
constexpr int kItemAdmin = 22;
constexpr int kMaxGroups = CREDUTL_MAX_SID_GROUPS;
constexpr int kPoolBatch = 10;
// Sizes of the fixed buffers: pool and lock pathnames, object and user names, the filer host name.
constexpr size_t kPnameSize = 1024;
constexpr size_t kNameSize = 256;
constexpr size_t kFilerHostSize = 64;
// Appended to the storage pathname to name the administrative lock.
constexpr const char *kLockLeaf = "\\.pid_admin";

void cant_access(const std::string &pname, int error) {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, pname.c_str(), imsg_strerror(error));
}

// A request's identity: null or "not given" (second byte 1) leaves it as it is.
credutl_sid_t given(const credutl_sid_t *sid) {
    // A usable sid is copied; a null or unusable one gives a value-initialized sid, which the
    // record's tests read as not given.
    return sid != nullptr && credutl_sid_is_usable(sid) != 0 ? *sid : credutl_sid_t{};
}

bool listed(const credutl_sid_credentials_t &credentials, const credutl_sid_t &group) {
    // The count is clamped to the array size, so a larger group_count cannot make the search read
    // past the groups.
    const uint32_t count = std::min<uint32_t>(credentials.group_count, kMaxGroups);
    return std::any_of(credentials.groups, credentials.groups + count,
                       [&](const credutl_sid_t &entry) { return credutl_sid_eq(&entry, &group) != 0; });
}

void warn_name(int message, const credutl_sid_t &sid, bool user) {
    char name[kNameSize] = "";
    if (user) {
        // name starts empty, so the warning prints whatever the lookup left in it.
        sysutl_usid_to_user(&sid, 3, sizeof name, name);
    } else {
        sysutl_gsid_to_group(&sid, 3, sizeof name, name);
    }
    imsg_print(IMSG_WARNING, _ob_vob_msg_table_adr(), message, name);
}

int pool_item_kind(vob_poolkind_t kind) {
    switch (kind) {
        case VOB_POOLKIND_SOURCE:
            return kKindSourcePool;
        case VOB_POOLKIND_DERIVED:
            return kKindDerivedPool;
        case VOB_POOLKIND_CLEARTEXT:
            return kKindCleartextPool;
        default:
            return kKindOtherPool;
    }
}

// The storage directory, the storage items present and every pool, in protection order.
tbs_status_t collect_items(vob_vob_h_t vobh, const char *stg, ob_protectvob_scan_t &scan) {
    // The storage directory goes first; each storage item is looked up by code and kept only if it
    // exists on disk, so pnames and kinds stay aligned.
    scan.pnames.reserve(22);
    scan.kinds.reserve(22);
    scan.pool_names.reserve(6);
    scan.pnames.emplace_back(stg);
    scan.kinds.push_back(kKindStorage);
    for (const int item : kStorageItems) {
        const char *pname = nullptr;
        if (const tbs_status_t status = map_get_stg_item_name(vobh, item, 0, 0, &pname); status != TBS_ST_OK) {
            return status;
        }
        if (fileutl_exists(pname, 1) != 1) continue;
        scan.pnames.emplace_back(pname);
        scan.kinds.push_back(item);
    }
    // position marks the first pool. Example: the storage directory and 9 present items give
    // position 10, and two pools then bring the count to 12.
    scan.position = scan.item_count();
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t batch[kPoolBatch];
        int got = 0;
        tbs_status_t status = ob_next_objs(vobh, VOB_MTYPE_POOL, &cursor, kPoolBatch, batch, &got);
        // A failing lookup ends the loop through its condition; a pool is added only when all
        // three reads succeed, keeping pnames, kinds and pool_names in step.
        for (int i = 0; status == TBS_ST_OK && i < got; ++i) {
            char pname[kPnameSize];
            char name[kNameSize];
            vob_poolkind_t kind = 0;
            status = pool_get_pname(vobh, batch[i], POOL_PNAME_CLIENT, sizeof pname, pname);
            if (status == TBS_ST_OK) status = map_obj_get_name(vobh, batch[i], sizeof name, name);
            if (status == TBS_ST_OK) status = pool_get_poolkind(vobh, batch[i], &kind);
            if (status == TBS_ST_OK) {
                scan.pnames.emplace_back(pname);
                scan.kinds.push_back(pool_item_kind(kind));
                scan.pool_names.emplace_back(name);
            }
        }
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// The first scan call: checks the request and builds the record.
tbs_status_t begin_scan(vob_vob_h_t vobh, const credutl_sid_t *new_owner, const credutl_sid_t *new_group,
                        const credutl_sid_t *add, int add_count, const credutl_sid_t *remove, int remove_count,
                        int *local, ob_protectvob_scan_t **out) {
    credutl_sid_credentials_t caller{};
    // The caller's credentials must be readable, or the scan fails without a message.
    if (credutl_get_sid_credentials(&caller) != TBS_ST_OK) return TBS_ST_FAILED;
    const char *stg = nullptr;
    const char *host = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_stg_pname(vobh, &stg); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) return status;
    // No count may be negative, and a positive count needs its array.
    if ((add_count > 0 && add == nullptr) || (remove_count > 0 && remove == nullptr) || add_count < 0 ||
        remove_count < 0) {
        return vob_read::invalid_arg(kModule, "ob_protectvob_scan", __LINE__);
    }
    const credutl_sid_t owner = given(new_owner);
    const credutl_sid_t group = given(new_group);
    const bool changes = credutl_sid_is_usable(&owner) || credutl_sid_is_usable(&group) || add_count > 0 ||
                         remove_count > 0;
    *local = fileutl_is_localhost(host) != 0 ? 1 : 0;
    int filer = 0;
    std::string filer_host;
    if (*local == 0) {
        if (changes) {
            imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), OB_MSG_REMOTE_PROTECT);
            return TBS_ST_FAILED;
        }
    } else {
        if (const tbs_status_t status = ob_using_filer_stg(vobh, &filer); status != TBS_ST_OK) return status;
        if (filer != 0) {
            char name[kFilerHostSize];
            // On a filer the host part of the storage pathname is kept for the per-pool filer
            // test.
            if (fileutl_path_host(stg, name, sizeof name) < 0) {
                cant_access(stg, errno);
                return TBS_ST_FAILED;
            }
            filer_host = name;
        }
        credutl_sid_credentials_t present{};
        if (server_get_ids(stg, &present) != 0) return TBS_ST_FAILED;
        const int count = static_cast<int>(present.group_count);
        // Additions that would take the storage's group list past kMaxGroups are refused; the
        // message gives the current count and the room left, kMaxGroups minus that count.
        if (add_count > 0 && count + add_count > kMaxGroups) {
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_SUPPLEMENTARY_GROUPS_FULL, stg, count,
                       kMaxGroups - count);
            return TBS_ST_FAILED;
        }
        // An owner or group already in place, a group already listed or a removal not listed only
        // warns; the request still goes ahead.
        if (credutl_sid_is_usable(&owner) && credutl_sid_eq(&owner, &present.user)) {
            warn_name(OB_MSG_OWNER_ALREADY, owner, true);
        }
        if (credutl_sid_is_usable(&group) && credutl_sid_eq(&group, &present.group)) {
            warn_name(OB_MSG_GROUP_ALREADY, group, false);
        }
        for (int i = 0; i < add_count; ++i) {
            if (listed(present, add[i])) warn_name(OB_MSG_GROUP_LISTED, add[i], false);
        }
        for (int i = 0; i < remove_count; ++i) {
            if (!listed(present, remove[i])) warn_name(OB_MSG_GROUP_NOT_LISTED, remove[i], false);
        }
    }
    // The nothrow new returns null rather than throwing; the vector copies can still throw
    // bad_alloc, which frees the record and reports no memory.
    auto *scan = new (std::nothrow) ob_protectvob_scan_t;
    if (scan == nullptr) return TBS_ST_FAILED;
    try {
        scan->add.assign(add, add + add_count);
        scan->remove.assign(remove, remove + remove_count);
    } catch (const std::bad_alloc &) {
        delete scan;
        return TBS_ST_NO_MEMORY;
    }
    scan->remote = *local == 0 ? 1 : 0;
    scan->new_owner = owner;
    scan->new_group = group;
    scan->filer = filer;
    scan->filer_host = filer_host;
    // A failing collect_items frees the record; on success ownership passes to *out.
    if (const tbs_status_t status = collect_items(vobh, stg, *scan); status != TBS_ST_OK) {
        delete scan;
        return status;
    }
    *out = scan;
    return TBS_ST_OK;
}

// Hands back the next pool with whether its protection is right.
tbs_status_t next_pool(vob_vob_h_t vobh, ob_protectvob_scan_t &scan, int *local, int *correct, const char **pool) {
    *pool = nullptr;
    // Past the last pool *pool stays null and the status is OK: the end of the scan.
    if (scan.position >= scan.item_count()) return TBS_ST_OK;
    const credutl_sid_credentials_t *owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
    credutl_sid_credentials_t wanted{};
    // The wanted owner and group are the requested ones, else the VOB owner's; *correct reports
    // whether the pool already has them.
    wanted.user = scan.owner_given() ? scan.new_owner : owner->user;
    wanted.group = scan.group_given() ? scan.new_group : owner->group;
    const std::string &pname = scan.pnames[static_cast<size_t>(scan.position)];
    int right = 0;
    if (server_check_fsobj_protections(pname.c_str(), &wanted, -1, &right, 0) != 0) return TBS_ST_FAILED;
    *correct = right != 0 ? 1 : 0;
    *local = 1;
    if (unix_nt_access(pname.c_str(), 0) != 0) {
        cant_access(pname, errno);
        return TBS_ST_FAILED;
    }
    // first_pool equals the position collect_items set, so the first call returns pool_names[0];
    // with 10 entries before two pools, position 11 returns pool_names[1].
    const int first_pool = scan.item_count() - static_cast<int>(scan.pool_names.size());
    *pool = scan.pool_names[static_cast<size_t>(scan.position - first_pool)].c_str();
    ++scan.position;
    return TBS_ST_OK;
}

// Holds the administrative lock of a local storage; released, with the handle's cached VOB
// owner reset, on every way out.
class AdminLock {
public:
    explicit AdminLock(vob_vob_h_t vobh) : vobh_(vobh) {}
    AdminLock(const AdminLock &) = delete;
    AdminLock &operator=(const AdminLock &) = delete;
    ~AdminLock() { release(); }

    tbs_status_t set(const std::string &stg) {
        path_ = stg + kLockLeaf;
        // The lock pathname must fit kPnameSize.
        if (path_.size() >= kPnameSize) return vob_read::too_long(kModule, __LINE__);
        int holder = 0;
        const int token = server_lock_set(path_.c_str(), &holder);
        // A token of -2 means another holder has the lock, and its holder is printed; any other
        // negative token fails without a message.
        if (token == -2) {
            imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), OB_MSG_ADMIN_LOCKED);
            imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), OB_MSG_ADMIN_LOCK_HOLDER, holder);
            return TBS_ST_FAILED;
        }
        if (token < 0) return TBS_ST_FAILED;
        token_ = token;
        held_ = true;
        return TBS_ST_OK;
    }
    // Releases the lock; the first failure of the release or of the owner reset.
    tbs_status_t release() {
        // held_ is cleared first, so a second release, such as the destructor's after an explicit
        // one, does nothing.
        if (!held_) return TBS_ST_OK;
        held_ = false;
        tbs_status_t status = server_lock_clear(path_.c_str(), token_) == 0 ? TBS_ST_OK : TBS_ST_FAILED;
        // The cached owner is reset even when clearing the lock failed; the lock's failure is the
        // one returned.
        if (const tbs_status_t cleared = map_clear_vob_owner(vobh_); status == TBS_ST_OK) status = cleared;
        return status;
    }

private:
    vob_vob_h_t vobh_;
    std::string path_;
    int token_ = 0;
    bool held_ = false;
};

// Group changes on the storage directory are open only while this lives.
class GroupChanges {
public:
    explicit GroupChanges(const char *stg) : stg_(stg) {}
    GroupChanges(const GroupChanges &) = delete;
    GroupChanges &operator=(const GroupChanges &) = delete;
    ~GroupChanges() {
        // open_ is set before the call, so even a failed open is closed here; close clears it
        // first, so the directory is never closed twice.
        if (open_) server_allow_add_group_id(stg_, 0);
    }
    bool open() {
        open_ = true;
        return server_allow_add_group_id(stg_, 1) == 0;
    }
    bool close() {
        open_ = false;
        return server_allow_add_group_id(stg_, 0) == 0;
    }

private:
    const char *stg_;
    bool open_ = false;
};

// Restores the network-write setting taken for a network storage pathname.
class NetworkWrite {
public:
    // Only pathnames that fileutl_is_unc_pn accepts turn network write on; the previous setting is
    // kept and put back by the destructor.
    explicit NetworkWrite(const std::string &stg) : on_(!stg.empty() && fileutl_is_unc_pn(stg.c_str()) != 0) {
        if (on_) previous_ = server_enable_network_write(1);
    }
    NetworkWrite(const NetworkWrite &) = delete;
    NetworkWrite &operator=(const NetworkWrite &) = delete;
    ~NetworkWrite() {
        if (on_) server_enable_network_write(previous_);
    }

private:
    bool on_;
    int previous_ = 0;
};

tbs_status_t check_item(const std::string &pname, const credutl_sid_credentials_t &credentials, int *correct) {
    return server_check_fsobj_protections(pname.c_str(), &credentials, -1, correct, 0) == 0 ? TBS_ST_OK
                                                                                             : TBS_ST_FAILED;
}

// Owner and group (step of a local storage), mirrored into the database from level 7.
tbs_status_t change_owner(vob_vob_h_t vobh, const ob_protectvob_scan_t &scan, const char *stg, int level) {
    // The present ids are read, only the given owner and group replaced, and the whole set written
    // back, so the group list is kept. From feature level 7 the same ids go into the database.
    credutl_sid_credentials_t ids{};
    if (server_get_ids(stg, &ids) != 0) return TBS_ST_FAILED;
    if (scan.owner_given()) ids.user = scan.new_owner;
    if (scan.group_given()) ids.group = scan.new_group;
    if (server_set_ids(stg, &ids) != 0) return TBS_ST_FAILED;
    return level >= 7 ? ob_set_vob_owner_db(vobh, &ids) : TBS_ST_OK;
}

// The group list of the storage directory, mirrored into the database from level 7.
tbs_status_t change_groups(vob_vob_h_t vobh, const ob_protectvob_scan_t &scan, const char *stg, int level) {
    {
        GroupChanges changes(stg);
        bool ok = changes.open();
        // ok short-circuits: after the first failure no further group is added or removed, yet
        // close is still called.
        for (const credutl_sid_t &group : scan.add) ok = ok && server_add_group_id(stg, &group) == 0;
        for (const credutl_sid_t &group : scan.remove) ok = ok && server_remove_group_id(stg, &group) == 0;
        // The scope ends here so group changes on the directory are closed before the database is
        // touched.
        if (!changes.close() || !ok) return TBS_ST_FAILED;
    }
    if (level < 7) return TBS_ST_OK;
    credutl_sid_credentials_t owner{};
    if (const tbs_status_t status = ob_get_vob_owner_db(vobh, &owner); status != TBS_ST_OK) return status;
    // From level 7 the database owner record gets the same edits, removals first, and is then
    // written back whole.
    for (const credutl_sid_t &group : scan.remove) {
        if (credutl_remove_group_sid_from_group_list(&owner, &group) != TBS_ST_OK) return TBS_ST_FAILED;
    }
    for (const credutl_sid_t &group : scan.add) {
        if (credutl_add_group_sid_to_group_list(&owner, &group) != TBS_ST_OK) return TBS_ST_FAILED;
    }
    return ob_set_vob_owner_db(vobh, &owner);
}

// Protects the storage directory or one storage item.
tbs_status_t protect_item(const std::string &pname, int kind, const credutl_sid_credentials_t &credentials,
                          const credutl_sid_credentials_t &file_credentials) {
    const auto tree = [&] {
        return server_protect_tree(pname.c_str(), &credentials, &file_credentials, -1, 0755, -1, 0755, 0) != 0
                   ? TBS_ST_OK
                   : TBS_ST_FAILED;
    };
    // The admin item is protected as a tree and the storage directory gets only its owner and
    // group; every other item is examined with stat first.
    if (kind == kItemAdmin) return tree();
    if (kind == kKindStorage) return server_set_ids(pname.c_str(), &credentials) == 0 ? TBS_ST_OK : TBS_ST_FAILED;
    struct stat status{};
    if (fileutl_stat(pname.c_str(), &status) != 0) {
        cant_access(pname, errno);
        return TBS_ST_FAILED;
    }
    // A regular file that is still linked gets 0444, the server configuration 0644. Otherwise the
    // database item is protected as a tree and any other item gets 0755 on itself only.
    if (S_ISREG(status.st_mode) && status.st_nlink != 0) {
        const mode_t mode = kind == kItemServerConf ? 0644 : 0444;
        return server_protect_fsobj(pname.c_str(), &credentials, -1, mode, 0) == 0 ? TBS_ST_OK : TBS_ST_FAILED;
    }
    if (kind == MAP_STG_ITEM_DB) return tree();
    return server_protect_fsobj(pname.c_str(), &credentials, -1, 0755, 0) == 0 ? TBS_ST_OK : TBS_ST_FAILED;
}

tbs_status_t protect_pool(const std::string &pname, const credutl_sid_credentials_t &credentials,
                          credutl_sid_credentials_t file_credentials) {
    if (unix_nt_access(pname.c_str(), 0) != 0) {
        cant_access(pname, errno);
        return TBS_ST_FAILED;
    }
    // file_credentials is a copy, so its group can be set to CREDUTL_SID_DONTCARE without touching
    // the caller's.
    file_credentials.group = CREDUTL_SID_DONTCARE;
    if (server_protect_tree(pname.c_str(), &credentials, &file_credentials, -1, 0755, 0, static_cast<mode_t>(-1), 0) ==
        0) {
        return TBS_ST_FAILED;
    }
    // The pool's pool_id file is protected on its own after the tree, its pathname first checked
    // against kPnameSize.
    const std::string pool_id = pname + "\\pool_id";
    if (pool_id.size() >= kPnameSize) return TBS_ST_FAILED;
    return server_protect_fsobj(pool_id.c_str(), &credentials, 0, static_cast<mode_t>(-1), 0) == 0 ? TBS_ST_OK
                                                                                                   : TBS_ST_FAILED;
}

// The change, on a record it does not free.
tbs_status_t apply(vob_vob_h_t vobh, int force, const ob_protectvob_scan_t &scan) {
    // Checks the caller's right and reads the level. On a local storage it takes the admin lock,
    // calls map_vobsvr_exit and applies owner and group changes; then it reprotects each item,
    // releases the lock and checks every pathname again.
    if (const tbs_status_t status = acc_check_protectvob(vobh); status != TBS_ST_OK) return status;
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    // The storage directory is always pnames[0].
    const std::string &stg = scan.pnames.front();
    // Lives until apply returns, restoring the network-write setting on every return.
    const NetworkWrite network(stg);
    const bool local = scan.remote == 0;
    AdminLock lock(vobh);
    if (local) {
        if (const tbs_status_t status = lock.set(stg); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = map_vobsvr_exit(vobh); status != TBS_ST_OK) return status;
        if (force != 0 && !scan.changes()) {
            int taken = 0;
            if (server_take_ownership(stg.c_str(), &taken) != 0 && taken != 0) return lock.release();
        }
        if (scan.owner_given() || scan.group_given()) {
            if (const tbs_status_t status = change_owner(vobh, scan, stg.c_str(), level); status != TBS_ST_OK) {
                return status;
            }
        }
        if (!scan.add.empty() || !scan.remove.empty()) {
            if (const tbs_status_t status = change_groups(vobh, scan, stg.c_str(), level); status != TBS_ST_OK) {
                return status;
            }
        }
    }
    // Credentials are read from the storage directory after the owner and group changes, so the
    // items get the new ones; a remote storage uses the handle's VOB owner.
    credutl_sid_credentials_t credentials{};
    if (local) {
        if (server_get_ids(stg.c_str(), &credentials) != 0) return TBS_ST_FAILED;
    } else {
        const credutl_sid_credentials_t *owner = nullptr;
        if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
        credentials = *owner;
    }
    const credutl_sid_credentials_t file_credentials = credentials;
    const int pools_from = scan.item_count() - static_cast<int>(scan.pool_names.size());
    for (int i = 0; i < scan.item_count(); ++i) {
        // On a remote storage only the pools are reprotected, never the storage items.
        if (i < pools_from && !local) continue;
        const std::string &pname = scan.pnames[static_cast<size_t>(i)];
        int correct = 0;
        if (check_item(pname, credentials, &correct) != TBS_ST_OK) return TBS_ST_FAILED;
        // Without force, items whose protection is already right are left alone.
        if (correct != 0 && force == 0) continue;
        const tbs_status_t status = i < pools_from
                                        ? protect_item(pname, scan.kinds[static_cast<size_t>(i)], credentials,
                                                       file_credentials)
                                        : protect_pool(pname, credentials, file_credentials);
        if (status != TBS_ST_OK) return status;
    }
    // The lock is released before the final check so that its status can be returned; the
    // destructor then has nothing left to do.
    if (const tbs_status_t status = lock.release(); status != TBS_ST_OK) return status;
    bool misprotected = false;
    // Every pathname is checked again, the storage items of a remote storage included; an
    // inaccessible one fails at once, and a misprotected one is named and counted.
    for (const std::string &pname : scan.pnames) {
        int correct = 0;
        if (check_item(pname, credentials, &correct) != TBS_ST_OK) return TBS_ST_FAILED;
        if (correct != 0) continue;
        if (unix_nt_access(pname.c_str(), 0) != 0) {
            cant_access(pname, errno);
            return TBS_ST_FAILED;
        }
        imsg_print(IMSG_WARNING, _ob_vob_msg_table_adr(), OB_MSG_PROTECTION_NOT_SET, pname.c_str());
        misprotected = true;
    }
    // Items still misprotected are named above; the run did not do its job.
    return misprotected ? TBS_ST_FAILED : TBS_ST_OK;
}

}  // namespace

// Sets *filer to 1 when the global storage pathname's host differs from the VOB's host. A VOB
// whose host is not this one fails without a message.
extern "C" tbs_status_t ob_using_filer_stg(vob_vob_h_t vobh, int *filer) {
    vob_read::trace_called(kModule, "ob_using_filer_stg");
    if (filer == nullptr) return vob_read::invalid_arg(kModule, "ob_using_filer_stg", __LINE__);
    *filer = 0;
    const char *host = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) return status;
    if (fileutl_is_localhost(host) == 0) return TBS_ST_FAILED;
    int same = 0;
    if (fileutl_path_host_cmp(global, host, &same) != 0) {
        cant_access(global != nullptr ? global : "", errno);
        return TBS_ST_FAILED;
    }
    *filer = same == 0 ? 1 : 0;
    return TBS_ST_OK;
}

// Called again and again with the same *scan: the call with *scan null checks the request and
// builds the record, and each call returns the next pool in *pool_name with *correct. A null
// *pool_name with OK ends the scan and leaves the record for ob_protectvob; any failure frees the
// record and nulls *scan.
extern "C" tbs_status_t ob_protectvob_scan(vob_vob_h_t vobh, const credutl_sid_t *new_owner,
                                           const credutl_sid_t *new_group, const credutl_sid_t *add, int add_count,
                                           const credutl_sid_t *remove, int remove_count, int *local, int *correct,
                                           const char **pool_name, ob_protectvob_scan_t **scan) {
    constexpr const char *routine = "ob_protectvob_scan";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, local, correct, pool_name, scan);
        status != TBS_ST_OK) {
        return status;
    }
    *pool_name = nullptr;
    tbs_status_t status = TBS_ST_OK;
    if (*scan == nullptr) {
        status = begin_scan(vobh, new_owner, new_group, add, add_count, remove, remove_count, local, scan);
        if (status != TBS_ST_OK) return status;
    }
    status = next_pool(vobh, **scan, local, correct, pool_name);
    if (status != TBS_ST_OK) {
        delete *scan;
        *scan = nullptr;
        *pool_name = nullptr;
    }
    return status;
}

// Reports in *on_filer whether the pool last handed out lies on the filer host; without filer
// storage the answer is 0.
extern "C" tbs_status_t ob_protectvob_pool_on_filer(void *, int *on_filer, const ob_protectvob_scan_t *scan) {
    constexpr const char *routine = "ob_protectvob_pool_on_filer";
    vob_read::trace_called(kModule, routine);
    if (on_filer == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *on_filer = 0;
    if (scan == nullptr) return TBS_ST_FAILED;
    if (scan->filer == 0) return TBS_ST_OK;
    // position has already moved past the pool last returned, so that pool is at last - 1.
    const int last = scan->position;
    if (last < 1 || last > scan->item_count()) return TBS_ST_OK;
    const std::string &pname = scan->pnames[static_cast<size_t>(last - 1)];
    if (fileutl_path_host_cmp(pname.c_str(), scan->filer_host.c_str(), on_filer) != 0) {
        cant_access(pname, errno);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Applies the change the scan recorded, or with a nonzero abandon only frees it; either way Owned
// frees the record and nulls *scan.
extern "C" tbs_status_t ob_protectvob(vob_vob_h_t vobh, int abandon, int force, ob_protectvob_scan_t **scan) {
    constexpr const char *routine = "ob_protectvob";
    vob_read::trace_called(kModule, routine);
    if (scan == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // The record goes on every way out, a raise included.
    struct Owned {
        ob_protectvob_scan_t **slot;
        ~Owned() {
            delete *slot;
            *slot = nullptr;
        }
    } owned{scan};
    if (abandon != 0) return TBS_ST_OK;
    // A null record has nothing to apply.
    if (*scan == nullptr) return TBS_ST_FAILED;
    return apply(vobh, force, **scan);
}
