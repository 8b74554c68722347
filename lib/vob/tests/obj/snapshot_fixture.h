// A recording double of the snapshot-view layer and of the view client's cache invalidations
// for the main test program (snapshot_fixture.cpp defines the calls): what it answers is set
// here, and every update it is asked for is recorded with its code.
#ifndef VOBSTORLIB_TESTS_OB_SNAPSHOT_FIXTURE_H
#define VOBSTORLIB_TESTS_OB_SNAPSHOT_FIXTURE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"

namespace vobtest {

// What a lookup of a pathname outside the loaded table answers (the mount lookups' road).
struct SnapshotLookup {
    tbs_status_t status = TBS_ST_NOT_APPLICABLE;
    tbs_oid_t vob_oid{};
    tbs_uuid_t replica_uuid{};
    int is_root = 0;
    int calls = 0;
    int last_follow = -1;
};

// An object loaded at a pathname of a snapshot view.
struct LoadedObject {
    tbs_dbid_t version = 0;  // the loaded version's dbid
    vob_mtype_t mtype = VOB_MTYPE_VERSION;
    bool vob_root = false;
};

// What a snapshot view selects for an element's path: the object found (a version's oid) with
// its meta type, the rule state and the rule number.
struct SelectedName {
    tbs_oid_t object{};
    vob_mtype_t mtype = VOB_MTYPE_VERSION;
    unsigned int state = 0;
    int rule = 0;
};

struct SnapshotDouble {
    // The view client's invalidations: their answer (default: a view client without its
    // driver), whether the view of every tag is a snapshot view, and what was invalidated
    // ("obj <oid> <op>", "name <oid> <name>", "name_oid <oid> <name>", "ws_version <oid>").
    tbs_status_t inval_status = TBS_ST_NOT_APPLICABLE;
    bool is_snapshot = false;
    std::vector<std::string> invalidations;

    // The snapshot views: their roots (the view's number is its index), the root of the view
    // opened in this process (empty: none), its load state and whether it is automatic.
    std::vector<std::string> roots;
    std::string opened_root;
    int load_state = 0;
    int64_t load_start = 0;
    std::string load_user;
    std::string load_process;
    bool automatic = false;
    tbs_status_t load_info_status = TBS_ST_OK;

    // The load scopes of each element (by oid text), the objects loaded at each pathname
    // (looked up plainly, and through a symbolic link), and the mount lookups' answer.
    std::map<std::string, std::vector<std::string>> scopes;
    std::map<std::string, LoadedObject> loaded;
    std::map<std::string, LoadedObject> through_link;
    SnapshotLookup lookup;

    // The updates asked for, each "<call> <code> <argument>...", their answer (or the failure
    // they raise), whether a file
    // counts as modified, and the handles and scope lists still held.
    std::vector<std::string> updates;
    tbs_status_t update_status = TBS_ST_OK;
    bool raise = false;  // the updates raise update_status instead of answering it
    bool modified = false;
    int open_handles = 0;
    int open_scopes = 0;

    // Whether the load rules let a name move (ws_is_rename_ok: recorded in updates as
    // "rename_ok <view> <source dir> <leaf> <target dir>"), and that call's answer.
    bool rename_ok = true;
    tbs_status_t rename_ok_status = TBS_ST_OK;
    // The element lookups by path relative to the root: what is loaded (frozen) and what the
    // rules select now (unfrozen), and how many were made; whether an update may begin
    // (ws_ok_to_load's answer and flag); the load rules added and the answer to adding them.
    std::map<std::string, SelectedName> frozen;
    std::map<std::string, SelectedName> unfrozen;
    int name_lookups = 0;
    tbs_status_t ok_to_load_status = TBS_ST_NOT_APPLICABLE;
    bool ok_to_load = false;
    std::vector<std::string> load_rules;
    tbs_status_t add_scopes_status = TBS_ST_OK;
};

extern SnapshotDouble snapshot_view;

}  // namespace vobtest

#endif
