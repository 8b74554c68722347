// Entry and exit traces, internal-error logging and the invalid-argument message shared by
// the library's modules (tag "fkinfo").
#ifndef FKINFO_SRC_FKINFO_CALL_INTERNAL_H
#define FKINFO_SRC_FKINFO_CALL_INTERNAL_H

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"

namespace fkinfo {

inline constexpr const char *kTraceTag = "fkinfo";

// Traces entry and exit of an exported call at level 3.
class CallTrace {
public:
    explicit CallTrace(const char *function) : function_(function), on_(imsg_should_trace(kTraceTag, 3) != 0) {
        if (on_) {
            imsg_print_shared(IMSG_TRACE, kTraceTag, nullptr, IMSG_LITERAL, "into %s..\n", function_);
        }
    }
    CallTrace(const CallTrace &) = delete;
    CallTrace &operator=(const CallTrace &) = delete;
    ~CallTrace() {
        if (on_) {
            imsg_print_shared(IMSG_TRACE, kTraceTag, nullptr, IMSG_LITERAL, "exiting %s..\n", function_);
        }
    }

private:
    const char *function_;
    bool on_;
};

inline void log_internal_at(const char *source, int line, const char *function, const char *reason) {
    tbs_log_int_error(kTraceTag, _tbs_cmsg_tbs_msg_table_adr(), IMSG_LITERAL, source, line, 0, "%s: %s\n", function,
                      reason);
}

inline void print_invalid_argument(const char *function) {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, function);
}

// A trace line under "fkinfo" at the level, when that level is traced.
template <typename... Args>
void trace(int level, const char *format, Args... args) {
    if (imsg_should_trace(kTraceTag, level) != 0) {
        imsg_print_shared(IMSG_TRACE, kTraceTag, nullptr, IMSG_LITERAL, format, args...);
    }
}

// A failure with its source position at level 1.
#define FKINFO_TRACE_FAILURE(operation, status)                                                          \
    ::fkinfo::trace(1, "%s:%d: operation '%s' failed: %s.\n", __FILE__, __LINE__, operation,            \
                    tbs_strerror(status))

}  // namespace fkinfo

#define LOG_INTERNAL(function, reason) ::fkinfo::log_internal_at(__FILE__, __LINE__, function, reason)

#endif
