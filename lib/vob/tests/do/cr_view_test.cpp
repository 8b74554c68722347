// The config records of a view removed from a VOB, decided by the view's registry entries and
// whether the view answers, through the real view client and the view-server stand-in.
#include <gtest/gtest.h>

#include <string>

#include "do/cr_view_fixture.h"
#include "hvtest/messages.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/map_db.h"

namespace {

class CrViewRefs : public crtest::CrViewTest {
protected:
    void SetUp() override {
        CrViewTest::SetUp();
        const tbs_oid_t object = crtest::fresh_oid();
        ASSERT_EQ(cr_create(vobh_, "hvhost1", kHostPath, &view_, nullptr, &object, 1, nullptr, 0, 0, 0, nullptr, 0,
                            &record_),
                  TBS_ST_OK);
        ASSERT_EQ(cr_get_view(vobh_, record_, &view_dbid_), TBS_ST_OK);
    }

    bool record_kept() {
        tbs_dbid_t view = 0;
        hvtest::Messages quiet;
        return cr_get_view(vobh_, record_, &view) == TBS_ST_OK;
    }

    tbs_dbid_t record_ = 0;
    tbs_dbid_t view_dbid_ = 0;
};

TEST_F(CrViewRefs, AnAnsweringViewWithCompleteEntriesLosesItsRecords) {
    ASSERT_NO_FATAL_FAILURE(serve_view());
    hvtest::Messages messages;
    EXPECT_EQ(cr_remove_view_refs(vobh_, &view_, view_dbid_), TBS_ST_OK) << messages.err;
    EXPECT_EQ(messages.err, "");
    EXPECT_FALSE(record_kept());
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(CrViewRefs, ARegisteredViewThatDoesNotAnswerKeepsItsRecords) {
    ASSERT_NO_FATAL_FAILURE(register_view(RGY_CLASS_VIEW_TAG));
    ASSERT_NO_FATAL_FAILURE(register_view(RGY_CLASS_VIEW_OBJECT));
    hvtest::Messages messages;
    EXPECT_NE(cr_remove_view_refs(vobh_, &view_, view_dbid_), TBS_ST_OK);
    EXPECT_NE(messages.err.find("is in the registry, but the view is not available"), std::string::npos)
        << messages.err;
    EXPECT_NE(messages.err.find("Failed to remove view references from the VOB.\n"), std::string::npos);
    EXPECT_TRUE(record_kept());
}

// Without its object entry the view's host-local path is unknown, and the view client does
// not reach a view without it.
TEST_F(CrViewRefs, AViewWithoutItsObjectEntryKeepsItsRecords) {
    ASSERT_NO_FATAL_FAILURE(register_view(RGY_CLASS_VIEW_TAG));
    control().register_server(VIEW_PROGRAM, view_, kHostPath, "view_server");
    hvtest::Messages messages;
    EXPECT_NE(cr_remove_view_refs(vobh_, &view_, view_dbid_), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Object record for the view with uuid="), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("Failed to remove view references from the VOB.\n"), std::string::npos);
    EXPECT_TRUE(record_kept());
}

}  // namespace
