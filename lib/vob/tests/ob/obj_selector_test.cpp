// Object selectors and the word for an object by meta type, activities by selector.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "ob/obj_rel_fixture.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/vob_ob_selector.h"
#include "vobstorlib/vob_obj.h"

namespace {

using vobtest::ObjRelTest;

// Adds nothing to ObjRelTest, so each test starts with root_ set to the root directory dbid and
// the database call counters reset.
class ObjSelector : public ObjRelTest {};

TEST_F(ObjSelector, NamedObjectsAndHyperlinks) {
    const tbs_dbid_t activity = add_object(VOB_MTYPE_ACTIVITY, "fix_it");
    char buffer[256];
    ASSERT_EQ(vob_obj_get_selector(vobh_, activity, sizeof buffer, buffer), TBS_ST_OK);
    // A named object's selector is its meta type word, a colon, its name, then "@" and the VOB
    // tag.
    EXPECT_EQ(std::string(buffer), "activity:fix_it@/vobs/test");
    // The expected string shows that a hyperlink's selector puts its own dbid between the type
    // name Merge and the VOB tag, because a hyperlink has no name of its own.
    const auto links = add_hlinks(wk(13), root_, root_, 1);
    ASSERT_EQ(obj_get_selector(vobh_, links[0].hlink, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_EQ(std::string(buffer), "hlink:Merge@" + std::to_string(links[0].hlink) + "@/vobs/test");

    // The failures below are expected, and their error text goes into messages rather than to the
    // test output.
    hvtest::Messages messages;
    char small[8];
    // The activity's selector is 26 characters plus its terminator, so an 8-byte buffer is refused
    // with TBS_ST_NAME_TOO_LONG.
    EXPECT_EQ(obj_get_selector(vobh_, activity, sizeof small, small), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(obj_get_selector(vobh_, root_, sizeof buffer, buffer), TBS_ST_FAILED) << "an element has no selector";
    EXPECT_EQ(obj_get_selector(vobh_, activity, sizeof buffer, nullptr), TBS_ST_INVALID_ARG);
    // None of the calls, failed or not, leaves a transaction open on the handle.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjSelector, TheActivityWordIsItsSelectorOrTheMetaTypeWord) {
    const tbs_dbid_t activity = add_object(VOB_MTYPE_ACTIVITY, "fix_it");
    EXPECT_STREQ(vob_utl_act_mtype_to_str(vobh_, activity, VOB_MTYPE_ACTIVITY), "activity:fix_it@/vobs/test");
    // The selector is used only when the meta type passed is the activity one; any other meta type
    // gives its plain word without reading the object.
    EXPECT_STREQ(vob_utl_act_mtype_to_str(vobh_, activity, VOB_MTYPE_BRANCH), "branch");

    hvtest::Messages messages;
    // No object with this dbid exists, so the selector lookup fails. The call still returns the
    // plain word "activity" and reports the failure as an error message.
    const char *word = vob_utl_act_mtype_to_str(vobh_, 987654, VOB_MTYPE_ACTIVITY);
    ASSERT_NE(word, nullptr);
    EXPECT_STREQ(word, "activity");
    EXPECT_NE(messages.err.find("Unable to get the object selector for the specified PFL activity object."),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
