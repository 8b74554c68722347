/* The VOB-server stand-in: program 390514 version 3 over TCP and UDP, hosted by hvstandins
 * as "vobsvr". It registers no VOB at start: a test registers each VOB storage at run time
 * (ControlClient::register_server with the replica uuid and the storage's global pathname),
 * which makes TCP and UDP registrations under every host name.
 *
 * Procedures (records from vobstorlib/vobsvr_protocol.h):
 *   1  contact        answers the protocol of "vobsvr.protocol" (5 by default; with 4 an
 *                     offer of 5 answers 1007 and version 4) and the request's replica uuid,
 *                     or another one with "vobsvr.wrong_replica" 1
 *   2  exit           0; with "vobsvr.exit_leaves" 1 (the default) the registrations of the
 *                     request's replica leave the broker as it answers; 0 keeps them
 *   3  get time       this host's clock, or the time of "vobsvr.time" ("<seconds>" or
 *                     "<seconds>.<micro-seconds>") when set
 *   12 symlink        a symbolic link holding the link text at the pathname
 *   15 remove container  removes the file or empty directory at the pathname; 1002 when none
 *   16 replace container removes the container, keeping its replacement; 1002 when either
 *                     is missing
 *   28 create container  a directory (file type 2) or an empty file (1) with the request's
 *                     mode bits (the owner is not applied); 1067 when it exists; the reply
 *                     names the pathname made
 *   36, 37 make container permanent  renames the temporary container to the permanent
 *                     pathname (1067 when that exists, 1002 when the temporary one is
 *                     missing); procedure 37 with protection enforced applies a mode other
 *                     than 0; the reply names the permanent pathname, its size and its
 *                     modification time
 *   29, 38 protect container  gives the container the request's mode bits (owner and ACL
 *                     are not applied); 1052 when it is missing
 *   40 check file-system ACLs  1052 when the pool directory is missing; else the ACL
 *                     result 0, or the status of "vobsvr.fs_acls_refuse"
 *                     ("<pool pathname>:<status>") for that pool
 *   41 protect container list  procedure 38 for each pathname in order, stopping at the
 *                     first failure; the reply's index names it (the count when none fails)
 *   Pathnames are relative to the replica's registered storage directory; one that is
 *   absolute, climbs with "..", or is empty is refused with 1072 (1002 for a replica not
 *   registered).
 *   31 get VOB owner  the owner and group of the replica's storage directory as SIDs;
 *                     1002 for a replica not registered
 *   42 lock server    0, or 1088 while another open connection holds the lock; the lock ends
 *                     when its connection closes (UDP requests are refused with 1072)
 * Every procedure answers a status fault in its reply's status. */
#ifndef VOBSTANDIN_VOBSVR_PROGRAM_H
#define VOBSTANDIN_VOBSVR_PROGRAM_H

#include <memory>

#include "standin/program.h"

namespace vobstandin {

std::unique_ptr<standin::Program> make_vobsvr_program();

}  // namespace vobstandin

#endif
