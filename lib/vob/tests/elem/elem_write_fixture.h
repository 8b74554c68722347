// The test VOB of VerDataTest (type records, the stand-in type manager) for the element
// writes: a privileged caller and the event the writes record.
#ifndef VOBSTORLIB_TESTS_ELEM_ELEM_WRITE_FIXTURE_H
#define VOBSTORLIB_TESTS_ELEM_ELEM_WRITE_FIXTURE_H

#include "kssvclib/credutl.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"

namespace elemtest {

class ElemWriteTest : public vobtest::VerDataTest {
protected:
    void SetUp() override {
        VerDataTest::SetUp();
        credutl_set_privileged_override(1);
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 5000;
        event_.login_name = const_cast<char *>("alice");
        event_.group_name = const_cast<char *>("staff");
        event_.full_name = const_cast<char *>("Alice");
        event_.host_name = const_cast<char *>("viewhost");
        event_.comment = const_cast<char *>("");
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        VerDataTest::TearDown();
    }

    // A new element made through the library (by default an uncatalogued text_file element):
    // its main branch and version 0.
    Element created_element(int wk_eltype = kWkTextFileType, tbs_dbid_t dir_version = 0, const char *name = nullptr,
                            int mode = ELEM_MODE_DEFAULT) {
        Element made;
        made.eltype = wk(wk_eltype);
        EXPECT_EQ(elem_create_cat(vobh_, dir_version, name, made.eltype, 0, mode, 0, &event_, 1, nullptr,
                                  &made.element),
                  TBS_ST_OK);
        tbs_dbid_t zero = 0;
        EXPECT_EQ(elem_get_main_branch(vobh_, made.element, &made.main), TBS_ST_OK);
        EXPECT_EQ(branch_get_ver(vobh_, made.main, 0, &zero), TBS_ST_OK);
        made.versions.push_back(zero);
        return made;
    }

    // Gives the root directory element of the VOB behind vobh the main branch and version 0 a
    // real VOB has (a directory branch compares its parent with them); the test VOBs are made
    // without.
    void give_root_a_main_branch(vob_vob_h_t vobh) {
        tbs_dbid_t root = 0;
        tbs_dbid_t main_type = 0;
        ASSERT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh, kWkMainBranchType, &main_type), TBS_ST_OK);
        db_db_h_t dbh = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &dbh), TBS_ST_OK);
        db_dbid_t main = 0;
        db_dbid_t zero = 0;
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH, "", main_type, 0, nullptr, &main), DB_OK);
        ASSERT_EQ(db_elem_sprout_main_branch(dbh, root, main), DB_OK);
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_DIR_VERSION, "", 0, 0, nullptr, &zero), DB_OK);
        ASSERT_EQ(db_branch_add_ver(dbh, main, zero, nullptr), DB_OK);
        ASSERT_EQ(db_ver_set_ver_num(dbh, zero, 0), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh, &dbh), TBS_ST_OK);
    }

    // A branch type named name, one per branch, mastered by the local replica of the VOB
    // behind vobh.
    tbs_dbid_t branch_type_here(vob_vob_h_t vobh, const char *name) {
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        db_db_h_t dbh = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &dbh), TBS_ST_OK);
        db_dbid_t type = 0;
        EXPECT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH_TYPE, name, 0, 0, nullptr, &type), DB_OK);
        EXPECT_EQ(db_type_set_info(dbh, type, 2, 0, ""), DB_OK);
        EXPECT_EQ(db_obj_set_master(dbh, type, local), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh, &dbh), TBS_ST_OK);
        return type;
    }

    vob_event_info_t event_{};
};

}  // namespace elemtest

#endif
