// The frame of the process layer's logged writes: gates, replay dispatch, object checks,
// removals and the log entry around each write's own steps.
#include "process_write.h"

#include "kssvclib/strfmt.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"

namespace vob_process {

namespace {

// Room for an object's selector or name in a removal comment. The comment buffer in remove() adds
// 128 bytes for the catalog text that wraps it.
constexpr size_t kSelectorSize = 1024;

// A zero dbid is settled by required alone: it is an invalid argument when required and a pass
// when optional. So check_mtype is only asked about a real object.
tbs_status_t check_object(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int line,
                          tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed, bool required) {
    if (dbid == 0) return required ? vob_read::invalid_arg(module, routine, line, TBS_ST_FAILED) : TBS_ST_OK;
    return vob_read::check_mtype(vobh, module, routine, line, dbid, allowed);
}

}  // namespace

tbs_status_t detail::simple_modify(Frame &frame, vob_op_t op, tbs_dbid_t object) {
    return acc_check_simple_modify(op, frame.vobh(), object, 0);
}

// The callback resolves "%n" through context (this VOB and object). Any nonzero return from
// strfmt_gsprintf counts as failure: it prints message with the unexpanded template and returns
// TBS_ST_FAILED.
tbs_status_t gen_name(vob_vob_h_t vobh, tbs_dbid_t object, const char *name_template,
                      const imsg_msg_table_t *catalog, int message, size_t size, char *buffer) {
    utl_obj_name_context_t context{vobh, object};
    if (strfmt_gsprintf(buffer, size, "nd", name_template, &context, utl_get_obj_name_callback) != 0) {
        imsg_print(IMSG_PLAIN, catalog, message, name_template);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// A failed type lookup returns its own status without printing message 89. Only a type read back
// as MAP_VOB_PROJECT passes.
tbs_status_t require_project_vob(vob_vob_h_t vobh, const char *operation) {
    int type = MAP_VOB_ORDINARY;
    if (const tbs_status_t status = map_get_vob_type(vobh, &type); status != TBS_ST_OK) return status;
    if (type == MAP_VOB_PROJECT) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_NOT_PROJECT_VOB, operation);
    return TBS_ST_FAILED;
}

tbs_status_t check_traced(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int line,
                          tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed, bool required) {
    // With level-1 tracing off, the live form returns TBS_ST_OK without reading the object at all.
    if (!imsg_should_trace(module.tag, 1)) return TBS_ST_OK;
    return check_object(vobh, module, routine, line, dbid, allowed, required);
}

Frame::Frame(vob_vob_h_t vobh, const Write &write, const vob_event_info_t *event, const vob_oplog_entry_t *entry)
    : vobh_(vobh), write_(write), event_(event), logged_(vobh, write.module, write.routine, entry) {}

tbs_status_t Frame::open() { return logged_.start(); }

// The gates run in this order: feature level, project VOB, replication flag. replicated_ must be
// known before remove() and run() decide whether to keep the removed identifier and fill a body. A
// replay leaves code_ for admit() to set from the entry.
tbs_status_t Frame::gates() {
    if (write_.min_level != 0) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh_, write_.min_level, write_.word);
            status != TBS_ST_OK) {
            return at(__LINE__, status);
        }
    }
    if (write_.project_vob_only != nullptr) {
        if (const tbs_status_t status = require_project_vob(vobh_, write_.project_vob_only); status != TBS_ST_OK) {
            return at(__LINE__, status);
        }
    }
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh_, &replicated); status != TBS_ST_OK) {
        return at(__LINE__, status);
    }
    replicated_ = replicated != 0;
    return replaying() ? TBS_ST_OK : choose_live_layout();
}

// The newest layout the VOB's feature level allows.
tbs_status_t Frame::choose_live_layout() {
    // A write with no layouts keeps code_ at 0.
    if (write_.layouts.empty()) return TBS_ST_OK;
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh_, &level); status != TBS_ST_OK) {
        return at(__LINE__, status);
    }
    // The front layout is the default even if its min_level exceeds level. The loop then ends on
    // the last fitting layout. For example, levels {0, 5, 8} on a level-6 VOB yield the middle
    // layout's code.
    code_ = write_.layouts.front().op;
    for (const Layout &layout : write_.layouts) {
        if (layout.min_level <= level) code_ = layout.op;
    }
    return TBS_ST_OK;
}

tbs_status_t Frame::admit() {
    // If two layouts share a code, the later one is used. A code no layout lists is reported as an
    // internal error, not as a feature-level refusal.
    const vob_oplog_op_t received = logged_.entry()->op;
    const Layout *layout = nullptr;
    for (const Layout &candidate : write_.layouts) {
        if (candidate.op == received) layout = &candidate;
    }
    if (layout == nullptr) return at(__LINE__, vob_read::internal_error(write_.module, __LINE__));
    code_ = received;
    // The received layout is gated here, because a peer may send a newer layout than this VOB's
    // level allows.
    if (layout->min_level != 0) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh_, layout->min_level, layout->word);
            status != TBS_ST_OK) {
            return at(__LINE__, status);
        }
    }
    if (const tbs_status_t status = logged_.admit(); status != TBS_ST_OK) return at(__LINE__, status);
    // From here on event() returns the entry's event, so remove() records the peer's event instead
    // of the caller's.
    event_ = logged_.event();
    return TBS_ST_OK;
}

tbs_status_t Frame::oid_of(tbs_dbid_t dbid, tbs_oid_t *oid) const {
    *oid = TBS_OID_NULL;
    // A zero dbid yields TBS_OID_NULL and success without a lookup.
    if (dbid == 0) return TBS_ST_OK;
    return map_obj_get_oid(vobh_, dbid, oid);
}

tbs_status_t Frame::check(int line, tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed, bool required) {
    // Replayed bodies are always checked: a peer's entry must never write into objects of
    // another kind than its write expects.
    const tbs_status_t status =
        replaying() ? check_object(vobh_, write_.module, write_.routine, line, dbid, allowed, required)
                    : check_traced(vobh_, write_.module, write_.routine, line, dbid, allowed, required);
    // at() keeps only the first failing place, so an earlier recorded place is not overwritten.
    return at(line, status);
}

tbs_status_t Frame::new_object(const tbs_oid_t &body_oid, tbs_oid_t *oid, tbs_dbid_t *master) {
    return at(__LINE__, logged_.new_object(body_oid, oid, master));
}

tbs_status_t Frame::new_object_owner(tbs_dbid_t master, tbs_fstat_db_t *fstat, bool *preserve) {
    bool preserved = false;
    // The preservation answer must come before the owner is chosen, since new_object_owner depends
    // on it.
    if (const tbs_status_t status = logged_.preserves_identities(master, &preserved); status != TBS_ST_OK) {
        return at(__LINE__, status);
    }
    if (preserve != nullptr) *preserve = preserved;
    return at(__LINE__, logged_.new_object_owner(preserved, fstat));
}

tbs_status_t Frame::remove(tbs_dbid_t object, vob_op_t op, const RemovalTexts &texts, tbs_dbid_t *event_dbid,
                             tbs_dbid_t related) {
    // On replay the comment stays empty; only a live write builds history text.
    char comment[kSelectorSize + 128] = "";
    if (!replaying()) {
        char selector[kSelectorSize] = "";
        const tbs_status_t named = texts.by_name ? map_obj_get_name(vobh_, object, sizeof selector, selector)
                                                 : obj_get_selector(vobh_, object, sizeof selector, selector);
        // If the lookup fails, the catalog's not_available text takes the selector's place, so the
        // comment is still produced.
        if (named != TBS_ST_OK) {
            imsg_snprintf(selector, sizeof selector, texts.catalog, texts.not_available);
        }
        imsg_snprintf(comment, sizeof comment, texts.catalog, texts.destroyed, selector);
    }
    tbs_dbid_t vob_object = 0;
    // The event is recorded on the VOB's well-known object, since the removed object is deleted
    // below.
    if (const tbs_status_t status = map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
        return at(__LINE__, status);
    }
    if (const tbs_status_t status = vob_write::record_event(vobh_, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, op, event_,
                                                            comment, event_dbid, related);
        status != TBS_ST_OK) {
        return at(__LINE__, status);
    }
    // The identifier is read while the object still exists, before obj_delete. Only a live write
    // on a replicated VOB needs it, for fill().
    if (replicated_ && !replaying()) {
        if (const tbs_status_t status = map_obj_get_oid(vobh_, object, &removed_oid_); status != TBS_ST_OK) {
            return at(__LINE__, status);
        }
    }
    return at(__LINE__, obj_delete(vobh_, object, event_));
}

tbs_status_t Frame::log(tbs_dbid_t event_dbid, const vob_oplog_data_t &body) {
    // A replay appends the received body and ignores the one run() built. log_ carries the
    // no_entry() choice into append.
    return at(__LINE__, logged_.append(replaying() ? logged_.body() : body, event_dbid, log_));
}

tbs_status_t Frame::close() {
    // A failing end goes through fail(), so the failure path still runs once.
    if (const tbs_status_t status = logged_.end(); status != TBS_ST_OK) return fail(status, __LINE__);
    return TBS_ST_OK;
}

tbs_status_t Frame::fail_db(db_status_t db_status, int line) {
    // An earlier place recorded by at() wins over line. Setting failed_ makes a later fail()
    // return without reporting again.
    if (line_ == 0) line_ = line;
    failed_ = true;
    return logged_.fail_db(db_status, line);
}

tbs_status_t Frame::fail(tbs_status_t status, int line) {
    // After fail_db has reported and aborted, run()'s call to fail() just passes the status
    // through.
    if (failed_) return status;
    failed_ = true;
    return logged_.fail(status, line_ != 0 ? line_ : line);
}

}  // namespace vob_process
