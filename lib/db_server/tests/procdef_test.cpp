// Process definitions, process guidance, process variables and checkpoints against the
// database stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwirelib/db_process.h"
#include "tree_support.h"

namespace dbtest {
namespace {

class Process : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    }
    void TearDown() override {
        EXPECT_EQ(db_end_trans(dbh_), DB_OK);
        SessionTest::TearDown();
    }
};

// With no variables on object 20, the very first call of the walk returns DB_OK with cursor 0 and
// a null name and value, and the fixture's calls(301) counter must read exactly 1.
TEST_F(Process, AWalkOverNoVariablesEndsAtTheFirstAnswer) {
    // A cursor of 0 starts the walk; the call writes back the next cursor, and 0 again ends it.
    db_rcursor_h_t cursor = 0;
    char *name = nullptr;
    char *value = nullptr;
    vob_procdef_pvar_type_t type = 0;
    vob_mtype_t mtype = 0;
    ASSERT_EQ(db_process_next_vars(dbh_, 20, &cursor, &name, &type, &mtype, &value), DB_OK);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(calls(301), 1u);
}

// Object 21 gets two names, "state" written twice, while object 22 gets one of its own; the second
// write of "state" replaces "open" with "closed" instead of adding an entry, and object 22's
// variable never appears in 21's walk.
TEST_F(Process, AWalkGivesEachVariableOnceAndTheLastAnswerNone) {
    ASSERT_EQ(db_process_set_var(dbh_, 21, "owner", 2, 39, "stream_1"), DB_OK);
    ASSERT_EQ(db_process_set_var(dbh_, 21, "state", 1, 0, "open"), DB_OK);
    ASSERT_EQ(db_process_set_var(dbh_, 22, "other", 1, 0, "x"), DB_OK);
    ASSERT_EQ(db_process_set_var(dbh_, 21, "state", 1, 0, "closed"), DB_OK) << "replaces";

    std::vector<std::string> seen;
    db_rcursor_h_t cursor = 0;
    // The cap of 10 calls makes a cursor that never returns to 0 fail on the comparison below
    // rather than loop forever; a nonzero cursor means the answer carries a variable, and cursor 0
    // closes the walk.
    for (int call = 0; call < 10; ++call) {
        char *name = nullptr;
        char *value = nullptr;
        vob_procdef_pvar_type_t type = 0;
        vob_mtype_t mtype = 0;
        ASSERT_EQ(db_process_next_vars(dbh_, 21, &cursor, &name, &type, &mtype, &value), DB_OK);
        if (cursor == 0) {
            EXPECT_EQ(name, nullptr) << "the closing answer carries no variable";
            break;
        }
        ASSERT_NE(name, nullptr);
        // Each answer is flattened to name=value/type/mtype, so the first write above gives
        // "owner=stream_1/2/39"; a null value is written as empty.
        seen.push_back(std::string(name) + "=" + (value != nullptr ? value : "") + "/" + std::to_string(type) + "/" +
                       std::to_string(mtype));
        // The name and value handed out by each answer go back through free_next_vars before the
        // next call overwrites the pointers.
        EXPECT_EQ(db_process_free_next_vars(dbh_, name, value), DB_OK);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"owner=stream_1/2/39", "state=closed/1/0"}));

    // Deleting the same name twice answers DB_NOT_FOUND the second time; delete_var_all then
    // clears whatever object 21 still holds, here "state".
    ASSERT_EQ(db_process_delete_var(dbh_, 21, "owner"), DB_OK);
    EXPECT_EQ(db_process_delete_var(dbh_, 21, "owner"), DB_NOT_FOUND);
    ASSERT_EQ(db_process_delete_var_all(dbh_, 21), DB_OK);
    char *value = nullptr;
    // A missing variable answers DB_NOT_FOUND and leaves the value pointer null; the type and
    // mtype outputs may be passed as null.
    EXPECT_EQ(db_process_get_var(dbh_, 21, "state", nullptr, nullptr, &value), DB_NOT_FOUND);
    EXPECT_EQ(value, nullptr);
    // With every output null the call only reports whether the variable exists, and object 22's
    // survives the clearing of object 21.
    ASSERT_EQ(db_process_get_var(dbh_, 22, "other", nullptr, nullptr, nullptr), DB_OK) << "other objects keep theirs";
}

// Writing the definition with version 23 gives a count of 1; writing it again keeps 1,
// add_procdef_ref makes 2, and each rm_procdef_ref lowers it by one and reports the new count, 2
// to 1 to 0.
TEST_F(Process, DroppingTheLastReferenceAnswersZeroAndTheDefinitionCanGo) {
    // Setting one byte gives the definition an identifier of its own.
    tbs_uuid_t id{};
    id.bytes[3] = 9;
    vob_procdef_rec_t record{};
    record.id = id;
    ASSERT_EQ(db_process_set_procdef(dbh_, &id, 23, &record), DB_OK);
    u_int count = 0;
    ASSERT_EQ(db_process_get_procdef_ref_cnt(dbh_, &id, &count), DB_OK);
    EXPECT_EQ(count, 1u) << "the version's binding";
    ASSERT_EQ(db_process_set_procdef(dbh_, &id, 23, &record), DB_OK);
    ASSERT_EQ(db_process_add_procdef_ref(dbh_, &id), DB_OK);
    ASSERT_EQ(db_process_get_procdef_ref_cnt(dbh_, &id, &count), DB_OK);
    EXPECT_EQ(count, 2u) << "written again, the count stays";
    ASSERT_EQ(db_process_rm_procdef_ref(dbh_, &id, 1, &count), DB_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(db_process_rm_procdef_ref(dbh_, &id, 0, &count), DB_OK);
    EXPECT_EQ(count, 0u);

    // At count 0 the definition is still there: version 23 still carries its identifier, compared
    // byte for byte with id.
    tbs_uuid_t carried{};
    ASSERT_EQ(db_process_get_procdef_ver_uuid(dbh_, 23, &carried), DB_OK);
    EXPECT_EQ(0, std::memcmp(&carried, &id, sizeof id));

    // Only delete_procdef removes it; afterwards rm_procdef_ref answers DB_NOT_FOUND and version
    // 23 answers DB_DBID_NOT_FOUND.
    ASSERT_EQ(db_process_delete_procdef(dbh_, &id), DB_OK);
    EXPECT_EQ(db_process_rm_procdef_ref(dbh_, &id, 1, &count), DB_NOT_FOUND);
    EXPECT_EQ(db_process_get_procdef_ver_uuid(dbh_, 23, &carried), DB_DBID_NOT_FOUND) << "the version carries none";
}

// Three definitions with first bytes 1, 2, 3 are bound to versions 40, 41, 42 and listed two per
// call: the first call fills two slots and leaves a nonzero cursor, the second fills one and
// returns cursor 0.
TEST_F(Process, DefinitionsAreListedInParallelArrays) {
    std::vector<tbs_uuid_t> ids(3);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ids[i].bytes[0] = static_cast<unsigned char>(i + 1);
        vob_procdef_rec_t record{};
        ASSERT_EQ(db_process_set_procdef(dbh_, &ids[i], static_cast<ks_uint32_t>(40 + i), &record), DB_OK);
    }
    db_rcursor_h_t cursor = 0;
    tbs_uuid_t procdefs[2] = {};
    db_dbid_t versions[2] = {};
    int count = 0;
    ASSERT_EQ(db_process_next_procdef(dbh_, &cursor, 2, procdefs, versions, &count), DB_OK);
    ASSERT_EQ(count, 2);
    EXPECT_NE(cursor, 0u);
    // Slot 1 of the first batch holds the second definition, byte 2 with version 41, so
    // identifiers and versions stay paired by index.
    EXPECT_EQ(procdefs[1].bytes[0], 2);
    EXPECT_EQ(versions[1], 41u);
    ASSERT_EQ(db_process_next_procdef(dbh_, &cursor, 2, procdefs, versions, &count), DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(cursor, 0u);
    // Each call writes from index 0, so the third definition lands in slot 0 of the second batch.
    EXPECT_EQ(procdefs[0].bytes[0], 3);
    EXPECT_EQ(versions[0], 42u);
}

TEST_F(Process, GuidanceQueriesSendAndHandOverTheirArrays) {
    // Starting at 99 proves the empty query really wrote 0.
    u_int rule_count = 99;
    db_process_app_rule_t *rules = nullptr;
    ASSERT_EQ(db_process_find_app_rules(dbh_, 0, nullptr, nullptr, 1, 38, 2, 0, nullptr, 0, 0, &rule_count, &rules),
              DB_OK);
    EXPECT_EQ(rule_count, 0u);
    // Even an empty answer goes back through the free call with its count.
    EXPECT_EQ(db_process_free_app_rules(dbh_, rule_count, rules), DB_OK);

    // Two objects, each with an origin flag, plus one item selector; the answer here has one rule
    // per object, rule 1 naming object 62.
    db_dbid_t objects[] = {61, 62};
    vob_procdef_orig_act_flags_t origins[] = {1, 0};
    vob_procdef_item_sel_t selectors[] = {{1, 38, const_cast<char *>("activity")}};
    ASSERT_EQ(db_process_find_app_rules(dbh_, 2, objects, origins, 3, 38, 2, 1, selectors, 61, 1, &rule_count, &rules),
              DB_OK);
    ASSERT_EQ(rule_count, 2u);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules[1].object, 62u);

    u_int action_count = 0;
    db_process_app_action_t *actions = nullptr;
    // Actions are looked up from the rules just returned; action 1 carries the object 70 passed in
    // and points back to rule 1 through first_number.
    ASSERT_EQ(db_process_find_app_actions(dbh_, rule_count, rules, 70, 0, &action_count, &actions), DB_OK);
    ASSERT_EQ(action_count, 2u);
    EXPECT_EQ(actions[1].object, 70u);
    EXPECT_EQ(actions[1].first_number, rules[1].number);
    // The actions are freed before the rules they were found from, and the rules only once both
    // checks are done.
    EXPECT_EQ(db_process_free_app_actions(dbh_, action_count, actions), DB_OK);
    EXPECT_EQ(db_process_free_app_rules(dbh_, rule_count, rules), DB_OK);
}

// A change-set list written with count 0 and null entries reads back with count 0, the start value
// 7 showing it was written, and whatever pointer came back is passed to the free call with that
// count.
TEST_F(Process, AnEmptyChangeSetListIsHandedOverAsNone) {
    ASSERT_EQ(db_checkpoint_set_cset_list(dbh_, 24, 0, nullptr), DB_OK);
    u_int count = 7;
    vob_checkpoint_cset_list_t *entries = nullptr;
    ASSERT_EQ(db_checkpoint_get_cset_list(dbh_, 24, &count, &entries), DB_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(db_checkpoint_free_cset_list(dbh_, count, entries), DB_OK);
}

// Release info reports a highest feature level of 9, bit 0 of the flags set and number 0; raising
// to 7 succeeds, while lowering to 5 afterwards or going past the highest (10) answers
// DB_INCOMPATIBLE.
TEST_F(Process, TheFeatureLevelOnlyRisesWithinTheRelease) {
    vob_feature_level_t highest = 0;
    vob_object_flags_t flags = 0;
    // Starting at 1 proves the 0 below was written by the call.
    unsigned long number = 1;
    ASSERT_EQ(db_get_release_info(dbh_, &highest, &flags, &number), DB_OK);
    EXPECT_EQ(highest, 9);
    EXPECT_EQ(flags & 1u, 1u);
    EXPECT_EQ(number, 0ul);
    ASSERT_EQ(db_ob_raise_feature_level(dbh_, 7), DB_OK);
    EXPECT_EQ(db_ob_raise_feature_level(dbh_, 5), DB_INCOMPATIBLE);
    EXPECT_EQ(db_ob_raise_feature_level(dbh_, highest + 1), DB_INCOMPATIBLE);
}

}  // namespace
}  // namespace dbtest
