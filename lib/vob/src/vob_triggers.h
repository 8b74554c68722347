// The trigger session of one public write: set up by the caller through session(), fired
// before the write (a veto ends the call) and after it, ended with the object on every path.
#ifndef VOBSTORLIB_SRC_VOB_TRIGGERS_H
#define VOBSTORLIB_SRC_VOB_TRIGGERS_H

#include "vobstorlib/trig.h"

namespace vob_triggers {

class Session {
public:
    explicit Session(vob_vob_h_t vobh) : vobh_(vobh) {}
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { trig_end_session(&session_); }

    // Where a setup stores the session (left null when no trigger type applies).
    trig_session_t **slot() { return &session_; }
    // The pre-operation triggers of a session that was set up; a veto's status.
    tbs_status_t fire_pre() { return session_ == nullptr ? TBS_ST_OK : trig_fire_pre_triggers(vobh_, &session_); }
    // The post-operation triggers for object; their failures are theirs to report.
    void fire_post(tbs_dbid_t object) {
        if (session_ != nullptr) trig_fire_post_triggers(vobh_, &session_, object);
    }

private:
    vob_vob_h_t vobh_;
    trig_session_t *session_ = nullptr;
};

}  // namespace vob_triggers

#endif
