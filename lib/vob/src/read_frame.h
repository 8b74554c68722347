// The frame of an inner read of a module with its own trace tag: the call trace, the
// argument checks made while failure tracing is on, and one read transaction level with
// its failure path.
#ifndef VOBSTORLIB_SRC_READ_FRAME_H
#define VOBSTORLIB_SRC_READ_FRAME_H

#include <initializer_list>

#include "db_failure.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/utl.h"

namespace vob_read {

// Where a module traces and what source path its failures name.
struct Module {
    const char *tag;
    const char *source;
};

// "<routine> called" at trace level 3.
inline void trace_called(const Module &module, const char *routine) {
    if (imsg_should_trace(module.tag, 3)) {
        imsg_print_shared(IMSG_TRACE, module.tag, _vob_vob_msg_table_adr(), VOB_MSG_CALLED, routine);
    }
}

// The failure traces at level 1: where the routine failed and, for not-found, the abort line.
inline void trace_failure(const Module &module, const char *routine, int line, bool not_found) {
    if (!imsg_should_trace(module.tag, 1)) {
        return;
    }
    imsg_print_shared(IMSG_TRACE, module.tag, _vob_vob_msg_table_adr(), VOB_MSG_FAILURE_IN, routine, module.source,
                      line);
    if (not_found) {
        imsg_print_shared(IMSG_TRACE, module.tag, _vob_vob_msg_table_adr(), VOB_MSG_ABORT_NOT_FOUND, routine);
    }
}

// The object's meta type must be one of allowed (it is stored in *found when given): else
// the "vob" catalog's unsupported-operation error naming routine, and 1001.
template <class Allowed>
tbs_status_t check_mtype(vob_vob_h_t vobh, const Module &module, const char *routine, int line, tbs_dbid_t dbid,
                         const Allowed &allowed, vob_mtype_t *found = nullptr) {
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) {
        return status;
    }
    for (const vob_mtype_t kind : allowed) {
        if (kind == mtype) {
            if (found != nullptr) *found = mtype;
            return TBS_ST_OK;
        }
    }
    tbs_log_int_error(module.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, module.source, line, 0, routine,
                      utl_mtype_to_str(mtype));
    return TBS_ST_FAILED;
}

// The common catalog's invalid-argument error naming routine, and status (1072 unless the
// caller answers otherwise, as the reads that give 1001 for it do).
inline tbs_status_t invalid_arg(const Module &module, const char *routine, int line,
                                tbs_status_t status = TBS_ST_INVALID_ARG) {
    tbs_log_int_error(module.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, module.source, line, 0,
                      routine);
    return status;
}

// The common catalog's internal error, and 1001.
inline tbs_status_t internal_error(const Module &module, int line) {
    tbs_log_int_error(module.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, module.source, line, 0);
    return TBS_ST_FAILED;
}

// A null dbid is the common catalog's invalid-argument error and 1072, traced or not; while
// failure tracing of the module is on, a meta type outside allowed is the "vob" catalog's
// unsupported-operation error and 1001. Without that tracing the meta type is not read.
inline tbs_status_t check_object(vob_vob_h_t vobh, const Module &module, const char *routine, int line,
                                 tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed) {
    if (dbid == 0) {
        return invalid_arg(module, routine, line);
    }
    if (!imsg_should_trace(module.tag, 1)) {
        return TBS_ST_OK;
    }
    return check_mtype(vobh, module, routine, line, dbid, allowed);
}

// Every output must be given: else the common catalog's invalid-argument error and 1072.
template <class... Outputs>
tbs_status_t check_outputs(const Module &module, const char *routine, int line, const Outputs *...outputs) {
    if (((outputs != nullptr) && ...)) {
        return TBS_ST_OK;
    }
    return invalid_arg(module, routine, line);
}

// The start of a read with one output: the call trace, then the output checked (1072) and
// cleared.
template <class T>
tbs_status_t enter(const Module &module, const char *routine, int line, T *out) {
    trace_called(module, routine);
    if (const tbs_status_t status = check_outputs(module, routine, line, out); status != TBS_ST_OK) {
        return status;
    }
    *out = T{};
    return TBS_ST_OK;
}

// A result that does not fit the caller's buffer: the common catalog's error 45 and 1084.
inline tbs_status_t too_long(const Module &module, int line) {
    tbs_log_int_error(module.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, module.source, line, 0);
    return TBS_ST_NAME_TOO_LONG;
}

// Gathers the statuses of steps that go on after a failure: the first failure is kept, and
// a later one of another status makes it 1001.
inline void keep_failure(tbs_status_t status, tbs_status_t *kept) {
    if (status == TBS_ST_OK) return;
    if (*kept == TBS_ST_OK) {
        *kept = status;
    } else if (*kept != status) {
        *kept = TBS_ST_FAILED;
    }
}

// Work that must run outside any transaction: inside one, the "vob" catalog's
// transaction-in-progress error naming routine (an internal error), and 1001.
inline tbs_status_t refuse_in_transaction(vob_vob_h_t vobh, const Module &module, const char *routine, int line) {
    if (!map_db_trans_in_progress(vobh)) return TBS_ST_OK;
    tbs_log_int_error(module.tag, _vob_vob_msg_table_adr(), VOB_MSG_TRANS_IN_PROGRESS, module.source, line, 0,
                      routine);
    return TBS_ST_FAILED;
}

// One read transaction level on area 1, nested in any transaction the caller holds. A
// level still open when the object goes is aborted.
class Level {
public:
    Level(vob_vob_h_t vobh, const Module &module, const char *routine)
        : vobh_(vobh), module_(module), routine_(routine) {}
    Level(const Level &) = delete;
    Level &operator=(const Level &) = delete;
    ~Level() { abort(); }

    tbs_status_t start() { return map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token_); }
    // A write level instead, for the inner writes that share this frame.
    tbs_status_t start_write() { return map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token_); }
    // A level in the given area and intent (3: a write that commits and restarts on its own).
    tbs_status_t start_in(int area, int intent) { return map_db_start_trans(vobh_, area, intent, &token_); }
    // start, then check_object on dbid: a refused object fails the level.
    tbs_status_t start_checked(int line, tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed) {
        return checked(start(), line, dbid, allowed);
    }
    // The same with a write level.
    tbs_status_t start_write_checked(int line, tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed) {
        return checked(start_write(), line, dbid, allowed);
    }
    db_db_h_t dbh() const { return token_; }
    // The variable holding the level's handle, which a restart of the transaction replaces.
    db_db_h_t *handle() { return &token_; }
    tbs_status_t end() { return map_db_end_trans(vobh_, &token_); }
    // Ends the level normally and, when that succeeds, stores value through out.
    template <class T, class V>
    tbs_status_t end_with(T *out, V value) {
        if (const tbs_status_t status = end(); status != TBS_ST_OK) return status;
        *out = static_cast<T>(value);
        return TBS_ST_OK;
    }
    // Ends the level normally and answers 1002 (or the failure of the end).
    tbs_status_t not_found() {
        const tbs_status_t status = end();
        return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
    }
    // A database failure: traced, reported as a library status (a broken session closed),
    // the level aborted. The library status.
    tbs_status_t fail_db(db_status_t db_status, int line) {
        trace_failure(module_, routine_, line, db_status == DB_NOT_FOUND);
        return vob_db_failure(vobh_, &token_, db_status, module_.tag, module_.source, line);
    }
    // Aborts the level without a trace or a report.
    void abort() {
        if (token_ != nullptr) {
            map_db_abort_trans(vobh_, &token_);
        }
    }
    // A failure already reported by the call that returned it: traced, the level aborted.
    tbs_status_t fail(tbs_status_t status, int line) {
        trace_failure(module_, routine_, line, status == TBS_ST_NOT_FOUND);
        map_db_abort_trans(vobh_, &token_);
        return status;
    }

private:
    tbs_status_t checked(tbs_status_t started, int line, tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed) {
        if (started != TBS_ST_OK) {
            return started;
        }
        if (const tbs_status_t status = check_object(vobh_, module_, routine_, line, dbid, allowed);
            status != TBS_ST_OK) {
            return fail(status, line);
        }
        return TBS_ST_OK;
    }

    vob_vob_h_t vobh_;
    Module module_;
    const char *routine_;
    db_db_h_t token_ = nullptr;
};

}  // namespace vob_read

#endif
