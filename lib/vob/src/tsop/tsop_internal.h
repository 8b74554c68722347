// Shared by the type-manager operations: the frame of a manager run, the pathnames through
// which a manager reaches containers, temporary files and copies of remote containers.
#ifndef VOBSTORLIB_TSOP_INTERNAL_H
#define VOBSTORLIB_TSOP_INTERNAL_H

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../read_frame.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/map.h"
#include "vobstorlib/tsop.h"

struct hvfs_h;

namespace tsop_frame {

constexpr vob_read::Module kTsop{"vob/tsop", "lib/vob/tsop"};
// Size of every pathname buffer of the operations.
constexpr std::size_t kPathSize = 1024;
// Passed to run() to print nothing when the runner fails.
constexpr int kNoMessage = -1;

// Internal error 16 of the "vob" catalog and 1001 while a transaction is open.
tbs_status_t refuse_in_transaction(vob_vob_h_t vobh, const char *routine, int line);
// False for the whole-copy family ("whole_copy", "z_whole_copy", "_ms_word"), whose
// operations never read the predecessor's data.
bool needs_predecessor(const char *manager);
// An oid in its text form.
std::string oid_text(const tbs_oid_t *oid);

// The argument vector of one run: the runner's slot (the operation name for compare and
// merge, else empty), the items, the closing null.
class Arguments {
public:
    explicit Arguments(std::string first = "") : items_{std::move(first)} {}
    Arguments &add(std::string item) {
        items_.push_back(std::move(item));
        return *this;
    }
    // Entries of the vector, the closing null included.
    std::size_t entries() const { return items_.size() + 1; }
    // The vector for tbs_mgr_invoke_op; valid while the object lives and is not changed.
    std::vector<char *> vector();

private:
    std::vector<std::string> items_;
};

// Runs the operation; a runner failure prints message failure_message of the "vob/tsop"
// catalog (none for kNoMessage) and answers the runner's status.
tbs_status_t run(const char *manager, const char *operation, Arguments &arguments, int failure_message,
                 int *exit_status);
// Exit 1: "Type manager ... failed <operation> operation."; any other: "Unexpected value".
// Both 1001.
tbs_status_t refused(const char *manager, const char *operation, int exit_status);

// The temporary local files and the file-server handle of one operation, removed and
// released when the object goes, whatever the outcome.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch();

    // A new temporary file (closed at once) named into *path; 1001 after message 11 naming
    // routine when it cannot be made.
    tbs_status_t make_tmpfile(const char *prefix, const char *routine, std::string *path);
    // The pathname through which a manager reads the container of pool: the container
    // itself, or for a remote one a temporary copy fetched through the file server (an
    // empty temporary file when fetch is false). keep_handle keeps the transfer's handle
    // for send(). A failed transfer answers its status.
    tbs_status_t readable(vob_vob_h_t vobh, tbs_dbid_t pool, const char *container, bool fetch, bool keep_handle,
                          std::string *path);
    // Sends the local file to the storage pathname through the kept handle (or a new one).
    tbs_status_t send(vob_vob_h_t vobh, const std::string &local, const std::string &server);

private:
    std::vector<std::string> files_;
    struct hvfs_h *handle_ = nullptr;
};

}  // namespace tsop_frame

// The frame's routines, private to the module.

// A new temporary file named with prefix in $TMPDIR (closed at once; the caller removes
// it), or nullopt after message 11 naming routine and the system error text.
std::optional<std::string> tsop_make_tmpfile(const char *prefix, const char *routine);
// The pathname of a container of pool as a manager reads it, into buffer (capacity bytes):
// on the VOB's own host through the pool maps, or the global storage pathname, the pool's
// relative pathname and the container joined; elsewhere the pool's client pathname joined
// with it. 1084 after an internal error when it does not fit.
tbs_status_t tsop_get_full_cont_pname(const char *container, vob_vob_h_t vobh, char *buffer, tbs_dbid_t pool,
                                      std::size_t capacity);
// As tsop_get_full_cont_pname, except that while the VOB's data travels through its file
// server the storage-relative pathname comes back and *remote is set.
tbs_status_t tsop_get_source_cont_pname(tbs_dbid_t pool, char *buffer, vob_vob_h_t vobh, const char *container,
                                        std::size_t capacity, int *remote);
// A temporary source container in pool for the element (file type 1 in a copy of fstat),
// named into name, with its manager pathname into pathname and the remote flag. When the
// pathname cannot be made the container is deleted again.
tbs_status_t tsop_create_source_cont(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *element_oid,
                                     const tbs_fstat_full_t *fstat, std::size_t name_size, char *name,
                                     std::size_t path_size, char *pathname, int *remote);
// Makes the temporary source container permanent, named by the version's oid under the
// element's ACL and the role map of fstat; its permanent name into buffer.
tbs_status_t tsop_cleanup_source_cont_full(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                           const tbs_oid_t *element_oid, const tbs_fstat_full_t *fstat,
                                           const char *manager, const char *tmp_name, std::size_t size,
                                           char *buffer);

// Reads the manager's container-information output into record (its lists empty), as
// tsop_get_cont_info does after exit 0: the messages and 1001 of a malformed file.
tbs_status_t tsop_read_cont_info(std::FILE *file, const char *file_name, tsop_cont_info_t *record);

#endif
