// Config records whose content resides in a view, elevated into the VOB and copied into
// another VOB, through the real view client and the view-server stand-in's record store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "do/cr_view_fixture.h"
#include "hvtest/messages.h"
#include "viewclilib/view_dos.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_vob.h"

namespace {

using standin::Fault;

constexpr u_int kViewCrGet = 42;
constexpr u_int kViewCrRmVobRef = 49;
constexpr u_int kDbCrSetData = 211;

class CrElevate : public crtest::CrServedViewTest {
protected:
    // A record of vobh for a new derived object, its content text held by the view (when
    // saved) with vobh listed as referring to it, over subs.
    tbs_dbid_t in_view(vob_vob_h_t vobh, const std::string &text, const std::vector<tbs_dbid_t> &subs,
                       tbs_oid_t *object, bool saved = true) {
        *object = crtest::fresh_oid();
        if (saved) {
            std::string bytes = text;
            const tbs_cr_compressed_t content{1, static_cast<uint32_t>(bytes.size()), bytes.data()};
            const tbs_oid_t replica = replica_of(vobh);
            EXPECT_EQ(view_cr_save(view_handle_, object, &replica, 1, nullptr, 0, &content), TBS_ST_OK);
        }
        tbs_dbid_t made = 0;
        EXPECT_EQ(cr_create(vobh, "hvhost1", kHostPath, &view_, nullptr, object, 1, subs.data(),
                            static_cast<int>(subs.size()), 0, 0, nullptr, 0, &made),
                  TBS_ST_OK);
        return made;
    }
    // The content a record of vobh holds, "<view>" when it names a view instead.
    std::string content_of(vob_vob_h_t vobh, tbs_dbid_t cr) {
        tbs_dbid_t view = 0;
        tbs_cr_compressed_t *content = nullptr;
        EXPECT_EQ(cr_get_cr(vobh, cr, &view, &content), TBS_ST_OK);
        std::string text = view != 0 ? "<view>" : std::string(content->bytes, content->length);
        cr_free_cr(vobh, content);
        return text;
    }
};

TEST_F(CrElevate, ElevationMovesTheTreesContentIntoTheVobAndLeavesTheView) {
    tbs_oid_t base_do{}, top_do{};
    const tbs_dbid_t base = in_view(vobh_, "base", {}, &base_do);
    const tbs_dbid_t top = in_view(vobh_, "top", {base}, &top_do);
    hvtest::Messages messages;
    ASSERT_EQ(cr_elevate_cr_data(vobh_, top, nullptr), TBS_ST_OK) << messages.err;
    EXPECT_EQ(content_of(vobh_, top), "top");
    EXPECT_EQ(content_of(vobh_, base), "base") << "the sub-record first";
    EXPECT_FALSE(listed(vobh_, top_do)) << "the VOB no longer refers to the view's record";
    EXPECT_FALSE(listed(vobh_, base_do));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    control().reset_calls();
    EXPECT_EQ(cr_elevate_cr_data(vobh_, top, view_handle_), TBS_ST_OK);
    EXPECT_EQ(control().calls(DB_PROGRAM, kDbCrSetData), 0u) << "nothing left to elevate";
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kViewCrGet), 0u);
    EXPECT_EQ(messages.err, "");
}

TEST_F(CrElevate, AContentTheViewNoLongerHoldsFailsWhileTheRecordNamesTheView) {
    tbs_oid_t object{};
    const tbs_dbid_t lost = in_view(vobh_, "", {}, &object, false);
    hvtest::Messages messages;
    EXPECT_EQ(cr_elevate_cr_data(vobh_, lost, view_handle_), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find(std::string("Unable to obtain config record from view \"hvhost1:") + kHostPath +
                                "\" - "),
              std::string::npos)
        << messages.err;
    char oid_text[TBS_ID_STR_SIZE] = "";
    EXPECT_NE(messages.out.find(std::string("    Derived object oid:") + tbs_oid_to_str(&object, oid_text)),
              std::string::npos)
        << messages.out;
    EXPECT_EQ(content_of(vobh_, lost), "<view>");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// A copy without elevation names the same view and lists the destination in it.
TEST_F(CrElevate, ACopiedReferenceIsListedInTheViewForTheDestination) {
    tbs_oid_t object{};
    const tbs_dbid_t source = in_view(other_, "made", {}, &object);
    tbs_dbid_t copied = 0;
    hvtest::Messages messages;
    ASSERT_EQ(cr_copy_cr(other_, source, vobh_, &copied), TBS_ST_OK) << messages.err;
    tbs_dbid_t view = 0;
    ASSERT_EQ(cr_get_view(vobh_, copied, &view), TBS_ST_OK);
    tbs_uuid_t uuid{};
    char host[256] = "";
    ASSERT_EQ(ob_view_get_info(vobh_, view, sizeof host, host, 0, nullptr, &uuid), TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &view_));
    EXPECT_STREQ(host, "hvhost1");
    EXPECT_TRUE(listed(vobh_, object));
    EXPECT_TRUE(listed(other_, object)) << "the source stays listed";
    EXPECT_EQ(content_of(other_, source), "<view>");

    // A refusal of the view other than "no such record" is printed and fails the copy.
    tbs_oid_t refused_do{};
    const tbs_dbid_t refused = in_view(other_, "refused", {}, &refused_do);
    control().inject(Fault::status(VIEW_PROGRAM, 48, TBS_ST_NO_PERMISSION));
    EXPECT_EQ(cr_copy_cr(other_, refused, vobh_, &copied), TBS_ST_NO_PERMISSION);
    control().clear_faults();
    EXPECT_NE(messages.err.find("Unable to add reference to config record data in view - "), std::string::npos)
        << messages.err;
    tbs_dbid_t none = 0;
    EXPECT_EQ(cr_get_crh_by_oid(vobh_, &refused_do, 1, &none), TBS_ST_NOT_FOUND);
}

// With elevation, a destination record that only names the view takes the content, and the
// destination's listing in the view goes.
TEST_F(CrElevate, ACopyWithElevationFillsAReferenceOnlyDestinationRecord) {
    tbs_oid_t object{};
    const tbs_dbid_t source = in_view(other_, "made", {}, &object);
    tbs_dbid_t reference = 0;
    ASSERT_EQ(cr_create(vobh_, "hvhost1", kHostPath, &view_, nullptr, &object, 1, nullptr, 0, 0, 0, nullptr, 0,
                        &reference),
              TBS_ST_OK);
    const tbs_oid_t replica = replica_of(vobh_);
    ASSERT_EQ(view_cr_add_vob_ref(view_handle_, &object, 1, &replica), TBS_ST_OK);

    hvtest::Messages messages;
    tbs_dbid_t copied = 0;
    ASSERT_EQ(cr_copy_cr_elevate_data(other_, source, 1, 1, nullptr, vobh_, &copied), TBS_ST_OK) << messages.err;
    EXPECT_EQ(copied, reference) << "the destination keeps its record";
    EXPECT_EQ(content_of(vobh_, reference), "made");
    EXPECT_FALSE(listed(vobh_, object));
    EXPECT_EQ(content_of(other_, source), "<view>") << "a copy leaves the source's record as it was";

    // A removal the view refuses after the content is committed is a warning only.
    tbs_oid_t second{};
    const tbs_dbid_t elevated = in_view(vobh_, "second", {}, &second);
    control().inject(Fault::status(VIEW_PROGRAM, kViewCrRmVobRef, TBS_ST_COMM_FAILURE));
    EXPECT_EQ(cr_elevate_cr_data(vobh_, elevated, nullptr), TBS_ST_OK);
    control().clear_faults();
    EXPECT_NE(messages.err.find("Unable to remove reference to config record data in view - "), std::string::npos)
        << messages.err;
    EXPECT_EQ(content_of(vobh_, elevated), "second");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(map_db_trans_in_progress(other_), 0);
}

}  // namespace
