// A trigger session of a public write, ended on every way out of the call.
#ifndef VOBSTORLIB_SRC_TRIG_SESSION_H
#define VOBSTORLIB_SRC_TRIG_SESSION_H

#include "vobstorlib/trig.h"

class TrigSession {
public:
    TrigSession() = default;
    TrigSession(const TrigSession &) = delete;
    TrigSession &operator=(const TrigSession &) = delete;
    ~TrigSession() { (void)trig_end_session(&list_); }
    trig_session_t **list() { return &list_; }

private:
    trig_session_t *list_ = nullptr;
};

#endif
