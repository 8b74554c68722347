/* Calls of the procedures that carry identities, and the releases of the ACL results. The
 * calls are made from the declarations ("exported as ..., mapping ..."), each in its
 * family's header, which this one includes.
 *
 * Callers pass and receive local identities. Each call maps the credentials, ACLs, file
 * status or principal it is given to the form of the server host of the handle's
 * connection (its own copy: the caller's records are never changed), then runs the
 * procedure with the parameters of its declaration. Statuses, besides the procedure's own:
 * 1 with message 23 ("Unable to map the local credentials to the remote credentials") when
 * an identity cannot be mapped, nothing then being sent; for the whole-credential calls, 12
 * with no message and nothing sent when the host takes no whole credentials (repeat the
 * request with the SID twin). Identities in replies are mapped back before they are handed
 * over; an ACL or owner that cannot be mapped back makes the call return 1 with message 25
 * and hand nothing over. */
#ifndef DBWIRELIB_DB_CREDMAP_H
#define DBWIRELIB_DB_CREDMAP_H

#include "dbwirelib/db_acl.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_policy_procs.h"

#endif
