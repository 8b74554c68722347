// What the replica modules share: their trace tags and the replica argument check.
#ifndef VOBSTORLIB_REPLICA_INTERNAL_H
#define VOBSTORLIB_REPLICA_INTERNAL_H

#include "../read_frame.h"
#include <span>
#include <string>

#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"

namespace vob_replica {

// The reads trace under "vob", the writes under "vob/replica".
inline constexpr vob_read::Module kRead{"vob", "lib/vob/replica"};
inline constexpr vob_read::Module kWrite{"vob/replica", "lib/vob/replica_w"};

// While failure tracing of the module is on, the object must be of meta type kind: a null
// dbid is the invalid-argument error, another meta type the unsupported-operation error; both
// 1001.
inline tbs_status_t check_kind(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int line,
                               tbs_dbid_t object, vob_mtype_t kind) {
    if (!imsg_should_trace(module.tag, 1)) return TBS_ST_OK;
    if (object == 0) {
        return vob_read::invalid_arg(module, routine, line, TBS_ST_FAILED);
    }
    const vob_mtype_t allowed[] = {kind};
    return vob_read::check_mtype(vobh, module, routine, line, object, allowed);
}
inline tbs_status_t check_replica(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int line,
                                  tbs_dbid_t replica) {
    return check_kind(vobh, module, routine, line, replica, VOB_MTYPE_REPLICA);
}
inline tbs_status_t check_rptype(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int line,
                                 tbs_dbid_t rptype) {
    return check_kind(vobh, module, routine, line, rptype, VOB_MTYPE_REPLICA_TYPE);
}

// A read level started and the replica checked (a refusal fails the level).
inline tbs_status_t start_read(vob_read::Level &level, vob_vob_h_t vobh, const vob_read::Module &module,
                               const char *routine, int line, tbs_dbid_t replica) {
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check_replica(vobh, module, routine, line, replica); status != TBS_ST_OK) {
        return level.fail(status, line);
    }
    return TBS_ST_OK;
}

// An epoch row read into the heap, freed when it goes.
struct HeapRow {
    vob_epoch_row_entry_t *entries = nullptr;
    int count = 0;
    HeapRow() = default;
    HeapRow(const HeapRow &) = delete;
    HeapRow &operator=(const HeapRow &) = delete;
    ~HeapRow() { replica_free_epoch_row(nullptr, 0, entries, count); }
};

// A record layout of a replayed replica write and the lowest VOB feature level that takes
// it (name null: any level).
struct Layout {
    vob_oplog_op_t op;
    int level;
    const char *name;
};
// The layout of op among layouts: below its level message 81 of "vob" naming it, 1043; an op
// not among them an internal error, 1001.
tbs_status_t check_layout(vob_vob_h_t vobh, std::span<const Layout> layouts, vob_oplog_op_t op);

// The start of a replica write, after its call trace: a write level, the replica checked, the
// caller privileged (the refusal printed) and, unless allow_removed, the replica not deleted.
tbs_status_t start_write(vob_read::Level &level, vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t replica,
                         bool allow_removed);

// The replica's name (at most 255 characters).
tbs_status_t name_of(vob_vob_h_t vobh, tbs_dbid_t replica, std::string *name);
// The catalog text heading, then " <name>=<id>" per entry while the text stays within longest
// characters, then a newline.
tbs_status_t row_text(vob_vob_h_t vobh, int heading, const vob_epoch_row_entry_t *entries, int count,
                      std::size_t longest, std::string *text);

}  // namespace vob_replica

// The public form of replica_delete_is_inprogress, behind the call barrier, for the library's
// own callers only.
extern "C" tbs_status_t vob_replica_delete_is_inprogress(vob_vob_h_t vobh, tbs_dbid_t replica, int *in_progress);
// replica_restore_epoch_row_entry behind the call barrier, for the library's own callers only.
extern "C" tbs_status_t vob_replica_restore_epoch_row_entry(vob_vob_h_t vobh, tbs_dbid_t replica,
                                                            const vob_epoch_row_entry_t *entry);

#endif
