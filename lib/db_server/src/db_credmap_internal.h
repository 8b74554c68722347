// The mapping of identities in replies, run by the after-call hook.
#ifndef DBWIRELIB_DB_CREDMAP_INTERNAL_H
#define DBWIRELIB_DB_CREDMAP_INTERNAL_H

#include <sys/types.h>

namespace dbx {

// Maps the identities in the result record of procedure from the server host's form to the
// local form; args is the procedure's argument record (it names the handle). False after
// printing message 25 when an ACL or owner cannot be mapped: nothing is to be handed over,
// and the record still holds only what it received, so it is released as usual.
bool map_results_to_local(u_int procedure, void *args, void *result);

}  // namespace dbx

#endif
