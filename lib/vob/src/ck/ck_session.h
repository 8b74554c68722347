// What the element and derived-object check sessions share: the checks made before a session
// starts, the transcript of a public call, and the reprotection of one container.
#ifndef VOBSTORLIB_SRC_CK_CK_SESSION_H
#define VOBSTORLIB_SRC_CK_CK_SESSION_H

#include <cstdio>
#include <string>

#include "kssvclib/imsg.h"

#include "vobstorlib/ck.h"
#include "vobstorlib/ck_log.h"

namespace ck_session {

// A catalog text formatted with its emphasis marks stripped, as comments are stored.
std::string catalog_text(const imsg_msg_table_t *catalog, int index, ...);

// An environment variable that is present and not empty.
bool env_on(const char *name);
// The VOB server offers "checkvob" at level 1 (unless HELVANE_CHECKVOB_DISABLE_FEATURE_CHECK
// is on); otherwise "vob/ck_cmsg" text 20 and false.
bool feature_ok(vob_vob_h_t vobh);
// Fix processing runs only on the VOB's server host: else "vob/ck_cmsg" text 26, 1001.
tbs_status_t check_on_vob_host(vob_vob_h_t vobh);

// The checks of a public element call: fixing only on the VOB's host and, with ignore_locks,
// only on a locked VOB (else 1001).
tbs_status_t check_fix_allowed(vob_vob_h_t vobh, int fix, int ignore_locks);

// The log set of a public session call and its log "transcript", destroyed with the object.
class Transcript {
public:
    Transcript() = default;
    ~Transcript() { log_set_destroy(&set_); }
    Transcript(const Transcript &) = delete;
    Transcript &operator=(const Transcript &) = delete;
    // Makes the set (the directory must exist unless create is set) and the log; failures
    // print "vob/ck_cmsg" text 18 or 19 and return the status.
    tbs_status_t open(const char *directory, int create);
    FILE *file() const { return log_ != nullptr ? log_->file : nullptr; }
    const char *path() const { return log_ != nullptr && log_->path != nullptr ? log_->path : ""; }

private:
    log_set_t set_{};
    log_t *log_ = nullptr;
};

// Which reprotection failures a session reports and goes on after.
enum class ProtFix { kFixed, kTolerated, kFailed };
// Asks the VOB server to reprotect one container of object, printing "vob/ck_cmsg" text 4
// for 1051 and text 5 for other failures; 1051 and 1063 are tolerated, other failures are
// kFailed with *status set.
ProtFix fix_protection(vob_vob_h_t vobh, tbs_dbid_t pool, tbs_dbid_t object, const char *pname, tbs_status_t *status);

// The view's caches of the element invalidated for "reconstruct", when the view names a
// directory under the view root.
void invalidate_view(vob_vob_h_t vobh, const char *view, tbs_dbid_t element);

// "vob/ck_cmsg" text 10 with the remaining counts, never below 0.
void print_final_status(int missing, int fixed_missing, int misprotected, int fixed_protections);

}  // namespace ck_session

#endif
