// The test VOB with its type records, the stand-in type manager installed as
// "text_file_delta" in the product tree, a private TMPDIR, and elements of a chosen type with
// versions whose data is stored through the library.
#ifndef VOBSTORLIB_TESTS_VER_DATA_FIXTURE_H
#define VOBSTORLIB_TESTS_VER_DATA_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/credutl.h"
#include "vob_records_fixture.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/ver.h"

namespace vobtest {

class VerDataTest : public VobRecordsTest {
protected:
    static constexpr int kWkMainBranchType = 3;
    static constexpr int kWkFileType = 7;      // "file": whole_copy
    static constexpr int kWkTextFileType = 8;  // "text_file": text_file_delta
    static constexpr int kWkSourcePool = 14;
    static constexpr int kWkCleartextPool = 16;

    // An element with its main branch; versions come with add_version.
    struct Element {
        tbs_dbid_t element = 0;
        tbs_dbid_t eltype = 0;
        tbs_dbid_t main = 0;
        std::vector<tbs_dbid_t> versions;
    };

    void SetUp() override {
        VobRecordsTest::SetUp();
        namespace fs = std::filesystem;
        manager_dir_ = product_ + "/mgrs/text_file_delta";
        fs::create_directories(manager_dir_);
        fs::create_symlink(HV_TYPEMGR_PATH, manager_dir_ + "/run");
        tmpdir_ = standins().home() + "/tmp";
        fs::create_directories(tmpdir_);
        const char *saved = std::getenv("TMPDIR");
        saved_tmpdir_ = saved != nullptr ? saved : "";
        setenv("TMPDIR", tmpdir_.c_str(), 1);
        source_pool_ = wk(kWkSourcePool);
        cltxt_pool_ = wk(kWkCleartextPool);
        control().reset_calls();
    }
    void TearDown() override {
        if (saved_tmpdir_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
        }
        VobRecordsTest::TearDown();
    }

    template <class Call>
    void write(Call call) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }
    tbs_dbid_t create(vob_mtype_t mtype, const char *name = "", tbs_dbid_t type = 0) {
        tbs_dbid_t object = 0;
        write([&](db_db_h_t dbh) { return db_obj_create(dbh, nullptr, mtype, name, type, 0, nullptr, &object); });
        return object;
    }
    tbs_oid_t oid(tbs_dbid_t dbid) {
        tbs_oid_t answer{};
        EXPECT_EQ(map_obj_get_oid(vobh_, dbid, &answer), TBS_ST_OK);
        return answer;
    }
    // An element of the well-known type with its pools and main branch (no version yet).
    Element make_element(int wk_type, const char *name) {
        Element made;
        made.eltype = wk(wk_type);
        made.element = create(VOB_MTYPE_FILE_ELEM, name, made.eltype);
        const std::vector<db_dbid_t> pools{0, source_pool_, 0, cltxt_pool_};
        write([&](db_db_h_t dbh) { return db_elem_set_info(dbh, made.element, pools.data(), 4); });
        made.main = create(VOB_MTYPE_BRANCH, "", wk(kWkMainBranchType));
        write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, made.element, made.main); });
        return made;
    }
    // The next version on the main branch, without data.
    tbs_dbid_t add_version(Element &element) {
        const tbs_dbid_t version = create(VOB_MTYPE_VERSION);
        const auto number = static_cast<vob_ver_num_t>(element.versions.size());
        write([&](db_db_h_t dbh) { return db_branch_add_ver(dbh, element.main, version, nullptr); });
        write([&](db_db_h_t dbh) { return db_ver_set_ver_num(dbh, version, number); });
        element.versions.push_back(version);
        return version;
    }
    // A file status owned by this process's user and group.
    static tbs_fstat_db_t own_fstat() {
        tbs_fstat_db_t fstat{};
        fstat.type = TBS_FTYPE_FILE;
        fstat.mode = 0644;
        credutl_uid_to_sid(getuid(), &fstat.owner);
        credutl_gid_to_sid(getgid(), &fstat.group);
        return fstat;
    }
    // A data file under the home holding text.
    std::string data_file(const std::string &text) {
        const std::string path = standins().home() + "/data" + std::to_string(++data_files_);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // What one store gave.
    struct Stored {
        tbs_status_t status = TBS_ST_FAILED;
        tbs_dbid_t data_pred = 0;
        std::string pred_container;
        std::string container;
        int cont_status = 0;
    };
    // Stores the data of the element's newest version (data "" for none).
    Stored store(const Element &element, const std::string &data) {
        const tbs_dbid_t pred = element.versions.size() > 1 ? element.versions[element.versions.size() - 2] : 0;
        return store_version(element, element.versions.back(), element.main,
                             static_cast<vob_ver_num_t>(element.versions.size() - 1), pred, data);
    }
    // Stores the data of a version of the element with its branch, number and predecessor.
    Stored store_version(const Element &element, tbs_dbid_t version, tbs_dbid_t branch, vob_ver_num_t number,
                         tbs_dbid_t pred, const std::string &data) {
        Stored stored;
        const tbs_oid_t version_oid = oid(version);
        const tbs_oid_t element_oid = oid(element.element);
        const tbs_oid_t branch_oid = oid(branch);
        const std::string path = data.empty() ? "" : data_file(data);
        tbs_fstat_db_t fstat = own_fstat();
        char pred_container[POOL_PNAME_SIZE] = "";
        char container[POOL_PNAME_SIZE] = "";
        stored.status = ver_store_data_upd_cont(vobh_, &version_oid, &element_oid, &branch_oid, element.eltype,
                                                source_pool_, number, pred, path.empty() ? nullptr : path.c_str(),
                                                0x1234, 0, &fstat, 0, &stored.data_pred, sizeof pred_container,
                                                pred_container, sizeof container, container, &stored.cont_status);
        stored.pred_container = pred_container;
        stored.container = container;
        return stored;
    }
    // Stores and records the newest version's data, as a checkin does.
    Stored store_and_record(const Element &element, const std::string &data) {
        Stored stored = store(element, data);
        EXPECT_EQ(stored.status, TBS_ST_OK);
        EXPECT_EQ(ver_store_data_write(vobh_, element.versions.back(), stored.container.c_str(), stored.data_pred,
                                       stored.cont_status),
                  TBS_ST_OK);
        EXPECT_EQ(ver_upd_cont_del_old(vobh_, source_pool_, stored.pred_container.c_str(), stored.cont_status,
                                       stored.container.c_str()),
                  TBS_ST_OK);
        return stored;
    }

    // An element whose one version's data is stored and recorded, owned by this process's
    // user and group and mastered by this replica (so that locking it passes); the container's
    // pool-relative name and its host path.
    tbs_dbid_t stored_owned_element(const char *name, std::string *container, std::string *file) {
        Element element = make_element(kWkFileType, name);
        const tbs_fstat_db_t fstat = own_fstat();
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, element.element, &fstat); });
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, element.element, local); });
        add_version(element);
        const Stored made = store_and_record(element, std::string(name) + "\n");
        *container = made.container;
        std::string relative = made.container;
        for (char &c : relative) {
            if (c == '\\') c = '/';
        }
        *file = pool_dir(source_pool_) + "/" + relative;
        return element.element;
    }

    // The runs of the stand-in manager, one operation a line.
    std::vector<std::string> manager_runs() const {
        std::vector<std::string> runs;
        std::ifstream in(manager_dir_ + "/runs");
        for (std::string line; std::getline(in, line);) runs.push_back(line);
        return runs;
    }
    void manager_control(const std::string &lines) const { std::ofstream(manager_dir_ + "/control") << lines; }

    std::string read(const std::string &path) const {
        std::string host = path;
        for (char &c : host) {
            if (c == '\\') c = '/';
        }
        std::ifstream in(host, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The files under a directory of the storage or TMPDIR whose leaf begins with prefix.
    static std::vector<std::string> files_named(const std::string &root, const std::string &prefix) {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
        }
        return found;
    }
    std::string pool_dir(tbs_dbid_t pool) {
        char path[POOL_PNAME_SIZE] = "";
        EXPECT_EQ(pool_get_pname(vobh_, pool, POOL_PNAME_CLIENT, sizeof path, path), TBS_ST_OK);
        std::string host = path;
        for (char &c : host) {
            if (c == '\\') c = '/';
        }
        return host;
    }

    std::string manager_dir_;
    std::string tmpdir_;
    tbs_dbid_t source_pool_ = 0;
    tbs_dbid_t cltxt_pool_ = 0;

private:
    std::string saved_tmpdir_;
    int data_files_ = 0;
};

}  // namespace vobtest

#endif
