// One operation inside a transaction on each of several VOBs, committed one after another
// (the database has no transaction across VOBs).
#include <vector>

#include "../map/map_internal.h"
#include "kssvclib/pfm.h"
#include "ob_internal.h"
#include "ob_vob_internal.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"

namespace {

using ob_vob::kTag;
constexpr const char *kTransSource = "lib/vob/ob_trans";

enum State { untouched = 0, started = 1, committed = 2, aborted = 3 };

// The per-VOB bookkeeping of one call.
class Transactions {
public:
    Transactions(vob_vob_h_t *vobhs, int count, int write)
        : vobhs_(vobhs), write_(write), state_(static_cast<size_t>(count), untouched),
          counted_(static_cast<size_t>(count), false), tokens_(static_cast<size_t>(count), nullptr) {}

    // Counts each VOB's user-level transaction and starts its transaction, in list order.
    tbs_status_t start() {
        map_internal::Inhibit inhibit;
        for (size_t i = 0; i < state_.size(); ++i) {
            if (const tbs_status_t status = map_db_adjust_user_trans_count(vobhs_[i], 1); status != TBS_ST_OK) {
                return status;
            }
            counted_[i] = true;
            if (const tbs_status_t status =
                    map_db_start_trans(vobhs_[i], DB_AREA_MAIN, write_ ? DB_INTENT_WRITE : DB_INTENT_READ, &tokens_[i]);
                status != TBS_ST_OK) {
                return status;
            }
            state_[i] = started;
        }
        return TBS_ST_OK;
    }

    // Uncounts and commits each VOB's transaction, in list order.
    tbs_status_t commit() {
        map_internal::Inhibit inhibit;
        for (size_t i = 0; i < state_.size(); ++i) {
            if (const tbs_status_t status = map_db_adjust_user_trans_count(vobhs_[i], -1); status != TBS_ST_OK) {
                return status;
            }
            counted_[i] = false;
            db_db_h_t dbh = nullptr;
            if (const tbs_status_t status = map_get_dbh(vobhs_[i], 0, 1, &dbh); status != TBS_ST_OK) return status;
            if (const tbs_status_t status = map_db_end_trans(vobhs_[i], &tokens_[i]); status != TBS_ST_OK) {
                return status;
            }
            state_[i] = committed;
        }
        return TBS_ST_OK;
    }

    // Aborts what is not committed and gives back the counts: one each, or all of them
    // (reset) after a raise. A write that committed on some VOBs but not all is logged.
    void fail(bool reset) {
        map_internal::Inhibit inhibit;
        int done = 0;
        for (size_t i = 0; i < state_.size(); ++i) {
            if (state_[i] == committed) {
                ++done;
            } else if (state_[i] == started) {
                map_db_abort_trans(vobhs_[i], &tokens_[i]);
                state_[i] = aborted;
            }
            if (counted_[i]) {
                map_db_adjust_user_trans_count(vobhs_[i], reset ? 0 : -1);
                counted_[i] = false;
            }
        }
        const int count = static_cast<int>(state_.size());
        if (write_ && done > 0 && done < count) {
            tbs_log_int_error(kTag, _ob_vob_msg_table_adr(), OB_MSG_TRANS_INCONSISTENT, kTransSource, __LINE__, 0,
                              count, done, count - done);
        }
    }

private:
    vob_vob_h_t *vobhs_;
    int write_;
    std::vector<State> state_;
    std::vector<bool> counted_;
    std::vector<db_db_h_t> tokens_;
};

void release(pfm_cleanup_frame_t *frame) {
    if (pfm_cleanup_rls(frame) != TBS_ST_OK) OB_INT_ERROR(kTag, kTransSource, TBS_MSG_INTERNAL);
}

}  // namespace

extern "C" tbs_status_t ob_trans(vob_vob_h_t *vobhs, int count, int write, ob_trans_op_t op, void *argument) {
    ob_trace_called(kTag, "ob_trans");
    if (count < 0 || (count > 0 && vobhs == nullptr) || op == nullptr) {
        OB_INT_ERROR(kTag, kTransSource, TBS_MSG_INVALID_ARG, "ob_trans");
        return TBS_ST_INVALID_ARG;
    }
    pfm_cleanup_frame_t frame{};
    pfm_cleanup_start(&frame);
    tbs_status_t status = TBS_ST_OK;
    Transactions transactions(vobhs, count, write);
    try {
        status = transactions.start();
        if (status == TBS_ST_OK) status = op(argument);
        if (status == TBS_ST_OK) status = transactions.commit();
        if (status != TBS_ST_OK) transactions.fail(false);
    } catch (const pfm::Raised &) {
        pfm_cleanup_reset(&frame);
        transactions.fail(true);
        release(&frame);
        throw;
    }
    release(&frame);
    return status;
}
