/* The database stand-in: program 390515 version 3 on the stand-in framework, serving the
 * procedures of the protocol declaration it has handlers for (the others answer "procedure
 * unavailable"). Each database is an SQLite file "vob_db.sqlite" in its database directory
 * (the pathname the client sends, "\" read as "/"). Writes need a write transaction of the
 * session; abort undoes them, commit keeps them on disk. Reads work inside and outside a
 * transaction. How the handlers are organised: servers/db_server/src/db_core.h.
 *
 * Personality switches:
 *   db.levels               contact levels accepted, "11,10,9" by default
 *   db.max_open_dbs         answer of procedure 221, 2 by default
 *   db.schema_versions      versions of procedure 373, "54,80" by default
 *   db.feature_level        feature level of procedure 322 (default 5 for schema 54, else 9)
 *   db.registration_path    path the program registers under with the broker (empty)
 *   db.gen_num              generation number of procedure 84 when set (else the stored 1)
 *   db.batch_size           most items a batch reader answers per call (unset: as asked)
 *   db.older_server         "1": the quick procedures and the array reads answer
 *                           "procedure unavailable", as a server before them
 *
 * What the clients sent, for tests to read: the journal keeps the last value of each key in
 * $HELVANE_HOME/db_server/<key>: "client_info" (procedure 337), "do_wants" (the five flags of
 * procedure 86 as "0,0,0,1,0"), "host_initial" (procedure 373), "delete_login" (476),
 * "trans_text" (the command text of 322, empty when absent), "create_fstat" (334: "absent",
 * or the file status's owner SID as text), "caller_user" (the caller's user SID as text,
 * "absent" when none, of 477 to 479 and 492 to 494). */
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
