/* The administration-server stand-in: program 390523 version 1 on the stand-in framework,
 * serving every procedure of the administration protocol (admproplib's declaration).
 *
 * What it answers:
 *   1         the level it was sent
 *   2 to 6    log sessions over two fixture logs, "admin_log" and "locd_log" (3 entries each);
 *             an unknown log or session: 1002
 *   20, 21    record their arguments (see below), 0
 *   22, 52    view information of the fixture view at storage path "\\hvhost1\views\fixture.vws";
 *             another path: 1002
 *   23, 24    verdict 0 with the fixture's uuid (and oid) for the fixture path, else 1
 *   25        mismatch 0 for an empty name, a name of this machine or of admin.hostnames,
 *             else 1
 *   26 to 29  remote-information files of $HELVANE_HOME/admin/rinfo/<kind>.<uuid1>.<uuid2>/
 *             <time>: list their times, open one, read its "key:0000:value" records, close
 *   30 to 40  host properties held in memory, settable (31, 33); a getter answers 1084 when a
 *             text does not fit the size the request announced
 *   43        access 0 and 4 allowed, 2 and 6 when admin.remote_configuration is "1", else
 *             1063
 *   44, 45    create (a directory "<view uuid>.vws" in the storage location's path when that
 *             is a directory here, else under $HELVANE_HOME/admin/views named by the definition
 *             text's first word) / delete a view storage; the credentials and uuid received are
 *             recorded (below) and nothing is granted on them
 *   47, 48    the driver settings word and 68-byte record, held in memory and settable
 *   51        writes ".hostname" holding the host into the storage directory (an existing
 *             directory; 1002 otherwise)
 * With an "oversize" fault the property getters answer their text padded past the announced
 * size (and echo that size as the maximum) and the counted arrays answer more entries than
 * asked.
 *
 * Personality switches:
 *   admin.older_server          "1": procedure 52 answers "procedure unavailable"
 *   admin.vrfy_not_offered      "1": procedures 23 and 24 answer 1007
 *   admin.remote_configuration  "1": access 2 and 6 are allowed
 *   admin.hostnames             further names procedure 25 accepts (comma-separated;
 *                               "hvhost1" by default)
 *   admin.log_open_status       a status procedure 2 answers after it opened the session and
 *                               handed out its number
 *   admin.hostname_fails        "1": procedure 51 answers 1063 and writes nothing
 *
 * What clients sent, for tests to read: $HELVANE_HOME/admin/<key> holds the last value:
 * "prep_backup" (procedure 20, "text1|text2"), "undo_prep" (21), "view_create" (44: the
 * owner's user and group SIDs as text, or "absent", and the view uuid, blank-separated),
 * "view_delete" (45, the same). */
#ifndef ADMSTANDIN_ADM_PROGRAM_H
#define ADMSTANDIN_ADM_PROGRAM_H

#include <memory>

#include "standin/program.h"

namespace admstandin {

std::unique_ptr<standin::Program> make_admin_program();

}  // namespace admstandin

#endif
