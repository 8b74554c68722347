// Checks the activity writes make before they change an activity (not exported).
#ifndef VOBSTORLIB_SRC_ACT_ACT_W_H
#define VOBSTORLIB_SRC_ACT_ACT_W_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

// Whether role may be mapped on activity to members (users and roles): a predefined role has
// no map (message 74), member locks (op 63), no predefined role among the members (53), a
// predefined user only alone (3), a member of another kind (1072), no cycle through the maps
// of the member roles on the activity (54), and each direct member role stands for users
// there (55). 0, or 1001 with the message.
tbs_status_t act_check_role_map(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, const tbs_dbid_t *members,
                                int count);

// The depth-first cycle walk of act_check_role_map over the map of role (members, count):
// *path holds the roles from the role being set down to role (path_length of them), a
// growable array that the walk grows.
tbs_status_t check_rolemap_cycles(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, const tbs_dbid_t *members,
                                  int count, tbs_dbid_t **path, int path_length);

// The object's name for messages (at most size characters), or the activity catalog's
// stand-in (text 25).
std::string act_w_name_of(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size);

// Every child of the activity, in batches of 16 in the order the database lists them,
// appended to *children.
tbs_status_t act_children_of(vob_vob_h_t vobh, tbs_dbid_t activity, std::vector<tbs_dbid_t> *children);

// The object's selector for messages (at most 1024 characters), or the stand-in (text 25).
std::string act_w_selector_of(vob_vob_h_t vobh, tbs_dbid_t dbid);

// A visit of the state rules' walks: the status to end the walk with, or 0 with *stop set to
// end it early, or 0 to go on.
using ActVisit = std::function<tbs_status_t(vob_vob_h_t vobh, tbs_dbid_t object, bool *stop)>;

// The other ends of the hyperlinks of well-known dependency type index (28 to 31) at the
// activity in direction (OBJ_HLINK_TO_OBJ: the activities it depends on; OBJ_HLINK_FROM_OBJ:
// the activities that depend on it), in batches of 10; an unavailable end is visited as
// (null, 0). A VOB without that type has no such hyperlinks.
tbs_status_t act_w_each_dependency(vob_vob_h_t vobh, tbs_dbid_t activity, int index, int direction,
                                   const ActVisit &visit);
// The children of the activity, in batches of 10.
tbs_status_t act_w_each_child(vob_vob_h_t vobh, tbs_dbid_t activity, const ActVisit &visit);

// Whether the activity type is "folder" or "project" (well-known 55, 56).
bool act_w_is_folder_kind(vob_vob_h_t vobh, tbs_dbid_t type);

#endif
