// The trigger session of one public write of a type object, ended with the object.
#ifndef VOBSTORLIB_SRC_TRIG_TYPE_TRIGGERS_H
#define VOBSTORLIB_SRC_TRIG_TYPE_TRIGGERS_H

#include "vobstorlib/trig.h"

namespace trig_frame {

class TypeTriggers {
public:
    explicit TypeTriggers(vob_vob_h_t vobh) : vobh_(vobh) {}
    TypeTriggers(const TypeTriggers &) = delete;
    TypeTriggers &operator=(const TypeTriggers &) = delete;
    ~TypeTriggers() { trig_end_session(&session_); }
    trig_session *&session() { return session_; }
    // The pre-operation triggers of a session that was set up (a veto: 1001).
    tbs_status_t fire_pre() { return session_ == nullptr ? TBS_ST_OK : trig_fire_pre_triggers(vobh_, &session_); }
    // The post-operation triggers; their failures are theirs to report.
    void fire_post(tbs_dbid_t object) {
        if (session_ != nullptr) trig_fire_post_triggers(vobh_, &session_, object);
    }

private:
    vob_vob_h_t vobh_;
    trig_session *session_ = nullptr;
};

}  // namespace trig_frame

#endif
