// What the VOB-wide writes share: their trace module and the indexes of the "vob/ob" catalog
// they print.
#ifndef VOBSTORLIB_SRC_OB_OB_W_INTERNAL_H
#define VOBSTORLIB_SRC_OB_OB_W_INTERNAL_H

#include "../write_frame.h"

namespace ob_w {

inline constexpr vob_read::Module kModule{"vob/ob", "lib/vob/ob_w"};

// Indexes of the "vob/ob" catalog printed by the VOB-wide writes.
enum Message {
    kMsgNoDatabase = 0,            // storage pathname
    kMsgInAnotherVob = 1,          // storage pathname
    kMsgDatabaseNotDeleted = 2,    // storage pathname
    kMsgStorageNotDeleted = 3,     // storage pathname
    kMsgReplicasRemain = 50,
    kMsgVobsvrNotInitialized = 66,
    kMsgCreationLevelInvalid = 73,  // level, lowest, highest
    kMsgCreationLevelTooLow = 74,   // level, lowest for the type
    kMsgAboveReplicaLevel = 75,     // lowest replica level
    kMsgLevelAtMost = 76,           // highest level
    kMsgLevelNotAbove = 77,         // current level
    kMsgRaised = 79,                // old level, new level
    kMsgLevelChanged = 80,
    kMsgReplicaLevelUnknown = 81,
    kMsgHeteroServer = 87,          // host
    kMsgCkoutNotRemoved = 90,       // version dbid
    kMsgViewRefsLeft = 91,
    kMsgRaiseNotWithSchema = 92,    // level, schema version
    kMsgCreateNotWithSchema = 93,   // level, schema version
    kMsgModMasterNotMaster = 96,
    kMsgViewDosCreated = 97,
    kMsgMinClientRange = 109,       // lowest, highest
    kMsgXvobHlinkNotRemoved = 112,  // holding VOB oid, hyperlink dbid, error text
    kMsgNoMicroReplica = 113,
};

// Messages of the "vob/utl" catalog printed by the registry writes.
enum UtlMessage {
    kMsgUtlRegistryNotUpdated = 957,
    kMsgUtlRegistryNotDeleted = 961,  // status text
};

// Words of the "vob/utl" catalog naming the operations a low feature level refuses.
enum Word {
    kWordProtectvob = 520,
    kWordEvilTwin = 981,       // "change evil twin detection"
    kWordRaiseCurrent = 982,   // "raise current feature level"
};

// The VOB object (well-known object 1).
inline tbs_status_t vob_object(vob_vob_h_t vobh, tbs_dbid_t *dbid) { return map_get_wk_obj(vobh, MAP_WKOBJ_VOB, dbid); }

// The predefined objects new between the feature levels from (-1: a new VOB) and to, kind
// by kind in the order of creation, up to the activities of a process VOB; the first
// failure is returned. A raise (raising) has made the activity types already, and makes
// through the writes' raise forms the objects that otherwise only a new VOB gets.
tbs_status_t define_defaults(vob_vob_h_t vobh, int type, int from, int to, const vob_event_info_t *event,
                             bool raising = false);
// The activities, folders and users of a project VOB new between the levels; for a new VOB
// also the lock of its change-set root activity type, unless lock is false (the lock cannot
// be taken inside a transaction).
tbs_status_t define_project(vob_vob_h_t vobh, const vob_event_info_t *event, int from, int to, bool raising,
                            bool lock = true);

// A replayed body of another code than the write's own must never write: an internal error,
// 1072.
inline tbs_status_t require_code(const vob_write::LoggedWrite &write, vob_oplog_op_t op, int line) {
    if (write.body().op == op) return TBS_ST_OK;
    vob_read::internal_error(kModule, line);
    return TBS_ST_INVALID_ARG;
}

}  // namespace ob_w

#endif
