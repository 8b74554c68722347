// Branch creation through the public call with its trigger session: a vetoing pre-operation
// trigger leaves no branch, and the view handle opened for the activity is released each time.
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
    }
    // The branch of type sprouted from version, or 0.
    tbs_dbid_t branch_of(tbs_dbid_t version, tbs_dbid_t type) {
        tbs_dbid_t existing = 0;
        const tbs_status_t status = elem_ok_to_create_branch(vobh_, element_, version, type, 0, 1, 1, &existing);
        EXPECT_TRUE(status == TBS_ST_OK || status == TBS_ST_NOT_FOUND) << status;
        return existing;
    }

    vob_event_info_t event_{};
};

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
        EXPECT_EQ(branch_of(v1_, type), 0u);
        EXPECT_EQ(vobtest::resolve_view.open_handles, 0) << attempt;
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
