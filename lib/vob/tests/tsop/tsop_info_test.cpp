// Container information from the manager's output file, the end of a cleartext
// construction, and the pathnames a manager is given for a VOB on this host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "tsop/tsop_fixture.h"
#include "vobstorlib/map.h"
#include "vobstorlib/pool.h"

namespace {

using vobtest::TsopRemoteTest;
using vobtest::TsopTest;
using TsopInfo = TsopTest;
using TsopInfoRemote = TsopRemoteTest;

// The record, released when it goes.
struct Info {
    // Starts null, so the destructor hands tsop_info_free a null record when the call under test
    // fails or never fills it; the first test shows that freeing a null record returns TBS_ST_OK.
    tsop_cont_info_t *record = nullptr;
    ~Info() { tsop_info_free(&record); }
};

// The default manager answers for a fresh element: the record names the container under the source
// pool directory, holds one version with state 0 carrying the initial version's oid, holds one
// branch in the NIL state, and has no element entry.
TEST_F(TsopInfo, TheManagersOutputFileBecomesTheRecord) {
    const Versioned e = versioned(kWkTextFileType, "info.c");
    Info info;
    ASSERT_EQ(tsop_get_cont_info(vobh_, "text_file_delta", source_pool_, e.container.c_str(), &info.record),
              TBS_ST_OK);
    ASSERT_NE(info.record, nullptr);
    EXPECT_EQ(slashes(info.record->cont_pname), pool_dir(source_pool_) + "/" + slashes(e.container));
    ASSERT_EQ(info.record->ver_count, 1u);
    EXPECT_EQ(text(info.record->vers[0]->oid), text(e.v0_oid));
    EXPECT_EQ(info.record->vers[0]->state, 0);
    ASSERT_EQ(info.record->branch_count, 1u);
    EXPECT_EQ(text(info.record->branches[0]->oid), text(e.branch_oid));
    EXPECT_EQ(info.record->branches[0]->state, TSOP_INFO_STATE_NIL);
    EXPECT_EQ(info.record->elem, nullptr);
    // The manager gets three arguments; only the operation name and the third, a temporary output
    // file in tmpdir_, are checked.
    const Argv argv = argvs().back();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], "get_cont_info");
    // rfind from position 0 can only match at the start, so a result of 0 means argv[2] begins
    // with that prefix.
    EXPECT_EQ(argv[2].rfind(tmpdir_ + "/tsop_get_cont_info.", 0), 0u) << argv[2];
    EXPECT_EQ(tmp_files(), 0u) << "the output file is removed";

    // An explicit free must null the caller's pointer, so a second free and the destructor's free
    // both see null and succeed.
    tsop_info_free(&info.record);
    EXPECT_EQ(info.record, nullptr);
    EXPECT_EQ(tsop_info_free(&info.record), TBS_ST_OK);
}

TEST_F(TsopInfo, OutputLines) {
    const Versioned e = versioned(kWkTextFileType, "lines.c");
    const std::string el = text(e.element_oid);
    const std::string br = text(e.branch_oid);
    const std::string v0 = text(e.v0_oid);
    const std::string v1 = text(e.v1_oid);
    struct Case {
        const char *what;
        std::string lines;
        std::string message;  // empty: the record is made
    };
    // Items are split on spaces or tabs, and NIL marks an absent value. Numbers are read as
    // hexadecimal, so "a" gives 10, "1f" gives 0x1f, and "100000000" is 2^32, one past what a
    // 32-bit field holds. Items past the ones a kind uses are ignored, lines are counted from 1,
    // and a record needs at least one V line.
    const std::vector<Case> cases = {
        {"all NIL", "V " + v0 + " NIL NIL NIL\n", ""},
        {"every kind", "E " + el + " NIL 10\nE " + el + "\t" + v0 + " 20\nB " + br + " " + v0 + " " + v1 +
                           " a NIL\nV " + v0 + " 0 NIL 1f more items\nV " + v1 + " 1 " + v0 + " ffffffffffffffff",
         ""},
        {"only E and B", "E " + el + " NIL 10\nB " + br + " NIL NIL 0 NIL\n", "(tsop_get_cont_info) No version info records."},
        {"unknown kind", "V " + v0 + " 1 NIL 2\nX y\n",
         "Malformed \"<unrecognized>\" container info record on line 2"},
        {"empty line", "V " + v0 + " 1 NIL 2\n \t\n", "Malformed \"<empty>\" container info record on line 2"},
        {"bad number", "V " + v0 + " zz NIL 2\n", "Malformed \"V\" container info record on line 1"},
        {"number past 32 bits", "V " + v0 + " 100000000 NIL 2\n", "Malformed \"V\" container info record on line 1"},
        {"missing item", "V " + v0 + " 1 NIL 2\nB " + br + " NIL NIL 1\n",
         "Malformed \"B\" container info record on line 2"},
        {"NIL element oid", "E NIL NIL 1\n", "Malformed \"E\" container info record on line 1"},
        {"line past 1023 characters", "V " + v0 + " 1 NIL 2 " + std::string(1000, 'x') + "\n",
         "Malformed \"V\" container info record on line 1"},
        {"nothing", "", "(tsop_get_cont_info) No version info records."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The next get_cont_info of text_file_delta produces the case's lines as its output file.
        control_of("text_file_delta", "get_cont_info output " + file("info", c.lines) + "\n");
        hvtest::Messages messages;
        Info info;
        const tbs_status_t status =
            tsop_get_cont_info(vobh_, "text_file_delta", source_pool_, e.container.c_str(), &info.record);
        // The temporary output file is gone whether the parse succeeded or failed.
        EXPECT_EQ(tmp_files(), 0u);
        if (!c.message.empty()) {
            EXPECT_EQ(status, TBS_ST_FAILED);
            EXPECT_EQ(info.record, nullptr);
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
            continue;
        }
        ASSERT_EQ(status, TBS_ST_OK) << messages.err;
        const tsop_cont_info_t &record = *info.record;
        // A NIL number leaves the number at zero and marks the state NIL; a NIL oid leaves the
        // null oid.
        if (std::string(c.what) == "all NIL") {
            ASSERT_EQ(record.ver_count, 1u);
            EXPECT_EQ(record.vers[0]->state, TSOP_INFO_STATE_NIL);
            EXPECT_EQ(record.vers[0]->number, 0u);
            EXPECT_EQ(text(record.vers[0]->second_oid), text(TBS_OID_NULL));
            EXPECT_EQ(record.vers[0]->number64, 0u);
            continue;
        }
        // The remaining success case is "every kind", which has two E lines; the second, split by
        // a tab, replaces the first.
        ASSERT_NE(record.elem, nullptr);
        EXPECT_EQ(text(record.elem->second_oid), v0) << "the last E line counts";
        EXPECT_EQ(record.elem->number64, 0x20u);
        ASSERT_EQ(record.branch_count, 1u);
        EXPECT_EQ(text(record.branches[0]->second_oid), v0);
        EXPECT_EQ(text(record.branches[0]->third_oid), v1);
        EXPECT_EQ(record.branches[0]->number, 10u);
        EXPECT_EQ(record.branches[0]->state, TSOP_INFO_STATE_NIL);
        // The V lines keep their order, and a number in the second item gives state 0, as "1" does
        // for v1.
        ASSERT_EQ(record.ver_count, 2u);
        EXPECT_EQ(record.vers[0]->number64, 0x1fu);
        EXPECT_EQ(text(record.vers[1]->oid), v1);
        EXPECT_EQ(record.vers[1]->number, 1u);
        EXPECT_EQ(text(record.vers[1]->second_oid), v0);
        EXPECT_EQ(record.vers[1]->number64, 0xffffffffffffffffu) << "the last line keeps all its characters";
        EXPECT_EQ(record.vers[1]->state, 0);
    }
}

TEST_F(TsopInfo, ContainersWithoutInformationAndManagerFailures) {
    const Versioned e = versioned(kWkTextFileType, "exits.c");
    struct Case {
        const char *manager;
        const char *control;
        tbs_status_t status;
        const char *message;
    };
    // Exit 101 ends like the whole-copy manager, which runs nothing: both succeed with the record
    // the container's name gives. Exits 1 and 3 fail with their own messages, and a manager that
    // is not installed gives TBS_ST_NO_SUCH_FILE.
    const Case cases[] = {
        {"whole_copy", "", TBS_ST_OK, ""},
        {"text_file_delta", "get_cont_info exit 101\n", TBS_ST_OK, ""},
        {"text_file_delta", "get_cont_info exit 1\n", TBS_ST_FAILED, "failed get_cont_info operation"},
        {"text_file_delta", "get_cont_info exit 3\n", TBS_ST_FAILED, "Unexpected value (3)"},
        {"not_installed", "", TBS_ST_NO_SUCH_FILE, "Unable to get container information."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        // Only text_file_delta is given control; the whole_copy and not_installed cases pass an
        // empty string.
        control_of("text_file_delta", c.control);
        const size_t runs = argvs().size();
        hvtest::Messages messages;
        Info info;
        EXPECT_EQ(tsop_get_cont_info(vobh_, c.manager, source_pool_, e.container.c_str(), &info.record), c.status);
        // find of an empty string returns 0, so the cases with no expected message check nothing
        // here.
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        EXPECT_EQ(tmp_files(), 0u);
        if (c.status != TBS_ST_OK) continue;
        ASSERT_EQ(info.record->ver_count, 1u) << "the oid the container's name carries";
        EXPECT_EQ(text(info.record->vers[0]->oid), text(e.v0_oid));
        EXPECT_EQ(info.record->vers[0]->state, 0);
        EXPECT_EQ(info.record->branch_count, 0u);
        // The whole-copy manager is answered without a run; the exit-101 case ran the manager
        // once.
        EXPECT_EQ(argvs().size(), runs + (std::string(c.manager) == "whole_copy" ? 0 : 1));
    }
}

TEST_F(TsopInfoRemote, ARemoteContainerIsFetchedFirst) {
    const Versioned e = versioned(kWkTextFileType, "far.c");
    // Counts restart so the retrieve count below covers only this call.
    control().reset_calls();
    Info info;
    ASSERT_EQ(tsop_get_cont_info(vobh_, "text_file_delta", source_pool_, e.container.c_str(), &info.record),
              TBS_ST_OK);
    // The remote container is retrieved once before the manager reads it, and the fetched copy is
    // gone afterwards.
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 1u);
    ASSERT_EQ(info.record->ver_count, 1u);
    EXPECT_EQ(text(info.record->vers[0]->oid), text(e.v0_oid));
    EXPECT_EQ(tmp_files(), 0u);
}

TEST_F(TsopInfo, CleanupTakesACleartextAnotherProcessMadeFirst) {
    const Versioned e = versioned(kWkTextFileType, "cltxt.c");
    const tbs_fstat_db_t fstat = own_fstat();
    // The cleartext pathname is generated once, so both cleanups below target the same name.
    char cleartext[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_gen_cltxt_container_pname(vobh_, cltxt_pool_, &e.v0_oid, nullptr, sizeof cleartext, cleartext),
              TBS_ST_OK);
    // Two preparations of the same version each get their own temporary name and use_source 0, as
    // two constructors of one cleartext would.
    std::string tmp_names[2];
    for (std::string &tmp_name : tmp_names) {
        int use_source = -1;
        char manager[TSOP_MGR_NAME_SIZE] = "";
        char name[POOL_PNAME_SIZE] = "";
        ASSERT_EQ(tsop_construct_ver_prep(vobh_, e.element.eltype, cltxt_pool_, &e.v0_oid, &fstat, &use_source,
                                          sizeof manager, manager, sizeof name, name),
                  TBS_ST_OK);
        EXPECT_EQ(use_source, 0);
        tmp_name = name;
    }
    // The first cleanup puts the cleartext in place; the second finds it already there and still
    // returns TBS_ST_OK.
    ASSERT_EQ(tsop_construct_ver_cleanup(vobh_, cltxt_pool_, &e.v0_oid, tmp_names[0].c_str(), cleartext), TBS_ST_OK);
    EXPECT_EQ(tsop_construct_ver_cleanup(vobh_, cltxt_pool_, &e.v0_oid, tmp_names[1].c_str(), cleartext), TBS_ST_OK)
        << "1067 counts as success";
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), "tmp_").empty());
    EXPECT_TRUE(std::filesystem::exists(pool_dir(cltxt_pool_) + "/" + slashes(cleartext)));

    int use_source = -1;
    // For the file type use_source becomes 1, and for the text type it becomes 0.
    EXPECT_EQ(tsop_get_use_src_cont(vobh_, wk(kWkFileType), cltxt_pool_, &e.v0_oid, &use_source), TBS_ST_OK);
    EXPECT_EQ(use_source, 1);
    EXPECT_EQ(tsop_get_use_src_cont(vobh_, e.element.eltype, cltxt_pool_, &e.v0_oid, &use_source), TBS_ST_OK);
    EXPECT_EQ(use_source, 0);
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), "tmp_").empty()) << "no container for the question";
}

TEST_F(TsopInfo, AVobOnThisHostIsReachedThroughItsGlobalPathnameOrItsPoolMaps) {
    const Versioned e = versioned(kWkTextFileType, "local.c");
    control_of("text_file_delta", "annotate exit 0\n");
    // Both flags together mark the handle's VOB as one on this host.
    vobh_->local_vob = 1;
    vobh_->local_vob_known = 1;
    const char *host = nullptr;
    const char *global = nullptr;
    ASSERT_EQ(map_get_fsname(vobh_, &host, &global), TBS_ST_OK);
    char relative[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_get_pname(vobh_, source_pool_, POOL_PNAME_RELATIVE, sizeof relative, relative), TBS_ST_OK);
    const std::string dest = standins().home() + "/annotation";
    ASSERT_EQ(tsop_annotate(vobh_, e.element.eltype, &e.v0_oid, source_pool_, e.container.c_str(), 0, dest.c_str()),
              TBS_ST_OK);
    // Without poolmaps, the path joins the global pathname, the pool's relative pathname and the
    // container name with backslashes.
    EXPECT_EQ(argvs().back()[1], std::string(global) + "\\" + relative + "\\" + e.container);

    // One poolmap entry sends the pool's relative pathname to /far/pool; poolmaps holds only the
    // data pointers of these locals, so they must outlive the call.
    std::vector<char *> sources{relative};
    std::string target = "/far/pool";
    std::vector<char *> targets{target.data()};
    vobh_->poolmaps = map_poolmaps_t{1, sources.data(), targets.data()};
    const tbs_status_t status =
        tsop_annotate(vobh_, e.element.eltype, &e.v0_oid, source_pool_, e.container.c_str(), 0, dest.c_str());
    // The poolmap and the local flag are undone before the ASSERT, which would return early and
    // leave them set.
    map_clear_poolmaps(vobh_);
    vobh_->local_vob = 0;
    ASSERT_EQ(status, TBS_ST_OK);
    const std::string mapped = argvs().back()[1];
    EXPECT_EQ(mapped.rfind("/far/pool", 0), 0u) << mapped;
    EXPECT_EQ(slashes(mapped), "/far/pool/" + slashes(e.container));
}

}  // namespace
