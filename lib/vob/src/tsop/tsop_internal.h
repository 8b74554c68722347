// Shared by the type-manager operations: the frame of a manager run.
#ifndef VOBSTORLIB_TSOP_INTERNAL_H
#define VOBSTORLIB_TSOP_INTERNAL_H

#include <string>
#include <vector>

#include "../read_frame.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

namespace tsop_frame {

constexpr vob_read::Module kTsop{"vob/tsop", "lib/vob/tsop"};

// Internal error 16 of the "vob" catalog and 1001 while a transaction is open.
tbs_status_t refuse_in_transaction(vob_vob_h_t vobh, const char *routine, int line);
// 1003 while container data of the VOB travels through its file server (not yet served).
tbs_status_t refuse_remote(vob_vob_h_t vobh);
// The pathname of a container of pool as the manager reaches it.
tbs_status_t source_cont_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const char *container, std::string *pathname);
// An oid in its text form.
std::string oid_text(const tbs_oid_t *oid);

// The argument vector of one run: the runner's slot, the items, the closing null.
class Arguments {
public:
    Arguments() : items_{""} {}
    Arguments &add(std::string item) {
        items_.push_back(std::move(item));
        return *this;
    }
    // The vector for tbs_mgr_invoke_op; valid while the object lives and is not changed.
    std::vector<char *> vector();

private:
    std::vector<std::string> items_;
};

// Runs the operation; a runner failure prints message failure_message (of the "vob/tsop"
// catalog) and answers the runner's status.
tbs_status_t run(const char *manager, const char *operation, Arguments &arguments, int failure_message,
                 int *exit_status);
// Exit 1: "Type manager ... failed <operation> operation."; any other: "Unexpected value".
// Both 1001.
tbs_status_t refused(const char *manager, const char *operation, int exit_status);

}  // namespace tsop_frame

#endif
