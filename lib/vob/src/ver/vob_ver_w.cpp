// Public label writes of versions: one version or batches of them, each version in a trigger
// session of its own, the view's caches refreshed after the write.
#include <algorithm>
#include <array>
#include <new>
#include <vector>
#include <string>

#include "../vob_call.h"
#include "../vob_triggers.h"
#include "ver_internal.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_msg.h"
#include "vobstorlib/ver_w.h"
#include "vobstorlib/vob_type.h"
#include "vobstorlib/vob_ver.h"

namespace {

// Operation codes passed to the cache invalidation calls and held in LabelOp; kOpMklabel also
// selects the lock-cache handling in LabelBatch.
constexpr vob_op_t kOpMklabel = 19;
constexpr vob_op_t kOpRmlabel = 23;
constexpr vob_op_t kOpMkhlink = 21;
// Passed to map_get_wk_obj to fetch the hyperlink type used for merges.
constexpr int kWkMergeType = 13;
// Versions per transaction and the slot array's size: 40 versions run as batches of 16, 16 and 8.
constexpr int kBatchSize = 16;
// For applications, the lock-check cache is flushed once the counted commits reach this, and then
// the count restarts.
constexpr int kCommitsPerFlush = 4;
// Room for the label type's name read by map_obj_get_name.
constexpr size_t kNameSize = 256;

// The label type named name when none is given: the local one, made from its global
// definition when missing. Stored through out when given.
tbs_status_t resolve_label_type(vob_vob_h_t vobh, const char *name, const char *view_tag, tbs_dbid_t *label_type,
                                tbs_dbid_t *out) {
    // Only a zero label_type is resolved, through vob_type_auto_mktype, which writes it; a
    // non-zero type is kept and name is not read.
    if (*label_type == 0) {
        int existed = 0;
        if (const tbs_status_t status = vob_type_auto_mktype(vobh, name, VOB_MTYPE_LABEL_TYPE, TYPE_AUTO_ANNOUNCE,
                                                             view_tag, &existed, label_type);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // out gets the final type in both cases, so the caller learns about a type made here.
    if (out != nullptr) *out = *label_type;
    return TBS_ST_OK;
}

// One version of a batch: its session, its element with the element's oid (kept over a
// retry), its status, and whether it is left out of later attempts.
struct Slot {
    tbs_dbid_t version = 0;
    // Filled by the setup callback; it stays null when no session is opened, and end_sessions
    // nulls it after ending it.
    trig_session_t *session = nullptr;
    // 0 until attempt looks it up; once found it is kept, so a retry does not repeat the lookup.
    tbs_dbid_t element = 0;
    tbs_oid_t element_oid{};
    // FAILED until an attempt writes the version; a version that fails keeps its own write status.
    tbs_status_t status = TBS_ST_FAILED;
    // Set on a setup or trigger failure, a write failure, or an early commit; such a version is
    // not written again.
    bool skip = false;
};

// What a batched call does to each version: its trigger setup, its write, its operation and
// its texts (by path name and by dbid).
struct LabelOp {
    // Compared with kOpMklabel to switch on the application-only lock-cache work, and passed to
    // the invalidation.
    vob_op_t op;
    // Message used when the caller gave path names; dbid_text is used when it did not.
    int text;
    int dbid_text;
};

constexpr LabelOp kApply{kOpMklabel, VER_MSG_TROUBLE_APPLYING, VER_MSG_TROUBLE_APPLYING_DBID};
constexpr LabelOp kRemove{kOpRmlabel, VER_MSG_TROUBLE_REMOVING, VER_MSG_TROUBLE_REMOVING_DBID};

// A batched call over count versions, 16 to a transaction. The lock-check cache is kept
// between the transactions of one call for applications (flushed at every fourth commit and
// on every exit).
class LabelBatch {
public:
    // Only pointers are kept: versions, pnames and statuses are indexed by position in the whole
    // call and must outlive the batch.
    LabelBatch(vob_vob_h_t vobh, const LabelOp &op, const tbs_dbid_t *versions, char *const *pnames,
               const char *view_tag, tbs_status_t *statuses)
        : vobh_(vobh), op_(op), versions_(versions), pnames_(pnames), view_tag_(view_tag), statuses_(statuses) {}
    // Copies are barred because the destructor ends sessions and resets the lock cache; a copy
    // would do both twice.
    LabelBatch(const LabelBatch &) = delete;
    LabelBatch &operator=(const LabelBatch &) = delete;
    // Runs on every exit, also after a failed batch: sessions still open are ended without
    // warnings, and an application turns lock-cache flushing back on.
    ~LabelBatch() {
        end_sessions();
        if (op_.op == kOpMklabel) {
            acc_set_flush_lock_cache(1);
            acc_clear_type_locked();
        }
    }

    // Runs every batch; write(slot, position) writes one version inside the batch's
    // transaction. 0 when every batch committed, else the status that ended the call.
    template <class Setup, class Write>
    tbs_status_t run(int count, Setup setup, Write write) {
        // Flushing stays off for the whole call and is turned on only around every fourth commit
        // and in the destructor.
        if (op_.op == kOpMklabel) acc_set_flush_lock_cache(0);
        for (int start = 0; start < count; start += kBatchSize) {
            // Example, count 20: start 0 takes 16 versions, and start 16 takes the last 4.
            const int size = std::min(kBatchSize, count - start);
            // The first batch that fails ends the call; later versions keep the FAILED that the
            // public calls prefilled.
            if (const tbs_status_t status = one_batch(start, size, setup, write); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    }

private:
    template <class Setup, class Write>
    tbs_status_t one_batch(int start, int size, Setup &setup, Write &write) {
        // Clears the slots left from the previous batch, so no element, status or skip flag
        // carries over.
        slots_ = {};
        size_ = size;
        for (int i = 0; i < size; ++i) {
            Slot &slot = slots_[static_cast<size_t>(i)];
            slot.version = versions_[start + i];
            vob_mtype_t mtype = 0;
            // Only this lookup's status is used: a version it fails for gets no setup and is left
            // out.
            tbs_status_t status = map_obj_get_mtype(vobh_, slot.version, &mtype);
            if (status == TBS_ST_OK) status = setup(slot.version, &slot.session);
            // Pre-operation triggers fire only when setup opened a session; a veto leaves the
            // version out of every attempt.
            if (status == TBS_ST_OK && slot.session != nullptr) status = trig_fire_pre_triggers(vobh_, &slot.session);
            if (status != TBS_ST_OK) {
                slot.skip = true;
                report(IMSG_ERROR, start + i);
            }
        }
        // Each retry follows one more version being left out, so 16 versions take at most 17
        // attempts.
        bool retry = true;
        while (retry) {
            // A status from attempt itself (a start, abort or commit failure) abandons the batch
            // before statuses are copied out.
            if (const tbs_status_t status = attempt(start, write, &retry); status != TBS_ST_OK) return status;
        }
        // Statuses go out only after the final attempt, since an abort can turn earlier OKs back
        // to FAILED.
        for (int i = 0; i < size; ++i) statuses_[start + i] = slots_[static_cast<size_t>(i)].status;
        for (int i = 0; i < size; ++i) {
            Slot &slot = slots_[static_cast<size_t>(i)];
            // Every version written is served, also one committed early by a lock check.
            if (slot.status != TBS_ST_OK) continue;
            obj_inval_elem_oid(vobh_, &slot.element_oid, view_tag_, op_.op, 1);
            // A post-trigger failure is only a warning; the version's status stays OK.
            if (slot.session != nullptr && trig_fire_post_triggers(vobh_, &slot.session, slot.version) != TBS_ST_OK) {
                report(IMSG_WARNING, start + i);
            }
        }
        // Ends this batch's sessions with warnings and always yields OK, so run carries on to the
        // next batch.
        return end_sessions(start);
    }

    // One transaction over the versions not left out. A version that fails is left out and
    // the transaction aborted: *retry asks for another attempt without it.
    template <class Write>
    tbs_status_t attempt(int start, Write &write, bool *retry) {
        *retry = false;
        // start_write opens the transaction and end closes it; an abort goes through the level's
        // handle instead.
        vob_read::Level level(vobh_, vobcall::kModule, "vob_ver_labels");
        if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
        // Counted per attempt, including an attempt that is aborted later.
        if (op_.op == kOpMklabel) ++commits_;
        for (int i = 0; i < size_; ++i) {
            Slot &slot = slots_[static_cast<size_t>(i)];
            if (slot.skip) continue;
            tbs_status_t status = TBS_ST_OK;
            // The element and its oid are fetched once; the oid is needed after the loop to
            // invalidate the view's cache.
            if (slot.element == 0) {
                status = ver_get_elem(vobh_, slot.version, &slot.element);
                if (status == TBS_ST_OK) status = map_obj_get_oid(vobh_, slot.element, &slot.element_oid);
                // Reset so that a failed lookup is not taken as found.
                if (status != TBS_ST_OK) slot.element = 0;
            }
            if (status == TBS_ST_OK) status = write(slot, start + i);
            // Checked after each write, failed or not, since a lock check inside it can commit
            // what came before.
            if (op_.op == kOpMklabel) note_half_commit(i);
            if (status != TBS_ST_OK) {
                slot.skip = true;
                slot.status = status;
                report(IMSG_ERROR, start + i);
                // Example: versions 0 to 3, and version 2 fails; 0 and 1 fall back to FAILED, 2 is
                // left out with its own status, and the retry writes 0, 1 and 3. Versions left out
                // after an early commit keep OK.
                for (int j = 0; j < size_; ++j) {
                    Slot &other = slots_[static_cast<size_t>(j)];
                    if (other.status == TBS_ST_OK && !other.skip) other.status = TBS_ST_FAILED;
                }
                *retry = true;
                // The abort's status is what one_batch sees: OK lets it retry, and anything else
                // ends the call.
                return map_db_abort_trans(vobh_, level.handle());
            }
            slot.status = TBS_ST_OK;
        }
        // Once commits_ reaches 4 (aborted attempts counted too), this attempt commits with
        // flushing on, then flushing goes off and the count restarts at 0.
        const bool flush = op_.op == kOpMklabel && commits_ >= kCommitsPerFlush;
        if (flush) {
            acc_set_flush_lock_cache(1);
            commits_ = 0;
        }
        const tbs_status_t status = level.end();
        if (flush) acc_set_flush_lock_cache(0);
        return status;
    }

    // A lock check that followed a global type committed the transaction early: the versions
    // written before position are committed and are not written again.
    void note_half_commit(int position) {
        int half = 0;
        // A failed read of the flag counts as no early commit.
        if (map_half_trans_committed(vobh_, &half) != TBS_ST_OK || half == 0) return;
        // Slots before position are left out with their status unchanged, so the abort path keeps
        // their OK.
        for (int j = 0; j < position; ++j) slots_[static_cast<size_t>(j)].skip = true;
        // Cleared so that a later check does not leave out versions again.
        map_set_half_trans_committed(vobh_, 0);
    }

    // The version's trouble text: by path name when the caller gave them, else by dbid.
    void report(int kind, int position) const {
        // position counts over the whole call, so pnames and versions are indexed as the caller
        // gave them.
        if (pnames_ != nullptr) {
            imsg_print(kind, _ver_vob_msg_table_adr(), op_.text, pnames_[position]);
        } else {
            // The dbid is cast to unsigned for the message argument.
            imsg_print(kind, _ver_vob_msg_table_adr(), op_.dbid_text, static_cast<unsigned>(versions_[position]));
        }
    }

    // Ends the sessions of the batch at start (a failure: the version's text as a warning);
    // 0.
    tbs_status_t end_sessions(int start = -1) {
        // Only the current batch's size_ slots; start defaults to -1, which ends sessions
        // silently, as the destructor does.
        for (int i = 0; i < size_; ++i) {
            Slot &slot = slots_[static_cast<size_t>(i)];
            if (slot.session != nullptr && trig_end_session(&slot.session) != TBS_ST_OK && start >= 0) {
                report(IMSG_WARNING, start + i);
            }
            // Nulled even when ending failed, so the destructor's later pass ends nothing twice.
            slot.session = nullptr;
        }
        return TBS_ST_OK;
    }

    vob_vob_h_t vobh_;
    // A reference, bound to kApply or kRemove, which are namespace constants that outlive every
    // batch.
    const LabelOp &op_;
    const tbs_dbid_t *versions_;
    char *const *pnames_;
    const char *view_tag_;
    tbs_status_t *statuses_;
    std::array<Slot, kBatchSize> slots_{};
    int size_ = 0;
    // Lives across the batches of one call, so the flush cadence spans batch boundaries.
    int commits_ = 0;
};

}  // namespace

extern "C" tbs_status_t vob_ver_add_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type,
                                          const char *name, tbs_dbid_t *out_label_type, int replace,
                                          const char *view_tag, const vob_event_info_t *event, tbs_dbid_t *previous) {
    return vob_barrier("vob_ver_add_label", vobh, [&]() -> tbs_status_t {
        // Zeroed first so the caller sees 0 on any early failure.
        if (previous != nullptr) *previous = 0;
        if (const tbs_status_t status = resolve_label_type(vobh, name, view_tag, &label_type, out_label_type);
            status != TBS_ST_OK) {
            return status;
        }
        vob_mtype_t mtype = 0;
        // Only the status is used: an unknown version fails before any trigger work.
        if (const tbs_status_t status = map_obj_get_mtype(vobh, version, &mtype); status != TBS_ST_OK) return status;
        // triggers.slot() is where trig_mklabel puts the session; fire_pre and fire_post then run
        // it.
        vob_triggers::Session triggers(vobh);
        tbs_dbid_t element = 0;
        tbs_status_t status = trig_mklabel(vobh, version, label_type, replace, view_tag, event, triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = ver_get_elem(vobh, version, &element);
        if (status == TBS_ST_OK) {
            // Unlike the batch call, no type name and 0 for occurs are passed.
            status = ver_add_label(vobh, version, label_type, replace, element, nullptr, 0, event, nullptr, previous);
        }
        // A failure skips the cache invalidation and the post-operation triggers.
        if (status != TBS_ST_OK) return status;
        // Invalidates by the element's dbid, where the batch call uses the element's oid.
        obj_inval_obj(vobh, element, view_tag, kOpMklabel, 1);
        triggers.fire_post(version);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_ver_drop_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type,
                                           const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_ver_drop_label", vobh, [&]() -> tbs_status_t {
        vob_mtype_t mtype = 0;
        tbs_status_t status = map_obj_get_mtype(vobh, version, &mtype);
        // The vermap rule check on the label type runs before any trigger session is opened.
        if (status == TBS_ST_OK) status = ver_check_vermap_rule(vobh, label_type);
        if (status != TBS_ST_OK) return status;
        vob_triggers::Session triggers(vobh);
        status = trig_rmlabel(vobh, version, label_type, view_tag, event, triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = ver_drop_label(vobh, version, label_type, event, nullptr, 1);
        if (status != TBS_ST_OK) return status;
        tbs_dbid_t element = 0;
        // The element is looked up after the drop; a failed lookup only skips the invalidation,
        // and the call still returns OK.
        if (ver_get_elem(vobh, version, &element) == TBS_ST_OK) obj_inval_obj(vobh, element, view_tag, kOpRmlabel, 1);
        triggers.fire_post(version);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_ver_add_labels(vob_vob_h_t vobh, const tbs_dbid_t *versions, char *const *pnames,
                                           int count, tbs_dbid_t label_type, const char *name,
                                           tbs_dbid_t *out_label_type, int replace, const char *view_tag,
                                           const vob_event_info_t *event, tbs_dbid_t *previous,
                                           tbs_status_t *statuses) {
    return vob_barrier("vob_ver_add_labels", vobh, [&]() -> tbs_status_t {
        // count 0 allows null arrays; a negative count or missing arrays are rejected before
        // anything is written.
        if (count < 0 || (count > 0 && (versions == nullptr || statuses == nullptr))) {
            return vob_read::invalid_arg(vobcall::kModule, "vob_ver_add_labels", __LINE__);
        }
        // Prefilled so that versions in batches never reached, after a batch ends the call, read
        // FAILED.
        std::fill(statuses, statuses + count, TBS_ST_FAILED);
        if (previous != nullptr) std::fill(previous, previous + count, tbs_dbid_t{0});
        if (const tbs_status_t status = resolve_label_type(vobh, name, view_tag, &label_type, out_label_type);
            status != TBS_ST_OK) {
            return status;
        }
        // The type's name and occurs are read once here and handed to every version's write.
        char type_name[kNameSize] = "";
        int occurs = 0;
        tbs_status_t status = map_obj_get_name(vobh, label_type, sizeof type_name, type_name);
        if (status == TBS_ST_OK) status = type_get_occurs(vobh, label_type, &occurs);
        if (status != TBS_ST_OK) return status;
        LabelBatch batch(vobh, kApply, versions, pnames, view_tag, statuses);
        return batch.run(
            count,
            [&](tbs_dbid_t version, trig_session_t **slot) {
                return trig_mklabel(vobh, version, label_type, replace, view_tag, event, slot);
            },
            [&](const Slot &slot, int position) {
                tbs_dbid_t found = 0;
                const tbs_status_t written = ver_add_label(vobh, slot.version, label_type, replace, slot.element,
                                                           type_name, occurs, event, nullptr, &found);
                // Indexed over the whole call; a write retried later overwrites the entry.
                if (previous != nullptr) previous[position] = found;
                return written;
            });
    });
}

extern "C" tbs_status_t vob_ver_drop_labels(vob_vob_h_t vobh, const tbs_dbid_t *versions, char *const *pnames,
                                            int count, tbs_dbid_t label_type, const char *view_tag,
                                            const vob_event_info_t *event, tbs_status_t *statuses) {
    return vob_barrier("vob_ver_drop_labels", vobh, [&]() -> tbs_status_t {
        if (count < 0 || (count > 0 && (versions == nullptr || statuses == nullptr))) {
            return vob_read::invalid_arg(vobcall::kModule, "vob_ver_drop_labels", __LINE__);
        }
        std::fill(statuses, statuses + count, TBS_ST_FAILED);
        // Checked once for the whole call, before any batch.
        if (const tbs_status_t status = ver_check_vermap_rule(vobh, label_type); status != TBS_ST_OK) return status;
        LabelBatch batch(vobh, kRemove, versions, pnames, view_tag, statuses);
        return batch.run(
            count,
            [&](tbs_dbid_t version, trig_session_t **slot) {
                return trig_rmlabel(vobh, version, label_type, view_tag, event, slot);
            },
            [&](const Slot &slot, int) { return ver_drop_label(vobh, slot.version, label_type, event, nullptr, 1); });
    });
}

namespace {

// The trigger sessions of a merge call, one per merged-from version, all ended together.
class MergeSessions {
public:
    explicit MergeSessions(vob_vob_h_t vobh) : vobh_(vobh) {}
    MergeSessions(const MergeSessions &) = delete;
    MergeSessions &operator=(const MergeSessions &) = delete;
    // Ends each slot's session on every exit path, including the early returns of
    // vob_ver_create_merges.
    ~MergeSessions() {
        for (trig_session_t *&session : sessions_) trig_end_session(&session);
    }

    // Room for count sessions; false when it cannot be allocated.
    bool allocate(int count) {
        // bad_alloc is caught here so it never crosses the extern C boundary; the caller reports
        // TBS_ST_NO_MEMORY.
        try {
            sessions_.assign(static_cast<size_t>(count), nullptr);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    // i must be below the count given to allocate.
    trig_session_t **slot(int i) { return &sessions_[static_cast<size_t>(i)]; }
    // Every session's pre-operation triggers; the first veto's status once all have fired.
    tbs_status_t fire_pre() {
        // Firing goes on after a failure, so every session gets its pre-operation triggers; the
        // result is TBS_ST_FAILED if any of them failed.
        tbs_status_t vetoed = TBS_ST_OK;
        for (trig_session_t *&session : sessions_) {
            if (session == nullptr) continue;
            if (const tbs_status_t status = trig_fire_pre_triggers(vobh_, &session);
                status != TBS_ST_OK && vetoed == TBS_ST_OK) {
                vetoed = TBS_ST_FAILED;
            }
        }
        return vetoed;
    }
    void fire_post(tbs_dbid_t object) {
        for (trig_session_t *&session : sessions_) {
            // Statuses of post-operation triggers are not checked; every session gets the same
            // object.
            if (session != nullptr) trig_fire_post_triggers(vobh_, &session, object);
        }
    }

private:
    vob_vob_h_t vobh_;
    std::vector<trig_session_t *> sessions_;
};

}  // namespace

extern "C" tbs_status_t vob_ver_create_merges(vob_vob_h_t vobh, tbs_dbid_t to_version,
                                              const tbs_dbid_t *from_versions, int count, int replace,
                                              const char *view_tag, const vob_event_info_t *event, int full_check) {
    return vob_barrier("vob_ver_create_merges", vobh, [&]() -> tbs_status_t {
        // to_version must be non-zero and event must be given; count 0 allows a null
        // from_versions.
        if (to_version == 0 || count < 0 || (count > 0 && from_versions == nullptr) || event == nullptr) {
            return vob_read::invalid_arg(vobcall::kModule, "vob_ver_create_merges", __LINE__);
        }
        MergeSessions sessions(vobh);
        // Allocated before any trigger work, so a memory failure opens no session.
        if (!sessions.allocate(count)) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
            return TBS_ST_NO_MEMORY;
        }
        tbs_dbid_t merge_type = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, kWkMergeType, &merge_type); status != TBS_ST_OK) {
            return status;
        }
        for (int i = 0; i < count; ++i) {
            // One hyperlink trigger session per merged-from version, linking to_version and
            // from_versions[i] with the merge type, with view_tag given for all three tag
            // arguments; a failure returns at once and the destructor ends the sessions opened so
            // far.
            if (const tbs_status_t status =
                    trig_mkhlink(vobh, to_version, merge_type, nullptr, vobh, from_versions[i], merge_type, nullptr,
                                 1, 0, view_tag, view_tag, view_tag, event, sessions.slot(i));
                status != TBS_ST_OK) {
                return status;
            }
        }
        // All pre-operation triggers fire before the write, so one veto stops every merge.
        if (const tbs_status_t status = sessions.fire_pre(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status =
                ver_create_merges(vobh, to_version, from_versions, count, replace, event, full_check);
            status != TBS_ST_OK) {
            return status;
        }
        // Post triggers and invalidation follow only a successful write; a failed element lookup
        // skips the invalidation but the call still returns OK.
        sessions.fire_post(to_version);
        tbs_dbid_t element = 0;
        if (ver_get_elem(vobh, to_version, &element) == TBS_ST_OK) {
            obj_inval_obj(vobh, element, view_tag, kOpMkhlink, 1);
        }
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_ver_delete_merge(vob_vob_h_t vobh, tbs_dbid_t from_version, tbs_dbid_t to_version,
                                             const vob_event_info_t *event) {
    // Goes straight to ver_delete_merge: no trigger session and no cache invalidation, unlike
    // vob_ver_create_merges.
    return vob_barrier("vob_ver_delete_merge", vobh,
                       [&] { return ver_delete_merge(vobh, from_version, to_version, event); });
}
