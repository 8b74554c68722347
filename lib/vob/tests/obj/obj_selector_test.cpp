// Object selectors and the word for an object by meta type, activities by selector.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_ob_selector.h"
#include "vobstorlib/vob_obj.h"

namespace {

using vobtest::ObjRelTest;

// Adds nothing to ObjRelTest; the named fixture only gives these tests their own suite name.
class ObjSelector : public ObjRelTest {};

// An activity selector is meta type, name and VOB tag. A hyperlink selector puts its dbid between
// name and tag, so a link with dbid 1234 gives "hlink:Merge@1234@/vobs/test".
TEST_F(ObjSelector, NamedObjectsAndHyperlinks) {
    const tbs_dbid_t activity = add_object(VOB_MTYPE_ACTIVITY, "fix_it");
    char buffer[256];
    ASSERT_EQ(vob_obj_get_selector(vobh_, activity, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_EQ(std::string(buffer), "activity:fix_it@/vobs/test");
    const auto links = add_hlinks(wk(13), root_, root_, 1);
    ASSERT_EQ(obj_get_selector(vobh_, links[0].hlink, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_EQ(std::string(buffer), "hlink:Merge@" + std::to_string(links[0].hlink) + "@/vobs/test");

    // In the failure cases an 8-byte buffer is too small, an element has no selector and a null
    // buffer is an invalid argument. No failure leaves a transaction open.
    hvtest::Messages messages;
    char small[8];
    EXPECT_EQ(obj_get_selector(vobh_, activity, sizeof small, small), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(obj_get_selector(vobh_, root_, sizeof buffer, buffer), TBS_ST_FAILED) << "an element has no selector";
    EXPECT_EQ(obj_get_selector(vobh_, activity, sizeof buffer, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// The full selector is given only when the meta type passed is ACTIVITY; otherwise only the meta
// type word comes back.
TEST_F(ObjSelector, TheActivityWordIsItsSelectorOrTheMetaTypeWord) {
    const tbs_dbid_t activity = add_object(VOB_MTYPE_ACTIVITY, "fix_it");
    EXPECT_STREQ(vob_utl_act_mtype_to_str(vobh_, activity, VOB_MTYPE_ACTIVITY), "activity:fix_it@/vobs/test");
    EXPECT_STREQ(vob_utl_act_mtype_to_str(vobh_, activity, VOB_MTYPE_BRANCH), "branch");

    // An unknown dbid still yields the word "activity", never null, and the reason goes to the
    // error output.
    hvtest::Messages messages;
    const char *word = vob_utl_act_mtype_to_str(vobh_, 987654, VOB_MTYPE_ACTIVITY);
    ASSERT_NE(word, nullptr);
    EXPECT_STREQ(word, "activity");
    EXPECT_NE(messages.err.find("Unable to get the object selector for the specified PFL activity object."),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// The text is copied into a std::string before the local buffer goes out of scope.
std::string text(const tbs_oid_t &oid) {
    char buffer[TBS_ID_STR_SIZE];
    return tbs_oid_to_str(&oid, buffer);
}

// The fresh uuid gives an oid that no object or VOB in this test has.
tbs_oid_t fresh_oid() {
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    tbs_oid_t oid;
    tbs_uuid_to_oid(&uuid, &oid);
    return oid;
}

// The universal selector names the VOB by its identifier; the replica selector uses the VOB's
// own names where this process holds it, and the universal selector where not.
TEST_F(ObjSelector, UniversalAndReplicaSelectors) {
    const tbs_dbid_t activity = add_object(VOB_MTYPE_ACTIVITY, "fix_it");
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, activity, &oid), TBS_ST_OK);
    const tbs_oid_t unknown = fresh_oid();
    const tbs_oid_t other_vob = fresh_oid();
    char buffer[256];
    ASSERT_EQ(vob_obj_get_uselector(vobh_, activity, sizeof buffer, buffer), TBS_ST_OK);
    // A universal selector has the form "oid:<object oid>@vobuuid:<VOB oid>".
    EXPECT_EQ(std::string(buffer), "oid:" + text(oid) + "@vobuuid:" + text(vobh_->vob_oid));

    // In the cases, a known object in this VOB gets its name, an unknown oid in this VOB keeps the
    // oid form with the VOB tag, and any object in another VOB gets the universal form.
    const struct {
        const tbs_oid_t *vob;
        const tbs_oid_t *object;
        std::string selector;
    } cases[] = {
        {&vobh_->vob_oid, &oid, "fix_it@/vobs/test"},
        {&vobh_->vob_oid, &unknown, "oid:" + text(unknown) + "@/vobs/test"},
        {&other_vob, &oid, "oid:" + text(oid) + "@vobuuid:" + text(other_vob)},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(vob_obj_get_replica_selector(c.vob, c.object, sizeof buffer, buffer), TBS_ST_OK) << c.selector;
        EXPECT_EQ(std::string(buffer), c.selector);
    }
    hvtest::Messages messages;
    // A null object oid is refused even for another VOB.
    EXPECT_EQ(vob_obj_get_replica_selector(&other_vob, nullptr, sizeof buffer, buffer), TBS_ST_INVALID_ARG);

    int kind = 0;
    ASSERT_EQ(vob_obj_get_selector_kind(vobh_, activity, &kind), TBS_ST_OK);
    EXPECT_STREQ(utl_objsel_kind_to_str(kind), "activity");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// A selector cut short would name another object: a buffer one byte short is refused.
TEST_F(ObjSelector, ASelectorThatDoesNotFitIsRefused) {
    const tbs_dbid_t activity = add_object(VOB_MTYPE_ACTIVITY, "fix_it");
    using Call = tbs_status_t (*)(vob_vob_h_t, tbs_dbid_t, size_t, char *);
    // The loop runs the same checks on both functions, and SCOPED_TRACE puts the function name on
    // any failure.
    for (const auto &[name, call] : {std::pair<const char *, Call>{"vob_obj_get_selector", vob_obj_get_selector},
                                     std::pair<const char *, Call>{"vob_obj_get_uselector", vob_obj_get_uselector}}) {
        SCOPED_TRACE(name);
        char whole[256];
        ASSERT_EQ(call(vobh_, activity, sizeof whole, whole), TBS_ST_OK);
        const size_t length = std::string(whole).size();
        char exact[256];
        ASSERT_EQ(call(vobh_, activity, length + 1, exact), TBS_ST_OK);
        EXPECT_STREQ(exact, whole);
        hvtest::Messages messages;
        EXPECT_EQ(call(vobh_, activity, length, exact), TBS_ST_NAME_TOO_LONG);
        EXPECT_EQ(call(vobh_, 0, sizeof exact, exact), TBS_ST_INVALID_ARG);
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// An object that has only a path name is "?" where no view is named.
TEST_F(ObjSelector, AnyNameOfAnElementWithoutAView) {
    char buffer[64];
    for (const char *tag : {static_cast<const char *>(nullptr), ""}) {
        ASSERT_EQ(vob_obj_get_any_name(vobh_, root_, tag, 1, sizeof buffer, buffer), TBS_ST_OK);
        EXPECT_STREQ(buffer, "?");
    }
    const tbs_dbid_t activity = add_object(VOB_MTYPE_ACTIVITY, "fix_it");
    ASSERT_EQ(vob_obj_get_any_name(vobh_, activity, nullptr, 1, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "fix_it");
}

}  // namespace
