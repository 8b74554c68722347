// The version-data test VOB with stand-in type managers installed under names of the test's
// choice, their logged argument vectors, and an element whose version 0 is stored.
#ifndef VOBSTORLIB_TESTS_TSOP_FIXTURE_H
#define VOBSTORLIB_TESTS_TSOP_FIXTURE_H

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrvclilib/hvfs.h"
#include "typemgr_runs.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/vobsvr.h"

namespace vobtest {

class TsopTest : public VerDataTest {
protected:
    // One argument vector as the stand-in manager logged it: the operation, then its items.
    using Argv = std::vector<std::string>;

    // The stand-in manager installed as mgrs/<manager>/<program> ("run" takes every operation).
    void install(const std::string &manager, const std::string &program = "run") {
        std::filesystem::create_directories(mgr_dir(manager));
        std::filesystem::create_symlink(HV_TYPEMGR_PATH, mgr_dir(manager) + "/" + program);
    }
    std::string mgr_dir(const std::string &manager) const { return product_ + "/mgrs/" + manager; }
    void control_of(const std::string &manager, const std::string &lines) const {
        std::ofstream(mgr_dir(manager) + "/control") << lines;
    }
    // The vectors the manager was run with, in order.
    std::vector<Argv> argvs(const std::string &manager = "text_file_delta") const {
        return typemgr_runs(mgr_dir(manager));
    }
    static std::string text(const tbs_oid_t &oid) {
        char buffer[TBS_ID_STR_SIZE];
        return tbs_oid_to_str(&oid, buffer);
    }
    static std::string dstr(const tbs_oid_t &oid) {
        char buffer[TBS_ID_STR_SIZE];
        return tbs_oid_to_dstr(&oid, buffer);
    }
    // A container pathname with "/" separators, to be joined to a host directory.
    static std::string slashes(std::string path) {
        for (char &c : path) {
            if (c == '\\') c = '/';
        }
        return path;
    }
    // Temporary source containers left in the source pool, and files left in $TMPDIR.
    std::size_t tmp_containers() { return files_named(pool_dir(source_pool_), "tmp_").size(); }
    std::size_t tmp_files() const { return files_named(tmpdir_, "").size(); }
    // A file under the home holding bytes.
    std::string file(const std::string &leaf, const std::string &bytes) {
        const std::string path = standins().home() + "/" + leaf;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // An element with version 0 stored and version 1 added without data.
    struct Versioned {
        Element element;
        std::string container;  // version 0's
        tbs_oid_t element_oid{};
        tbs_oid_t branch_oid{};
        tbs_oid_t v0_oid{};
        tbs_oid_t v1_oid{};
    };
    Versioned versioned(int wk_type, const char *name) {
        Versioned made;
        made.element = make_element(wk_type, name);
        add_version(made.element);
        made.container = store_and_record(made.element, "").container;
        add_version(made.element);
        made.element_oid = oid(made.element.element);
        made.branch_oid = oid(made.element.main);
        made.v0_oid = oid(made.element.versions[0]);
        made.v1_oid = oid(made.element.versions[1]);
        return made;
    }

    // What one create or delete call gave.
    struct Call {
        tbs_status_t status = TBS_ST_OK;
        int result = -1;
        std::string container;
    };
    // Version 1 of the element from its data file.
    Call create_version(const Versioned &e, const std::string &data_path, int identical_ok = 0) {
        Call call;
        tbs_fstat_db_t stored = own_fstat();
        tbs_fstat_full_t fstat{};
        tbs_fstat_cvt_to_full(&stored, &fstat);
        char container[POOL_PNAME_SIZE] = "x";
        call.status = tsop_create_version(vobh_, e.element.eltype, source_pool_, 0x89abcdef, 0x1, &e.element_oid,
                                          &e.branch_oid, &e.v1_oid, 1, &e.branch_oid, &e.v0_oid, 0,
                                          e.container.c_str(), data_path.c_str(), &fstat, identical_ok,
                                          sizeof container, container, &call.result);
        call.container = container;
        return call;
    }
    // Version 0 of a new branch of the element, from version 0.
    Call create_branch(const Versioned &e, const tbs_oid_t &branch_oid, const tbs_oid_t &version_oid) {
        Call call;
        tbs_fstat_db_t stored = own_fstat();
        tbs_fstat_full_t fstat{};
        tbs_fstat_cvt_to_full(&stored, &fstat);
        char container[POOL_PNAME_SIZE] = "x";
        call.status = tsop_create_branch(vobh_, e.element.eltype, source_pool_, 7, 0, &e.element_oid, &branch_oid,
                                         &version_oid, &e.branch_oid, &e.v0_oid, 0, e.container.c_str(), &fstat,
                                         sizeof container, container, &call.result);
        call.container = container;
        return call;
    }
    // A first container of the element for the version.
    Call create_element(const Versioned &e, const tbs_oid_t &version_oid) {
        Call call;
        tbs_fstat_db_t stored = own_fstat();
        tbs_fstat_full_t fstat{};
        tbs_fstat_cvt_to_full(&stored, &fstat);
        char container[POOL_PNAME_SIZE] = "x";
        call.status = tsop_create_element(vobh_, e.element.eltype, source_pool_, 0, 0, &e.element_oid, &e.branch_oid,
                                          &version_oid, &fstat, sizeof container, container);
        call.container = container;
        return call;
    }
    Call delete_versions(const Versioned &e, const std::vector<tbs_oid_t> &branches,
                         const std::vector<tbs_oid_t> &versions, const std::string &current) {
        Call call;
        tbs_fstat_db_t fstat = own_fstat();
        char container[POOL_PNAME_SIZE] = "x";
        call.status = tsop_delete_branches_versions(
            vobh_, e.element.eltype, source_pool_, &e.element_oid, branches.data(), static_cast<int>(branches.size()),
            versions.data(), static_cast<int>(versions.size()), current.c_str(), &fstat, sizeof container, container,
            &call.result);
        call.container = container;
        return call;
    }
};

// The same VOB with its data reached through the file-server stand-in.
class TsopRemoteTest : public TsopTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = TsopTest::standin_options();
        options.programs.push_back("hvfs");
        return options;
    }
    void SetUp() override {
        TsopTest::SetUp();
        control().register_server(HVFS_PROGRAM_SHARED, replica().uuid, replica().stg, "hvfs_server");
    }
    std::uint32_t hvfs_calls(u_int procedure) { return control().calls(HVFS_PROGRAM_SHARED, procedure); }
};

}  // namespace vobtest

#endif
