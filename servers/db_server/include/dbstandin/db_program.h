/* The database stand-in: program 390515 version 3 on the stand-in framework, serving the
 * procedures of the protocol declaration it has handlers for (the others answer "procedure
 * unavailable"). Each database is an SQLite file "vob_db.sqlite" in its database directory
 * (the pathname the client sends, "\" read as "/"). Writes need a write transaction of the
 * session; abort undoes them, commit keeps them on disk. Reads work inside and outside a
 * transaction. A session belongs to the connection that opened it (procedure 337): calls
 * on it from another connection answer as an unknown handle does, and it ends, its
 * transaction rolled back, when that connection closes. The control program's gauges:
 * "sessions" counts the open sessions, "writes" the write procedures run (the process's
 * whole life: read it before and after). How the handlers are organised:
 * servers/db_server/src/db_core.h.
 *
 * Personality switches:
 *   db.levels               contact levels accepted, "11,10,9" by default
 *   db.max_open_dbs         answer of procedure 221, 2 by default
 *   db.schema_versions      versions of procedure 373, "54,80" by default
 *   db.software_schema      schema version of the server's software that procedure 207
 *                           answers beside the database's own, 0 by default
 *   db.feature_level        feature level of procedure 322 (default 5 for schema 54, else 9)
 *   db.release_level        highest feature level of procedure 326, and the highest 323
 *                           accepts, 9 by default
 *   db.release_flags        flags of procedure 326, 1 by default; with bit 0 (feature levels
 *                           kept as attributes) procedure 324 answers the replica's attribute
 *                           of the type in well-known slot 70 before its recorded level
 *   db.registration_path    path the program registers under with the broker (empty)
 *   db.gen_num              generation number of procedure 84 when set (else the stored 1)
 *   db.batch_size           most items a batch reader answers per call (unset: as asked)
 *   db.batch_handled        most versions the array reads 344, 345, 352 and 354 answer as
 *                           handled per call (unset: all; 0: no progress)
 *   db.older_server         "1": the procedures newer servers have answer "procedure
 *                           unavailable", as a server before them: the quick procedures
 *                           (474, 475, 478, 494), the array reads (344, 345, 349, 352,
 *                           354), 353 and 488 (labels), 491 (file status), 489, 490 and 495
 *                           to 498 (policies)
 *
 * Procedure 351 (detach from a VOB) ends every session, of any client, on a database under
 * the storage directory it names, so that a database renamed and loaded again is read afresh.
 *
 * What the clients sent, for tests to read: the journal keeps the last value of each key in
 * $HELVANE_HOME/db_server/<key>: "client_info" (procedure 337), "do_wants" (the five flags of
 * procedure 86 as "0,0,0,1,0"), "cr_wants" (the seven want flags of procedure 210, view,
 * data, objects, subrecords, word 1, word 2 and hashes, as "1,0,0,0,0,0,1"), "host_initial"
 * (procedure 373), "delete_login" (476), "trans_text" (the command text of 322, empty when
 * absent), "create_fstat" (334: "absent", or the file status's owner SID as text),
 * "caller_user" (the caller's user SID as text, "absent" when none, of 477 to 479 and 492 to
 * 494), "acl_caller" (the user SID as text of the caller a policy read names, 366, 371, 372,
 * 483 to 485 and 489, 490, 495 to 498, or of the owner 416 sets; unchanged when no caller is
 * given), "create_owner" (367: the file status's owner SID as text, unchanged when absent),
 * "ckout_sizes" (330: the host and path sizes as "1025,1025"), "elem_set_pools" (172: the
 * pool count and the length of the pool array as "2:2"), "events_delete" (240: the event
 * count and the length of the event array, the same form). */
#ifndef DBSTANDIN_DB_PROGRAM_H
#define DBSTANDIN_DB_PROGRAM_H

#include <memory>
#include <string>

#include "standin/program.h"

namespace dbstandin {

std::unique_ptr<standin::Program> make_db_program();

/* The journal's value for key in the current $HELVANE_HOME; empty when none was written. */
std::string journal(const std::string &key);

}  // namespace dbstandin

#endif
