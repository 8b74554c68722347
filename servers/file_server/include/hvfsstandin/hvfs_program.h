/* The file-server stand-in: program 390527 (shared server, hosted by hvstandins as "hvfs")
 * and program 390528 (unshared server, "hvfs_unshared"), version 1 over TCP. Neither
 * registers at start: a test registers each VOB storage at run time
 * (ControlClient::register_server with the replica uuid and the storage's global pathname).
 *
 * Procedures (records from fsrvclilib/hvfs.h):
 *   1  contact   answers the level of "hvfs.version" (3 by default; 1 sends no attribute
 *                word) and the attribute word of "hvfs.attributes" (1 by default: bit 0,
 *                unshared servers offered); the unshared program adds bit 1 (an unshared
 *                server). With "hvfs.refuse" 1 it refuses every client with 1002.
 *   2  exit      answers 0
 *   6  retrieve  the file's status, then (status 0) waits for the client's marker and sends
 *                the file's bytes, reading the 80-byte acknowledgement
 *   7  store     for a file that exists (1052 when missing), then receives the bytes the
 *                client sends into it and acknowledges them
 *   The stand-in's side of a stream runs through the client's transfer driver, in blocks
 *   of "hvfs.bufsize" bytes (32768 by default).
 *   8  get_fstat the file's status (the flag 1 describes a final symbolic link itself)
 *   Pathnames are relative to the storage registered for the replica that the
 *   connection's contact named (1002 without either); one that is absolute, climbs with
 *   "..", or is empty is refused with 1072. A missing file answers 1052, one that cannot
 *   be read 1063.
 * A status fault answers in the reply's status (1033, server busy, for the transfer
 * retries).
 *
 * Switches: "hvfs.version" 1 to 9; "hvfs.attributes" a number in C notation; "hvfs.refuse"
 * 0 or 1; "hvfs.registered" 0 removes every registration of both programs from the broker
 * as it is set (a later registration adds one again), 1 does nothing; "hvfs.bufsize" 536
 * to 16 MiB; "hvfs.stream" how the bulk stream goes: "none" (as it should), "untyped" (a
 * retrieve answers file type 0 and sends until it half-closes), "short" (a retrieve sends
 * one byte less than its reply announced), "bad_marker" (a retrieve sends "HVFX"),
 * "bad_ack" (a store acknowledges one byte more than arrived), "stall" (half the data of a
 * retrieve, or a store's marker alone, then nothing until the client closes, at most 30
 * seconds).
 * Gauge "contacts": the contacts answered with status 0 (besides the per-procedure call
 * counters every stand-in keeps). */
#ifndef HVFSSTANDIN_HVFS_PROGRAM_H
#define HVFSSTANDIN_HVFS_PROGRAM_H

#include <memory>

#include "standin/program.h"

namespace hvfsstandin {

std::unique_ptr<standin::Program> make_hvfs_program();
std::unique_ptr<standin::Program> make_hvfs_unshared_program();

}  // namespace hvfsstandin

#endif
