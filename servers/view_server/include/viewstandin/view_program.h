/* The view-server stand-in: program 390513 version 4 over TCP and UDP, hosted by hvstandins
 * as "view". It registers no view at start: a test registers each view at run time
 * (ControlClient::register_server with the view uuid, the view's storage path on the server
 * host and the service "view_server"), which makes TCP and UDP registrations under every
 * host name. It serves every view it is asked about.
 *
 * Its dispatch is made from viewclilib's procedure table: a procedure of the table that has
 * no handler here answers "procedure unavailable" (RPC status 10), counted like any call.
 * Every reply echoes the request's call counter as its xid; a "status" fault answers that
 * status in the reply header and skips the handler.
 *
 * Procedures:
 *   1   contact     the version of "view.protocol" (10 by default; any number, so that 7 or
 *                   11 can be answered) and the request's view uuid, or another one with
 *                   "view.wrong_view" 1
 *   10  readdir     a directory of "view.dir_entries" entries (400 by default) "entry-<i>"
 *                   with offsets i + 1, from the request's offset on, as many as the request's
 *                   size holds; the reply's byte budget may end it earlier (end flag 0)
 *   2, 59 exit     the view's registrations leave the broker (a test registers it again)
 *   16, 106 revalidate  a fixture status (type file, mode 0644, size 42, meta type 3, object
 *                   oid 0b..., event time 100.000001, selected version 5e..., its time
 *                   200.000002) and the request's file handle, flag 1
 *   19  invalidate  journal "invalidate": "<kind> <oid> <second oid> <name>" (oids as uuids)
 *   30  reload      nothing;  84 reload (extended): journal "reload_flag"
 *   47  text mode   the mode of "view.text_mode" (0 by default)
 *   54  getprop     "view.prop.<n>.<view uuid>", else "view.prop.<n>"; properties 2, 11 and 14
 *                   answer 0 when unset, any other 1007
 *   94/95 config spec  the texts "config_spec" and ".compiled_spec" of the view's directory
 *   25-27, 96-98 containers  files under the view's directory (pathnames relative to it, "\"
 *                   or "/" joins; absolute ones and ".." answer 1072): create (owner kept as
 *                   sent; journal "container_owner", the owner SID as text), remove, rename,
 *                   replace (the replacement renamed over the container), protect (mode),
 *                   file status (the kept owner)
 * A view's directory: $HELVANE_HOME/view_server/<view uuid>/. The gauges "client_id" (low 32
 * bits) and "xid" give the last request header's client id and counter.
 *   Replies into the caller's memory, each answering what was asked for (at most 3 entries;
 *   texts that fit the sizes the request announced, else empty) and, with an "oversize"
 *   fault, two entries more than asked or texts as long as the announced size:
 *   15  gpath (two pathnames)          29  readlink (a link text)
 *   32  events of a VOB                50  VOB paths (name and pathname)
 *   62  VOBs of the inventory          103 derived objects (three arrays of one count)
 *   104 derived objects found (one answer per uuid sent)
 *   128 loaded directory entries
 *
 * Gauges (ControlClient::gauge with VIEW_PROGRAM): "client_id" and "xid", the low 32 bits of
 * the client identifier and the call counter of the last request header received. */
#ifndef VIEWSTANDIN_VIEW_PROGRAM_H
#define VIEWSTANDIN_VIEW_PROGRAM_H

#include <memory>

#include "standin/program.h"

namespace viewstandin {

std::unique_ptr<standin::Program> make_view_program();

}  // namespace viewstandin

#endif
