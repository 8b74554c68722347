// Hyperlink reads across VOBs: identity strings and their short form, arrows and the info of
// a hyperlink whose end is in another VOB or in one no server serves, the text forms, the
// batched reads of many ends, and the caller's transaction around reads of another VOB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hlink/hlink_vobs_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/vob_hlink.h"

namespace {

using vobtest::HlinkVobsTest;

// Kinds of database call counted by db_calls after control().reset_calls(); the batch tests expect
// only the two batch kinds to occur.
constexpr u_int kArrowGet = 144;
constexpr u_int kFindArrow = 146;
constexpr u_int kArrowsGetObjs = 342;
constexpr u_int kArrowsOidsGetObjs = 343;

// Uses the fixture's test VOB vobh_, a second VOB other_, the file element a_ and the merge types
// on each side.
class HlinkReads : public HlinkVobsTest {};

// The identity string joins type name, hyperlink dbid and mount directory with @; for dbid 42 it
// would read Merge@42@\vobs\src, since the literal's doubled backslashes are single in memory.
TEST_F(HlinkReads, IdentityStringNamesTypeDbidAndMountDirectory) {
    ASSERT_EQ(map_set_rgy_strings(vobh_, "\\vobs\\src", nullptr, nullptr, nullptr), TBS_ST_OK);
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    const auto link = add_hlinks(merge_, a_, b, 1)[0];
    const std::string expected = "Merge@" + std::to_string(link.hlink) + "@\\vobs\\src";
    char buffer[64] = {};
    ASSERT_EQ(vob_hlink_get_idstr(vobh_, link.hlink, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_EQ(buffer, expected);

    hvtest::Messages messages;
    // A size equal to expected.size() leaves no room for the terminating NUL: Merge@42@\vobs\src
    // has 18 characters and needs 19 bytes, so the call fails with TBS_ST_NAME_TOO_LONG.
    EXPECT_EQ(hlink_get_idstr(vobh_, link.hlink, expected.size(), buffer), TBS_ST_NAME_TOO_LONG);
    EXPECT_NE(messages.err, "") << "an internal error is logged";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(HlinkReads, ShortIdentifiersAreParsedWithABound) {
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    const tbs_dbid_t link = add_hlinks(merge_, a_, b, 1)[0].hlink;
    const std::string number = std::to_string(link);
    // A 300-character type name is beyond the parser's bound, so it is reported as invalid rather
    // than looked up.
    const std::string long_name(300, 'M');
    struct Case {
        std::string text;
        int quiet;
        tbs_status_t status;
        tbs_dbid_t found;
        std::string message;
    };
    // Each row gives text, quiet flag, status, found dbid and a message expected in the error
    // output; with quiet at 1, the malformed and over-long names that otherwise fail loudly become
    // a silent TBS_ST_NOT_FOUND.
    const Case cases[] = {
        {"Merge@" + number, 0, TBS_ST_OK, link, ""},
        {"Merge@0", 0, TBS_ST_NOT_FOUND, 0, ""},
        {"Merge", 0, TBS_ST_FAILED, 0, "Invalid hyperlink identifier: \"Merge\".\n"},
        {"Merge", 1, TBS_ST_NOT_FOUND, 0, ""},
        {"@" + number, 0, TBS_ST_FAILED, 0, "Invalid hyperlink identifier: \"@" + number + "\".\n"},
        {"Merge@x", 0, TBS_ST_FAILED, 0, "Invalid hyperlink identifier: \"Merge@x\".\n"},
        {long_name + "@" + number, 0, TBS_ST_FAILED, 0, "Invalid hyperlink identifier: \"" + long_name + "@" + number + "\".\n"},
        {long_name + "@" + number, 1, TBS_ST_NOT_FOUND, 0, ""},
        {"Integrate@" + number, 0, TBS_ST_NOT_FOUND, 0, ""},           // another type
        {"Merge@" + std::to_string(b), 0, TBS_ST_NOT_FOUND, 0, ""},    // no hyperlink
        {"Merge@99999999999", 0, TBS_ST_FAILED, 0, "Invalid hyperlink identifier: \"Merge@99999999999\".\n"},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        // 77 shows that found is written on each of these paths, and set to 0 whenever no
        // hyperlink is returned.
        tbs_dbid_t found = 77;
        EXPECT_EQ(hlink_lookup_short_idstr(vobh_, c.text.c_str(), c.quiet, &found), c.status) << c.text;
        EXPECT_EQ(found, c.found) << c.text;
        if (c.message.empty()) {
            EXPECT_EQ(messages.err, "") << c.text;
        } else {
            // Matched with find so that other text logged before the message does not fail the
            // row.
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        }
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(HlinkReads, AnEndInTheOtherVobIsReadThroughItsArrowThere) {
    const tbs_dbid_t x = other_objects(1)[0];
    // link_to_other makes a hyperlink here from a_ to x in other_; link.far is the arrow's dbid in
    // other_, and link.handle is the one in vobh_.
    const auto link = link_to_other(a_, {x})[0];
    set_string_attr(link.hlink, wk(kWkToText), "to x");

    hlink_arrow_t far{};
    // The far arrow carries other_'s own merge type and the oid of the hyperlink, which lives in
    // vobh_.
    ASSERT_EQ(vob_hlink_hlinkh_get_arrow(other_, link.far, &far), TBS_ST_OK);
    EXPECT_EQ(far.vobh, other_);
    EXPECT_EQ(far.type, other_merge_);
    const tbs_oid_t hlink_oid = oid_of(link.hlink);
    EXPECT_TRUE(tbs_oid_eq(&far.hlink, &hlink_oid));
    tbs_dbid_t found = 0;
    // hlink_find_arrow maps that oid back to the arrow in other_, while an oid with no arrow gives
    // TBS_ST_NOT_FOUND.
    ASSERT_EQ(hlink_find_arrow(other_, &far.hlink, &found), TBS_ST_OK);
    EXPECT_EQ(found, link.far);
    tbs_oid_t unknown{};
    unknown.bytes[3] = 9;
    EXPECT_EQ(hlink_find_arrow(other_, &unknown, &found), TBS_ST_NOT_FOUND);

    vob_vob_h_t home = nullptr;
    tbs_dbid_t hlink = 0;
    // From the far arrow alone, the home VOB handle and the hyperlink's dbid there are resolved.
    ASSERT_EQ(vob_hlink_hlinkh_get_hlink(other_, link.far, &home, &hlink), TBS_ST_OK);
    EXPECT_EQ(home, vobh_);
    EXPECT_EQ(hlink, link.hlink);

    hlink_info_t info{};
    // Read at home, the to-end comes from other_ with its type and text; the two ends now have
    // separate arrow records, unlike a link with both ends in one VOB.
    ASSERT_EQ(vob_hlink_get_info(vobh_, link.hlink, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(info.hlink_vobh, vobh_);
    EXPECT_EQ(info.from_vobh, vobh_);
    EXPECT_EQ(info.from_obj, a_);
    EXPECT_EQ(info.to_vobh, other_);
    EXPECT_EQ(info.to_obj, x);
    EXPECT_EQ(info.to_type, other_merge_);
    EXPECT_EQ(info.no_far_arrow + info.to_unavailable + info.from_unavailable + info.hlink_unavailable, 0);
    EXPECT_STREQ(info.to_text, "to x");
    ASSERT_NE(info.to_arrow, nullptr);
    EXPECT_NE(info.to_arrow, info.from_arrow);
    EXPECT_EQ(info.to_arrow->arrow, link.far);
    EXPECT_EQ(vob_hlink_free_hlink_info(&info), TBS_ST_OK);

    // From the other side the same hyperlink: its home is the test VOB.
    ASSERT_EQ(hlink_hlinkh_get_info(other_, link.far, STG_AREA_HEAP, 1, &info), TBS_ST_OK);
    // Read from other_, hlink_vobh and hlink still name the home VOB and the dbid there.
    EXPECT_EQ(info.hlink_vobh, vobh_);
    EXPECT_EQ(info.hlink, link.hlink);
    EXPECT_EQ(info.from_obj, a_);
    EXPECT_EQ(info.to_obj, x);
    EXPECT_STREQ(info.to_text, "to x");
    hlink_free_hlink_info(&info);
    EXPECT_EQ(map_db_trans_in_progress(vobh_) + map_db_trans_in_progress(other_), 0);
}

TEST_F(HlinkReads, ReadsOfAnotherVobSuspendTheCallersTransaction) {
    const tbs_dbid_t x = other_objects(1)[0];
    const auto link = link_to_other(a_, {x})[0];
    db_db_h_t outer = nullptr;
    db_db_h_t inner = nullptr;
    // Two nested read transactions are open on vobh_ before reads that also touch other_.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &outer), TBS_ST_OK);
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &inner), TBS_ST_OK);
    hlink_info_t info{};
    vob_vob_h_t end = nullptr;
    tbs_dbid_t dbids[1] = {};
    vob_vob_h_t vobhs[1] = {};
    // A braced list evaluates its elements left to right, so the three reads run in this order;
    // the last one overwrites dbids[0] with the hyperlink's dbid, so only vobhs[0] still holds the
    // get_objs result.
    const tbs_status_t statuses[] = {
        hlink_hlinkh_get_info(vobh_, link.handle, STG_AREA_HEAP, 1, &info),
        hlink_hlinkhs_get_objs(vobh_, &link.handle, 1, 1, 0, 1, vobhs, dbids, nullptr),
        hlink_hlinkh_get_hlink(other_, link.far, &end, dbids),
    };
    for (const tbs_status_t status : statuses) EXPECT_EQ(status, TBS_ST_OK);
    EXPECT_EQ(info.to_obj, x);
    EXPECT_EQ(vobhs[0], other_);
    hlink_free_hlink_info(&info);
    int area = 0;
    int intent = 0;
    int level = 0;
    // Level 2 after the reads shows that both nested transactions are open again, and they are
    // ended inner first.
    ASSERT_EQ(map_get_curr_trans_info(vobh_, &area, &intent, &level), TBS_ST_OK);
    EXPECT_EQ(level, 2) << "both levels started again";
    EXPECT_EQ(map_db_end_trans(vobh_, &inner), TBS_ST_OK);
    EXPECT_EQ(map_db_end_trans(vobh_, &outer), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(HlinkReads, AnEndNoServerServesIsUnavailableAndSoPrinted) {
    ASSERT_EQ(map_set_rgy_strings(vobh_, "\\vobs\\src", nullptr, nullptr, nullptr), TBS_ST_OK);
    // link_to_gone makes a hyperlink whose to-end is in a VOB no server serves; its ends are given
    // the texts ft and tt.
    const auto gone = link_to_gone(a_);
    set_string_attr(gone.hlink, wk(kWkFromText), "ft");
    set_string_attr(gone.hlink, wk(kWkToText), "tt");
    hlink_info_t info{};
    ASSERT_EQ(hlink_hlinkh_get_info(vobh_, gone.handle, STG_AREA_HEAP, 1, &info), TBS_ST_OK);
    EXPECT_EQ(info.to_unavailable, 1);
    EXPECT_EQ(info.to_vobh, nullptr);
    EXPECT_EQ(info.to_obj, 0u);
    EXPECT_EQ(info.from_obj, a_);

    const std::string id = "Merge@" + std::to_string(gone.hlink) + "@\\vobs\\src";
    struct Case {
        const char *from_name;
        const char *to_name;
        std::string text;
    };
    // Where a name is null, that side prints as <object not available>; the rest is the identity,
    // two spaces, each name with its quoted text, and -> between the ends.
    const Case cases[] = {
        {"a", nullptr, id + "  a \"ft\" -> <object not available> \"tt\""},
        {nullptr, "far", id + "  <object not available> \"ft\" -> far \"tt\""},
    };
    for (const Case &c : cases) {
        char *text = nullptr;
        ASSERT_EQ(vob_hlink_fmt_info(&info, c.from_name, c.to_name, STG_AREA_HEAP, &text), TBS_ST_OK);
        EXPECT_EQ(text, c.text);
        // Results come in grow arrays holding at least 256 bytes and are released with
        // grow_array_free.
        EXPECT_GE(grow_array_capacity(text), 256u);
        grow_array_free(text);
    }
    char *text = nullptr;
    // With 0, only the to side is printed after ->; with 1, further down, only the from side is
    // printed after <-.
    ASSERT_EQ(vob_hlink_fmt_single_ended_info(&info, 0, nullptr, STG_AREA_HEAP, &text), TBS_ST_OK);
    EXPECT_STREQ(text, "-> <object not available> \"tt\"");
    grow_array_free(text);

    // A single-ended hyperlink names no replacement for its missing end; one whose home
    // cannot be reached has no identity.
    hlink_info_t single = info;
    single.to_unavailable = 0;
    single.to_text = nullptr;
    single.hlink_unavailable = 1;
    ASSERT_EQ(hlink_fmt_info(&single, "a", nullptr, STG_AREA_HEAP, &text), TBS_ST_OK);
    // With hlink_unavailable set, the identity becomes <hlink-id not available>, and an end that
    // is neither named nor flagged prints nothing after ->.
    EXPECT_STREQ(text, "<hlink-id not available>  a \"ft\" -> ");
    grow_array_free(text);
    ASSERT_EQ(hlink_fmt_single_ended_info(&single, 1, "a", STG_AREA_HEAP, &text), TBS_ST_OK);
    EXPECT_STREQ(text, "<- a \"ft\"");
    grow_array_free(text);
    hlink_free_hlink_info(&info);
}

TEST_F(HlinkReads, EndsInTheOtherVobAreReadInBatchesOfFifty) {
    const std::vector<tbs_dbid_t> ends = other_objects(60);
    const auto links = link_to_other(a_, ends);
    std::vector<tbs_dbid_t> handles;
    for (const auto &link : links) handles.push_back(link.handle);
    std::vector<vob_vob_h_t> vobhs(handles.size());
    std::vector<tbs_dbid_t> dbids(handles.size());
    // unavailable starts at 1 to show that the call resets it.
    int unavailable = 1;
    control().reset_calls();
    ASSERT_EQ(vob_hlink_hlinkhs_get_objs(vobh_, handles.data(), 60, 1, 0, vobhs.data(), dbids.data(), &unavailable),
              TBS_ST_OK);
    EXPECT_EQ(unavailable, 0);
    EXPECT_EQ(dbids, ends);
    EXPECT_EQ(vobhs, std::vector<vob_vob_h_t>(60, other_));
    // Sixty ends in batches of fifty make two batch calls of each kind, 50 ends then 10, with no
    // single arrow reads.
    EXPECT_EQ(db_calls(kArrowsGetObjs), 2u);
    EXPECT_EQ(db_calls(kArrowsOidsGetObjs), 2u);
    EXPECT_EQ(db_calls(kArrowGet) + db_calls(kFindArrow), 0u) << "no single reads";

    // The from-ends are all here, read in the first pass.
    control().reset_calls();
    // With 0 in place of 1 the from-ends are read instead; they are all a_ in vobh_, and no
    // kArrowsOidsGetObjs call is made.
    ASSERT_EQ(hlink_hlinkhs_get_objs(vobh_, handles.data(), 60, 0, 0, 1, vobhs.data(), dbids.data(), &unavailable),
              TBS_ST_OK);
    EXPECT_EQ(dbids, std::vector<tbs_dbid_t>(60, a_));
    EXPECT_EQ(db_calls(kArrowsOidsGetObjs), 0u);
}

TEST_F(HlinkReads, EndsTheBatchCannotResolveAreReadSingly) {
    const std::vector<tbs_dbid_t> ends = other_objects(2);
    const auto both = link_to_other(a_, {ends[0]});
    const auto one_way = link_to_other(a_, {ends[1]}, true);  // no arrow there
    const auto gone = link_to_gone(a_);
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    const auto here = add_hlinks(merge_, a_, b, 1)[0];
    // Four kinds of end: one with an arrow in other_, one with no arrow there, one in a VOB no
    // server serves, and one in vobh_.
    const tbs_dbid_t handles[] = {both[0].handle, one_way[0].handle, gone.handle, here.handle};
    vob_vob_h_t vobhs[4] = {};
    tbs_dbid_t dbids[4] = {};
    int unavailable = 0;
    // The end with no arrow in other_ is still resolved to ends[1]; only the unserved end counts
    // as unavailable and gets nullptr and 0.
    ASSERT_EQ(hlink_hlinkhs_get_objs(vobh_, handles, 4, 1, 1, 1, vobhs, dbids, &unavailable), TBS_ST_OK);
    EXPECT_EQ(unavailable, 1);
    const vob_vob_h_t expected_vobhs[] = {other_, other_, nullptr, vobh_};
    const tbs_dbid_t expected_dbids[] = {ends[0], ends[1], 0, b};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vobhs[i], expected_vobhs[i]) << i;
        EXPECT_EQ(dbids[i], expected_dbids[i]) << i;
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_) + map_db_trans_in_progress(other_), 0);
}

TEST_F(HlinkReads, AViewHasHyperlinksEitherWay) {
    tbs_uuid_t linked{};
    tbs_uuid_t plain{};
    tbs_uuid_t unknown{};
    tbs_uuid_gen(&linked);
    tbs_uuid_gen(&plain);
    tbs_uuid_gen(&unknown);
    // The VOB knows a view by an object whose oid is the view's uuid.
    tbs_dbid_t linked_view = 0;
    write([&](db_db_h_t token) {
        for (const tbs_uuid_t *view : {&linked, &plain}) {
            tbs_oid_t oid{};
            tbs_uuid_to_oid(view, &oid);
            db_dbid_t made = 0;
            ASSERT_EQ(db_obj_create(token, &oid, VOB_MTYPE_FILE_ELEM, nullptr, 0, 0, nullptr, &made), DB_OK);
            if (view == &linked) linked_view = made;
        }
    });
    add_hlinks(merge_, a_, linked_view, 1);
    struct Case {
        const tbs_uuid_t *view;
        tbs_status_t status;
        int has;
    };
    // A view whose object has a hyperlink reports 1, one without reports 0, and a uuid with no
    // object gives TBS_ST_NOT_FOUND.
    for (const Case &c : {Case{&linked, TBS_ST_OK, 1}, Case{&plain, TBS_ST_OK, 0}, Case{&unknown, TBS_ST_NOT_FOUND, 0}}) {
        // 9 shows that has is set to 0 on the not-found path too.
        int has = 9;
        EXPECT_EQ(vob_hlink_view_has_hlink(vobh_, c.view, &has), c.status);
        EXPECT_EQ(has, c.has);
    }
}

}  // namespace
