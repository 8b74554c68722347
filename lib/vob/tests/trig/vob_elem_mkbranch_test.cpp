// Branch creation through the public call with its trigger session: a branch of a directory
// element made from a version, a vetoing pre-operation trigger that leaves no branch, and the
// view handle opened for the activity released each time.
#include <gtest/gtest.h>

#include "hvtest/messages.h"
#include "trig/trig_setup_fixture.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/vob_elem.h"

namespace {

constexpr vob_op_t kMkbranch = 12;
constexpr uint32_t kPre = 1;
constexpr uint32_t kElementClass = 2;

class ElemPublicWriteTrigger : public trigtest::TrigTyped {
protected:
    void SetUp() override {
        TrigTyped::SetUp();
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 1'700'000'000;
        event_.login_name = const_cast<char *>("ann");
        event_.comment = const_cast<char *>("");
        // The access check of a new branch reads the masters of the element and its type.
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        master_here(element_);
        master_here(sub_);
    }
    void master_here(tbs_dbid_t object) {
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local_); });
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // The branch of type sprouted from version of element, or 0.
    tbs_dbid_t branch_of(tbs_dbid_t element, tbs_dbid_t version, tbs_dbid_t type) {
        tbs_dbid_t existing = 0;
        const tbs_status_t status = elem_ok_to_create_branch(vobh_, element, version, type, 0, 1, 1, &existing);
        EXPECT_TRUE(status == TBS_ST_OK || status == TBS_ST_NOT_FOUND) << status;
        return existing;
    }

    vob_event_info_t event_{};
    tbs_dbid_t local_ = 0;
};

TEST_F(ElemPublicWriteTrigger, BranchMadeFromAVersion) {
    const tbs_dbid_t type = branch_type("feature");
    master_here(type);
    tbs_fstat_db_t dir_fstat{};
    dir_fstat.type = TBS_FTYPE_DIR;
    set_fstat(sub_version_, dir_fstat);
    set_fstat(sub_main_, tbs_fstat_db_t{});
    // A directory branch compares its parent with the root directory's main/0.
    tbs_dbid_t root = 0;
    tbs_dbid_t root_main = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
    if (elem_get_main_branch(vobh_, root, &root_main) != TBS_ST_OK || root_main == 0) directory_main_zero(root);
    tbs_dbid_t branch = 0;
    tbs_dbid_t used = 0;
    ASSERT_EQ(vob_elem_create_branch(vobh_, sub_, sub_version_, type, nullptr, 0, 0, &used, "mine", &event_, 0,
                                     &branch),
              TBS_ST_OK);
    EXPECT_NE(branch, 0u);
    EXPECT_EQ(used, type);
    EXPECT_EQ(branch_of(sub_, sub_version_, type), branch);
    EXPECT_EQ(vobtest::resolve_view.open_handles, 0);
}

TEST_F(ElemPublicWriteTrigger, VetoedBranchIsNotMadeAndNoViewHandleStaysOpen) {
    const tbs_dbid_t type = branch_type("feature");
    trigger({"veto_mk", kPre, kElementClass, {kMkbranch}, {}, ""}, element_, 1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        recorders_.forget("veto_mk");
        tbs_dbid_t branch = 0;
        hvtest::Messages messages;
        EXPECT_EQ(vob_elem_create_branch(vobh_, element_, v1_, type, nullptr, 0, 0, nullptr, "mine", &event_, 0,
                                         &branch),
                  TBS_ST_FAILED);
        EXPECT_TRUE(recorders_.recording("veto_mk").ran);
        EXPECT_EQ(branch_of(element_, v1_, type), 0u);
        EXPECT_EQ(vobtest::resolve_view.open_handles, 0) << attempt;
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
