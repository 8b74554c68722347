// A mounted test VOB for path-name resolution: the driver's mount table points a real
// directory at the VOB, and a view double answers the extended status of its names (the
// snapshot-view layer: the double of snapshot_fixture.h, reset with it).
#ifndef VOBSTORLIB_TESTS_OB_RESOLVE_FIXTURE_H
#define VOBSTORLIB_TESTS_OB_RESOLVE_FIXTURE_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "obj/snapshot_fixture.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/version_tree.h"
#include "vvfsclilib/vvfs_standin.h"

namespace vobtest {

// What the view answers for a pathname: the object's and its element's identifiers, and
// whether the name is version-extended.
struct ViewEntry {
    tbs_oid_t obj_oid{};
    tbs_oid_t elem_oid{};
    bool version_extended = false;
};

// What the view server answers for an object (by oid text): its path below the VOB root and
// its version extension.
struct ViewGpath {
    std::string pname;
    std::string ext;
};

// What a dynamic view selects for a leaf name: the version (its oid), its meta type, the rule
// state and number, the branch the rule names and the branch type of a -mkbranch rule.
struct ViewSelection {
    tbs_oid_t version{};
    vob_mtype_t mtype = VOB_MTYPE_VERSION;
    unsigned int state = 0;
    int rule = 0;
    tbs_oid_t branch{};
    std::string mkbranch;
};

// The view "mine" (the only tag the view server knows), seen through the driver (entries) and
// through its server (gpaths).
struct ViewDouble {
    std::map<std::string, ViewEntry> entries;
    tbs_uuid_t view_uuid{};
    std::map<std::string, ViewGpath> gpaths;
    std::string current_tag;  // the process's current view; none when empty
    tbs_status_t replica_root_status = TBS_ST_OK;
    int open_handles = 0;
    // Cleartexts: a pathname listed here reads from a temporary copy at the path it maps to
    // (removed when its handle is freed); any other existing file is read in place.
    std::map<std::string, std::string> cleartexts;
    int open_cleartexts = 0;
    // The name lookups by leaf, how many were made, and the answer to recording a VOB path.
    std::map<std::string, ViewSelection> selections;
    // When set, answers every lookup in place of selections (false: no such name); a test can
    // so answer what the view selects after a branch was made.
    std::function<bool(const std::string &leaf, ViewSelection *)> select;
    int name_lookups = 0;
    tbs_status_t save_path_status = TBS_ST_OK;
    // Cleartext answers by oid text: the path below the VOB's storage the view server names.
    std::map<std::string, std::string> cleartext_paths;
    // The directory entry of a name (flag word: 0x1 view object, 0x200 loaded; its object the
    // name's entry above), the view's text mode, and the handles opened by configuration.
    unsigned int readdir_flags = 0x1;
    int text_mode = 0;
    int config_handles = 0;
};

// The names the test program's view calls answer (resolve_fixture.cpp).
extern ViewDouble resolve_view;

// The VOB of VersionTree mounted at $HELVANE_HOME/mnt/src, whose root directory version the view
// selects; hello.c selects the element's checked-out version (a view-private file that names
// only its element), private.txt is a view-private file of no element, sub a plain directory.
class ResolvePaths : public VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        const std::string home = std::getenv("HELVANE_HOME");
        root_ = home + "/mnt/src";
        std::filesystem::create_directories(root_ + "/sub");
        std::filesystem::create_directories(home + "/config");
        std::ofstream(root_ + "/hello.c") << "text";
        std::ofstream(root_ + "/private.txt") << "text";
        std::ofstream(home + "/config/host") << "vvfs_ws_flags=0\n";
        char oid[TBS_ID_STR_SIZE];
        char replica[TBS_ID_STR_SIZE];
        std::filesystem::create_directories(home + "/vvfs");
        std::ofstream(home + "/vvfs/mounts")
            << root_ << "\t" << vobh_->local_stg_pname << "\t" << vobh_->global_stg_pname << "\t" << vobh_->host
            << "\t" << tbs_oid_to_str(&vobh_->vob_oid, oid) << "\t" << tbs_uuid_to_str(&vobh_->replica_oid, replica)
            << "\t\n";
        vvfs_standin_reset();

        resolve_view = ViewDouble{};
        resolve_view.view_uuid = view_uuid_;
        snapshot_view = SnapshotDouble{};
        root_version_ = directory(&root_element_);
        see(root_, root_version_, root_element_);
        tbs_oid_t element_oid{};
        ASSERT_EQ(map_obj_get_oid(vobh_, element_, &element_oid), TBS_ST_OK);
        resolve_view.entries[root_ + "/hello.c"] = ViewEntry{view_private_oid(), element_oid};
        resolve_view.entries[root_ + "/private.txt"] = ViewEntry{view_private_oid(), TBS_OID_NULL};
    }
    void TearDown() override {
        resolve_view = ViewDouble{};
        snapshot_view = SnapshotDouble{};
        VersionTree::TearDown();
    }
    static tbs_oid_t view_private_oid() {
        tbs_uuid_t uuid;
        tbs_uuid_gen(&uuid);
        tbs_oid_t oid;
        tbs_uuid_to_oid(&uuid, &oid);
        return oid;
    }
    // The view shows object (of element) at pname.
    void see(const std::string &pname, tbs_dbid_t object, tbs_dbid_t element) {
        ViewEntry entry;
        ASSERT_EQ(map_obj_get_oid(vobh_, object, &entry.obj_oid), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, element, &entry.elem_oid), TBS_ST_OK);
        resolve_view.entries[pname] = entry;
    }

    // The view server's path of object below the VOB root and its extension.
    void serve(tbs_dbid_t object, const std::string &pname, const std::string &ext = "") {
        tbs_oid_t oid{};
        ASSERT_EQ(map_obj_get_oid(vobh_, object, &oid), TBS_ST_OK);
        char text[TBS_ID_STR_SIZE];
        resolve_view.gpaths[tbs_oid_to_str(&oid, text)] = ViewGpath{pname, ext};
    }

    std::string root_;
    tbs_dbid_t root_element_ = 0;
    tbs_dbid_t root_version_ = 0;
};

}  // namespace vobtest

#endif
