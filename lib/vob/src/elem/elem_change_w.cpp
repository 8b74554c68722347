// Element changes that move an element's data: the containers copied into the new place
// before the database transaction, switched to inside it, and the old ones removed after
// the commit.
#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "../write_frame.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "fsrvclilib/hvfs.h"
#include "kssvclib/fileutl.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_change_w.h"
#include "vobstorlib/elem_info.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "tbssvclib/tbs_mgr.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_ob_lfs.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_xfer.h"
#include "../replay_row.h"

namespace {

constexpr vob_read::Module kModule{"vob/elem", "lib/vob/elem_change_w"};

// Numbers of messages in the element message table, passed to refuse or imsg_print; the names say
// where each is raised, the numbers themselves stay opaque.
constexpr int kMsgSameType = 11;
constexpr int kMsgManagerChange = 12;
constexpr int kMsgKindMismatch = 13;
constexpr int kMsgStoringVersion = 15;
constexpr int kMsgSamePool = 16;
constexpr int kMsgMoveNotAllowed = 17;
constexpr int kMsgPoolChanged = 30;
constexpr int kMsgDerivedPool = 33;
constexpr int kMsgTypeChanged = 31;
constexpr int kMsgModified = 41;
constexpr int kMsgLargeVersions = 50;
constexpr int kMsgWholeCopyCleartexts = 54;

// Identifiers of well-known objects for map_get_wk_obj and a word passed to
// vob_write::require_feature_level when the new type is the binary delta type.
constexpr int kWkTextFileType = 8;
constexpr int kWkBinaryDeltaType = 51;
constexpr int kWordCreateBinaryDelta = 883;

// Event kind and operation codes written with the events each change records on its element.
constexpr vob_evkind_t kEvkindModify = 7;
constexpr vob_op_t kOpChtype = 18;
constexpr vob_op_t kOpChpool = 29;
constexpr vob_op_t kOpChangeVerData = 71;

// Branch and version identities are not compared, nor their numbers.
constexpr unsigned kFirstInfo = ELEM_INFO_NO_BRANCH_OIDS | ELEM_INFO_NO_BRANCH_LINKS | ELEM_INFO_NO_VER_NUMS;
// Used only for the second read inside the write transaction, which also leaves out version OIDs
// before elem_info_equal compares it with the first read made with kFirstInfo.
constexpr unsigned kCompareInfo = kFirstInfo | ELEM_INFO_NO_VER_OIDS;
// Fixed buffer sizes for pathnames, object names and manager names; the library calls receive
// these sizes and write no more than that.
constexpr size_t kPathSize = 1024;
constexpr size_t kNameSize = 256;
constexpr size_t kManagerSize = 256;

// Prints an error-level message from the element table with no arguments; the caller still returns
// TBS_ST_FAILED itself.
void refuse(int message) { imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), message); }

// A pathname of this client in the host's form.
std::string host_form(std::string path) {
    // Every backslash becomes a forward slash, for example "pool\\s\\c1" becomes "pool/s/c1"; the
    // string is taken by value so the caller's text stays as it was.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The event to record: the caller's, or the default (else the current) event info.
class EventInfo {
public:
    // given may be null; then get fetches an event info the first time it is asked for and owns it
    // until destruction.
    EventInfo(vob_vob_h_t vobh, const vob_event_info_t *given) : vobh_(vobh), given_(given) {}
    EventInfo(const EventInfo &) = delete;
    EventInfo &operator=(const EventInfo &) = delete;
    // Only an event info this object fetched itself is freed; a caller's event is never touched.
    ~EventInfo() {
        if (own_) (void)event_info_free(vobh_, &made_);
    }
    // The default-or-current event is fetched once and cached in made_, so repeated calls within
    // one change return the same event; a failed fetch leaves own_ false so a later call tries
    // again.
    tbs_status_t get(const vob_event_info_t **event) {
        if (given_ == nullptr && !own_) {
            if (const tbs_status_t status = event_info_get_def_or_curr(vobh_, STG_AREA_HEAP, &made_);
                status != TBS_ST_OK) {
                return status;
            }
            own_ = true;
        }
        *event = given_ != nullptr ? given_ : &made_;
        return TBS_ST_OK;
    }

private:
    // own_ is true exactly when made_ holds an event info that has to be freed.
    vob_vob_h_t vobh_;
    const vob_event_info_t *given_;
    vob_event_info_t made_{};
    bool own_ = false;
};

// The element must be a file or a directory element; another meta type is an internal error
// naming it.
tbs_status_t check_element(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t element,
                           vob_mtype_t *mtype) {
    // A zero element dbid is rejected as an invalid argument before any lookup.
    if (element == 0) return vob_read::invalid_arg(kModule, routine, line);
    return vob_read::check_mtype(vobh, kModule, routine, line, element,
                                 std::initializer_list<vob_mtype_t>{VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM}, mtype);
}

// The element's information from its main branch down.
tbs_status_t read_info(vob_vob_h_t vobh, tbs_dbid_t element, unsigned options, elem_info_t **info) {
    // The main branch is looked up first and passed as a one-branch list, so the information
    // starts from that branch; any failure of either call is returned unchanged.
    tbs_dbid_t main = 0;
    tbs_status_t status = elem_get_main_branch(vobh, element, &main);
    if (status == TBS_ST_OK) status = elem_get_elem_info(vobh, element, options, &main, 1, nullptr, 0, 1, info);
    return status;
}

// In the write transaction: the element's information read again must still equal first,
// which the file work was based on (text 41 and 1001 otherwise).
tbs_status_t check_unchanged(vob_vob_h_t vobh, tbs_dbid_t element, const elem_info_t *first, elem_info_t **again) {
    // again receives the fresh information even on a mismatch, and the caller frees it later.
    if (const tbs_status_t status = read_info(vobh, element, kCompareInfo, again); status != TBS_ST_OK) return status;
    // elem_info_equal returns zero for equal information; any other result means a concurrent
    // change since the first read, so the containers copied or rebuilt from it would not match.
    if (elem_info_equal(first, *again) == 0) return TBS_ST_OK;
    refuse(kMsgModified);
    return TBS_ST_FAILED;
}

// The containers of an element copied into another source pool: each made as a temporary
// container there, filled and made permanent; the new pathnames kept by container until the
// database has them, or removed again.
class ContainerCopy {
public:
    // new_pool is the source pool that receives every container; drop and the destructor delete
    // files from that pool only.
    ContainerCopy(vob_vob_h_t vobh, tbs_dbid_t new_pool) : vobh_(vobh), new_pool_(new_pool) {}
    ContainerCopy(const ContainerCopy &) = delete;
    ContainerCopy &operator=(const ContainerCopy &) = delete;
    // A copy whose containers were never handed over by keep is undone here, so an early return or
    // a failed write transaction leaves no orphan files in the new pool.
    ~ContainerCopy() { drop(); }

    // Copies every container of info from the pool directory old_path (this client's
    // pathname, or the storage-relative one with the file server) into the new pool; the
    // permanent containers take the protection of the object acl_oid.
    tbs_status_t run(const elem_info_t *info, const char *old_path, const char *new_path, const char *manager,
                     bool use_hvfs, const tbs_oid_t &acl_oid);
    // Pathnames in the same order as info->conts, one per container copied so far; the database
    // writes pair made()[i] with the i-th container.
    const std::vector<std::string> &made() const { return made_; }
    // Keeps the new containers (the database has them).
    void keep() { made_.clear(); }
    // Removes the new containers made so far.
    void drop() {
        // Deletion failures are ignored: this is cleanup on the way out, and the original error is
        // what the caller reports.
        for (const std::string &pathname : made_) (void)pool_delete_container(vobh_, new_pool_, pathname.c_str());
        made_.clear();
    }

private:
    tbs_status_t copy_one(const elem_info_t *info, const elem_info_cont_t *cont, const char *old_path,
                          const char *new_path, const char *manager, bool use_hvfs, const tbs_oid_t &acl_oid);

    vob_vob_h_t vobh_;
    tbs_dbid_t new_pool_;
    std::vector<std::string> made_;
};

// Containers are copied in order and the first failure stops the loop; the containers already made
// stay in made_ so drop or the destructor removes them.
tbs_status_t ContainerCopy::run(const elem_info_t *info, const char *old_path, const char *new_path,
                                const char *manager, bool use_hvfs, const tbs_oid_t &acl_oid) {
    for (int i = 0; i < info->cont_count; ++i) {
        if (const tbs_status_t status =
                copy_one(info, info->conts[i], old_path, new_path, manager, use_hvfs, acl_oid);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

tbs_status_t ContainerCopy::copy_one(const elem_info_t *info, const elem_info_cont_t *cont, const char *old_path,
                                     const char *new_path, const char *manager, bool use_hvfs,
                                     const tbs_oid_t &acl_oid) {
    // The old container's full name is the pool directory joined with the container's
    // pool-relative name.
    char old_container[kPathSize];
    if (const tbs_status_t status = utl_concat_pname(old_path, cont->pname, sizeof old_container, old_container);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_fstat_db_t old_status{};
    // With the file server the status is read through vob_xfer from the storage-relative pathname;
    // otherwise the client's pathname is turned into host form and its status read directly,
    // following links.
    if (use_hvfs) {
        if (const tbs_status_t status = vob_xfer_get_fstat(vobh_, old_container, 1, &old_status);
            status != TBS_ST_OK) {
            imsg_print_shared(IMSG_ERROR, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS,
                              old_container, tbs_strerror(status));
            return status;
        }
    } else {
        int error = 0;
        if (tbs_get_fstat_db(host_form(old_container).c_str(), TBS_FSTAT_FOLLOW, &old_status, &error) != 0) {
            imsg_print_shared(IMSG_ERROR, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS,
                              old_container, imsg_strerror(error));
            return TBS_ST_FAILED;
        }
    }
    // The new container takes the element's file status with only the file type taken from the old
    // container, so it is created as the same kind of file.
    tbs_fstat_db_t record = info->fstat;
    record.type = old_status.type;
    char tmp[kPathSize];
    if (const tbs_status_t status =
            pool_create_tmp_source_container(vobh_, new_pool_, &info->element_oid, &record, sizeof tmp, tmp);
        status != TBS_ST_OK) {
        return status;
    }
    // The temporary name is recorded at once, so if filling or making it permanent fails, drop
    // still deletes it.
    made_.emplace_back(tmp);
    char new_container[kPathSize];
    // The temporary name returned by the pool is joined with the new pool's directory to get the
    // file the data is written into.
    tbs_status_t status = utl_concat_pname(new_path, tmp, sizeof new_container, new_container);
    if (status != TBS_ST_OK) return status;
    // With the file server the data travels through a local temporary file: received from the old
    // container, then sent to the new one; the local file is removed and the handle freed whether
    // or not the transfer worked.
    if (use_hvfs) {
        hvfs_h_t *handle = nullptr;
        char local[kPathSize] = "";
        status = vob_xfer_recvfile(vobh_, old_container, sizeof local, local, &handle);
        if (status == TBS_ST_OK) status = vob_xfer_sendfile(vobh_, local, new_container, &handle);
        if (local[0] != '\0') (void)fileutl_rm(local, 0);
        hvfs_free_handle(handle);
        if (status != TBS_ST_OK) {
            imsg_print_shared(IMSG_ERROR, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_COPY,
                              old_container, new_container, tbs_strerror(status));
            return status;
        }
    } else if (const int copied =
                   fileutl_cp(host_form(old_container).c_str(), host_form(new_container).c_str(), FILEUTL_CP_OVERWRITE);
               copied != 0) {
        // FILEUTL_ERRNO_FAILURE means the reason is in errno; any other nonzero result is itself
        // the error number shown in the message.
        const int error = copied == FILEUTL_ERRNO_FAILURE ? errno : copied;
        imsg_print_shared(IMSG_ERROR, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_COPY, old_container,
                          new_container, imsg_strerror(error));
        return TBS_ST_FAILED;
    }
    // A container holding versions is named after its first version's OID; an empty one is named
    // after the element.
    const tbs_oid_t *naming = cont->ver_count > 0 ? &cont->vers[0]->obj.oid : &info->element_oid;
    char permanent[kPathSize];
    status = pool_make_source_container_permanent(vobh_, new_pool_, naming, &acl_oid, 0, &record, manager,
                                                  tmp, sizeof permanent, permanent);
    if (status != TBS_ST_OK) return status;
    // The recorded name is replaced by the permanent one, which is what the database stores and
    // what drop deletes on failure.
    made_.back() = permanent;
    return TBS_ST_OK;
}

class PoolChange {
public:
    // move_allowed is an int flag: any nonzero value lets a source pool change copy container
    // files.
    PoolChange(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_pool, int move_allowed,
               const vob_event_info_t *event)
        : vobh_(vobh), element_(element), new_pool_(new_pool), move_allowed_(move_allowed != 0), event_(vobh, event),
          copy_(vobh, new_pool) {}
    ~PoolChange() {
        elem_info_free(&info_);
        elem_info_free(&again_);
    }

    tbs_status_t run();

private:
    tbs_status_t read_element();
    tbs_status_t write();
    tbs_status_t remove_old();

    // kind_ is the new pool's kind and selects which of the element's three pool assignments
    // changes; old_pool_ is the element's current pool of that kind.
    vob_vob_h_t vobh_;
    tbs_dbid_t element_;
    tbs_dbid_t new_pool_;
    bool move_allowed_;
    EventInfo event_;
    ContainerCopy copy_;
    vob_poolkind_t kind_ = 0;
    tbs_dbid_t old_pool_ = 0;
    char new_name_[kNameSize] = "";
    // move_ is set only for a file element changing its source pool: that is the only case that
    // copies containers, reads info_ and writes container pathnames.
    bool move_ = false;
    bool use_hvfs_ = false;
    elem_info_t *info_ = nullptr;
    elem_info_t *again_ = nullptr;
    // Both pool directories are read in the same form, storage-relative with the file server and
    // client pathnames otherwise, which is the form ContainerCopy::copy_one expects.
    char old_path_[kPathSize] = "";
    char new_path_[kPathSize] = "";
};

// The element's containers, the two pools' directories and the type's manager, read in one
// transaction.
tbs_status_t PoolChange::read_element() {
    // The element information and both pathnames come from one read transaction, so they describe
    // a single state of the database.
    vob_read::Level level(vobh_, kModule, "elem_change_pool");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = read_info(vobh_, element_, kFirstInfo, &info_);
    const int form = use_hvfs_ ? POOL_PNAME_RELATIVE : POOL_PNAME_CLIENT;
    if (status == TBS_ST_OK) status = pool_get_pname(vobh_, old_pool_, form, sizeof old_path_, old_path_);
    if (status == TBS_ST_OK) status = pool_get_pname(vobh_, new_pool_, form, sizeof new_path_, new_path_);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

tbs_status_t PoolChange::write() {
    vob_read::Level level(vobh_, kModule, "elem_change_pool");
    // The access check is repeated inside the write transaction, so it holds for the state
    // actually written and not only for the state seen before the copy.
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = acc_check_chpool(vobh_, element_, old_pool_, new_pool_); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (move_) {
        // Only a move depends on info_: if the element changed since read_element, the copied
        // containers may not match and the whole write is abandoned.
        if (const tbs_status_t status = check_unchanged(vobh_, element_, info_, &again_); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // Only the argument matching the new pool's kind carries new_pool_; the other two are 0. For a
    // cleartext pool the call is elem_set_pools(vobh_, element_, 0, new_pool_, 0).
    const tbs_dbid_t source = kind_ == POOL_KIND_SOURCE ? new_pool_ : 0;
    const tbs_dbid_t cltxt = kind_ == POOL_KIND_CLEARTEXT ? new_pool_ : 0;
    const tbs_dbid_t derived = kind_ == POOL_KIND_DERIVED ? new_pool_ : 0;
    if (const tbs_status_t status = elem_set_pools(vobh_, element_, source, cltxt, derived); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Pathnames pair by index: info_->conts[i] gets made()[i], which ContainerCopy::run filled in
    // the same order; the loop does nothing unless move_ is set.
    for (std::size_t i = 0; move_ && i < copy_.made().size(); ++i) {
        if (const db_status_t db_status =
                db_container_set_pname(level.dbh(), info_->conts[i]->dbid, copy_.made()[i].c_str());
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
    }
    // An element with no pool of this kind keeps "?" as the old name in the event comment.
    char old_name[kNameSize] = "?";
    if (old_pool_ != 0) {
        if (const tbs_status_t status = map_obj_get_name(vobh_, old_pool_, sizeof old_name, old_name);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // The comment names the pool kind, the old pool and the new pool, formatted from message
    // kMsgPoolChanged.
    char comment[3 * kNameSize];
    imsg_snprintf(comment, sizeof comment, _elem_vob_msg_table_adr(), kMsgPoolChanged, utl_poolkind_to_str(kind_),
                  old_name, new_name_);
    const vob_event_info_t *event = nullptr;
    tbs_status_t status = event_.get(&event);
    // A pool assignment belongs to this replica: the change records an event and no log
    // entry.
    tbs_dbid_t recorded = 0;
    if (status == TBS_ST_OK) {
        status = obj_add_event_com(vobh_, element_, kEvkindModify, kOpChpool, new_pool_, event, comment,
                                   EVENT_COMMENT_INSERT, &recorded);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

// After the commit: the old containers leave the old pool; the first failure is returned.
tbs_status_t PoolChange::remove_old() {
    // Each old container is attempted even after a failure, so one unreachable file does not leave
    // the rest in the old pool.
    tbs_status_t kept = TBS_ST_OK;
    for (int i = 0; i < info_->cont_count; ++i) {
        vob_read::keep_failure(ver_upd_cont_del_old(vobh_, old_pool_, info_->conts[i]->pname, VER_CONT_UNCHANGED, ""),
                               &kept);
    }
    return kept;
}

tbs_status_t PoolChange::run() {
    constexpr const char *routine = "elem_change_pool";
    vob_read::trace_called(kModule, routine);
    // The change runs its own read and write transactions, so it is refused while the caller
    // already has one open.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh_, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = check_element(vobh_, routine, __LINE__, element_, &mtype); status != TBS_ST_OK) {
        return status;
    }
    // Checked after the element so a bad element is reported first; a zero pool is an invalid
    // argument.
    if (new_pool_ == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = map_obj_get_name(vobh_, new_pool_, sizeof new_name_, new_name_);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = pool_get_poolkind(vobh_, new_pool_, &kind_); status != TBS_ST_OK) return status;
    // A derived pool is accepted only for directory elements; the message names the pool.
    if (kind_ == POOL_KIND_DERIVED && mtype != VOB_MTYPE_DIR_ELEM) {
        imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), kMsgDerivedPool, new_name_);
        return TBS_ST_FAILED;
    }
    // The current pool of the same kind as the new one; an assignment to that same pool is refused
    // as no change.
    if (const tbs_status_t status = elem_get_pool(vobh_, element_, kind_, &old_pool_); status != TBS_ST_OK) {
        return status;
    }
    if (old_pool_ == new_pool_) {
        refuse(kMsgSamePool);
        return TBS_ST_FAILED;
    }
    // The access check runs before any container is copied, so a refused change costs no file
    // work.
    if (const tbs_status_t status = acc_check_chpool(vobh_, element_, old_pool_, new_pool_); status != TBS_ST_OK) {
        return status;
    }
    move_ = mtype == VOB_MTYPE_FILE_ELEM && kind_ == POOL_KIND_SOURCE;
    if (move_) {
        if (!move_allowed_) {
            refuse(kMsgMoveNotAllowed);
            return TBS_ST_FAILED;
        }
        int use_hvfs = 0;
        // The file server setting fixes which pathname form read_element asks for and how
        // ContainerCopy reads and writes files.
        if (const tbs_status_t status = map_use_hvfs(vobh_, &use_hvfs); status != TBS_ST_OK) return status;
        use_hvfs_ = use_hvfs != 0;
        if (const tbs_status_t status = read_element(); status != TBS_ST_OK) return status;
        char manager[kManagerSize];
        if (const tbs_status_t status = type_find_mgr_name(vobh_, info_->eltype, nullptr, sizeof manager, manager);
            status != TBS_ST_OK) {
            return status;
        }
        // The permanent containers take their protection from the element's OID.
        if (const tbs_status_t status = copy_.run(info_, old_path_, new_path_, manager, use_hvfs_, info_->element_oid);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // On a failed write, copy_'s destructor deletes the new containers; the old ones were never
    // touched.
    if (const tbs_status_t status = write(); status != TBS_ST_OK) return status;
    if (!move_) return TBS_ST_OK;
    // Only after the commit do the new containers belong to the database; then the old copies are
    // removed and any removal failure is returned, though the change itself is already committed.
    copy_.keep();
    return remove_old();
}

// The data of the source element's versions given to the versions of the target element
// that have the same identifiers, by copies of the source containers in the target's source
// pool.
class VerDataChange {
public:
    // source and target are handles of possibly different VOBs; events are taken from the target's
    // default or current event info because no event is passed in.
    VerDataChange(vob_vob_h_t source, tbs_dbid_t source_element, vob_vob_h_t target, tbs_dbid_t target_element)
        : source_(source), source_element_(source_element), target_(target), target_element_(target_element),
          event_(target, nullptr) {}
    ~VerDataChange() {
        elem_info_free(&source_info_);
        elem_info_free(&target_info_);
    }

    tbs_status_t run();

private:
    // pool_path and manager are filled for the caller, which uses them only for the copy between
    // the reads and the write.
    tbs_status_t read_source(char (&pool_path)[kPathSize], char (&manager)[kManagerSize]);
    tbs_status_t read_target();
    tbs_status_t write(ContainerCopy &copy);

    vob_vob_h_t source_;
    tbs_dbid_t source_element_;
    vob_vob_h_t target_;
    tbs_dbid_t target_element_;
    EventInfo event_;
    elem_info_t *source_info_ = nullptr;
    elem_info_t *target_info_ = nullptr;
    // The target element's source pool and its client pathname: the copies are made there and the
    // old target containers are deleted from it.
    tbs_dbid_t target_pool_ = 0;
    char target_path_[kPathSize] = "";
};

tbs_status_t VerDataChange::read_source(char (&pool_path)[kPathSize], char (&manager)[kManagerSize]) {
    vob_read::Level level(source_, kModule, "elem_change_ver_data");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = read_info(source_, source_element_, kFirstInfo, &source_info_);
    if (status == TBS_ST_OK) {
        // The source pathname is always the client form, because the copy for this change never
        // uses the file server.
        status = pool_get_pname(source_, source_info_->source_pool, POOL_PNAME_CLIENT, sizeof pool_path, pool_path);
    }
    if (status == TBS_ST_OK) {
        status = type_find_mgr_name(source_, source_info_->eltype, nullptr, sizeof manager, manager);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

tbs_status_t VerDataChange::read_target() {
    vob_read::Level level(target_, kModule, "elem_change_ver_data");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // The target pool, its pathname and the target's own containers are read in one transaction of
    // the target VOB.
    tbs_status_t status = elem_get_pool(target_, target_element_, POOL_KIND_SOURCE, &target_pool_);
    if (status == TBS_ST_OK) {
        status = pool_get_pname(target_, target_pool_, POOL_PNAME_CLIENT, sizeof target_path_, target_path_);
    }
    if (status == TBS_ST_OK) status = read_info(target_, target_element_, kFirstInfo, &target_info_);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

tbs_status_t VerDataChange::write(ContainerCopy &copy) {
    vob_read::Level level(target_, kModule, "elem_change_ver_data");
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // One new container row per source container, named by the copy made for it at the same index;
    // copy.made() has one entry for every source container because run stops at the first failure
    // and write is reached only after success.
    for (int i = 0; i < source_info_->cont_count; ++i) {
        const elem_info_cont_t *cont = source_info_->conts[i];
        db_dbid_t container = 0;
        if (const db_status_t db_status = db_container_create(level.dbh(), copy.made()[i].c_str(), &container);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        for (int v = 0; v < cont->ver_count; ++v) {
            tbs_dbid_t version = 0;
            // Versions are matched by OID: each version of the source container is looked up by
            // its OID in the target VOB and pointed at the new container. A source version with no
            // match fails the whole transaction.
            if (const tbs_status_t status = map_obj_oid_to_dbid(target_, &cont->vers[v]->obj.oid, &version);
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
            if (const db_status_t db_status = db_ver_set_container(level.dbh(), version, container);
                db_status != DB_OK) {
                return level.fail_db(db_status, __LINE__);
            }
        }
    }
    // The change of the target's data is recorded on it, and not logged: it serves the
    // relocation of elements between VOBs, which logs its own entries.
    const vob_event_info_t *event = nullptr;
    tbs_status_t status = event_.get(&event);
    tbs_dbid_t recorded = 0;
    if (status == TBS_ST_OK) {
        status = obj_add_event(target_, target_element_, kEvkindModify, kOpChangeVerData, 0, event, &recorded);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

tbs_status_t VerDataChange::run() {
    constexpr const char *routine = "elem_change_ver_data";
    vob_read::trace_called(kModule, routine);
    // Both VOBs are checked, since reads and writes open transactions on each of them.
    for (vob_vob_h_t vobh : {source_, target_}) {
        if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // mtype only receives the meta type; the two checks make sure each element is a file or
    // directory element.
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = check_element(source_, routine, __LINE__, source_element_, &mtype);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = check_element(target_, routine, __LINE__, target_element_, &mtype);
        status != TBS_ST_OK) {
        return status;
    }
    // Replacing another element's data is for privileged users of the target VOB only.
    if (const tbs_status_t status = map_is_privileged(target_, 0); status != TBS_ST_OK) return status;
    char source_path[kPathSize];
    char manager[kManagerSize];
    if (const tbs_status_t status = read_source(source_path, manager); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = read_target(); status != TBS_ST_OK) return status;
    // The target element's OID gives the new containers their protection in the target pool.
    tbs_oid_t target_oid{};
    if (const tbs_status_t status = map_obj_get_oid(target_, target_element_, &target_oid); status != TBS_ST_OK) {
        return status;
    }
    // A local ContainerCopy: if the write fails, its destructor deletes the copies from the target
    // pool.
    ContainerCopy copy(target_, target_pool_);
    if (const tbs_status_t status = copy.run(source_info_, source_path, target_path_, manager, false, target_oid);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = write(copy); status != TBS_ST_OK) return status;
    // From here the new containers are kept; the target's old containers are no longer used by any
    // version.
    copy.keep();
    // The target's old containers go through the VOB server, as every container does.
    tbs_status_t kept = TBS_ST_OK;
    // Every old container is attempted and the first failure returned, though the data change is
    // already committed.
    for (int i = 0; i < target_info_->cont_count; ++i) {
        vob_read::keep_failure(pool_delete_container(target_, target_pool_, target_info_->conts[i]->pname), &kept);
    }
    return kept;
}

// An element's type changed. When the type manager changes, every version's data is stored
// again through the new manager into new containers of the element's source pool before the
// write transaction, which switches the versions to them. On a VOB that counts text lines in
// PC style the versions' line counts are recomputed or cleared when the element becomes or
// stops being a text element.
class TypeChange {
public:
    // event may be null, then own_event_ supplies one; entry goes to the LoggedWrite, which
    // decides through replaying() whether this call replays a received entry.
    TypeChange(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_type, int rebuild_allowed,
               const vob_event_info_t *event, const vob_oplog_entry_t *entry)
        : vobh_(vobh), element_(element), new_type_(new_type), rebuild_allowed_(rebuild_allowed != 0),
          given_event_(event), own_event_(vobh, event), write_(vobh, kModule, kRoutine, entry) {}
    ~TypeChange() {
        // Without a commit the new containers go again.
        if (!kept_) {
            // Both the files queued for removal and the containers created by the rebuild are new
            // files in the source pool; without a commit none of them is referenced, so all are
            // deleted.
            for (const std::string &pathname : removals_) (void)pool_delete_container(vobh_, pool_, pathname.c_str());
            for (const NewContainer &cont : created_) (void)pool_delete_container(vobh_, pool_, cont.pname.c_str());
        }
        elem_info_free(&info_);
        elem_info_free(&again_);
    }

    tbs_status_t run();

private:
    static constexpr const char *kRoutine = "elem_change_type";
    enum class Lines { kKeep, kTowardsText, kAwayFromText };
    // A container the rebuild made, created in the database by the write transaction.
    struct NewContainer {
        // dbid stays 0 until switch_containers creates the container row; several Conversion
        // records may point at one NewContainer and then share that row.
        std::string pname;
        db_dbid_t dbid = 0;
    };
    // What the change gives one version: its new container (none: it keeps its own) and its
    // line count plus one.
    struct Conversion {
        // lines defaults to 1, the value for zero line feeds; cont stays null for a version that
        // keeps its container.
        NewContainer *cont = nullptr;
        std::uint64_t lines = 1;
    };

    bool replaying() const { return write_.replaying(); }
    tbs_status_t from_entry();
    tbs_status_t check_kind(vob_mtype_t mtype);
    tbs_status_t compare_managers();
    tbs_status_t check_large_versions();
    tbs_status_t decide_line_counts();
    tbs_status_t read_versions();
    tbs_status_t convert_versions();
    tbs_status_t convert_version(const elem_info_ver_t *ver);
    tbs_status_t rebuild_version(const elem_info_ver_t *ver, tbs_dbid_t pred, const char *data_path,
                                 Conversion *record);
    tbs_status_t write();
    tbs_status_t set_line_counts();
    tbs_status_t switch_containers();
    // Files are deleted only when no database row names them any longer; see remove_unknown.
    tbs_status_t remove_unknown(const std::string &pathname);
    tbs_status_t remove_old();

    vob_vob_h_t vobh_;
    tbs_dbid_t element_;
    tbs_dbid_t new_type_;
    bool rebuild_allowed_;
    const vob_event_info_t *given_event_;
    EventInfo own_event_;
    vob_write::LoggedWrite write_;
    tbs_dbid_t old_type_ = 0;
    bool same_type_ = false;
    bool manager_changes_ = false;
    Lines lines_ = Lines::kKeep;
    char old_manager_[kPathSize] = "";
    char new_manager_[kPathSize] = "";
    elem_info_t *info_ = nullptr;
    elem_info_t *again_ = nullptr;
    // Set by read_versions from the element information; the rebuild stores into this pool and the
    // cleanup deletes from it.
    tbs_dbid_t pool_ = 0;                         // the element's source pool
    bool use_hvfs_ = false;
    // A std::map keeps each record at a stable address while more versions are added, so the
    // reference taken in convert_version stays valid during rebuild_version.
    std::map<tbs_dbid_t, Conversion> conversions_; // by version
    // A deque, so the NewContainer pointers held in conversions_ stay valid as later containers
    // are pushed on the back.
    std::deque<NewContainer> created_;            // containers to create, in the order made
    std::vector<std::string> removals_;           // files to remove after the commit
    bool kept_ = false;                           // the database has the new containers
};

// A received entry gives the element, the type and the event; replay may rebuild.
tbs_status_t TypeChange::from_entry() {
    // The entry is read inside a logged write transaction: admit must accept the entry before its
    // body is used.
    if (const tbs_status_t status = write_.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = write_.admit(); status != TBS_ST_OK) return write_.fail(status, __LINE__);
    const vob_oplog_chtype_elem_t &record = write_.body().body.chtype_elem;
    // The element and new type come as OIDs and are mapped to this VOB's dbids; a mapping to 0 is
    // treated as an internal error.
    if (const tbs_status_t status = write_.dbid_of(record.elem_oid, &element_); status != TBS_ST_OK) {
        return write_.fail(status, __LINE__);
    }
    if (const tbs_status_t status = write_.dbid_of(record.eltype_oid, &new_type_); status != TBS_ST_OK) {
        return write_.fail(status, __LINE__);
    }
    if (element_ == 0 || new_type_ == 0) return write_.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    // The entry's event replaces any caller event, and a replay always allows a rebuild, because
    // the originating VOB already accepted the change.
    given_event_ = write_.event();
    rebuild_allowed_ = true;
    return write_.end();
}

tbs_status_t TypeChange::check_kind(vob_mtype_t mtype) {
    vob_mtype_t kind = 0;
    // The new type's element meta type must match the element's own, for example a directory
    // element cannot take a file element type.
    if (const tbs_status_t status = eltype_get_elem_mtype(vobh_, new_type_, &kind); status != TBS_ST_OK) return status;
    if (kind == mtype) return TBS_ST_OK;
    char type_name[kNameSize] = "";
    if (const tbs_status_t status = map_obj_get_name(vobh_, new_type_, sizeof type_name, type_name);
        status != TBS_ST_OK) {
        return status;
    }
    // The meta type word is copied into a std::string before the second utl_mtype_to_str call in
    // the same message.
    const std::string element_word = utl_mtype_to_str(mtype);
    imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), kMsgKindMismatch, element_word.c_str(), type_name,
               utl_mtype_to_str(kind));
    return TBS_ST_FAILED;
}

// Whether the type manager changes: both types name one (different names) or neither does;
// exactly one with a manager is an internal error.
tbs_status_t TypeChange::compare_managers() {
    // Not finding a manager is a valid result; any other failure is returned. The names land in
    // old_manager_ and new_manager_, which later steps use.
    const tbs_status_t old_status = type_find_mgr_name(vobh_, old_type_, nullptr, sizeof old_manager_, old_manager_);
    if (old_status != TBS_ST_OK && old_status != TBS_ST_NOT_FOUND) return old_status;
    const tbs_status_t new_status = type_find_mgr_name(vobh_, new_type_, nullptr, sizeof new_manager_, new_manager_);
    if (new_status != TBS_ST_OK && new_status != TBS_ST_NOT_FOUND) return new_status;
    if ((old_status == TBS_ST_OK) != (new_status == TBS_ST_OK)) return vob_read::internal_error(kModule, __LINE__);
    // Example: managers "a" and "b" give true; "a" and "a" give false; no manager on either type
    // gives false.
    manager_changes_ = old_status == TBS_ST_OK && std::string_view(old_manager_) != std::string_view(new_manager_);
    return TBS_ST_OK;
}

// Versions of 2 GB or more need a new manager that holds them.
tbs_status_t TypeChange::check_large_versions() {
    int supported = 0;
    // The question arises only when the old type supports large files and the new type names a
    // manager; if the new manager holds large versions too, nothing needs checking.
    if (const tbs_status_t status = vob_ob_eltype_supports_lfs(vobh_, old_type_, &supported); status != TBS_ST_OK) {
        return status;
    }
    if (!supported || new_manager_[0] == '\0') return TBS_ST_OK;
    int new_supports = 0;
    if (const tbs_status_t status = tbs_mgr_supports_large_versions(new_manager_, &new_supports);
        status != TBS_ST_OK) {
        return status;
    }
    if (new_supports) return TBS_ST_OK;
    int large = 0;
    // Only now is the element itself checked, so elements without large versions can still change
    // to a manager that lacks the support.
    if (const tbs_status_t status = elem_has_large_versions(vobh_, element_, &large); status != TBS_ST_OK) {
        return status;
    }
    if (!large) return TBS_ST_OK;
    refuse(kMsgLargeVersions);
    return TBS_ST_FAILED;
}

// In a VOB that counts lines in PC style, a change between a text type (text_file or one
// of its subtypes) and another converts the versions' line counts.
tbs_status_t TypeChange::decide_line_counts() {
    // Outside a PC line-count VOB, lines_ stays kKeep and line counts are never touched.
    if (!map_is_pc_line_count(vobh_)) return TBS_ST_OK;
    vob_read::Level level(vobh_, kModule, kRoutine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t text_file = 0;
    tbs_status_t status = map_get_wk_obj(vobh_, kWkTextFileType, &text_file);
    // A type counts as text when it is the text_file type itself or has it as a supertype.
    const auto is_text = [&](tbs_dbid_t type, bool *text) -> tbs_status_t {
        int flag = 0;
        if (type == text_file) {
            *text = true;
            return TBS_ST_OK;
        }
        const tbs_status_t found = type_has_supertype(vobh_, type, text_file, &flag);
        *text = flag != 0;
        return found;
    };
    bool old_text = false;
    bool new_text = false;
    if (status == TBS_ST_OK) status = is_text(old_type_, &old_text);
    if (status == TBS_ST_OK) status = is_text(new_type_, &new_text);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // Only a change of text status changes counts: text to text or non-text to non-text keeps
    // kKeep; binary to text gives kTowardsText.
    if (old_text != new_text) lines_ = new_text ? Lines::kTowardsText : Lines::kAwayFromText;
    return level.end();
}

// Every branch, version and container of the element; the whole-copy warning.
tbs_status_t TypeChange::read_versions() {
    vob_read::Level level(vobh_, kModule, kRoutine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // Options 0 leave nothing out, so the information covers every version and container, which
    // the rebuild and the cleanup need.
    tbs_status_t status = read_info(vobh_, element_, 0, &info_);
    int old_whole = 0;
    int new_whole = 0;
    if (status == TBS_ST_OK) status = tsop_uses_wc_mgr(vobh_, old_type_, &old_whole);
    if (status == TBS_ST_OK) status = tsop_uses_wc_mgr(vobh_, new_type_, &new_whole);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // A warning only: the change continues when the new type uses a whole-copy manager and the old
    // one did not.
    if (new_whole && !old_whole) imsg_print(IMSG_WARNING, _elem_vob_msg_table_adr(), kMsgWholeCopyCleartexts);
    pool_ = info_->source_pool;
    return level.end();
}

// The cleartext of a version, built through the current manager; with the file server a
// local copy that goes when the version is done.
class Cleartext {
public:
    Cleartext() = default;
    Cleartext(const Cleartext &) = delete;
    Cleartext &operator=(const Cleartext &) = delete;
    ~Cleartext() {
        // Only a local copy received through the file server is deleted; a host pathname to the
        // VOB's own cleartext is left alone.
        if (local_) (void)fileutl_rm(path_.c_str(), 0);
    }
    // 1002 when the version has no data.
    tbs_status_t build(vob_vob_h_t vobh, tbs_dbid_t version, bool use_hvfs) {
        char path[kPathSize] = "";
        // The file server flag goes to ver_get_data, which returns a pathname to hand to
        // vob_xfer_recvfile in that case.
        if (const tbs_status_t status = ver_get_data(vobh, version, use_hvfs ? 1 : 0, sizeof path, path);
            status != TBS_ST_OK) {
            return status;
        }
        if (!use_hvfs) {
            path_ = host_form(path);
            return TBS_ST_OK;
        }
        char local[kPathSize] = "";
        const tbs_status_t status = vob_xfer_recvfile(vobh, path, sizeof local, local, nullptr);
        // The local name is kept whenever the transfer produced one, so the destructor removes the
        // file even when the transfer reports an error.
        if (local[0] != '\0') {
            path_ = local;
            local_ = true;
        }
        return status;
    }
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
    bool local_ = false;
};

// One version's conversion record: its line count towards text (the line feeds of its
// cleartext plus 1, its predecessor's when it shares the predecessor's data) and, with a
// manager change, its data stored through the new manager. A version without data is
// skipped.
tbs_status_t TypeChange::convert_version(const elem_info_ver_t *ver) {
    // The predecessor is needed both to detect shared data and as an argument to the rebuild.
    const tbs_dbid_t version = ver->obj.dbid;
    tbs_dbid_t pred = 0;
    if (const tbs_status_t status = ver_get_pred_ver(vobh_, version, &pred); status != TBS_ST_OK) return status;
    bool shares = false;
    // A version without its own container may still reach data through its predecessor; if the
    // version itself has no data pathname it gets no record at all.
    if (pred != 0 && ver->cont == nullptr) {
        char path[kPathSize] = "";
        const tbs_status_t found = ver_get_data_pname(vobh_, version, nullptr, element_, 1, sizeof path, path);
        if (found == TBS_ST_NOT_FOUND) return TBS_ST_OK;
        if (found != TBS_ST_OK) return found;
        const tbs_status_t pred_found = ver_get_data_pname(vobh_, pred, nullptr, element_, 1, sizeof path, path);
        if (pred_found != TBS_ST_OK && pred_found != TBS_ST_NOT_FOUND) return pred_found;
        // Shares means the version has data and its predecessor does too; then no cleartext is
        // built and the predecessor's count and data chain are reused.
        shares = pred_found == TBS_ST_OK;
    }
    Cleartext cleartext;
    if (!shares) {
        const tbs_status_t built = cleartext.build(vobh_, version, use_hvfs_);
        if (built == TBS_ST_NOT_FOUND) return TBS_ST_OK;
        if (built != TBS_ST_OK) return built;
    }
    // The record is created even when nothing is counted, so switch_containers and set_line_counts
    // see every version that has data.
    Conversion &record = conversions_[version];
    if (lines_ == Lines::kTowardsText && shares) {
        const auto shared = conversions_.find(pred);
        // A predecessor with no record, one without data, gives the count 1.
        record.lines = shared != conversions_.end() ? shared->second.lines : 1;
    } else if (lines_ == Lines::kTowardsText) {
        std::uint64_t line_feeds = 0;
        char *converted = nullptr;
        if (const tbs_status_t status =
                ver_unformat_cltxt(cleartext.path(), TBS_TEXT_MODE_TRANSPARENT, &line_feeds, &converted);
            status != TBS_ST_OK) {
            imsg_print_shared(IMSG_ERROR, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED,
                              "ver_unformat_cltxt", tbs_strerror(status));
            return status;
        }
        // Example: a cleartext with 3 line feeds gets lines = 4; an empty cleartext gets 1.
        record.lines = line_feeds + 1;
    }
    if (!manager_changes_) return TBS_ST_OK;
    // An empty data path tells the store that this version shares its predecessor's data.
    return rebuild_version(ver, pred, shares ? "" : cleartext.path(), &record);
}

// Stores the version's data (data_path, empty when it shares its predecessor's) through the
// new manager, after the container made in this run for its data predecessor.
tbs_status_t TypeChange::rebuild_version(const elem_info_ver_t *ver, tbs_dbid_t pred, const char *data_path,
                                         Conversion *record) {
    const tbs_dbid_t version = ver->obj.dbid;
    if (imsg_should_trace(kModule.tag, 1)) {
        char idstr[kPathSize] = "";
        if (ver_get_idstr(vobh_, version, sizeof idstr, idstr) == TBS_ST_OK) {
            imsg_print_shared(IMSG_TRACE, kModule.tag, _elem_vob_msg_table_adr(), kMsgStoringVersion, idstr);
        }
    }
    // The version's creation time is passed to the store; the event info is freed at once, as only
    // its seconds are used.
    vob_event_info_t created{};
    if (const tbs_status_t status = obj_find_event(vobh_, version, VOB_EVKIND_CREATE, STG_AREA_HEAP, nullptr, &created);
        status != TBS_ST_OK) {
        return status;
    }
    const auto seconds = static_cast<std::uint64_t>(created.time.tv_sec);
    (void)event_info_free(vobh_, &created);
    tbs_dbid_t data_pred = 0;
    tbs_oid_t data_pred_oid = TBS_OID_NULL;
    vob_ver_num_t data_pred_number = 0;
    tbs_oid_t data_pred_branch_oid = TBS_OID_NULL;
    // The data predecessor of pred, with its OID, number, branch OID and container, comes from a
    // short read transaction of its own; without a predecessor everything stays 0 or null.
    if (pred != 0) {
        vob_read::Level level(vobh_, kModule, kRoutine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        tbs_dbid_t container = 0;
        tbs_status_t status = ver_get_data_pred_ver(vobh_, pred, &data_pred, &container);
        char old_name[kPathSize] = "";
        if (status == TBS_ST_OK && data_pred != 0) {
            status = ver_get_cont_upd_info(vobh_, data_pred, container, &data_pred_oid, &data_pred_number,
                                           &data_pred_branch_oid, sizeof old_name, old_name);
        }
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (const tbs_status_t ended = level.end(); ended != TBS_ST_OK) return ended;
    }
    NewContainer *pred_cont = nullptr;
    if (data_pred != 0) {
        const auto found = conversions_.find(data_pred);
        // The data predecessor must already have a new container from this run; otherwise the
        // order of versions broke the chain, which is an internal error.
        if (found == conversions_.end() || found->second.cont == nullptr) return vob_read::internal_error(kModule, __LINE__);
        pred_cont = found->second.cont;
    }
    if (ver->branch == nullptr) return vob_read::internal_error(kModule, __LINE__);
    tbs_fstat_db_t fstat = info_->fstat;
    char made[kPathSize] = "";
    int outcome = 0;
    // The 64-bit creation seconds are passed as two 32-bit halves: a value of 4294967298 goes as
    // low 2 and high 1.
    if (const tbs_status_t status = ver_store_data_upd_cont_tsop(
            vobh_, &ver->obj.oid, &info_->element_oid, &ver->branch->obj.oid, new_type_, pool_, ver->ver_num,
            static_cast<std::uint32_t>(seconds), static_cast<std::uint32_t>(seconds >> 32), 1, data_path, pred,
            data_pred, &data_pred_oid, data_pred_number, &data_pred_branch_oid,
            pred_cont != nullptr ? pred_cont->pname.c_str() : "", &fstat, sizeof made, made, &outcome);
        status != TBS_ST_OK) {
        return status;
    }
    switch (outcome) {
    case VER_CONT_UNCHANGED:
        // The version keeps its old container, so the data predecessor's new file may be unused;
        // it is queued and removed after the commit only if no row names it.
        if (pred_cont != nullptr) removals_.push_back(pred_cont->pname);
        return TBS_ST_OK;
    case VER_CONT_SHARED:
        if (pred_cont == nullptr) return vob_read::internal_error(kModule, __LINE__);
        // The version shares the predecessor's new container, so both end up on one database row.
        record->cont = pred_cont;
        return TBS_ST_OK;
    case VER_CONT_REPLACED:
        if (pred_cont != nullptr) {
            (void)pool_delete_container(vobh_, pool_, pred_cont->pname.c_str());
            pred_cont->pname = made;
            record->cont = pred_cont;
            return TBS_ST_OK;
        }
        [[fallthrough]];
    case VER_CONT_NEW:
        // The new container is created in the database only by switch_containers; until then the
        // destructor deletes the file if there is no commit.
        created_.push_back(NewContainer{made, 0});
        record->cont = &created_.back();
        return TBS_ST_OK;
    default:
        return vob_read::internal_error(kModule, __LINE__);
    }
}

tbs_status_t TypeChange::convert_versions() {
    // The file server setting decides how each Cleartext fetches data for counting or storing.
    int use_hvfs = 0;
    if (const tbs_status_t status = map_use_hvfs(vobh_, &use_hvfs); status != TBS_ST_OK) return status;
    use_hvfs_ = use_hvfs != 0;
    // Versions are converted in the order of info_->vers; the first failure ends the conversion
    // and the destructor removes what was made.
    for (int i = 0; i < info_->ver_count; ++i) {
        if (const tbs_status_t status = convert_version(info_->vers[i]); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// The stored line count of each version: 0 away from text, the counted number towards it.
tbs_status_t TypeChange::set_line_counts() {
    for (int i = 0; i < info_->ver_count; ++i) {
        const tbs_dbid_t version = info_->vers[i]->obj.dbid;
        tbs_fstat_db_t fstat{};
        if (const db_status_t db_status = db_obj_get_fstat_db(write_.dbh(), version, &fstat); db_status != DB_OK) {
            return write_.fail_db(db_status, __LINE__);
        }
        std::uint64_t count = 0;
        if (lines_ == Lines::kTowardsText) {
            const auto found = conversions_.find(version);
            count = found != conversions_.end() ? found->second.lines : 1;
        }
        // The count is split across two fields: 5 is stored as mode 5 and nlink 0; 4294967299 as
        // mode 3 and nlink 1.
        fstat.mode = static_cast<std::uint32_t>(count);
        fstat.nlink = static_cast<std::uint32_t>(count >> 32);
        if (const db_status_t db_status = db_obj_set_fstat_db(write_.dbh(), version, &fstat); db_status != DB_OK) {
            return write_.fail_db(db_status, __LINE__);
        }
    }
    return TBS_ST_OK;
}

// The new containers created, and each version that has one switched to it.
tbs_status_t TypeChange::switch_containers() {
    // Rows are created first so that each NewContainer has a dbid before any version points at it.
    for (NewContainer &cont : created_) {
        if (const db_status_t db_status = db_container_create(write_.dbh(), cont.pname.c_str(), &cont.dbid);
            db_status != DB_OK) {
            return write_.fail_db(db_status, __LINE__);
        }
    }
    for (const auto &[version, record] : conversions_) {
        // Versions without a new container, kept or sharing nothing, stay on their current
        // container.
        if (record.cont == nullptr) continue;
        if (const db_status_t db_status = db_ver_set_container(write_.dbh(), version, record.cont->dbid);
            db_status != DB_OK) {
            return write_.fail_db(db_status, __LINE__);
        }
    }
    return TBS_ST_OK;
}

// A container file of the source pool goes when the database no longer knows it: a version
// that kept its container still uses it.
tbs_status_t TypeChange::remove_unknown(const std::string &pathname) {
    // The lookup runs in its own short read transaction, ended before any file is deleted.
    vob_read::Level level(vobh_, kModule, kRoutine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t found = 0;
    const db_status_t db_status = db_container_lookup(level.dbh(), pathname.c_str(), &found);
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) return level.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    // A container still named in the database, for example one kept by a version in the UNCHANGED
    // case, stays.
    if (db_status == DB_OK) return TBS_ST_OK;
    return pool_delete_container(vobh_, pool_, pathname.c_str());
}

// After the commit: the old containers and the files the rebuild left; the first failure is
// returned.
tbs_status_t TypeChange::remove_old() {
    tbs_status_t kept = TBS_ST_OK;
    // Old containers and the rebuild's leftovers go through the same database check, so a name
    // used by the new state is never deleted.
    for (int i = 0; i < info_->cont_count; ++i) vob_read::keep_failure(remove_unknown(info_->conts[i]->pname), &kept);
    for (const std::string &pathname : removals_) vob_read::keep_failure(remove_unknown(pathname), &kept);
    return kept;
}

tbs_status_t TypeChange::write() {
    if (const tbs_status_t status = write_.start(); status != TBS_ST_OK) return status;
    // A replay takes its event from the entry; admit_sequence checks that the entry is accepted in
    // this transaction.
    if (replaying()) {
        if (const tbs_status_t status = write_.admit_sequence(); status != TBS_ST_OK) {
            return write_.fail(status, __LINE__);
        }
        given_event_ = write_.event();
    }
    // With the same type, as only a replay allows, the element is left as it is and only the event
    // and log entry are written.
    if (!same_type_) {
        if (const tbs_status_t status = acc_check_chtype(vobh_, element_, new_type_, manager_changes_ ? 1 : 0);
            status != TBS_ST_OK) {
            return write_.fail(status, __LINE__);
        }
        if (manager_changes_) {
            // The rebuild was based on info_; a changed element would make the new containers
            // wrong, so the write is abandoned and the destructor removes them.
            if (const tbs_status_t status = check_unchanged(vobh_, element_, info_, &again_); status != TBS_ST_OK) {
                return write_.fail(status, __LINE__);
            }
        }
        if (const db_status_t db_status = db_obj_set_type(write_.dbh(), element_, new_type_); db_status != DB_OK) {
            return write_.fail_db(db_status, __LINE__);
        }
        if (lines_ != Lines::kKeep) {
            if (const tbs_status_t status = set_line_counts(); status != TBS_ST_OK) return status;
        }
        (void)map_objtype_cache_action(vobh_, MAP_CACHE_FLUSH);
        if (lines_ != Lines::kKeep) (void)map_fstat_cache_action(vobh_, MAP_CACHE_FLUSH);
        if (manager_changes_) {
            if (const tbs_status_t status = switch_containers(); status != TBS_ST_OK) return status;
        }
    }
    char comment[3 * kNameSize] = "";
    // A replay writes its event without a comment, taking the plain obj_add_event branch below.
    if (!replaying()) {
        char old_name[kNameSize] = "";
        char new_name[kNameSize] = "";
        tbs_status_t status = map_obj_get_name(vobh_, old_type_, sizeof old_name, old_name);
        if (status == TBS_ST_OK) status = map_obj_get_name(vobh_, new_type_, sizeof new_name, new_name);
        if (status != TBS_ST_OK) return write_.fail(status, __LINE__);
        imsg_snprintf(comment, sizeof comment, _elem_vob_msg_table_adr(), kMsgTypeChanged, old_name, new_name);
    }
    // The caller's or the entry's event comes first; otherwise own_event_ supplies the default or
    // current one.
    const vob_event_info_t *event = given_event_;
    if (event == nullptr) {
        if (const tbs_status_t status = own_event_.get(&event); status != TBS_ST_OK) {
            return write_.fail(status, __LINE__);
        }
    }
    tbs_dbid_t recorded = 0;
    const tbs_status_t status =
        comment[0] != '\0'
            ? obj_add_event_com(vobh_, element_, kEvkindModify, kOpChtype, new_type_, event, comment,
                                EVENT_COMMENT_INSERT, &recorded)
            : obj_add_event(vobh_, element_, kEvkindModify, kOpChtype, new_type_, event, &recorded);
    if (status != TBS_ST_OK) return write_.fail(status, __LINE__);
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_CHTYPE_ELEM;
    // Only a local change fills the element and type OIDs; a replay appends a body whose OIDs are
    // left zero.
    if (!replaying()) {
        tbs_status_t found = map_obj_get_oid(vobh_, element_, &body.body.chtype_elem.elem_oid);
        if (found == TBS_ST_OK) found = map_obj_get_oid(vobh_, new_type_, &body.body.chtype_elem.eltype_oid);
        if (found != TBS_ST_OK) return write_.fail(found, __LINE__);
    }
    // The log entry is appended with the dbid of the event just recorded, inside the same
    // transaction.
    if (const tbs_status_t appended = write_.append(body, recorded); appended != TBS_ST_OK) {
        return write_.fail(appended, __LINE__);
    }
    return write_.end();
}

tbs_status_t TypeChange::run() {
    vob_read::trace_called(kModule, kRoutine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh_, kModule, kRoutine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    // A replay takes the element, type and event from the entry; a local call must name a nonzero
    // type.
    if (replaying()) {
        if (const tbs_status_t status = from_entry(); status != TBS_ST_OK) return status;
    } else if (new_type_ == 0) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = check_element(vobh_, kRoutine, __LINE__, element_, &mtype); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_type(vobh_, element_, &old_type_); status != TBS_ST_OK) return status;
    // A local change to the current type is refused; a replayed one still runs write so the event
    // and entry are recorded.
    if (old_type_ == new_type_) {
        if (!replaying()) {
            refuse(kMsgSameType);
            return TBS_ST_FAILED;
        }
        same_type_ = true;
        return write();
    }
    tbs_dbid_t binary_delta = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh_, kWkBinaryDeltaType, &binary_delta); status != TBS_ST_OK) {
        return status;
    }
    // Changing to the binary delta type first has to pass vob_write::require_feature_level.
    if (new_type_ == binary_delta) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh_, 1, kWordCreateBinaryDelta);
            status != TBS_ST_OK) {
            return status;
        }
    }
    if (const tbs_status_t status = check_kind(mtype); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = compare_managers(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check_large_versions(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = decide_line_counts(); status != TBS_ST_OK) return status;
    // The access check runs before the rebuild refusal, so an unauthorized caller gets the access
    // error instead of the manager message.
    if (const tbs_status_t status = acc_check_chtype(vobh_, element_, new_type_, manager_changes_ ? 1 : 0);
        status != TBS_ST_OK) {
        return status;
    }
    if (manager_changes_ && !rebuild_allowed_) {
        refuse(kMsgManagerChange);
        return TBS_ST_FAILED;
    }
    // The element's full information is needed for a rebuild or for any line count change,
    // including setting counts to 0.
    if (manager_changes_ || lines_ != Lines::kKeep) {
        if (const tbs_status_t status = read_versions(); status != TBS_ST_OK) return status;
    }
    // Away from text no counting is needed, since every count becomes 0; towards text or with a
    // new manager each version is read.
    if (manager_changes_ || lines_ == Lines::kTowardsText) {
        if (const tbs_status_t status = convert_versions(); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = write(); status != TBS_ST_OK) return status;
    if (!manager_changes_) return TBS_ST_OK;
    // Once committed, the destructor keeps the new containers; the old files are then removed and
    // the first removal failure returned.
    kept_ = true;
    return remove_old();
}

}  // namespace

extern "C" tbs_status_t elem_change_pool(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_pool, int move_allowed,
                                         const vob_event_info_t *event) {
    // Each call builds a fresh change object, so no state carries over between calls.
    PoolChange change(vobh, element, new_pool, move_allowed, event);
    return change.run();
}

// The source VOB is only read; every write goes to the target VOB.
extern "C" tbs_status_t elem_change_ver_data(vob_vob_h_t source_vobh, tbs_dbid_t source_element, vob_vob_h_t target_vobh,
                                             tbs_dbid_t target_element) {
    VerDataChange change(source_vobh, source_element, target_vobh, target_element);
    return change.run();
}

extern "C" tbs_status_t elem_change_type(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_type, int rebuild_allowed,
                                         const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    TypeChange change(vobh, element, new_type, rebuild_allowed, event, entry);
    return change.run();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({50}, {.write = [](const vob_replay::Call &call) {
                   // Element and type are passed as 0 because from_entry fills them from the
                   // entry, and the event comes from the entry.
                   return elem_change_type(call.vobh, 0, 0, 0, nullptr, call.entry);
               }});
