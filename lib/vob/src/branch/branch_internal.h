// What the branch write modules share: their trace tag and the texts that name a branch and
// the view holding it in a refusal.
#ifndef VOBSTORLIB_SRC_BRANCH_BRANCH_INTERNAL_H
#define VOBSTORLIB_SRC_BRANCH_BRANCH_INTERNAL_H

#include <cstdint>
#include <string>

#include "../read_frame.h"
#include "tbs_ids.h"
#include "vobstorlib/ver.h"

namespace branch_internal {

inline constexpr vob_read::Module kModule{"vob/branch", "lib/vob/branch_w"};

// The branch's path name for a message, "?" when it cannot be formed.
std::string pname_or_unknown(vob_vob_h_t vobh, tbs_dbid_t branch);
// The tag of the view with uuid, or the text of the uuid when no tag is found.
std::string view_name(const tbs_uuid_t &uuid);
// Message 13, 14 or 15 of "vob/branch" as an error: the branch (its path name) held by the
// checkout of the view with view_uuid, at host:path.
void print_held(int message, const std::string &pname, const tbs_uuid_t &view_uuid, const char *host,
                const char *path);

// A received entry names a version that has no checkout here: remembered as the missing
// object, 1028.
tbs_status_t missing_checkout();

// The length-mismatch report of a replayed checkin: message 24 with both sizes and the
// version's identity (an error when the entry recorded no data, else a warning), also kept in
// the user's own log file "version_data_mismatch_log.<uid>" in the temporary directory. The
// log is opened without following a link, appended to, created with mode 0600, and refused
// (message 30) when it is no regular file of this user.
void report_length_mismatch(uint64_t expected, uint64_t found, const tbs_oid_t &oid);

}  // namespace branch_internal

extern "C" {
// The checks of a checkin in the caller's open transaction dbh: the view's checkout of the
// branch (its dbid, record) and the number the version gets (requested, or the branch's next
// when 0). Refusals print their message and answer 1001 or the check's status; a failed
// database call answers 1001 with *db_status set, for the caller to report.
tbs_status_t branch_checkin_check(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t element, tbs_dbid_t branch,
                                  const char *view_host, const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                  const tbs_dbid_t *merge_from, int merge_count, vob_ver_num_t requested,
                                  tbs_dbid_t *checkout, ver_ckout_info_t *info, vob_ver_num_t *ver_num,
                                  db_status_t *db_status);
// Moves the checked-out version's events to the version checked in, in a write level of its
// own: the checkin event (kind 1, operation 13, no object reference; its dbid into
// *event_dbid), then the events other than creation, checkout, reserve and unreserve again.
tbs_status_t branch_checkin_fix_events(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version,
                                       const vob_event_info_t *event, tbs_dbid_t *event_dbid);
}

#endif
