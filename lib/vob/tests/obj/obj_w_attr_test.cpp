// Attribute writes: the occurrence rules and the replacement of a conflicting attribute, the
// "Added attribute" comment, the log entries of a replicated VOB and their replay, and the
// public calls with their trigger sessions and the refusal of the feature-level attribute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_trigger_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "ver/replicated_tree_fixture.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_obj_w.h"

namespace {

using oplogtest::ReceivedEntry;
using vobtest::Shared;
using vobtest::snapshot_view;

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

constexpr vob_oplog_op_t kMkattr = 46;
constexpr vob_oplog_op_t kRmattr = 47;
constexpr vob_op_t kOpMkattr = 20;
constexpr int kWkSourcePool = 14;
constexpr int kWkFeatureLevel = 70;


class AttrWrite : public vobtest::ReplicatedTree {
protected:
    void SetUp() override {
        ReplicatedTree::SetUp();
        // The first type allows at most one attribute per element, held by one version, and takes
        // integers; the second allows any number and takes strings.
        per_element_ = attr_type("x", VOB_VTYPE_INTEGER, 1);
        note_ = attr_type("note", VOB_VTYPE_STRING, 0);
        // Clears the call counts left by creating the types, so counts such as appends() reflect
        // only what each test itself does.
        control().reset_calls();
    }
    // An attribute type of vtype with the occurrence rule in both replicas.
    Shared attr_type(const char *name, vob_vtype_t vtype, vob_occurs_t occurs) {
        // made.at[i] is the type's dbid in replica i; the tests use at[0] in the original and
        // at[1] in the second replica.
        const Shared made = shared(VOB_MTYPE_ATTR_TYPE, name);
        type_info(made, occurs);
        // The value type is set in both replicas so that replaying an entry at the second replica
        // checks against the same type as the original.
        for (std::size_t i = 0; i < 2; ++i) {
            in_database(replica(i), [&](db_db_h_t dbh) {
                ASSERT_EQ(db_attr_type_set_info(dbh, made.at[i], vtype, 0), DB_OK);
            });
        }
        return made;
    }
    static vob_value_t integer(int32_t number) {
        vob_value_t value{};
        value.vtype = VOB_VTYPE_INTEGER;
        value.value.integer = number;
        return value;
    }
    // Starts at -1 so that a call that leaves found unset reads as -1, not as a false "absent" (0)
    // or "present" (1).
    int carries(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t type) {
        int found = -1;
        EXPECT_EQ(obj_has_attr(vobh, object, type, &found), TBS_ST_OK);
        return found;
    }
    tbs_status_t add(tbs_dbid_t object, const Shared &type, const vob_value_t &value, int replace) {
        // Writes only at the original with the fixture's event and no received entry; the 0 before
        // the event asks for the generated "Added attribute" comment, which the second test
        // suppresses by passing 1.
        return obj_add_attr(original_, object, type.at[0], &value, replace, 0, &event_, nullptr, 1);
    }

    Shared per_element_;  // "x": one version per element, integers
    Shared note_;         // "note": any object, strings
};

TEST_F(AttrWrite, OneVersionPerElementCarriesARuleOneAttribute) {
    const tbs_dbid_t v1 = versions_[1].at[0];
    const tbs_dbid_t v2 = versions_[2].at[0];
    // v1 must already hold "x" so that every case below meets the one-per-element rule.
    ASSERT_EQ(add(v1, per_element_, integer(1), 0), TBS_ST_OK);
    struct Case {
        const char *name;
        tbs_dbid_t object;
        int replace;
        tbs_status_t status;
        const char *message;
    } cases[] = {
        {"another version", v2, 0, TBS_ST_FAILED, "A version of the element already has an attribute of type \"x\".\n"},
        {"the same version", v1, 0, TBS_ST_FAILED, "Object already has an attribute of type \"x\".\n"},
        {"the element", element_.at[0], 1, TBS_ST_FAILED, "Attributes of type \"x\" are allowed only on versions.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::Messages messages;
        control().reset_calls();
        EXPECT_EQ(add(c.object, per_element_, integer(2), c.replace), c.status);
        EXPECT_TRUE(has(messages.err, c.message)) << messages.err;
        // After each refusal v1 still holds the attribute, and nothing is appended to the log.
        EXPECT_EQ(carries(original_, v1, per_element_.at[0]), 1);
        EXPECT_EQ(appends(), 0u);
    }
    // Replaced: the other version loses it in the same write.
    ASSERT_EQ(add(v2, per_element_, integer(2), 1), TBS_ST_OK);
    EXPECT_EQ(carries(original_, v1, per_element_.at[0]), 0);
    EXPECT_EQ(carries(original_, v2, per_element_.at[0]), 1);
    // An integer value appears unquoted, while the string in the next test appears as "hi".
    EXPECT_EQ(last_comment(original_, v2), "Added attribute \"x\" with value 2.");
}

TEST_F(AttrWrite, TheCommentNamesTheValueAndReplayKeepsTheReceivedEvent) {
    vob_value_t text{};
    text.vtype = VOB_VTYPE_STRING;
    // const_cast is used because the value field is a non-const char pointer; the call only reads
    // it.
    text.value.string = const_cast<char *>("hi");
    vob_event_info_t event = event_;
    event.comment = const_cast<char *>("why");
    ASSERT_EQ(obj_add_attr(original_, element_.at[0], note_.at[0], &text, 0, 0, &event, nullptr, 1), TBS_ST_OK);
    // The generated line comes first, then a newline, then the caller's event comment.
    EXPECT_EQ(last_comment(original_, element_.at[0]), "Added attribute \"note\" with value \"hi\".\nwhy");
    // A 1 in the sixth argument leaves out the generated line, so only the event comment "why"
    // remains.
    ASSERT_EQ(obj_add_attr(original_, versions_[0].at[0], note_.at[0], &text, 0, 1, &event, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(last_comment(original_, versions_[0].at[0]), "why") << "no comment asked for";

    // Both adds are logged, including the one that had no generated comment.
    std::vector<ReceivedEntry> entries = logged(kMkattr);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(replay_at_second(entries[0]));
    // During replay, object, type, value and event are all null or zero; everything comes from the
    // received entry and is mapped to the second replica's dbids.
    ASSERT_EQ(obj_add_attr(second_, 0, 0, nullptr, 0, 0, nullptr, entries[0].entry(), 1), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(end_replay());
    EXPECT_EQ(carries(second_, element_.at[1], note_.at[1]), 1);
    // The replayed comment is taken from the received entry rather than generated again at the
    // second replica.
    EXPECT_EQ(last_comment(second_, element_.at[1]), entries[0].comment);
}

TEST_F(AttrWrite, ARemovalIsLoggedAndReplayedAndNeedsTheAttribute) {
    hvtest::Messages messages;
    // Removing an attribute the object does not carry fails before anything is written or logged.
    EXPECT_EQ(obj_drop_attr(original_, element_.at[0], note_.at[0], &event_, nullptr, 1), TBS_ST_FAILED);
    EXPECT_TRUE(has(messages.err, "No attribute of type \"note\" on object.\n")) << messages.err;
    vob_value_t text{};
    text.vtype = VOB_VTYPE_STRING;
    text.value.string = const_cast<char *>("hi");
    ASSERT_EQ(obj_add_attr(original_, element_.at[0], note_.at[0], &text, 0, 0, &event_, nullptr, 1), TBS_ST_OK);
    ASSERT_EQ(obj_drop_attr(original_, element_.at[0], note_.at[0], &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(carries(original_, element_.at[0], note_.at[0]), 0);

    std::vector<ReceivedEntry> added = logged(kMkattr);
    std::vector<ReceivedEntry> removed = logged(kRmattr);
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(removed.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(replay_at_second(added[0]));
    ASSERT_EQ(obj_add_attr(second_, 0, 0, nullptr, 0, 0, nullptr, added[0].entry(), 1), TBS_ST_OK);
    // An entry of the other code is refused whatever the tracing.
    ASSERT_NO_FATAL_FAILURE(replay_at_second(removed[0]));
    // obj_add_attr accepts only add entries, so a removal entry gets TBS_ST_INVALID_ARG and the
    // attribute applied above stays in place.
    EXPECT_EQ(obj_add_attr(second_, 0, 0, nullptr, 0, 0, nullptr, removed[0].entry(), 1), TBS_ST_INVALID_ARG);
    EXPECT_EQ(carries(second_, element_.at[1], note_.at[1]), 1);
    // Through the replay driver, as synchronisation replays it; a second time changes nothing.
    vob_oplog_entry_t *removal = const_cast<vob_oplog_entry_t *>(removed[0].entry());
    // vob_oplog_replay_entry chooses the handler from the entry's op code, so the removal goes
    // through the drop path.
    ASSERT_EQ(vob_oplog_replay_entry(second_, removal, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(carries(second_, element_.at[1], note_.at[1]), 0);
    // Replaying the same removal again still returns OK even though the attribute is already gone.
    EXPECT_EQ(vob_oplog_replay_entry(second_, removal, nullptr, nullptr), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(end_replay());
    EXPECT_EQ(carries(second_, element_.at[1], note_.at[1]), 0);
}

TEST_F(AttrWrite, APoolsAttributeIsNotLogged) {
    tbs_dbid_t pool = 0;
    // The source pool is looked up as a well-known object, not created, so it exists in every VOB.
    ASSERT_EQ(map_get_wk_obj(original_, kWkSourcePool, &pool), TBS_ST_OK);
    vob_value_t text{};
    text.vtype = VOB_VTYPE_STRING;
    text.value.string = const_cast<char *>("fast");
    ASSERT_EQ(obj_add_attr(original_, pool, note_.at[0], &text, 0, 0, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(carries(original_, pool, note_.at[0]), 1);
    // An attribute on the pool is stored but produces no log entry.
    EXPECT_EQ(appends(), 0u);
    ASSERT_EQ(obj_add_attr(original_, element_.at[0], note_.at[0], &text, 0, 0, &event_, nullptr, 1), TBS_ST_OK);
    // The same value on an element is logged, which shows that the object's kind, not the type or
    // value, decides whether the write is logged.
    EXPECT_EQ(appends(), 1u);
}

TEST_F(AttrWrite, ThePublicCallsRunTriggersAndRefuseTheFeatureLevel) {
    tbs_dbid_t level = 0;
    ASSERT_EQ(map_get_wk_obj(original_, kWkFeatureLevel, &level), TBS_ST_OK);
    // The post-operation trigger on the element fires for attribute adds on that element's
    // versions; the add on versions_[3] below relies on this.
    const tbs_dbid_t post = trigger("post_attr", kPost, {kOpMkattr}, element_.at[0]);
    tbs_dbid_t made = 0;
    const vob_value_t three = integer(3);
    // With type dbid 0 the type is looked up by the name "x", and its dbid is returned through
    // made.
    ASSERT_EQ(vob_obj_add_attr(original_, versions_[3].at[0], 0, "x", &made, &three, 0, nullptr, &event_),
              TBS_ST_OK);
    EXPECT_EQ(made, per_element_.at[0]);
    const trigtest::Recording seen = recorders_.recording("post_attr");
    ASSERT_TRUE(seen.ran);
    // The trigger session receives the type name and the value as text, so integer 3 appears as
    // "3".
    EXPECT_EQ(seen.variable("HELVANE_ATTYPE"), "x");
    EXPECT_EQ(seen.variable("HELVANE_VAL"), "3");

    // The feature level's type, given or named, is refused before any trigger runs.
    recorders_.forget("post_attr");
    hvtest::Messages messages;
    EXPECT_EQ(vob_obj_add_attr(original_, element_.at[0], level, nullptr, nullptr, &three, 1, nullptr, &event_),
              TBS_ST_FAILED);
    EXPECT_EQ(vob_obj_add_attr(original_, element_.at[0], 0, "FeatureLevel", nullptr, &three, 1, nullptr, &event_),
              TBS_ST_FAILED);
    // Both spellings print the same error once each, with the program-name prefix, so the message
    // text does not depend on how the type was given.
    EXPECT_EQ(messages.err, "vobstorlib_tests: Error: You cannot create FeatureLevel attributes.\n"
                            "vobstorlib_tests: Error: You cannot create FeatureLevel attributes.\n");
    messages.err.clear();
    EXPECT_EQ(vob_obj_drop_attr(original_, element_.at[0], level, nullptr, &event_), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, "vobstorlib_tests: Error: You cannot remove FeatureLevel attributes.\n");
    // The refused calls leave nothing behind: the element has no FeatureLevel attribute and no
    // trigger ran.
    EXPECT_EQ(carries(original_, element_.at[0], level), 0);
    EXPECT_FALSE(recorders_.recording("post_attr").ran);

    // Applied and removed in a view: the version's element is invalidated.
    write([&](db_db_h_t dbh) { return db_obj_drop_trtype(dbh, element_.at[0], post, 1); });
    ASSERT_EQ(vob_obj_add_attr(original_, versions_[3].at[0], per_element_.at[0], nullptr, nullptr, &three, 1, "mine",
                               &event_),
              TBS_ST_OK);
    // The snapshot view invalidates the version's element, not the version; the record ends in 20
    // after the add and in 24 after the removal.
    EXPECT_EQ(snapshot_view.invalidations.back(), "obj " + oid_text(element_.at[0]) + " 20");
    ASSERT_EQ(vob_obj_drop_attr(original_, versions_[3].at[0], per_element_.at[0], "mine", &event_), TBS_ST_OK);
    EXPECT_EQ(carries(original_, versions_[3].at[0], per_element_.at[0]), 0);
    EXPECT_EQ(snapshot_view.invalidations.back(), "obj " + oid_text(element_.at[0]) + " 24");
}

}  // namespace
