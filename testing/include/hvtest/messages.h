// Captures the lines printed as warnings and errors, and as plain output, or the trace lines
// of a tag, while it lives.
#ifndef HVTEST_MESSAGES_H
#define HVTEST_MESSAGES_H

#include <string>

#include "kssvclib/imsg.h"

namespace hvtest {

// Collects warnings and errors (err) and plain output (out); trace lines are left alone.
class Messages {
public:
    Messages() {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_context_);
        imsg_redirect_output(&Messages::collect_out, this, &Messages::collect_err, this);
    }
    ~Messages() { imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_context_); }
    Messages(const Messages &) = delete;
    Messages &operator=(const Messages &) = delete;

    std::string err;
    std::string out;

private:
    static void collect_out(void *self, const char *text) { static_cast<Messages *>(self)->out += text; }
    static void collect_err(void *self, const char *text) { static_cast<Messages *>(self)->err += text; }

    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_context_ = nullptr;
};

// Turns tracing of a tag on at a level and collects the trace lines while it lives; other
// kinds go to the default output meanwhile.
class Traces {
public:
    Traces(const char *tag, int level) : tag_(tag) {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_context_);
        imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
        procs[IMSG_TRACE] = [](void *self, const char *line) { static_cast<Traces *>(self)->text += line; };
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, this);
        imsg_set_trace(tag_, level);
    }
    ~Traces() {
        imsg_set_trace(tag_, 0);
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_context_);
    }
    Traces(const Traces &) = delete;
    Traces &operator=(const Traces &) = delete;

    std::string text;

private:
    const char *tag_;
    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_context_ = nullptr;
};

}  // namespace hvtest

#endif
