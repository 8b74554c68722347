// Hyperlink info: both ends in one VOB share one arrow record, the end texts, and the ends
// of many hyperlinks with an end in a VOB this process cannot reach.
#include <gtest/gtest.h>

#include <vector>

#include "dbwirelib/db_label_procs.h"
#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/hlink.h"

namespace {

using vobtest::ObjRelTest;

// Arguments to wk(): kWkMerge gives merge_, the type of every link made here, and kWkFromText
// gives the attribute whose string value comes back as info.from_text.
constexpr int kWkMerge = 13;
constexpr int kWkFromText = 11;

// Each test starts from two file elements, a_ and b_, so add_hlinks(merge_, a_, b_, 1) makes a
// link with both of its ends in the test VOB.
class HlinkInfo : public ObjRelTest {
protected:
    void SetUp() override {
        ObjRelTest::SetUp();
        merge_ = wk(kWkMerge);
        a_ = add_object(VOB_MTYPE_FILE_ELEM, "a");
        b_ = add_object(VOB_MTYPE_FILE_ELEM, "b");
    }
    tbs_dbid_t merge_ = 0;
    tbs_dbid_t a_ = 0;
    tbs_dbid_t b_ = 0;
};

TEST_F(HlinkInfo, BothEndsHereShareOneArrowAndTheTextsAreRead) {
    const auto link = add_hlinks(merge_, a_, b_, 1)[0];
    set_string_attr(link.hlink, wk(kWkFromText), "merged from a");
    // The same read is made into the heap and into a 512-byte area; heap results are released with
    // hlink_free_hlink_info, and area results by deleting the area.
    for (const stg_area_t area : {STG_AREA_HEAP, stg_create_area(512)}) {
        hlink_info_t info{};
        ASSERT_EQ(hlink_hlinkh_get_info(vobh_, link.handle, area, 0, &info), TBS_ST_OK);
        EXPECT_EQ(info.hlink_vobh, vobh_);
        EXPECT_EQ(info.hlink, link.hlink);
        EXPECT_EQ(info.from_vobh, vobh_);
        EXPECT_EQ(info.from_obj, a_);
        EXPECT_EQ(info.to_obj, b_);
        EXPECT_EQ(info.from_type, merge_);
        // A sum of zero is expected, meaning no end, hyperlink or far arrow is flagged as missing.
        EXPECT_EQ(info.from_unavailable + info.to_unavailable + info.hlink_unavailable + info.no_far_arrow, 0);
        EXPECT_STREQ(info.from_text, "merged from a");
        EXPECT_EQ(info.to_text, nullptr);
        EXPECT_EQ(info.from_arrow, info.to_arrow) << "one record for both ends";
        ASSERT_NE(info.from_arrow, nullptr);
        EXPECT_EQ(info.from_arrow->arrow, link.handle);
        if (area == STG_AREA_HEAP) {
            // Freeing a heap result also nulls the arrow pointer held in info, as the next check
            // shows.
            EXPECT_EQ(hlink_free_hlink_info(&info), TBS_ST_OK);
            EXPECT_EQ(info.from_arrow, nullptr);
        } else {
            stg_delete_area(area);
        }
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    // Collects messages around the call with handle 0, which is refused with TBS_ST_INVALID_ARG.
    hvtest::Messages messages;
    hlink_info_t info{};
    EXPECT_EQ(hlink_hlinkh_get_info(vobh_, 0, STG_AREA_HEAP, 0, &info), TBS_ST_INVALID_ARG);
}

TEST_F(HlinkInfo, AnEndInAnUnreachableVobIsMarkedUnavailable) {
    const auto here = add_hlinks(merge_, a_, b_, 1)[0];
    tbs_oid_t vob{};
    ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
    // elsewhere serves as both the VOB oid and the object oid of the arrow's to-end, and the test
    // expects that VOB to be out of reach.
    tbs_oid_t elsewhere{};
    elsewhere.bytes[0] = 0x5a;
    elsewhere.bytes[15] = 0x01;
    const tbs_oid_t a_oid = oid_of(a_);
    db_dbid_t away = 0;
    // Made directly in the database so the arrow's to-end lies in that VOB; away receives the
    // arrow's dbid.
    write([&](db_db_h_t token) {
        db_dbid_t hlink = 0;
        ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_HLINK, nullptr, merge_, 0, nullptr, &hlink), DB_OK);
        tbs_oid_t hlink_oid{};
        ASSERT_EQ(db_obj_get_oid(token, hlink, &hlink_oid), DB_OK);
        ASSERT_EQ(db_arrow_create(token, merge_, &vob, &hlink_oid, &vob, &a_oid, &elsewhere, &elsewhere, &away), DB_OK);
    });
    const tbs_dbid_t handles[] = {away, here.handle};
    // The unreachable end is reported the same way whether the tolerate argument is 1 or 0.
    for (const int tolerate : {1, 0}) {
        vob_vob_h_t vobhs[2] = {vobh_, vobh_};
        // The starting values 9 and vobh_ show that the unreachable slot is overwritten with 0 and
        // nullptr.
        tbs_dbid_t dbids[2] = {9, 9};
        int unavailable = 0;
        ASSERT_EQ(hlink_hlinkhs_get_objs(vobh_, handles, 2, 1, tolerate, 1, vobhs, dbids, &unavailable), TBS_ST_OK);
        EXPECT_EQ(unavailable, 1);
        EXPECT_EQ(vobhs[0], nullptr);
        EXPECT_EQ(dbids[0], 0u);
        EXPECT_EQ(vobhs[1], vobh_) << "read in the first pass";
        EXPECT_EQ(dbids[1], b_);
    }
    hlink_info_t info{};
    // The to-end is flagged unavailable with a null VOB handle, while the from-end in this VOB is
    // still read.
    ASSERT_EQ(hlink_hlinkh_get_info(vobh_, away, STG_AREA_HEAP, 1, &info), TBS_ST_OK);
    EXPECT_EQ(info.to_unavailable, 1);
    EXPECT_EQ(info.to_vobh, nullptr);
    EXPECT_EQ(info.from_obj, a_);
    hlink_free_hlink_info(&info);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
