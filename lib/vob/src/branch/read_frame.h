// The read frame of the branch, element, version and derived-object reads: the entry trace,
// one read transaction level, argument checks while failure tracing is on, and the failure
// path (failure trace, the not-found trace, report, abort). A frame still open when it goes
// out of scope is aborted.
#ifndef VOBSTORLIB_READ_FRAME_H
#define VOBSTORLIB_READ_FRAME_H

#include <initializer_list>

#include "../db_failure.h"
#include "dbwirelib/db_types.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/utl.h"

namespace read_frame {

class Frame {
public:
    // Traces routine's entry under tag; source names the module in failure reports.
    Frame(vob_vob_h_t vobh, const char *tag, const char *source, const char *routine)
        : vobh_(vobh), tag_(tag), source_(source), routine_(routine) {
        if (imsg_should_trace(tag_, 3)) {
            imsg_print_shared(IMSG_TRACE, tag_, _vob_vob_msg_table_adr(), VOB_MSG_CALLED, routine_);
        }
    }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    ~Frame() {
        if (token_ != nullptr) map_db_abort_trans(vobh_, &token_);
    }

    tbs_status_t start() { return map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token_); }
    db_db_h_t dbh() const { return token_; }
    // Ends the level; its failure aborts it.
    tbs_status_t end() {
        const tbs_status_t status = map_db_end_trans(vobh_, &token_);
        if (status != TBS_ST_OK) map_db_abort_trans(vobh_, &token_);
        return status;
    }
    // Ends the level normally and answers 1002 (or the end's failure).
    tbs_status_t not_found() {
        const tbs_status_t status = end();
        return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
    }
    // A failed database call: traced, reported, a broken session closed, the level aborted.
    tbs_status_t db_fail(db_status_t db_status, int line) {
        trace_failure(line, db_status == DB_NOT_FOUND);
        return vob_db_failure(vobh_, &token_, db_status, tag_, source_, line);
    }
    // A failed library call: traced and the level aborted; status passes on.
    tbs_status_t fail(tbs_status_t status, int line) {
        trace_failure(line, status == TBS_ST_NOT_FOUND);
        if (token_ != nullptr) map_db_abort_trans(vobh_, &token_);
        return status;
    }
    // While failure tracing of the tag is on: a null object is an internal error (1001), and
    // so is one whose meta type is none of allowed (when allowed is not empty).
    tbs_status_t check(tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed, int line) {
        if (!imsg_should_trace(tag_, 1)) return TBS_ST_OK;
        if (dbid == 0) {
            tbs_log_int_error("vob", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, source_, line, 0, routine_);
            return TBS_ST_FAILED;
        }
        if (allowed.size() == 0) return TBS_ST_OK;
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh_, dbid, &mtype); status != TBS_ST_OK) return status;
        for (const vob_mtype_t kind : allowed) {
            if (kind == mtype) return TBS_ST_OK;
        }
        tbs_log_int_error("vob", _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, source_, line, 0, routine_,
                          utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }

private:
    void trace_failure(int line, bool not_found) {
        if (!imsg_should_trace(tag_, 1)) return;
        imsg_print_shared(IMSG_TRACE, tag_, _vob_vob_msg_table_adr(), VOB_MSG_FAILURE_IN, routine_, source_, line);
        if (not_found) imsg_print_shared(IMSG_TRACE, tag_, _vob_vob_msg_table_adr(), VOB_MSG_ABORT_NOT_FOUND, routine_);
    }

    vob_vob_h_t vobh_;
    const char *tag_;
    const char *source_;
    const char *routine_;
    db_db_h_t token_ = nullptr;
};

}  // namespace read_frame

#endif
