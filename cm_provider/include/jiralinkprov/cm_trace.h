// The provider's own trace log. Lines are written only after cm_trace_open_log composed a log
// path, only for the subsystems of the filter ("CMOSLC", "CMJIRA") and up to its level.
#ifndef JIRALINKPROV_CM_TRACE_H
#define JIRALINKPROV_CM_TRACE_H

#include <string>

// Composes the log path: the product log directory, "cm_trace" and, when user is neither null
// nor empty, the user name, with the file name "cmtw_[<user>_]d<yymmdd>_t<hhmmss>_p<pid>.log".
// Creates the directories that are missing: the per-user directory with mode 0700. Does not
// open the file. A user name that is not a plain file name (holding "\" or "/", ".", ".."), is
// longer than 1023 characters, or a directory that cannot be made leaves no log path: nothing
// is written until the next call.
void cm_trace_open_log(const char *user, int process_id);

// Sets the trace level and the ":"-separated list of enabled subsystems (null reads as empty;
// empty pieces are dropped; names compare case-sensitively). Tracing is on when the level is
// above 0 and the text is not empty.
void cm_trace_set_filter(const char *subsystems, int level);

// Writes one line to the log, opening it (mode 0600, appending) on the first line. Without a
// log path, or when the file cannot be opened, the line is dropped.
void cm_trace_write(const std::string &line);

// The composed log path ("" when none); for tests.
std::string cm_trace_log_path();
// Closes the log and forgets every setting; for tests.
void cm_trace_reset();

// A trace scope: writes "Entering" on construction and "Exiting" on destruction at level 3.
// The three names are literals and are not copied.
class CM_Trace {
public:
    CM_Trace(const char *subsystem, const char *class_name, const char *function);
    ~CM_Trace();
    CM_Trace(const CM_Trace &) = delete;
    CM_Trace &operator=(const CM_Trace &) = delete;

    // True when the scope's subsystem is enabled and the trace level is at least level.
    bool is_enabled(int level) const;
    // Writes the printf-style message when is_enabled(level); nothing is formatted otherwise.
    void print(int level, const char *format, ...) const __attribute__((format(printf, 3, 4)));
    // Writes the message whatever the level and the filter (still only with a log path).
    void print_always(const char *format, ...) const __attribute__((format(printf, 2, 3)));

private:
    void write(const std::string &message) const;

    const char *subsystem_;
    const char *class_name_;
    const char *function_;
};

#endif
