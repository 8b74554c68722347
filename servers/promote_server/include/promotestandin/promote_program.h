/* The promote-server stand-in: program 390516 version 2 over TCP, hosted by hvstandins as
 * "promote". It registers no view at start: a test registers each view it serves at run time
 * (ControlClient::register_server with the view uuid, the view's storage path on the server
 * host and the service "promote_server"), as the broker's start of the service on demand
 * would. Its records and encoders are vobstorlib's, made from the protocol declaration.
 *
 * Procedures:
 *   1  contact  answers the level of "promote.version" (4 by default) and the request's
 *               view (the registration the connection reached), or a fresh uuid with
 *               "promote.wrong_view" 1. The first "promote.unanswered" contacts since the
 *               counters were reset (0 by default) get no answer: their connection is closed,
 *               which the client sees as a reset.
 *   2  exit     answers 0
 *   4  copy DO  copies the source file (a cleartext of the view-server stand-in: an absolute
 *               pathname under $HELVANE_HOME/view_server/) over the destination, which must
 *               exist (a temporary container the VOB server made), relative to the VOB
 *               storage pathname (absolute, an existing directory). 1072 for a source
 *               outside the view-server storage, a destination that is absolute, empty or
 *               climbs with "..", or a relative VOB storage; 1052 for a missing file. With
 *               "promote.copy" "short" the copy lacks its last byte (and still answers 0);
 *               "promote.copy_status" a status answered instead of copying.
 * The journal (standin::read_journal("promote_server", key)) keeps "counters": the call
 * counters of every request received, in order, separated by spaces. A "status" fault
 * answers that status in the reply header and skips the handler. */
#ifndef PROMOTESTANDIN_PROMOTE_PROGRAM_H
#define PROMOTESTANDIN_PROMOTE_PROGRAM_H

#include <memory>

#include "standin/program.h"

namespace promotestandin {

std::unique_ptr<standin::Program> make_promote_program();

}  // namespace promotestandin

#endif
