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
 *   10 rename container  renames the container; 1067 when the new pathname exists, 1002
 *                     when the container is missing
 *   11 fsync container   writes the container through; 1002 when it is missing
 *   12 symlink        a symbolic link holding the link text at the pathname
 *   14 feature check  answer 0 (text "checkvob") for ("checkvob", 1), else 1
 *   17 preserving container  1 when "vobsvr.preserving" is 1 (0 by default) or the pathname
 *                     ends, at a component boundary, with one of the ";"-separated pathnames of
 *                     "vobsvr.preserving_containers" (either separator)
 *   19 setup          the pool kind directories "s", "d", "c" and an empty "vob_server.conf"
 *                     in the storage directory; gauges "setup.0" and "setup.1" count the
 *                     calls by kind (another kind answers 1072)
 *   15 remove container  removes the file or empty directory at the pathname; 1002 when none
 *   16 replace container removes the container, keeping its replacement; 1002 when either
 *                     is missing
 *   28 create container  a directory (file type 2) or an empty file (1) with exactly the
 *                     request's mode bits (the owner is not applied); 1067 when it exists;
 *                     the reply names the pathname made
 *   36, 37 make container permanent  renames the temporary container to the permanent
 *                     pathname (1067 when that exists, 1002 when the temporary one is
 *                     missing); a source container asked for as "<id>-<identifier>" (one
 *                     "-" in the leaf, an identifier of 32 characters or more) takes the
 *                     first free tag "-00", "-01", ... after it; procedure 37 with protection
 *                     enforced applies a mode other than 0; the reply names the permanent
 *                     pathname, its size and its modification time
 *   29, 38 protect container  gives the container the request's mode bits; owner, group
 *                     and ACL (kind, whether a SID-ACL is given, rights) go to a side table
 *                     by container; 1052 when it is missing
 *   30, 39 check container protections  state bit 1 when the container is missing, bit 2
 *                     when its mode differs from the request's or its side-table entry
 *                     differs from the request's owner, group or ACL; a report line per
 *                     difference, cut to "vobsvr.report_limit" characters when set (39
 *                     then sets the truncated flag)
 *   34 remove container rights  takes the rights' bits from the container's mode; 1052
 *                     when it is missing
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
