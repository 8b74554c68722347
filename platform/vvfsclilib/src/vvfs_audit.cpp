// Operations 13 to 19, 29, 30 and 48: the build audit of the process, kept in
// $HELVANE_HOME/vvfs/audit as one line (file name, flags, audit handle, build handle words).
// Operations on a running audit answer 1002 when none runs.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "vvfs_state.h"
#include "vvfsclilib/vvfs_ctl.h"

namespace {

// The audit as load reads it back; running is true only when the table line has all six fields, so
// a default Audit (empty name, zero flags and handles) is what callers see when no audit runs.
struct Audit {
    bool running = false;
    std::string name;
    uint32_t flags = 0;
    uint32_t handle[2] = {};
    uint32_t bhandle[2] = {};
};

// Parses a decimal field with strtoul; a field with no digits reads as 0, and the result is cast
// to 32 bits.
uint32_t number(std::string_view field) {
    return static_cast<uint32_t>(std::strtoul(std::string(field).c_str(), nullptr, 10));
}

Audit load() {
    Audit audit;
    std::string text;
    vvfsx::read_home_table("vvfs/audit", text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::vector<std::string_view> fields = vvfsx::split_fields(text);
    // Anything other than exactly six fields, including an absent or empty table, means no audit
    // is running.
    if (fields.size() != 6) return audit;
    audit.running = true;
    audit.name = fields[0];
    audit.flags = number(fields[1]);
    audit.handle[0] = number(fields[2]);
    audit.handle[1] = number(fields[3]);
    audit.bhandle[0] = number(fields[4]);
    audit.bhandle[1] = number(fields[5]);
    return audit;
}

tbs_status_t save(const Audit &audit) {
    return vvfsx::write_home_table("vvfs/audit", audit.name + "\t" + std::to_string(audit.flags) + "\t" +
                                                     std::to_string(audit.handle[0]) + "\t" +
                                                     std::to_string(audit.handle[1]) + "\t" +
                                                     std::to_string(audit.bhandle[0]) + "\t" +
                                                     std::to_string(audit.bhandle[1]) + "\n");
}

// Starts an audit by overwriting the table with a fresh line, so any audit already running is
// replaced; flags and build handle start at zero. Both names must be terminated strings and the
// pathname must be non-empty; the object form is checked but not written.
int start(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *request = vvfsx::record_of<vvfs_audit_start_req_t>(record, size);
    if (request == nullptr) return EINVAL;
    Audit audit;
    std::string objpname;
    if (!vvfsx::string_arg(request->pname, audit.name) || !vvfsx::string_arg(request->objpname, objpname) ||
        audit.name.empty()) {
        return EINVAL;
    }
    // The handle is a fixed first word and the name's length: "/tmp/b.log" gives {0xa0d1, 10},
    // which set_bhandle must later be given back.
    audit.handle[0] = 0xa0d1u;
    audit.handle[1] = static_cast<uint32_t>(audit.name.size());
    *status = save(audit);
    return 0;
}

// The operations that take one 32-bit word, or none, on a running audit.
int on_running(int operation, void *record, size_t size, tbs_status_t *status) {
    // Stop and sync take no record, so theirs is not checked; the others need exactly one 32-bit
    // word.
    const bool takes_word = operation != VVFS_OP_AUDIT_STOP && operation != VVFS_OP_AUDIT_SYNC;
    auto *word = takes_word ? vvfsx::record_of<uint32_t>(record, size) : nullptr;
    // The record is checked before the table is read, so a bad record answers EINVAL even with no
    // audit running.
    if (takes_word && word == nullptr) return EINVAL;
    Audit audit = load();
    // With no audit the call still returns 0: the driver status carries the not-found answer, and
    // the return value is kept for system errors.
    if (!audit.running) {
        *status = TBS_ST_NOT_FOUND;
        return 0;
    }
    *status = TBS_ST_OK;
    // The status is set to OK before the switch so sync and marker report success, while the flag
    // operations report the write's own status.
    switch (operation) {
    case VVFS_OP_AUDIT_SET_FLAGS:
    case VVFS_OP_AUDIT_START_FLAGS:
        audit.flags = *word;
        *status = save(audit);
        break;
    case VVFS_OP_AUDIT_STOP:
        // Removing the table is what ends the audit: load then finds no fields, and later
        // operations on a running audit answer not-found.
        vvfsx::remove_home_file("vvfs/audit");
        break;
    default:  // sync, marker
        break;
    }
    return 0;
}

int set_flags(int, const uintptr_t *, void *r, size_t s, tbs_status_t *st) {
    return on_running(VVFS_OP_AUDIT_SET_FLAGS, r, s, st);
}
int start_flags(int, const uintptr_t *, void *r, size_t s, tbs_status_t *st) {
    return on_running(VVFS_OP_AUDIT_START_FLAGS, r, s, st);
}
int stop(int, const uintptr_t *, void *r, size_t s, tbs_status_t *st) {
    return on_running(VVFS_OP_AUDIT_STOP, r, s, st);
}
int sync(int, const uintptr_t *, void *r, size_t s, tbs_status_t *st) {
    return on_running(VVFS_OP_AUDIT_SYNC, r, s, st);
}
int marker(int, const uintptr_t *, void *r, size_t s, tbs_status_t *st) {
    return on_running(VVFS_OP_AUDIT_MARKER, r, s, st);
}

// The state: the file name (empty when none runs), the flags, the handle.
int get_name(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *out = vvfsx::record_of<vvfs_strbuf_t>(record, size);
    if (out == nullptr) return EINVAL;
    *status = vvfsx::put_string(*out, load().name);
    return 0;
}

int get_flags(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *out = vvfsx::record_of<uint32_t>(record, size);
    // Reads 0 with status OK when no audit runs.
    if (out == nullptr) return EINVAL;
    *out = load().flags;
    *status = TBS_ST_OK;
    return 0;
}

int get_handle(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *out = vvfsx::record_of<vvfs_audit_handle_req_t>(record, size);
    if (out == nullptr) return EINVAL;
    const Audit audit = load();
    // Only the handle words are written; the caller's bhandle and word fields are left as they
    // were, and with no audit the handle comes back as zeros.
    out->handle[0] = audit.handle[0];
    out->handle[1] = audit.handle[1];
    *status = TBS_ST_OK;
    return 0;
}

int set_bhandle(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *request = vvfsx::record_of<vvfs_audit_handle_req_t>(record, size);
    if (request == nullptr) return EINVAL;
    Audit audit = load();
    // The given handle must be the running audit's, e.g. {0xa0d1, 10} for an audit started on a
    // ten-character name; any other pair answers not-found without touching the table.
    if (!audit.running || audit.handle[0] != request->handle[0] || audit.handle[1] != request->handle[1]) {
        *status = TBS_ST_NOT_FOUND;
        return 0;
    }
    // Word 2 stores the given build handle; any other word clears the stored one to zeros.
    audit.bhandle[0] = request->word == 2 ? request->bhandle[0] : 0;
    audit.bhandle[1] = request->word == 2 ? request->bhandle[1] : 0;
    *status = save(audit);
    return 0;
}

// Each registrar pairs an operation code with its handler at static initialisation; operations 16
// to 19 and 48 all go through on_running with their own code.
const vvfsx::OpRegistrar registered_13(VVFS_OP_AUDIT_NAME, &get_name);
const vvfsx::OpRegistrar registered_14(VVFS_OP_AUDIT_START, &start);
const vvfsx::OpRegistrar registered_15(VVFS_OP_AUDIT_GET_FLAGS, &get_flags);
const vvfsx::OpRegistrar registered_16(VVFS_OP_AUDIT_SET_FLAGS, &set_flags);
const vvfsx::OpRegistrar registered_17(VVFS_OP_AUDIT_START_FLAGS, &start_flags);
const vvfsx::OpRegistrar registered_18(VVFS_OP_AUDIT_STOP, &stop);
const vvfsx::OpRegistrar registered_19(VVFS_OP_AUDIT_SYNC, &sync);
const vvfsx::OpRegistrar registered_29(VVFS_OP_AUDIT_HANDLE, &get_handle);
const vvfsx::OpRegistrar registered_30(VVFS_OP_AUDIT_SET_BHANDLE, &set_bhandle);
const vvfsx::OpRegistrar registered_48(VVFS_OP_AUDIT_MARKER, &marker);

}  // namespace
