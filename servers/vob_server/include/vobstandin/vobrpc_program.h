/* The VOB RPC companion stand-in: program 390518 version 1 over TCP, hosted by hvstandins as
 * "vobrpc". It registers nothing at start: a test registers it per VOB storage at run time
 * (ControlClient::register_server with the replica uuid and the storage's global pathname).
 *
 * Procedures (vobstorlib/vobrpc_protocol.h):
 *   76 server exit  answers status 0 with the request's counter as xid; the control
 *                   interface counts the calls. A status fault answers that status (5: the
 *                   server gone as it answers); a delay fault makes the caller time out.
 *                   Registrations stay, so that a test can call again. */
#ifndef VOBSTANDIN_VOBRPC_PROGRAM_H
#define VOBSTANDIN_VOBRPC_PROGRAM_H

#include <memory>

#include "standin/program.h"

namespace vobstandin {

std::unique_ptr<standin::Program> make_vobrpc_program();

}  // namespace vobstandin

#endif
