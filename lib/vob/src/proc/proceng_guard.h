// The process-engine session around a public write of the process model: opened before any
// transaction for the operation kind on object (of mtype) with the caller's view tag and event
// info, described by the caller (types, activities, items, variables), then proceng_preop,
// whose refusal is the write's result; the inner write runs only when it passes, and
// proceng_postop after its success. The session ends on every path, a raise included.
#ifndef VOBSTORLIB_SRC_ACT_PROCENG_GUARD_H
#define VOBSTORLIB_SRC_ACT_PROCENG_GUARD_H

#include "vobstorlib/proceng.h"

namespace proceng_guard {

// Operation kinds of the engine sessions.
constexpr int kCreate = 2;
constexpr int kRemove = 3;
constexpr int kModify = 4;
constexpr int kMove = 25;

// When postop runs.
enum class Postop { on_success, always };

class Session {
public:
    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { proceng_term_sess(&session_); }
    proceng_sess_t **slot() { return &session_; }
    proceng_sess_t *get() const { return session_; }

private:
    proceng_sess_t *session_ = nullptr;
};

// describe(session) returns a status; inner() the write's.
template <class Describe, class Inner>
tbs_status_t run(vob_vob_h_t vobh, int kind, vob_mtype_t mtype, tbs_dbid_t object, const char *view_tag,
                 const vob_event_info_t *event, Describe &&describe, Inner &&inner,
                 Postop postop = Postop::on_success) {
    Session session;
    if (const tbs_status_t status = proceng_init_sess(vobh, kind, mtype, object, view_tag, event, session.slot());
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = describe(session.get()); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = proceng_preop(session.get()); status != TBS_ST_OK) return status;
    const tbs_status_t status = inner();
    if (status != TBS_ST_OK && postop == Postop::on_success) return status;
    const tbs_status_t after = proceng_postop(session.get());
    return status != TBS_ST_OK ? status : after;
}

}  // namespace proceng_guard

#endif
