// The mounted test VOB of resolve_fixture.h with its element types' records, the stand-in
// type manager installable in a product tree of its own (as TsopTest does it), a temporary
// directory of its own, and checked-out directories seen by the view at pathnames.
#ifndef VOBSTORLIB_TESTS_OB_UTL_MOVE_MERGE_FIXTURE_H
#define VOBSTORLIB_TESTS_OB_UTL_MOVE_MERGE_FIXTURE_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/credutl.h"
#include "resolve/resolve_fixture.h"
#include "typemgr_runs.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/nsdir.h"

namespace vobtest {

class UtlMoveMerge : public ResolvePaths {
protected:
    static constexpr int kWkDirectoryType = 5;
    static constexpr int kWkTextFileType = 8;

    VobOptions vob_options() const override {
        VobOptions options = ResolvePaths::vob_options();
        options.type_records = true;
        return options;
    }
    void SetUp() override {
        ResolvePaths::SetUp();
        credutl_set_privileged_override(1);
        const std::string home = std::getenv("HELVANE_HOME");
        product_ = home + "/product";
        setenv("HELVANE_PRODUCT_HOME", product_.c_str(), 1);
        tmpdir_ = home + "/tmp";
        std::filesystem::create_directories(tmpdir_);
        const char *saved = std::getenv("TMPDIR");
        had_tmpdir_ = saved != nullptr;
        if (had_tmpdir_) saved_tmpdir_ = saved;
        setenv("TMPDIR", tmpdir_.c_str(), 1);
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 1'800'000'000;
        event_.login_name = const_cast<char *>("ann");
        event_.group_name = const_cast<char *>("dev");
        event_.host_name = const_cast<char *>("hvhost1");
        event_.comment = const_cast<char *>("");
    }
    void TearDown() override {
        if (had_tmpdir_) {
            setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        unsetenv("HELVANE_PRODUCT_HOME");
        credutl_set_privileged_override(0);
        ResolvePaths::TearDown();
    }

    // The stand-in manager installed under the manager's name ("run" takes every operation),
    // a control line for it, and the argument vectors it logged (operation first).
    void install(const std::string &manager) {
        std::filesystem::create_directories(mgr_dir(manager));
        std::filesystem::create_symlink(HV_TYPEMGR_PATH, mgr_dir(manager) + "/run");
    }
    std::string mgr_dir(const std::string &manager) const { return product_ + "/mgrs/" + manager; }
    void control_of(const std::string &manager, const std::string &lines) const {
        std::ofstream(mgr_dir(manager) + "/control") << lines;
    }
    std::vector<std::vector<std::string>> argvs(const std::string &manager) const {
        return typemgr_runs(mgr_dir(manager));
    }
    // Everything left in the temporary directory.
    std::size_t tmp_entries() const {
        std::size_t count = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(tmpdir_)) {
            (void)entry;
            ++count;
        }
        return count;
    }
    static std::string slurp(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string file(const std::string &leaf, const std::string &bytes) const {
        const std::string path = tmpdir_ + "/../" + leaf;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A new directory element of the "directory" type with a version checked out in the view
    // (the element in *element); seen at pname when one is given.
    tbs_dbid_t checked_out_directory(tbs_dbid_t *element, const std::string &pname = "") {
        const tbs_dbid_t zero = directory(element);
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, *element, wk(kWkDirectoryType)); });
        tbs_dbid_t main = 0;
        EXPECT_EQ(elem_get_main_branch(vobh_, *element, &main), TBS_ST_OK);
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, main, local); });
        const tbs_dbid_t version = add_version(main, VER_NUM_CHECKEDOUT, VOB_MTYPE_DIR_VERSION);
        check_out(version, main, view_);
        add_event(version, VOB_EVKIND_CHECKOUT, 3000, 0);
        (void)zero;
        if (!pname.empty()) {
            see(pname, version, *element);
            std::filesystem::create_directories(pname);
        }
        return version;
    }
    void catalog(tbs_dbid_t dir_version, const char *name, tbs_dbid_t object) {
        write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, dir_version, name, object); });
    }
    tbs_dbid_t symlink(const char *text) {
        const tbs_dbid_t link = create(VOB_MTYPE_SYMLINK);
        write([&](db_db_h_t dbh) { return db_slink_set_text(dbh, link, text); });
        return link;
    }
    // The entries of a directory version: name to object.
    std::map<std::string, tbs_dbid_t> entries_of(tbs_dbid_t dir_version) {
        std::map<std::string, tbs_dbid_t> found;
        char names[1024];
        tbs_dirent_t entries[32];
        int count = 0;
        int end = 0;
        EXPECT_EQ(nsdir_next_entries(vobh_, dir_version, 0, names, sizeof names, entries, 32, &count, &end),
                  TBS_ST_OK);
        for (int i = 0; i < count; ++i) found[entries[i].name] = entries[i].object;
        return found;
    }
    tbs_dbid_t wk(int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &dbid), TBS_ST_OK);
        return dbid;
    }

    std::string product_;
    std::string tmpdir_;
    vob_event_info_t event_{};

private:
    bool had_tmpdir_ = false;
    std::string saved_tmpdir_;
};

}  // namespace vobtest

#endif
