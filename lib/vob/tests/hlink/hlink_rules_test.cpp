// Rules on hyperlink creation: the cycle search, once-only and null-end rules of predefined
// types, and the protection of the process layer's hyperlinks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "dbwirelib/db_object_procs.h"
#include "hlink/hlink_vobs_fixture.h"
#include "kssvclib/credutl.h"
#include "hvtest/messages.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/obj_rel.h"

namespace vobtest {
namespace {

// Well-known indices of the two hyperlink types these tests use. The cycle search takes the index
// itself, while create and links_from take the type object that wk() returns for it.
constexpr int kWkStartToStart = 28;
constexpr int kWkComponentRootDir = 66;

// Every test starts with the privileged override set to 1. TearDown sets it back to -1 whatever
// the test left, so the 0 set by the process-layer test does not carry into later tests.
class HlinkRules : public HlinkVobsTest {
protected:
    void SetUp() override {
        HlinkVobsTest::SetUp();
        credutl_set_privileged_override(1);
    }
    void TearDown() override {
        // The override is reset before the base tear-down runs, in the reverse of the order SetUp
        // used.
        credutl_set_privileged_override(-1);
        HlinkVobsTest::TearDown();
    }

    // Whether from -> to would close a cycle of index in the test VOB.
    int circular(int index, tbs_dbid_t from, tbs_dbid_t to) {
        // The answer starts at -1, so a search that never writes it shows up in the expectations
        // as neither 0 nor 1.
        int answer = -1;
        EXPECT_EQ(hlink_check_circular(index, vobh_, from, vobh_, to, &answer), TBS_ST_OK);
        return answer;
    }

    // Makes a hyperlink of type from `from` to `to` in the test VOB, with the same type given for
    // both arrows. A `to` of 0 passes a null far VOB handle, which is how the null-end rule is
    // reached. warn_only and internal go straight through to hlink_create. made receives whatever
    // is left in hlink, which starts at 0, so a refused create reads as 0.
    tbs_status_t create(tbs_dbid_t type, tbs_dbid_t from, tbs_dbid_t to, int warn_only = 0, int internal = 0,
                        tbs_dbid_t *made = nullptr) {
        tbs_dbid_t hlink = 0;
        const tbs_status_t status = hlink_create(vobh_, from, type, nullptr, to != 0 ? vobh_ : nullptr, to, type,
                                                 nullptr, 0, 0, 0, 0, warn_only, internal, &event_, nullptr, &hlink);
        if (made != nullptr) *made = hlink;
        return status;
    }

    // Counts the hyperlinks of type that leave object, from a single read of at most 16. More than
    // 16 would be cut off at 16. The cursor is closed after the one read.
    int links_from(tbs_dbid_t object, tbs_dbid_t type) {
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t hlinks[16] = {};
        int count = 0;
        EXPECT_EQ(obj_next_hlinks(vobh_, object, type, OBJ_HLINK_FROM_OBJ, &cursor, 16, hlinks, &count), TBS_ST_OK);
        ob_cursor_close(vobh_, &cursor);
        return count;
    }

};

TEST_F(HlinkRules, CycleSearchFollowsOneTypeAndEndsOnCyclesInTheData) {
    const tbs_dbid_t dep = wk(kWkStartToStart);
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    const tbs_dbid_t c = add_object(VOB_MTYPE_FILE_ELEM, "c");
    // Builds the chain a -> b -> c of the start-to-start type. The search asks whether the far end
    // already reaches the near end, so c -> a is a cycle while a -> c is not.
    add_hlinks(dep, a_, b);
    add_hlinks(dep, b, c);
    EXPECT_EQ(circular(kWkStartToStart, c, a_), 1) << "c -> a closes a -> b -> c";
    EXPECT_EQ(circular(kWkStartToStart, a_, c), 0) << "a -> c only shortcuts the chain";
    EXPECT_EQ(circular(kWkStartToStart, b, b), 1) << "one object at both ends";
    EXPECT_EQ(circular(kWkMerge, c, a_), 0) << "other types' hyperlinks are not followed";

    // A cycle d -> e -> d already in the data (made by replay or a warn-only creation).
    const tbs_dbid_t d = add_object(VOB_MTYPE_FILE_ELEM, "d");
    const tbs_dbid_t e = add_object(VOB_MTYPE_FILE_ELEM, "e");
    add_hlinks(dep, d, e);
    add_hlinks(dep, e, d);
    // e -> a ties the existing d <-> e loop onto the chain. From d the walk now reaches e, a, b
    // and c.
    add_hlinks(dep, e, a_);
    EXPECT_EQ(circular(kWkStartToStart, a_, d), 1) << "d -> e -> a";
    EXPECT_EQ(circular(kWkStartToStart, c, d), 1) << "d -> e -> a -> b -> c";
    const tbs_dbid_t f = add_object(VOB_MTYPE_FILE_ELEM, "f");
    // f is reachable from nothing. The search returns 0 only after its walk over d, e, a, b and c
    // has ended, in spite of the d <-> e loop.
    EXPECT_EQ(circular(kWkStartToStart, f, d), 0) << "the cycle is walked once";
}

TEST_F(HlinkRules, AnUnreachableFarEndFailsTheSearch) {
    // a_ gets a Merge hyperlink into the unserved VOB. A Merge search from a_ for b must follow
    // that hyperlink, cannot reach its end, and fails outright rather than answering 0.
    link_to_gone(a_);
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    hvtest::Messages messages;
    int answer = -1;
    EXPECT_EQ(hlink_check_circular(kWkMerge, vobh_, b, vobh_, a_, &answer), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Object pointed to by hyperlink \"hltype:Merge"), std::string::npos) << messages.err;
}

TEST_F(HlinkRules, PredefinedTypesAppearOnceAndNeedBothEnds) {
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    tbs_dbid_t made = 0;
    // The first Merge hyperlink a -> b is accepted. The once-only rule is checked against this
    // one.
    ASSERT_EQ(create(merge_, a_, b, 0, 0, &made), TBS_ST_OK);
    EXPECT_NE(made, 0u);
    {
        hvtest::Messages messages;
        // The duplicate is refused and made reads 0, so nothing was created.
        EXPECT_EQ(create(merge_, a_, b, 0, 0, &made), TBS_ST_FAILED);
        EXPECT_EQ(made, 0u);
        EXPECT_NE(messages.err.find("Error: Hyperlinks of type \"hltype:Merge"), std::string::npos) << messages.err;
        EXPECT_NE(messages.err.find("may only appear once between two objects."), std::string::npos);
    }
    EXPECT_EQ(links_from(a_, merge_), 1);
    {
        hvtest::Messages messages;
        // With warn_only set, the same duplicate is reported as a warning and created. This is why
        // the count below rises to 2.
        EXPECT_EQ(create(merge_, a_, b, 1), TBS_ST_OK) << "warn-only goes on";
        EXPECT_NE(messages.err.find("Warning: Hyperlinks of type"), std::string::npos) << messages.err;
    }
    EXPECT_EQ(links_from(a_, merge_), 2);
    // b -> a would close a loop with a -> b, yet it succeeds because no cycle search is made for
    // Merge.
    EXPECT_EQ(create(merge_, b, a_), TBS_ST_OK) << "Merge takes no cycle search";
    {
        hvtest::Messages messages;
        // A `to` of 0 gives a null far end, which every predefined type refuses.
        EXPECT_EQ(create(merge_, a_, 0), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("cannot have a null end."), std::string::npos) << messages.err;
    }
}

TEST_F(HlinkRules, ProcessLayerHyperlinksAreKeptFromDirectUse) {
    const tbs_dbid_t type = wk(kWkComponentRootDir);
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    const tbs_dbid_t c = add_object(VOB_MTYPE_FILE_ELEM, "c");
    // Neither privileged nor the VOB owner, but the owner of the ends.
    tbs_fstat_db_t fstat{};
    // The current user and group become the owner of a, b and c. The refusal below then comes from
    // the process-layer rule and not from ownership of the ends.
    credutl_uid_to_sid(getuid(), &fstat.owner);
    credutl_gid_to_sid(getgid(), &fstat.group);
    write([&](db_db_h_t token) {
        for (const tbs_dbid_t end : {a_, b, c}) ASSERT_EQ(db_obj_set_fstat_db(token, end, &fstat), DB_OK);
    });
    // The fstat cache is flushed so the permission checks read the owners just written.
    ASSERT_EQ(map_fstat_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    credutl_set_privileged_override(0);
    control().set_personality("vobsvr.owner", "4242");
    // Each personality change is followed by map_clear_vob_owner, so the next check reads the new
    // VOB owner and not a cached one.
    map_clear_vob_owner(vobh_);
    {
        hvtest::Messages messages;
        EXPECT_EQ(create(type, a_, b), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("are used to implement PFL and cannot be directly manipulated."),
                  std::string::npos)
            << messages.err;
        EXPECT_EQ(hlink_check_pfl_internal(type, vobh_, kWkComponentRootDir, 0, 0), TBS_ST_FAILED)
            << "privileged from no host";
    }
    EXPECT_EQ(links_from(a_, type), 0);
    {
        hvtest::Messages messages;
        // internal = 1 lets the same a -> b through with no message while the caller is
        // unprivileged and not the owner.
        EXPECT_EQ(create(type, a_, b, 0, 1), TBS_ST_OK) << "an internal call";
        EXPECT_EQ(messages.err, "");
    }
    control().set_personality("vobsvr.owner", "");
    map_clear_vob_owner(vobh_);
    // Privilege and the default VOB owner come back before the direct create.
    credutl_set_privileged_override(1);
    {
        hvtest::Messages messages;
        // A privileged direct create of a process-layer type succeeds but warns.
        EXPECT_EQ(create(type, a_, c), TBS_ST_OK);
        EXPECT_NE(messages.err.find("Warning: Hyperlinks of type \"hltype:ComponentRootDir"), std::string::npos)
            << messages.err;
        EXPECT_NE(messages.err.find("should not be directly manipulated unless directed by customer support."),
                  std::string::npos);
    }
    // Two: the internal a -> b and the privileged a -> c. The refused create added nothing.
    EXPECT_EQ(links_from(a_, type), 2);
    // Merge is not a process-layer type, so the check passes with the same arguments that failed
    // for ComponentRootDir.
    EXPECT_EQ(hlink_check_pfl_internal(merge_, vobh_, kWkMerge, 0, 1), TBS_ST_OK) << "not a process-layer type";
}

}  // namespace
}  // namespace vobtest
