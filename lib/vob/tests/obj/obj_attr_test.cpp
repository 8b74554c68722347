// The attributes of an object: one value by type, the tests, and batches whose database
// values stay in the caller's area or are freed with the heap.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/obj_rel.h"

namespace {

using standin::Fault;
using vobtest::ObjRelTest;

// The database call number that these tests count with db_calls and make fail.
constexpr u_int kGetAttr = 130;

class ObjAttr : public ObjRelTest {
protected:
    // Creates two string attribute types, Note and Status, and sets each once on the element e.
    // Calls are reset so the counts in the tests start from zero.
    void SetUp() override {
        ObjRelTest::SetUp();
        note_ = add_object(VOB_MTYPE_ATTR_TYPE, "Note");
        status_ = add_object(VOB_MTYPE_ATTR_TYPE, "Status");
        elem_ = add_object(VOB_MTYPE_FILE_ELEM, "e");
        set_string_attr(elem_, note_, "reviewed");
        set_string_attr(elem_, status_, "open");
        control().reset_calls();
    }
    tbs_dbid_t note_ = 0;
    tbs_dbid_t status_ = 0;
    tbs_dbid_t elem_ = 0;
};

TEST_F(ObjAttr, AnAttributeIsReadIntoTheCallersArea) {
    vob_vtype_t vtype = 0;
    ASSERT_EQ(attype_get_vtype(vobh_, note_, &vtype), TBS_ST_OK);
    EXPECT_EQ(vtype, vob_vtype_t{VOB_VTYPE_STRING});

    vob_value_t value{};
    // With STG_AREA_HEAP the string is allocated for the caller, who frees it with val_free_value.
    ASSERT_EQ(obj_get_attr(vobh_, elem_, note_, STG_AREA_HEAP, &value), TBS_ST_OK);
    EXPECT_STREQ(value.value.string, "reviewed");
    val_free_value(&value);

    const tbs_dbid_t other = add_object(VOB_MTYPE_ATTR_TYPE, "Other");
    // Set to a non-zero type so the miss is shown to clear the value.
    value.vtype = VOB_VTYPE_INTEGER;
    EXPECT_EQ(obj_get_attr(vobh_, elem_, other, STG_AREA_HEAP, &value), TBS_ST_NOT_FOUND);
    EXPECT_EQ(value.vtype, 0u) << "cleared";
    int has = -1;
    ASSERT_EQ(obj_has_attr(vobh_, elem_, other, &has), TBS_ST_OK);
    EXPECT_EQ(has, 0);
    ASSERT_EQ(obj_has_attr(vobh_, elem_, note_, &has), TBS_ST_OK);
    EXPECT_EQ(has, 1);

    vob_value_t wanted{};
    wanted.vtype = VOB_VTYPE_STRING;
    wanted.value.string = const_cast<char *>("open");
    // True only when the element has an attribute of that type with an equal value. Status is
    // open, so it matches; Note is reviewed, which is not equal to open.
    ASSERT_EQ(obj_has_attr_value(vobh_, elem_, status_, &wanted, &has), TBS_ST_OK);
    EXPECT_EQ(has, 1);
    ASSERT_EQ(obj_has_attr_value(vobh_, elem_, note_, &wanted, &has), TBS_ST_OK);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjAttr, BatchesConvertEveryValue) {
    stg_area_t area = stg_create_area(1024);
    // The batch is read twice. Values on the heap are freed one by one; values in the area are
    // freed together by stg_delete_area.
    for (const stg_area_t where : {STG_AREA_HEAP, area}) {
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t types[4] = {};
        vob_value_t values[4] = {};
        int count = 0;
        ASSERT_EQ(obj_next_attrs(vobh_, elem_, &cursor, 4, where, types, values, &count), TBS_ST_OK);
        ASSERT_EQ(count, 2);
        for (int i = 0; i < count; ++i) {
            // The order of the two attributes is not assumed; each value is checked against its
            // own type.
            EXPECT_STREQ(values[i].value.string, types[i] == note_ ? "reviewed" : "open") << i;
            if (where == STG_AREA_HEAP) val_free_value(&values[i]);
        }
        ob_cursor_close(vobh_, &cursor);
    }
    stg_delete_area(area);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjAttr, FailuresAndBadArguments) {
    hvtest::Messages messages;
    vob_value_t value{};
    // Type 0 and STG_AREA_NULL are refused before any database call, as db_calls(kGetAttr)
    // confirms below. count is still reset to 0.
    EXPECT_EQ(obj_get_attr(vobh_, elem_, 0, STG_AREA_HEAP, &value), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_get_attr(vobh_, elem_, note_, STG_AREA_NULL, &value), TBS_ST_INVALID_ARG);
    ob_cursor_t *cursor = nullptr;
    int count = -1;
    tbs_dbid_t types[1];
    EXPECT_EQ(obj_next_attrs(vobh_, elem_, &cursor, 1, STG_AREA_NULL, types, &value, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(db_calls(kGetAttr), 0u);

    // The attribute read times out. The error comes back as TBS_ST_DB_TIMEOUT, with no string and
    // no transaction left open.
    control().inject(Fault::status(DB_PROGRAM, kGetAttr, DB_TIMED_OUT, 1));
    EXPECT_EQ(obj_get_attr(vobh_, elem_, note_, STG_AREA_HEAP, &value), TBS_ST_DB_TIMEOUT);
    EXPECT_EQ(value.value.string, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
