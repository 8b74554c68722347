// What the files of the access-check module share.
#ifndef VOBSTORLIB_ACC_INTERNAL_H
#define VOBSTORLIB_ACC_INTERNAL_H

#include <cstddef>
#include <string>

#include "../read_frame.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

namespace acc_internal {

// The long text of an operation kind; "modify vob" for kind 0.
std::string op_text(vob_op_t op);
// The name a lock or mastership message gives the object: types, pools, replicas and process
// objects by name, a branch by its path name, the VOB object by the VOB's name; *named false
// for other kinds. A failed read is returned.
tbs_status_t object_name(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t object, char *name, size_t size,
                         bool *named);
// Whether the VOB owner performs the operation only from the VOB's host, unless the VOB
// allows remote privileged users.
bool is_remote_owner_op(vob_op_t op);
// Where the access checks log the common catalog's internal and invalid-argument errors
// (the latter naming "acc").
inline constexpr vob_read::Module kIntError{"vob", "lib/vob/acc"};

}  // namespace acc_internal

#endif
