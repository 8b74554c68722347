// The operations through which a source container changes: the first container of an
// element, version 0 of a branch, a new version, and deleting branches and versions. Each
// writes a temporary source container that is made permanent, or deleted when anything fails.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_mgr.h"
#include "tsop_internal.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/tsop.h"

namespace {

using tsop_frame::Arguments;
using tsop_frame::kTsop;
using tsop_frame::oid_text;
using tsop_frame::Scratch;

// Named exit statuses of the external manager. kExitRetry is turned into TBS_ST_RETRY by
// tsop_create_version, and kExitKept, kExitReplaced and kExitNew map to TSOP_RESULT_KEPT,
// TSOP_RESULT_REPLACED and TSOP_RESULT_NEW.
constexpr int kExitRetry = 2;
constexpr int kExitUnchanged = 101;
constexpr int kExitKept = 102;
constexpr int kExitReplaced = 103;
constexpr int kExitNew = 104;
// Only tsop_create_version tests this bit. When identical_ok allows it, the bit is masked off and
// the rest of the exit status is judged as usual.
constexpr int kIdenticalBit = 128;
// Used only by copy_in on a local container: it overwrites the target, keeps mode and times, and
// creates missing parent directories.
constexpr int kWholeCopyCopyFlags = FILEUTL_CP_OVERWRITE | FILEUTL_CP_KEEP_MODE | FILEUTL_CP_KEEP_TIMES |
                                    FILEUTL_CP_PARENTS | FILEUTL_CP_DATA;

// Joins the two 32-bit halves into one lowercase hex number with no leading zeros, so high=1 and
// low=0x2a give "10000002a". At most 16 digits plus the terminator fit in the 24-byte buffer.
std::string hex64(uint32_t low, uint32_t high) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", (static_cast<unsigned long long>(high) << 32) | low);
    return text;
}

std::string decimal(uint32_t value) { return std::to_string(value); }

// The temporary source container of one operation: made for the element, deleted when the
// object goes unless it was made permanent. When it lies on another host the manager writes
// a temporary file that is sent into it before it is made permanent.
class TmpContainer {
public:
    // The Scratch is held by reference, so the caller's Scratch must outlive this object; it
    // supplies the temporary file for a remote container and sends it.
    TmpContainer(vob_vob_h_t vobh, tbs_dbid_t pool, Scratch &scratch) : vobh_(vobh), pool_(pool), scratch_(scratch) {}
    TmpContainer(const TmpContainer &) = delete;
    TmpContainer &operator=(const TmpContainer &) = delete;
    // Deletes the container unless a successful make_permanent call cleared name_, so every early
    // return in the operations below removes it.
    ~TmpContainer() { discard(); }

    tbs_status_t create(const tbs_oid_t *element_oid, const tbs_fstat_full_t *fstat) {
        char pathname[POOL_PNAME_SIZE];
        // Fills name_ and remote_ and receives the container's pathname. pathname_ is kept only on
        // success, so target and copy_in must follow a successful create.
        const tbs_status_t status = tsop_create_source_cont(vobh_, pool_, element_oid, fstat, sizeof name_, name_,
                                                            sizeof pathname, pathname, &remote_);
        if (status == TBS_ST_OK) pathname_ = pathname;
        return status;
    }
    // The pathname the manager writes the new container to.
    tbs_status_t target(std::string *path) {
        // A local container is written by the manager in place.
        if (!remote_) {
            *path = pathname_;
            return TBS_ST_OK;
        }
        // A remote container gets one scratch file, made on the first call and returned again on
        // later calls. send_written ships it over before the container is made permanent.
        if (written_.empty()) {
            if (const tbs_status_t status = scratch_.make_tmpfile("tsop", "tsop_make_tmpfile", &written_);
                status != TBS_ST_OK) {
                return status;
            }
        }
        *path = written_;
        return TBS_ST_OK;
    }
    // Copies the data file into it (the whole-copy manager): message 5 on failure.
    tbs_status_t copy_in(const char *data_path) {
        // A remote container receives the data file through the scratch sender; a local one gets a
        // direct file copy.
        if (remote_) {
            const tbs_status_t status = scratch_.send(vobh_, data_path, pathname_);
            if (status != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_CANT_CREATE_VERSION_CONT, pathname_.c_str(),
                           data_path, tbs_strerror(status));
            }
            return status;
        }
        if (fileutl_cp(data_path, pathname_.c_str(), kWholeCopyCopyFlags) != 0) {
            imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_CANT_CREATE_VERSION_CONT, pathname_.c_str(),
                       data_path, imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
        return TBS_ST_OK;
    }
    // Makes it permanent as a created container (the full status with its role map).
    tbs_status_t make_permanent_full(const tbs_oid_t *version_oid, const tbs_oid_t *element_oid,
                                     const tbs_fstat_full_t *fstat, const char *manager, size_t size, char *buffer) {
        // A remote container's written file must reach the container before the pool records it.
        // If the send fails, the container is never made permanent and stays owned for deletion.
        tbs_status_t status = send_written();
        if (status == TBS_ST_OK) {
            status = tsop_cleanup_source_cont_full(vobh_, pool_, version_oid, element_oid, fstat, manager, name_, size,
                                                   buffer);
        }
        return settled(status, size, buffer);
    }
    // Makes it permanent named by naming_oid, without a role map.
    tbs_status_t make_permanent(const tbs_oid_t *naming_oid, const tbs_oid_t *element_oid,
                                const tbs_fstat_db_t *fstat, const char *manager, size_t size, char *buffer) {
        // Same order as make_permanent_full, but the pool call takes the database form of the
        // status and a naming object instead of the version's oid.
        tbs_status_t status = send_written();
        if (status == TBS_ST_OK) {
            status = pool_make_source_container_permanent(vobh_, pool_, naming_oid, element_oid, 0, fstat, manager,
                                                          name_, size, buffer);
        }
        return settled(status, size, buffer);
    }
    void discard() {
        // The delete status is ignored, and the name is cleared so a later call, such as the
        // destructor's after an explicit discard, does nothing.
        if (name_[0] != '\0') (void)pool_delete_container(vobh_, pool_, name_);
        name_[0] = '\0';
    }

private:
    // No scratch file means the manager wrote straight into the container, or nothing was written
    // at all.
    tbs_status_t send_written() { return written_.empty() ? TBS_ST_OK : scratch_.send(vobh_, written_, pathname_); }
    tbs_status_t settled(tbs_status_t status, size_t size, char *buffer) {
        // On success the container now belongs to the pool, so name_ is cleared to keep the
        // destructor from deleting it. On failure the caller's out name is emptied, but only when
        // its buffer has room.
        if (status == TBS_ST_OK) {
            name_[0] = '\0';
        } else if (size > 0) {
            buffer[0] = '\0';
        }
        return status;
    }

    // vobh_ and pool_ are the VOB and storage pool every pool and manager call uses.
    vob_vob_h_t vobh_;
    tbs_dbid_t pool_;
    Scratch &scratch_;
    // Empty whenever no container is held: before create, after discard, or after a successful
    // make_permanent call.
    char name_[POOL_PNAME_SIZE] = "";
    std::string pathname_;
    // Set by create; nonzero when the container must be reached through scratch files rather than
    // written directly.
    int remote_ = 0;
    // Empty unless target made a scratch file for a remote container.
    std::string written_;
};

// What an exit status of a creating operation gives: a result kind, or a failure status.
struct Outcome {
    tbs_status_t status;
    // Meaningful only when status is TBS_ST_OK; on failure it holds TSOP_RESULT_KEPT as a
    // placeholder.
    int kind;
};

// The shared start of the writers: not inside a transaction (unless allowed), the out name
// cleared, the manager's name.
tbs_status_t begin(vob_vob_h_t vobh, const char *routine, bool transaction_allowed, tbs_dbid_t eltype,
                   size_t size, char *container, char (&manager)[TSOP_MGR_NAME_SIZE], int *whole_copy) {
    // Called first by all four operations: only tsop_create_element passes transaction_allowed, so
    // the other three are refused inside a transaction.
    vob_read::trace_called(kTsop, routine);
    if (!transaction_allowed) {
        if (const tbs_status_t status = tsop_frame::refuse_in_transaction(vobh, routine, __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // Writing only when size is positive leaves a zero-length out buffer untouched; callers rely
    // on container being empty on every early failure.
    if (size > 0) container[0] = '\0';
    // Fills manager with the element type's manager name and sets whole_copy, which decides
    // whether a manager process is run at all.
    return tsop_find_mgr_name(vobh, eltype, sizeof manager, manager, whole_copy);
}

// Exit statuses of create_branch and create_version after the identical-data bit.
Outcome creation_outcome(const char *manager, const char *operation, int exit_status) {
    // Called with the identical-data bit already cleared, so 231 (128|103) arrives as 103 and
    // yields TSOP_RESULT_REPLACED. Any unlisted status, including kExitUnchanged, becomes a
    // refusal.
    switch (exit_status) {
    case kExitKept: return {TBS_ST_OK, TSOP_RESULT_KEPT};
    case kExitReplaced: return {TBS_ST_OK, TSOP_RESULT_REPLACED};
    case kExitNew: return {TBS_ST_OK, TSOP_RESULT_NEW};
    default: return {tsop_frame::refused(manager, operation, exit_status), TSOP_RESULT_KEPT};
    }
}

// Ends a creating operation by its outcome: a new container made permanent, or none.
tbs_status_t finish_creation(TmpContainer &tmp, Outcome outcome, const tbs_oid_t *version_oid,
                             const tbs_oid_t *element_oid, const tbs_fstat_full_t *fstat, const char *manager,
                             size_t size, char *container, int *result) {
    *result = TSOP_RESULT_KEPT;
    // *result was set to kept first, so every failing return reports that no new container
    // replaced the old one.
    if (outcome.status != TBS_ST_OK) return outcome.status;
    // The manager kept the existing container, so the temporary one is dropped now instead of
    // waiting for the destructor.
    if (outcome.kind == TSOP_RESULT_KEPT) {
        tmp.discard();
        return TBS_ST_OK;
    }
    // The result kind is reported only after the container is permanent; a failure here leaves
    // *result as kept.
    if (const tbs_status_t status = tmp.make_permanent_full(version_oid, element_oid, fstat, manager, size, container);
        status != TBS_ST_OK) {
        return status;
    }
    *result = outcome.kind;
    return TBS_ST_OK;
}

}  // namespace

// Builds the first source container of an element. A whole-copy manager runs no process and makes
// the freshly created container permanent as it is.
extern "C" tbs_status_t tsop_create_element(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool, uint32_t value_low,
                                            uint32_t value_high, const tbs_oid_t *element_oid,
                                            const tbs_oid_t *branch_oid, const tbs_oid_t *version_oid,
                                            tbs_fstat_full_t *fstat, size_t size, char *container) {
    char manager[TSOP_MGR_NAME_SIZE];
    int whole_copy = 0;
    if (const tbs_status_t status =
            begin(vobh, "tsop_create_element", true, eltype, size, container, manager, &whole_copy);
        status != TBS_ST_OK) {
        return status;
    }
    Scratch scratch;
    TmpContainer tmp(vobh, pool, scratch);
    // From here on, tmp deletes the temporary container on any early return.
    if (const tbs_status_t status = tmp.create(element_oid, fstat); status != TBS_ST_OK) return status;
    if (!whole_copy) {
        std::string target;
        if (const tbs_status_t status = tmp.target(&target); status != TBS_ST_OK) return status;
        Arguments arguments;
        // The manager's argument order: 64-bit value in hex, element, branch and version oids,
        // then the path it must write.
        arguments.add(hex64(value_low, value_high))
            .add(oid_text(element_oid))
            .add(oid_text(branch_oid))
            .add(oid_text(version_oid))
            .add(target);
        int exit_status = 0;
        if (const tbs_status_t status =
                tsop_frame::run(manager, "create_element", arguments, TSOP_MSG_CANT_STORE, &exit_status);
            status != TBS_ST_OK) {
            return status;
        }
        // Unlike the branch and version operations, kExitKept is refused here: only a replaced or
        // new container lets the element go on.
        if (exit_status != kExitReplaced && exit_status != kExitNew) {
            return tsop_frame::refused(manager, "create_element", exit_status);
        }
    }
    return tmp.make_permanent_full(version_oid, element_oid, fstat, manager, size, container);
}

// Builds version 0 of a new branch from the predecessor's container; *result reports whether a new
// container replaced or kept the current one.
extern "C" tbs_status_t tsop_create_branch(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool, uint32_t value_low,
                                           uint32_t value_high, const tbs_oid_t *element_oid,
                                           const tbs_oid_t *branch_oid, const tbs_oid_t *version_oid,
                                           const tbs_oid_t *pred_branch_oid, const tbs_oid_t *pred_version_oid,
                                           uint32_t pred_number, const char *pred_container, tbs_fstat_full_t *fstat,
                                           size_t size, char *container, int *result) {
    *result = TSOP_RESULT_KEPT;
    char manager[TSOP_MGR_NAME_SIZE];
    int whole_copy = 0;
    // Version 0 of a whole-copy branch shares its predecessor's container: nothing is made.
    if (const tbs_status_t status =
            begin(vobh, "tsop_create_branch", false, eltype, size, container, manager, &whole_copy);
        status != TBS_ST_OK || whole_copy) {
        return status;
    }
    Scratch scratch;
    TmpContainer tmp(vobh, pool, scratch);
    std::string source;
    std::string target;
    // Each step runs only if the previous one succeeded. readable yields a path to the predecessor
    // container the manager can read, and needs_predecessor tells it whether the manager uses one.
    tbs_status_t status = tmp.create(element_oid, fstat);
    if (status == TBS_ST_OK) {
        status = scratch.readable(vobh, pool, pred_container, tsop_frame::needs_predecessor(manager), true, &source);
    }
    if (status == TBS_ST_OK) status = tmp.target(&target);
    if (status != TBS_ST_OK) return status;
    Arguments arguments;
    // The argument order differs from create_element: the target comes before the predecessor
    // branch, version, number and container.
    arguments.add(hex64(value_low, value_high))
        .add(oid_text(branch_oid))
        .add(oid_text(version_oid))
        .add(target)
        .add(oid_text(pred_branch_oid))
        .add(oid_text(pred_version_oid))
        .add(decimal(pred_number))
        .add(source);
    int exit_status = 0;
    if (status = tsop_frame::run(manager, "create_branch", arguments, TSOP_MSG_CANT_STORE, &exit_status);
        status != TBS_ST_OK) {
        return status;
    }
    // creation_outcome maps the exit status to a result kind, then finish_creation makes the
    // container permanent or discards it.
    return finish_creation(tmp, creation_outcome(manager, "create_branch", exit_status), version_oid, element_oid,
                           fstat, manager, size, container, result);
}

// Stores the data file at data_path as a new version. A whole-copy manager copies the file into a
// new container; otherwise the manager builds the container from the predecessor's and the data
// file.
extern "C" tbs_status_t tsop_create_version(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool, uint32_t value_low,
                                            uint32_t value_high, const tbs_oid_t *element_oid,
                                            const tbs_oid_t *branch_oid, const tbs_oid_t *version_oid,
                                            uint32_t number, const tbs_oid_t *pred_branch_oid,
                                            const tbs_oid_t *pred_version_oid, uint32_t pred_number,
                                            const char *pred_container, const char *data_path,
                                            tbs_fstat_full_t *fstat, int identical_ok, size_t size, char *container,
                                            int *result) {
    *result = TSOP_RESULT_KEPT;
    char manager[TSOP_MGR_NAME_SIZE];
    int whole_copy = 0;
    if (const tbs_status_t status =
            begin(vobh, "tsop_create_version", false, eltype, size, container, manager, &whole_copy);
        status != TBS_ST_OK) {
        return status;
    }
    // Checked after begin, so a null or empty path still traces the call, and begin's refusal
    // inside a transaction takes precedence.
    if (data_path == nullptr || data_path[0] == '\0') {
        return vob_read::invalid_arg(kTsop, "tsop_create_version", __LINE__, TBS_ST_FAILED);
    }
    Scratch scratch;
    TmpContainer tmp(vobh, pool, scratch);
    // A whole-copy container holds the data file itself, so the outcome is always new, and
    // identical_ok and the predecessor play no part.
    if (whole_copy) {
        tbs_status_t status = tmp.create(element_oid, fstat);
        if (status == TBS_ST_OK) status = tmp.copy_in(data_path);
        if (status != TBS_ST_OK) return status;
        return finish_creation(tmp, {TBS_ST_OK, TSOP_RESULT_NEW}, version_oid, element_oid, fstat, manager, size,
                               container, result);
    }
    // The data file decides the operation before any container is made.
    tbs_fstat_db_t data_status{};
    // Stats the data file after following links; its size chooses between the ordinary and the
    // 64-bit manager operation.
    if (tbs_get_fstat_db(data_path, TBS_FSTAT_FOLLOW, &data_status, nullptr) != 0) {
        imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_NO_CLEARTEXT);
        return TBS_ST_FAILED;
    }
    const char *operation = "create_version";
    // A file too large for the ordinary operation needs a manager that declares large-version
    // support. Otherwise the call fails before any container is made.
    if (fileutl_chk_large_file_overflow(data_status.size)) {
        operation = "create_version64";
        int supported = 0;
        if (tbs_mgr_supports_large_versions(manager, &supported) != TBS_ST_OK || !supported) {
            imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_MANAGER_FAILED, manager, operation);
            return TBS_ST_FAILED;
        }
    }
    std::string source;
    std::string target;
    tbs_status_t status = tmp.create(element_oid, fstat);
    if (status == TBS_ST_OK) {
        status = scratch.readable(vobh, pool, pred_container, tsop_frame::needs_predecessor(manager), true, &source);
    }
    if (status != TBS_ST_OK) return status;
    // A predecessor container replaced since the caller read its name: the caller retries.
    if (!fileutl_exists(source.c_str(), 1)) return TBS_ST_RETRY;
    if (status = tmp.target(&target); status != TBS_ST_OK) return status;
    Arguments arguments;
    // Same order as create_branch, plus the version number after the version oid and the data file
    // path last.
    arguments.add(hex64(value_low, value_high))
        .add(oid_text(branch_oid))
        .add(oid_text(version_oid))
        .add(decimal(number))
        .add(target)
        .add(oid_text(pred_branch_oid))
        .add(oid_text(pred_version_oid))
        .add(decimal(pred_number))
        .add(source)
        .add(data_path);
    int exit_status = 0;
    if (status = tsop_frame::run(manager, operation, arguments, TSOP_MSG_CANT_STORE, &exit_status);
        status != TBS_ST_OK) {
        return status;
    }
    // Example: exit 231 with identical_ok set becomes 103, replaced; with identical_ok clear it
    // fails with the identical-to-predecessor message.
    if ((exit_status & kIdenticalBit) != 0) {
        if (!identical_ok) {
            imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_IDENTICAL_TO_PRED);
            return TBS_ST_FAILED;
        }
        exit_status &= ~kIdenticalBit;
    }
    // Tested after the bit is cleared, so 2 and 130 both ask the caller to retry when identical_ok
    // is set.
    if (exit_status == kExitRetry) return TBS_ST_RETRY;
    return finish_creation(tmp, creation_outcome(manager, operation, exit_status), version_oid, element_oid, fstat,
                           manager, size, container, result);
}

// Removes the listed branches and versions from the element's current container. *result is
// failed, unchanged, kept or replaced.
extern "C" tbs_status_t tsop_delete_branches_versions(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool,
                                                      const tbs_oid_t *element_oid, const tbs_oid_t *branch_oids,
                                                      int branch_count, const tbs_oid_t *version_oids,
                                                      int version_count, const char *current_container,
                                                      const tbs_fstat_db_t *fstat, size_t size, char *container,
                                                      int *result) {
    *result = TSOP_RESULT_FAILED;
    char manager[TSOP_MGR_NAME_SIZE];
    int whole_copy = 0;
    if (const tbs_status_t status =
            begin(vobh, "tsop_delete_branches_versions", false, eltype, size, container, manager, &whole_copy);
        status != TBS_ST_OK) {
        return status;
    }
    // At least one list must be non-empty; negative counts are treated as empty by the loops
    // below.
    if (branch_count < 1 && version_count < 1) {
        return vob_read::invalid_arg(kTsop, "tsop_delete_branches_versions", __LINE__, TBS_ST_FAILED);
    }
    // A whole-copy container holds one version: it stays as it is.
    if (whole_copy) {
        *result = TSOP_RESULT_UNCHANGED;
        return TBS_ST_OK;
    }
    // create takes the full status form, while make_permanent later gets the original database
    // form.
    tbs_fstat_full_t full{};
    tbs_fstat_cvt_to_full(fstat, &full);
    Scratch scratch;
    TmpContainer tmp(vobh, pool, scratch);
    std::string source;
    std::string target;
    tbs_status_t status = tmp.create(element_oid, &full);
    if (status == TBS_ST_OK) {
        status = scratch.readable(vobh, pool, current_container, tsop_frame::needs_predecessor(manager), true, &source);
    }
    if (status == TBS_ST_OK) status = tmp.target(&target);
    if (status != TBS_ST_OK) return status;
    Arguments arguments;
    // Both markers are always passed, even when the list that follows is empty; the manager tells
    // the lists apart by them.
    arguments.add(source).add(target).add("-branches");
    for (int index = 0; index < branch_count; ++index) arguments.add(oid_text(&branch_oids[index]));
    arguments.add("-versions");
    for (int index = 0; index < version_count; ++index) arguments.add(oid_text(&version_oids[index]));
    int exit_status = 0;
    if (status = tsop_frame::run(manager, "delete_branches_versions", arguments, TSOP_MSG_CANT_DELETE, &exit_status);
        status != TBS_ST_OK) {
        return status;
    }
    // Unchanged and kept both leave the current container in place; only the reported result
    // differs.
    switch (exit_status) {
    case kExitUnchanged:
    case kExitKept:
        tmp.discard();
        *result = exit_status == kExitUnchanged ? TSOP_RESULT_UNCHANGED : TSOP_RESULT_KEPT;
        return TBS_ST_OK;
    case kExitReplaced: {
        // The replacing container is named after the first deleted version, or after the element
        // when only branches were deleted.
        const tbs_oid_t *naming_oid = version_count > 0 ? &version_oids[0] : element_oid;
        if (status = tmp.make_permanent(naming_oid, element_oid, fstat, manager, size, container);
            status != TBS_ST_OK) {
            return status;
        }
        *result = TSOP_RESULT_REPLACED;
        return TBS_ST_OK;
    }
    // Any other exit status, including kExitNew, is refused; *result stays failed.
    default: return tsop_frame::refused(manager, "delete_branches_versions", exit_status);
    }
}
