// Writing config records after a build: derived-object descriptors, the VOB index list, and a
// record copied into a VOB that may be locked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cm/bldr_vob.h"
#include "cm_test_util.h"
#include "cr_record_builder.h"
#include "do/cr_fixture.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/do.h"

namespace {

TEST(BldrVob, TheVobIndexListGrowsByIndexesNotYetListed) {
    int list[8] = {-1};
    const struct {
        int index;
        int position;
        std::vector<int> after;
    } cases[] = {
        {2, 0, {2, -1}},
        {0, 1, {2, 0, -1}},
        {2, 1, {2, 0, -1}},  // listed: the position after it
        {0, 2, {2, 0, -1}},
        {5, 2, {2, 0, 5, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(bldr_vob_require_vob_index_in_array(list, c.index), c.position);
        EXPECT_EQ(std::vector<int>(list, list + c.after.size()), c.after);
    }
}

TEST(BldrVob, ADescriptorKeepsACopyOfThePathname) {
    stg_area_t area = stg_create_area(256);
    ASSERT_NE(area, nullptr);
    cr_obj_t obj{};
    std::string pname = "/vobs/src/obj/a.o";
    bldr_vob_do_desc_t *desc = bldr_vob_new_do_desc(area, &obj, pname.c_str(), 1);
    ASSERT_NE(desc, nullptr);
    pname[1] = 'x';
    EXPECT_STREQ(desc->pname, "/vobs/src/obj/a.o");
    EXPECT_EQ(desc->obj, &obj);
    EXPECT_EQ(desc->flag, 1);
    stg_delete_area(area);
}

// A record of the test VOB and its administrative VOB "/vobs/other" to copy it into.
class BldrVobCopy : public vobtest::AdminVobSessionTest {
protected:
    void SetUp() override {
        AdminVobSessionTest::SetUp();
        credutl_set_privileged_override(1);
        cm_test::RecordBuilder record("made.o");
        record.vob("/vobs/test", vob_oid_).add("made.o", made_, CR_OBJ_NEW_DO, 9);
        ASSERT_NO_FATAL_FAILURE(record.store(vobh_, made_));
        ASSERT_EQ(vob_do_oid_get_crh(vobh_, &made_, &cr_), TBS_ST_OK);
    }
    void TearDown() override {
        unsetenv("HVANE_BLD_NOWAIT");
        AdminVobSessionTest::TearDown();
    }

    tbs_oid_t made_ = crtest::fresh_oid();
    tbs_dbid_t cr_ = 0;
};

TEST_F(BldrVobCopy, ALockedVobIsNotWaitedForWhenTheBuildSaysSo) {
    ASSERT_NO_FATAL_FAILURE(crtest::lock_database(host_, replicas_.back()));
    setenv("HVANE_BLD_NOWAIT", "", 1);
    cm_test::MessageCapture messages;
    tbs_dbid_t copied = 0;
    EXPECT_EQ(bldr_vob_cr_copy_cr_checklock(vobh_, cr_, admin_, &copied), TBS_ST_DB_WRITE_LOCKED);
    ASSERT_FALSE(messages.errors().empty());
    EXPECT_EQ(messages.errors()[0], "Lock on VOB database \"/vobs/other\" prevents all write operations.\n");
    tbs_dbid_t found = 0;
    EXPECT_EQ(vob_do_oid_get_crh(admin_, &made_, &found), TBS_ST_NOT_FOUND);
}

TEST_F(BldrVobCopy, AnUnlockedVobTakesTheCopy) {
    tbs_dbid_t copied = 0;
    ASSERT_EQ(bldr_vob_cr_copy_cr_checklock(vobh_, cr_, admin_, &copied), TBS_ST_OK);
    tbs_dbid_t found = 0;
    ASSERT_EQ(vob_do_oid_get_crh(admin_, &made_, &found), TBS_ST_OK);
    EXPECT_EQ(found, copied);
}

}  // namespace
