// The information record of an activity type under each storage area, and the failures of
// its read.
#include <gtest/gtest.h>

#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "actype/actype_records.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/vob_type.h"

namespace {

using vobtest::ObjRelTest;

// Procedure number given to db_calls to count reads of a type's information record; one public
// read is expected to make exactly one such call.
constexpr u_int kGetInfo = 245;

// Each test starts with one activity type "task", made in its own write transaction with template
// "%n.%Nd" and sequence 41, and with the call counts cleared.
class ActypeInfo : public ObjRelTest {
protected:
    void SetUp() override {
        ObjRelTest::SetUp();
        write([&](db_db_h_t token) { type_ = vobtest::make_actype(token, "task", "%n.%Nd", 41); });
        // Clearing after the write keeps the creation's own database calls out of every later
        // db_calls count.
        control().reset_calls();
    }
    void TearDown() override {
        // The refusal cases switch tracing of "vob/actype" on and off; resetting it here keeps a
        // traced setting from reaching the next test.
        imsg_reset_trace();
        ObjRelTest::TearDown();
    }

    tbs_dbid_t type_ = 0;
};

TEST_F(ActypeInfo, Area1KeepsTheDatabasesRecordAndAnotherAreaACopy) {
    vob_actype_info_t info{};
    ASSERT_EQ(vob_actype_get_info(vobh_, type_, STG_AREA_HEAP, &info), TBS_ST_OK);
    // make_actype's default rule VOB_NAMEGEN_GENERATED_IF_NONE is read back here as 3.
    EXPECT_EQ(info.namegen_rule, 3u);
    EXPECT_STREQ(info.namegen_format, "%n.%Nd");
    EXPECT_EQ(info.namegen_seq, 41u);
    EXPECT_EQ(info.process_elem, 0u);
    EXPECT_STREQ(info.process_ver_selector, "/main/0");
    // A record read into STG_AREA_HEAP owns its texts and must be released with
    // vob_actype_free_info; the area copy below is released with its area instead.
    EXPECT_EQ(vob_actype_free_info(vobh_, &info), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetInfo), 1u);

    // The texts live in the area and go with it; nothing is left to release.
    const stg_area_t area = stg_create_area(256);
    ASSERT_NE(area, STG_AREA_NULL);
    vob_actype_info_t copy{};
    ASSERT_EQ(actype_get_info(vobh_, type_, area, &copy), TBS_ST_OK);
    EXPECT_STREQ(copy.namegen_format, "%n.%Nd");
    EXPECT_STREQ(copy.process_ver_selector, "/main/0");
    EXPECT_EQ(copy.namegen_seq, 41u);
    stg_delete_area(area);
}

TEST_F(ActypeInfo, ArgumentsAndObjectsThatAreRefused) {
    vob_actype_info_t info{};
    const struct {
        const char *name;
        vob_vob_h_t vobh;
        tbs_dbid_t type;
        stg_area_t area;
        vob_actype_info_t *out;
        bool traced;
        tbs_status_t status;
    } cases[] = {
        {"no handle", nullptr, type_, STG_AREA_HEAP, &info, false, TBS_ST_INVALID_ARG},
        {"no type", vobh_, 0, STG_AREA_HEAP, &info, false, TBS_ST_INVALID_ARG},
        {"area 0", vobh_, type_, STG_AREA_NULL, &info, false, TBS_ST_INVALID_ARG},
        {"no record", vobh_, type_, STG_AREA_HEAP, nullptr, false, TBS_ST_INVALID_ARG},
        {"an object without a record", vobh_, root_, STG_AREA_HEAP, &info, false, TBS_ST_DBID_NOT_FOUND},
        {"another meta type while tracing", vobh_, root_, STG_AREA_HEAP, &info, true, TBS_ST_FAILED},
    };
    // root_ is not an activity type: untraced, its read is reported as DBID_NOT_FOUND, while
    // traced it fails with TBS_ST_FAILED.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::Messages messages;
        control().reset_calls();
        imsg_set_trace("vob/actype", c.traced ? 1 : 0);
        EXPECT_EQ(actype_get_info(c.vobh, c.type, c.area, c.out), c.status);
        if (c.traced) {
            // In the traced case the wrong meta type is caught before any record read reaches the
            // database.
            EXPECT_EQ(db_calls(kGetInfo), 0u) << "refused before the database is asked";
        }
        // Each refusal must leave no database transaction open on the handle.
        EXPECT_FALSE(map_db_trans_in_progress(vobh_));
    }
    // Freeing refuses a null record and a null handle alike.
    EXPECT_EQ(actype_free_info(vobh_, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(actype_free_info(nullptr, &info), TBS_ST_INVALID_ARG);
}

}  // namespace
