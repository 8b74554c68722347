// The type manager of an element type: its name, the whole-copy cache and large versions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pools.h"
#include "vobstorlib/tsop.h"

namespace {

using vobtest::VobSessionTest;

constexpr u_int kTypeGetInfo = 105;

class Managers : public VobSessionTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.type_records = true;
        return options;
    }
    void SetUp() override {
        VobSessionTest::SetUp();
        product_ = standins().home() + "/product";
        setenv("HELVANE_PRODUCT_HOME", product_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HELVANE_PRODUCT_HOME");
        map_tsop_wc_mgr_cache_action(vobh_, MAP_CACHE_DISABLE);
        VobSessionTest::TearDown();
    }
    tbs_dbid_t wk(int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &dbid), TBS_ST_OK);
        return dbid;
    }
    // A new element type of the element meta type and manager, under "file".
    tbs_dbid_t make_eltype(const char *name, vob_mtype_t elem_mtype, const char *manager) {
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        db_dbid_t dbid = 0;
        const db_dbid_t file = wk(7);
        EXPECT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ELEM_TYPE, name, 0, 0, nullptr, &dbid), DB_OK);
        EXPECT_EQ(db_type_set_info(token, dbid, 0, elem_mtype, manager), DB_OK);
        EXPECT_EQ(db_type_set_supertypes(token, dbid, &file, 1), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return dbid;
    }
    void mark_large_versions(const std::string &manager) {
        std::filesystem::create_directories(product_ + "/mgrs/" + manager);
        std::ofstream(product_ + "/mgrs/" + manager + "/large_versions");
    }

    std::string product_;
};

TEST_F(Managers, ManagerNamesOfElementTypes) {
    struct Case {
        tbs_dbid_t eltype;
        const char *manager;
        int whole_copy;
    };
    const Case cases[] = {
        {wk(7), "whole_copy", 1},                                                 // file
        {wk(18), "z_whole_copy", 0},                                              // compressed_file
        {wk(53), "binary_delta", 0},                                              // inherited
        {make_eltype("spaced", VOB_MTYPE_FILE_ELEM, "text file\tv2"), "text_file_v2", 0},
        {make_eltype("dir_like", VOB_MTYPE_DIR_ELEM, "whole_copy"), "directory", 0},  // directories always
        {wk(5), "directory", 0},
    };
    for (const Case &c : cases) {
        char manager[TSOP_MGR_NAME_SIZE] = "";
        int whole_copy = -1;
        EXPECT_EQ(tsop_find_mgr_name(vobh_, c.eltype, sizeof manager, manager, &whole_copy), TBS_ST_OK) << c.manager;
        EXPECT_STREQ(manager, c.manager);
        EXPECT_EQ(whole_copy, c.whole_copy) << c.manager;
    }
    char small[9];
    hvtest::Messages messages;
    EXPECT_EQ(tsop_find_mgr_name(vobh_, wk(5), sizeof small, small, nullptr), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Managers, TypeWithoutAManagerIsNamedInTheMessage) {
    hvtest::Messages messages;
    char manager[TSOP_MGR_NAME_SIZE];
    int whole_copy = -1;
    EXPECT_EQ(tsop_find_mgr_name(vobh_, wk(4), sizeof manager, manager, &whole_copy), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("No type manager for type \"file_system_object\".\n"), std::string::npos)
        << messages.err;
    EXPECT_EQ(whole_copy, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Managers, WholeCopyFlagIsReadOnceWhileTheCacheIsOn) {
    ASSERT_EQ(map_tsop_wc_mgr_cache_action(vobh_, MAP_CACHE_ENABLE), TBS_ST_OK);
    for (const auto &[wkobj, expected] : {std::pair{7, 1}, std::pair{8, 0}}) {
        control().reset_calls();
        int whole_copy = -1;
        EXPECT_EQ(tsop_uses_wc_mgr(vobh_, wk(wkobj), &whole_copy), TBS_ST_OK);
        EXPECT_EQ(whole_copy, expected);
        const std::uint32_t reads = db_calls(kTypeGetInfo);
        EXPECT_GT(reads, 0u);
        EXPECT_EQ(map_eltype_get_tsop_wc_mgr(vobh_, wk(wkobj), &whole_copy), TBS_ST_OK);
        EXPECT_EQ(whole_copy, expected);
        EXPECT_EQ(db_calls(kTypeGetInfo), reads) << "second read is a hit";
    }
    ASSERT_EQ(map_tsop_wc_mgr_cache_action(vobh_, MAP_CACHE_DISABLE), TBS_ST_OK);
    control().reset_calls();
    int whole_copy = -1;
    EXPECT_EQ(map_eltype_get_tsop_wc_mgr(vobh_, wk(7), &whole_copy), TBS_ST_OK);
    EXPECT_EQ(whole_copy, 1);
    EXPECT_GT(db_calls(kTypeGetInfo), 0u);
    hvtest::Messages messages;
    EXPECT_EQ(map_eltype_get_tsop_wc_mgr(vobh_, wk(4), &whole_copy), TBS_ST_FAILED);
    EXPECT_EQ(whole_copy, 0);
}

TEST_F(Managers, LargeVersionsFollowTheManagerOfTheType) {
    mark_large_versions("binary_delta");
    int supported = -1;
    EXPECT_EQ(tsop_mgr_supports_lfs(vobh_, wk(53), &supported), TBS_ST_OK);
    EXPECT_EQ(supported, 1) << "inherited from binary_delta_file";
    EXPECT_EQ(tsop_mgr_supports_lfs(vobh_, wk(8), &supported), TBS_ST_OK);
    EXPECT_EQ(supported, 0);
    hvtest::Messages messages;
    supported = -1;
    EXPECT_EQ(tsop_mgr_supports_lfs(vobh_, wk(4), &supported), TBS_ST_FAILED);
    EXPECT_EQ(supported, 0);
}

}  // namespace
