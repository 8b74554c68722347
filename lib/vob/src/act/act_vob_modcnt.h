// The per-VOB modification counts of an activity, kept in its process variable ACT_VOB_MODCNT:
// one line per VOB and component, each ended by "\n". Form 1 lines are "<vob oid>=<count>",
// form 2 lines "<root oid>;<vob oid>=<count>" (the component root directory element, the null
// oid when it could not be determined). A value that holds ";" anywhere is form 2 throughout.
// Both process models read and rewrite the variable through these routines; they neither read
// nor store it.
#ifndef VOBSTORLIB_SRC_ACT_ACT_VOB_MODCNT_H
#define VOBSTORLIB_SRC_ACT_ACT_VOB_MODCNT_H

#include <cstdint>
#include <string>

#include "../read_frame.h"
#include "kssvclib/stg.h"

struct vob_oplog_entry;

namespace act_vob_modcnt {

inline constexpr const char *kVariable = "ACT_VOB_MODCNT";

// The lines of value as three parallel growable arrays in area (capacity 16, doubling): root
// oids, VOB oids and counts, *count lines; all null and 0 for an empty value. A form-1 line, or
// a form-2 line with the null root, takes the root directory element of its VOB (whose lookup
// failure ends the call with its status). An identifier that does not parse is an internal
// error of module and 1001. On failure nothing is left in the heap.
tbs_status_t parse(const vob_read::Module &module, const char *value, stg_area_t area, tbs_oid_t **roots,
                   tbs_oid_t **vobs, uint32_t **counts, int *count);

// A process-variable read and its release (area 1), as each process model has them.
using GetVariable = tbs_status_t (*)(vob_vob_h_t, tbs_dbid_t, const char *, stg_area_t, char **);
using FreeVariable = tbs_status_t (*)(vob_vob_h_t, char *);

using SetVariable = tbs_status_t (*)(vob_vob_h_t, tbs_dbid_t, const char *, const char *, const vob_event_info_t *,
                                     const struct vob_oplog_entry *, int);

// owner's variable (absent: empty) read with get and stored again with set in its local form
// (unlogged) with the line of (root, vob) given count, last: set_line, or set_line_form1 with
// form1. Runs inside the caller's transaction.
tbs_status_t rewrite_line(const vob_read::Module &module, vob_vob_h_t vobh, tbs_dbid_t owner, GetVariable get,
                          FreeVariable release, SetVariable set, const tbs_oid_t &root, const tbs_oid_t &vob,
                          uint32_t count, bool form1, const vob_event_info_t *event);

// The lines of owner's variable, read with get in a read level of routine of module (owner
// checked as mtype while failure tracing is on), parsed as parse does; null arrays and 0
// without the variable. Every argument is required (1072). On failure *count is 0 and the
// arrays null.
tbs_status_t read_lines(const vob_read::Module &module, const char *routine, vob_vob_h_t vobh, tbs_dbid_t owner,
                        vob_mtype_t mtype, GetVariable get, FreeVariable release, stg_area_t area, tbs_oid_t **roots,
                        tbs_oid_t **vobs, uint32_t **counts, int *count);

// The value with the line of (root, vob) replaced by "<root>;<vob>=<count>\n", appended last.
// A non-empty value without ";" is first rewritten in form 2, each line's root being the root
// directory element of its VOB, or the null oid when that VOB or element cannot be found; any
// other lookup failure ends the call with its status. The line replaced is the first whose
// whole key is "<root>;<vob>=", else the first whose key is "<null oid>;<vob>="; a line found
// without its "\n" is an internal error and 1001.
tbs_status_t set_line(const vob_read::Module &module, const std::string &value, const tbs_oid_t &root,
                      const tbs_oid_t &vob, uint32_t count, std::string *out);

// The same in form 1, kept below feature level 3: the line of vob becomes "<vob>=<count>\n".
tbs_status_t set_line_form1(const vob_read::Module &module, const std::string &value, const tbs_oid_t &vob,
                            uint32_t count, std::string *out);

// The value without the line of (root, vob) ("<root>;<vob>=" in form 2, "<vob>=" in form 1).
// *found tells whether there was one.
tbs_status_t drop_line(const vob_read::Module &module, const std::string &value, const tbs_oid_t &root,
                       const tbs_oid_t &vob, std::string *out, bool *found);

}  // namespace act_vob_modcnt

#endif
