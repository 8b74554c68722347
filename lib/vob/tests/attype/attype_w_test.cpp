// Attribute-type writes: the value info a creation or redefinition stores and refuses, what a
// replicated VOB logs and the other replica replays, deletion with and without the attributes
// of the type, the predefined attribute types, and the global redefinition over local copies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hlink/hlink_vobs_fixture.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "oplog/received_entry.h"
#include "oplog/two_replicas.h"
#include "replica/replica_write_fixture.h"
#include "ver/replicated_tree_fixture.h"
#include "vob_standin_test.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/vob_resolve_sel.h"
#include "vobstorlib/vob_type.h"

namespace {

using ::testing::HasSubstr;

// Ids counted through db_calls and used as the fault target; the kDropAttr count later shows how
// deletion is batched.
constexpr u_int kStartTrans = 322;
constexpr u_int kSetAttrTypeInfo = 115;
constexpr u_int kDropAttr = 131;
// The operation the trigger types made by probe fire on.
constexpr vob_op_t kOpModtype = 35;

// True only when resolution succeeds and yields a nonzero id, so a failed lookup counts as absent
// instead of failing the test.
bool exists(vob_vob_h_t vobh, const char *name) {
    tbs_dbid_t found = 0;
    return vob_resolve_type(vobh, VOB_MTYPE_ATTR_TYPE, name, 0, 1, &found) == TBS_ST_OK && found != 0;
}

vob_value_t integer(int32_t number) {
    vob_value_t value{};
    value.vtype = VOB_VTYPE_INTEGER;
    value.value.integer = number;
    return value;
}

// An integer value info whose values live in the record itself.
struct IntInfo {
    // Starts as plain integers with no default, bounds or enumeration. The builders point vinfo's
    // fields at this struct's own members, so a copied or moved IntInfo still points at the
    // original's storage.
    vob_attype_vinfo_t vinfo{VOB_VTYPE_INTEGER, nullptr, nullptr, 0, nullptr, 0, nullptr, 0};
    vob_value_t default_value{}, lower{}, upper{};
    std::vector<vob_value_t> enums;

    // Stores the default in default_value and points vinfo at it; returns *this so calls chain.
    IntInfo &with_default(int32_t number) {
        default_value = integer(number);
        vinfo.default_value = &default_value;
        return *this;
    }
    // Sets both bounds and their exclusive flags. For example, range(5, true, 5, true) excludes
    // the only value 5 and is refused below as "is not in range".
    IntInfo &range(int32_t low, bool low_exclusive, int32_t high, bool high_exclusive) {
        lower = integer(low);
        upper = integer(high);
        vinfo.lower_bound = &lower;
        vinfo.upper_bound = &upper;
        vinfo.lower_exclusive = low_exclusive ? 1 : 0;
        vinfo.upper_exclusive = high_exclusive ? 1 : 0;
        return *this;
    }
    // Rebuilds the list, then takes data() only after every push_back, so vinfo never points at a
    // buffer a later push reallocated.
    IntInfo &enumeration(std::vector<int32_t> numbers) {
        enums.clear();
        for (const int32_t number : numbers) enums.push_back(integer(number));
        vinfo.enum_values = enums.data();
        vinfo.enum_count = static_cast<int32_t>(enums.size());
        return *this;
    }
};

// Integers with neither default nor rule.
const vob_attype_vinfo_t kIntegers{VOB_VTYPE_INTEGER, nullptr, nullptr, 0, nullptr, 0, nullptr, 0};

// Whether the stored value info of the type is info.
bool stored_as(vob_vob_h_t vobh, tbs_dbid_t type, const vob_attype_vinfo_t &info) {
    // Reads the stored info onto the heap, counts a nonzero attype_cmp_info result as equal, and
    // frees the stored info before returning.
    vob_attype_vinfo_t stored{};
    EXPECT_EQ(attype_get_info(vobh, type, STG_AREA_HEAP, &stored), TBS_ST_OK);
    const bool same = attype_cmp_info(&stored, &info) != 0;
    attype_free_vinfo(&stored);
    return same;
}

// Two replicas at the feature level of the parameter.
class AttypeWritesLevels : public oplogtest::TwoReplicaTest, public ::testing::WithParamInterface<int> {
protected:
    std::map<std::string, std::string> switches() const override {
        return {{"db.feature_level", std::to_string(GetParam())}};
    }
    // Reads the first replica's operation log in order.
    std::vector<oplogtest::ReceivedEntry> log() {
        std::vector<oplogtest::ReceivedEntry> entries;
        oplogtest::read_log(host_, replica(0), &entries);
        return entries;
    }
    // The second replica takes the original's last entry as the replay driver would.
    tbs_status_t relay_last() {
        std::vector<oplogtest::ReceivedEntry> entries = log();
        EXPECT_FALSE(entries.empty());
        if (entries.empty()) return TBS_ST_FAILED;
        // Replays a copy, so the entry passed to replay is separate from the vector just read.
        oplogtest::ReceivedEntry copy = entries.back();
        // Replay mode is switched on with the entry's replica id around the call and switched off
        // afterwards, whatever replay returned.
        EXPECT_EQ(map_set_replay(second_, 1, &copy.replica_oid), TBS_ST_OK);
        const tbs_status_t status =
            vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(copy.entry()), nullptr, nullptr);
        EXPECT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
        return status;
    }
};

TEST_P(AttypeWritesLevels, CreateAndRedefineLogTheWholeValueInfoForTheOtherReplica) {
    const vob_event_info_t event = replicatest::caller_event();
    IntInfo info;
    info.with_default(2).enumeration({1, 2, 3});
    tbs_dbid_t made = 0;
    ASSERT_EQ(attype_create(original_, "LEVELS", 2, 0, 0, TYPE_MASTER_UNSHARED, &info.vinfo, &event, nullptr, 1,
                            &made),
              TBS_ST_OK);
    // Creation is logged under a different op at each level; the parameter indexes this table.
    const vob_oplog_op_t created[] = {5, 81, 141};
    std::vector<oplogtest::ReceivedEntry> entries = log();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, created[GetParam()]);
    ASSERT_EQ(relay_last(), TBS_ST_OK);
    tbs_dbid_t there = 0;
    ASSERT_EQ(type_lookup(second_, VOB_MTYPE_ATTR_TYPE, "LEVELS", 0, &there), TBS_ST_OK);
    EXPECT_TRUE(stored_as(second_, there, info.vinfo));

    IntInfo changed;
    // Replaces the enumeration with a range and a new default. The replica's stored occurs becomes
    // 3 where creation gave 2.
    changed.with_default(5).range(0, false, 9, true);
    ASSERT_EQ(attype_redefine(original_, made, 3, 3, TYPE_MASTER_UNSHARED, &changed.vinfo, &event, nullptr, 1),
              TBS_ST_OK);
    entries = log();
    ASSERT_EQ(entries.size(), 2u);
    // Levels 1 and 2 log the redefinition under one op, and level 0 under another.
    EXPECT_EQ(entries[1].op, GetParam() >= 1 ? 87 : 8);
    ASSERT_EQ(relay_last(), TBS_ST_OK);
    EXPECT_TRUE(stored_as(second_, there, changed.vinfo));
    int occurs = 0;
    ASSERT_EQ(type_get_occurs(second_, there, &occurs), TBS_ST_OK);
    EXPECT_EQ(occurs, 3);
}

INSTANTIATE_TEST_SUITE_P(Levels, AttypeWritesLevels, ::testing::Values(0, 1, 2));

class AttypeWrites : public vobtest::ReplicatedTree {
protected:
    // Creates an unshared type on the original replica with the fixture's event; the result is 0
    // if creation failed, which is also recorded as a test failure.
    tbs_dbid_t make(const char *name, vob_occurs_t occurs, const vob_attype_vinfo_t &vinfo) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(attype_create(original_, name, occurs, 0, 0, TYPE_MASTER_UNSHARED, &vinfo, &event_, nullptr, 1,
                                &made),
                  TBS_ST_OK);
        return made;
    }
    // Sets an integer attribute inside a write transaction from the fixture.
    void attribute(tbs_dbid_t object, tbs_dbid_t type, int32_t number) {
        write([&](db_db_h_t token) {
            db_attr_value_t value{};
            value.int_value = number;
            return db_obj_set_attr(token, object, type, &value);
        });
    }
};

TEST_F(AttypeWrites, ARangeTogetherWithAnEnumerationIsRefusedBeforeAnyDatabaseCall) {
    const tbs_dbid_t type = make("MIXED", 3, kIntegers);
    IntInfo mixed;
    mixed.range(1, false, 10, false).enumeration({1, 2});
    // Call counts start here, so the zero counts below cover only the two refused calls.
    control().reset_calls();
    // The value 9 shows that the refused create resets the output id to 0.
    tbs_dbid_t made = 9;
    {
        hvtest::Messages messages;
        EXPECT_EQ(attype_create(original_, "BOTH", 3, 0, 0, TYPE_MASTER_UNSHARED, &mixed.vinfo, &event_, nullptr, 1,
                                &made),
                  TBS_ST_INVALID_ARG);
        EXPECT_EQ(attype_redefine(original_, type, 3, 3, TYPE_MASTER_UNSHARED, &mixed.vinfo, &event_, nullptr, 1),
                  TBS_ST_INVALID_ARG);
    }
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(db_calls(kStartTrans), 0u);
    EXPECT_EQ(db_calls(kSetAttrTypeInfo), 0u);
}

TEST_F(AttypeWrites, TheBoundsMustAgreeAndHoldTheDefault) {
    struct Case {
        const char *name;
        IntInfo info;
        const char *refusal;  // null: accepted
    };
    // Each IntInfo is built in place in the array and configured afterwards, so each vinfo points
    // at its own element's members.
    Case cases[] = {
        {"OUTSIDE", IntInfo{}, "is not in range"},
        {"INSIDE", IntInfo{}, nullptr},
        {"ONE_VALUE", IntInfo{}, nullptr},
        {"EMPTY", IntInfo{}, "is not in range"},
        {"HALF_OPEN", IntInfo{}, "is not in range"},
        {"NOT_LISTED", IntInfo{}, "is not a legal enumerated value"},
    };
    // Default 20 lies outside 1 to 10 and is refused; default 10 sits on the inclusive upper bound
    // and is kept.
    cases[0].info.range(1, false, 10, false).with_default(20);
    cases[1].info.range(1, false, 10, false).with_default(10);
    // 5 to 5 inclusive holds one value. Excluding both ends or the upper end leaves none, and both
    // cases are refused.
    cases[2].info.range(5, false, 5, false);
    cases[3].info.range(5, true, 5, true);
    cases[4].info.range(5, false, 5, true);
    // 4 is not among 1, 2 and 3.
    cases[5].info.enumeration({1, 2, 3}).with_default(4);
    for (Case &each : cases) {
        SCOPED_TRACE(each.name);
        control().reset_calls();
        tbs_dbid_t made = 0;
        hvtest::Messages messages;
        const tbs_status_t status = attype_create(original_, each.name, 3, 0, 0, TYPE_MASTER_UNSHARED,
                                                  &each.info.vinfo, &event_, nullptr, 1, &made);
        if (each.refusal == nullptr) {
            ASSERT_EQ(status, TBS_ST_OK) << messages.err;
            EXPECT_TRUE(stored_as(original_, made, each.info.vinfo));
            continue;
        }
        EXPECT_EQ(status, TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr(each.refusal));
        // A refusal creates no type, appends nothing to the log and leaves no transaction open.
        EXPECT_FALSE(exists(original_, each.name));
        EXPECT_EQ(appends(), 0u);
        EXPECT_FALSE(map_db_trans_in_progress(original_));
    }
}

TEST_F(AttypeWrites, AttributesOfTheTypeHoldItsValueTypeAndRule) {
    const tbs_dbid_t type = make("USED", 2, kIntegers);
    // One attribute of the type now exists, which blocks value-type changes and stricter rules
    // below.
    attribute(versions_[1].at[0], type, 7);
    vob_attype_vinfo_t text{};
    text.vtype = VOB_VTYPE_STRING;
    {
        hvtest::Messages messages;
        // For the same conflict, redefine returns TBS_ST_RETRY_2 while the check alone returns
        // TBS_ST_FAILED.
        EXPECT_EQ(attype_redefine(original_, type, 2, 3, TYPE_MASTER_UNSHARED, &text, &event_, nullptr, 1),
                  TBS_ST_RETRY_2);
        EXPECT_THAT(messages.err, HasSubstr("Can't change value type if attributes of type exist.\n"));
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(attype_redefine_check(original_, type, 2, 3, TYPE_MASTER_UNSHARED, &text, 1), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't change value type if attributes of type exist.\n"));
    }
    // 2 to 3 loosens the rule; 3 back to 2 tightens it.
    ASSERT_EQ(attype_redefine(original_, type, 3, 3, TYPE_MASTER_UNSHARED, &kIntegers, &event_, nullptr, 1),
              TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(attype_redefine(original_, type, 2, 3, TYPE_MASTER_UNSHARED, &kIntegers, &event_, nullptr, 1),
                  TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't make constraint stricter if attributes of type exist.\n"));
    }
    // A new range is taken without testing the values already there.
    IntInfo range;
    range.range(10, false, 20, false);
    ASSERT_EQ(attype_redefine(original_, type, 3, 3, TYPE_MASTER_UNSHARED, &range.vinfo, &event_, nullptr, 1),
              TBS_ST_OK);
    EXPECT_TRUE(stored_as(original_, type, range.vinfo));
    // Both accepted redefinitions are logged under op 87.
    EXPECT_EQ(last_comment(original_, type), "Changed definition of type.");
    EXPECT_EQ(logged(87).size(), 2u);
    EXPECT_FALSE(map_db_trans_in_progress(original_));
}

TEST_F(AttypeWrites, ASharedTypeKeepsItsValueTypeInAReplicatedVob) {
    tbs_dbid_t type = 0;
    ASSERT_EQ(attype_create(original_, "SHARED", 2, 0, 0, TYPE_MASTER_SHARED, &kIntegers, &event_, nullptr, 1,
                            &type),
              TBS_ST_OK);
    vob_attype_vinfo_t text{};
    text.vtype = VOB_VTYPE_STRING;
    hvtest::Messages messages;
    // Under shared mastership the value type is refused even though no attribute of the type
    // exists.
    EXPECT_EQ(attype_redefine(original_, type, 2, 3, TYPE_MASTER_SHARED, &text, &event_, nullptr, 1), TBS_ST_RETRY_2);
    EXPECT_THAT(messages.err, HasSubstr("Can't change value type if type has shared mastership.\n"));
    // The check also refuses turning shared into unshared mastership, although the value info is
    // unchanged.
    EXPECT_EQ(attype_redefine_check(original_, type, 2, 3, TYPE_MASTER_UNSHARED, &kIntegers, 1),
              TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Type cannot be changed from shared to unshared mastership.\n"));
}

// A type in an element type's attribute-type list goes only by a replayed delete, which takes
// it off the list.
TEST_F(AttypeWrites, ATypeListedByAnElementTypeGoesOnlyOnReplay) {
    const tbs_dbid_t type = make("LISTED", 3, kIntegers);
    std::vector<oplogtest::ReceivedEntry> made = logged(141);
    ASSERT_EQ(made.size(), 1u);
    // Replays the creation at the second replica, so it has its own copy of the type, found as
    // there.
    ASSERT_NO_FATAL_FAILURE(replay_at_second(made[0]));
    tbs_dbid_t there = 0;
    // With the log entry given, the name and info come from the entry; the other arguments are
    // empty.
    EXPECT_EQ(attype_create(second_, nullptr, 0, 0, 0, 0, nullptr, nullptr, made[0].entry(), 1, &there), TBS_ST_OK);
    end_replay();
    ASSERT_NE(there, 0u);
    // Each replica now lists its copy in an element type's attribute-type list.
    write([&](db_db_h_t token) { return db_type_add_attr_type(token, eltype_.at[0], type); });
    in_database(replica(1), [&](db_db_h_t dbh) { ASSERT_EQ(db_type_add_attr_type(dbh, eltype_.at[1], there), DB_OK); });
    {
        hvtest::Messages messages;
        EXPECT_EQ(attype_delete(original_, type, 1, &event_, nullptr, 1), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't delete attribute type \"LISTED\" because another type references "
                                            "it in its attribute type list.\n"));
    }
    EXPECT_TRUE(exists(original_, "LISTED"));
    // Unlisting on the original lets the delete through, while the second replica still lists its
    // copy.
    write([&](db_db_h_t token) { return db_type_drop_attr_type(token, eltype_.at[0], type); });
    ASSERT_EQ(attype_delete(original_, type, 1, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_FALSE(exists(original_, "LISTED"));
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(original_, 1, &vob_object), TBS_ST_OK);
    EXPECT_EQ(last_comment(original_, vob_object), "Destroyed attribute type \"LISTED\".");
    const std::vector<oplogtest::ReceivedEntry> deleted = logged(6);
    ASSERT_EQ(deleted.size(), 1u);
    oplogtest::ReceivedEntry relayed = deleted[0];
    // The replayed delete succeeds although the type is listed there, and it empties that list, as
    // the count of 0 against the sentinel 9 shows.
    ASSERT_NO_FATAL_FAILURE(replay_at_second(relayed));
    EXPECT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(relayed.entry()), nullptr, nullptr),
              TBS_ST_OK);
    end_replay();
    EXPECT_FALSE(exists(second_, "LISTED"));
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t listed[4] = {};
    int count = 9;
    ASSERT_EQ(type_next_attr_types(second_, eltype_.at[1], &cursor, 4, listed, &count), TBS_ST_OK);
    ob_cursor_close(second_, &cursor);
    EXPECT_EQ(count, 0);
}

TEST_F(AttypeWrites, RemoveAllTakesTheAttributesInCommittedBatchesFirst) {
    const tbs_dbid_t type = make("MANY", 3, kIntegers);
    std::vector<vobtest::Shared> versions;
    // Forty versions, each with one attribute of the type, so removal spans several batches.
    element("many", 40, &versions);
    for (const vobtest::Shared &version : versions) attribute(version.at[0], type, 1);
    {
        hvtest::Messages messages;
        // Passing 0 for the removal flag in a replicated VOB is refused outright.
        EXPECT_EQ(attype_delete(original_, type, 0, &event_, nullptr, 1), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Must specify -rmall when removing attribute types in a replicated vob.\n"));
    }
    // A failure in the second batch leaves the first one removed and the type in place.
    control().reset_calls();
    // Injects DB_ERROR at the drop call, so removal stops partway.
    control().inject(standin::Fault::status(DB_PROGRAM, kDropAttr, DB_ERROR, 35));
    {
        hvtest::Messages messages;
        EXPECT_NE(attype_delete(original_, type, 1, &event_, nullptr, 1), TBS_ST_OK);
    }
    control().clear_faults();
    EXPECT_TRUE(exists(original_, "MANY"));
    // The failed removal leaves no transaction and no cursor open.
    EXPECT_FALSE(map_db_trans_in_progress(original_));
    EXPECT_EQ(original_->open_cursors, 0);

    control().reset_calls();
    // The retry completes. Its count of eight drop calls for 40 attributes is taken from the
    // reset, so it covers this run only.
    ASSERT_EQ(attype_delete(original_, type, 1, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(db_calls(kDropAttr), 8u);
    EXPECT_FALSE(exists(original_, "MANY"));
    // Only the successful delete reaches the log.
    EXPECT_EQ(logged(6).size(), 1u);
    EXPECT_EQ(original_->open_cursors, 0);
}

// A VOB seeded without the predefined attribute types but FeatureLevel.
class AttypeDefaults : public vobtest::VobSessionTest {
protected:
    // Seeds the VOB without the predefined attribute types.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.predefined_types = false;
        return options;
    }
    void SetUp() override {
        vobtest::VobSessionTest::SetUp();
        // Runs every test as privileged, and the event comes from the caller.
        credutl_set_privileged_override(1);
        event_ = replicatest::caller_event();
    }
    // Returns 0 when the lookup fails, so tests can assert that a slot is empty.
    tbs_dbid_t well_known(int index) {
        tbs_dbid_t found = 0;
        return map_get_wk_obj(vobh_, index, &found) == TBS_ST_OK ? found : 0;
    }

    vob_event_info_t event_{};
};

TEST_F(AttypeDefaults, AnOrdinaryVobGetsTheHyperlinkTextTypesOnly) {
    ASSERT_EQ(well_known(11), 0u);
    // Index 11 is empty beforehand. Afterwards 11 and 12 both hold string types with shared
    // mastership.
    ASSERT_EQ(attype_define_default(vobh_, -1, 2, &event_), TBS_ST_OK);
    for (const int index : {11, 12}) {
        SCOPED_TRACE(index);
        const tbs_dbid_t type = well_known(index);
        ASSERT_NE(type, 0u);
        vob_attype_vinfo_t text{};
        text.vtype = VOB_VTYPE_STRING;
        EXPECT_TRUE(stored_as(vobh_, type, text));
        int kind = 0;
        ASSERT_EQ(type_get_master_kind(vobh_, type, &kind), TBS_ST_OK);
        EXPECT_EQ(kind, TYPE_MASTER_SHARED);
    }
    EXPECT_TRUE(exists(vobh_, "HlinkFromText"));
    EXPECT_TRUE(exists(vobh_, "HlinkToText"));
    EXPECT_THAT(vobtest::event_comments(vobh_, well_known(11)),
                ::testing::Contains(std::string("Predefined attribute type used to represent \"from\" text of "
                                                "hyperlinks.")));
    // An ordinary VOB gets nothing at index 77 and no PromotionLevel.
    EXPECT_EQ(well_known(77), 0u);
    EXPECT_FALSE(exists(vobh_, "PromotionLevel"));
}

// The same as a project VOB.
class AttypeDefaultsProject : public AttypeDefaults {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = AttypeDefaults::vob_options();
        // Keeps the parent's options and changes only vob_type to 2.
        options.vob_type = 2;
        return options;
    }
};

TEST_F(AttypeDefaultsProject, PromotionLevelIsMadeOnlyWhenTheVobIsCreated) {
    {
        hvtest::Messages messages;
        // With 1 as the second argument the call fails, creates no PromotionLevel and leaves no
        // transaction open; the call with -1 below makes it.
        EXPECT_EQ(attype_define_default(vobh_, 1, 2, &event_), TBS_ST_FAILED);
    }
    EXPECT_FALSE(exists(vobh_, "PromotionLevel"));
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));

    ASSERT_EQ(attype_define_default(vobh_, -1, 2, &event_), TBS_ST_OK);
    EXPECT_NE(well_known(11), 0u);
    EXPECT_NE(well_known(12), 0u);
    const tbs_dbid_t promotion = well_known(77);
    ASSERT_NE(promotion, 0u);
    vob_attype_vinfo_t info{};
    ASSERT_EQ(attype_get_info(vobh_, promotion, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(info.vtype, VOB_VTYPE_STRING);
    ASSERT_NE(info.default_value, nullptr);
    EXPECT_STREQ(info.default_value->value.string, "INITIAL");
    std::vector<std::string> levels;
    // Copies the strings out before attype_free_vinfo releases the info.
    for (int i = 0; i < info.enum_count; ++i) levels.emplace_back(info.enum_values[i].value.string);
    EXPECT_THAT(levels, ::testing::UnorderedElementsAre("REJECTED", "INITIAL", "BUILT", "TESTED", "RELEASED"));
    attype_free_vinfo(&info);
    EXPECT_THAT(vobtest::event_comments(vobh_, promotion),
                ::testing::Contains(std::string("Predefined attribute type used to record the promotion level of "
                                                "baselines.")));
}

TEST_F(AttypeDefaults, TheFeatureLevelTypeCannotBeRemoved) {
    const tbs_dbid_t feature_level = well_known(70);
    ASSERT_NE(feature_level, 0u);
    hvtest::Messages messages;
    // Deletion through vob_attype_delete is refused with a message, and the type stays.
    EXPECT_EQ(vob_attype_delete(vobh_, feature_level, 1, nullptr, &event_), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("You cannot remove the FeatureLevel attribute type.\n"));
    EXPECT_TRUE(exists(vobh_, "FeatureLevel"));
}

// A global attribute type in the administrative VOB "/vobs/other" with its local copy in the
// test VOB.
class AttypeWritesGlobal : public vobtest::HlinkVobsTest {
protected:
    // Trigger kinds and the type class passed to TriggerType in probe.
    static constexpr uint32_t kPre = 1;
    static constexpr uint32_t kPost = 2;
    static constexpr uint32_t kTypeClass = 1;

    void SetUp() override {
        HlinkVobsTest::SetUp();
        recorders_.open(standins().home() + "/bin");
        // Every event in these tests carries an empty comment; the cast is needed because the
        // field is a plain char pointer.
        event_.comment = const_cast<char *>("");
    }
    // A type trigger of the other VOB on its attribute types, running a recorder copy.
    void probe(const char *name, uint32_t kind) {
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(other_, 1, &vob_object), TBS_ST_OK);
        const trigtest::TriggerType type{name, kind, kTypeClass, {kOpModtype}, {{VOB_MTYPE_ATTR_TYPE, 0}},
                                         recorders_.recorder(name)};
        // make_trigger_type hands each database call to this callback, which runs it in a write
        // transaction on the other VOB and requires DB_OK.
        trigtest::make_trigger_type([&](auto call) { write_in(other_, [&](db_db_h_t token) {
                                        ASSERT_EQ(call(token), DB_OK);
                                    }); },
                                    type, vob_object);
    }

    trigtest::Recorders recorders_;
};

TEST_F(AttypeWritesGlobal, AValueTypeChangeStopsAtALocalCopyWithAttributes) {
    tbs_dbid_t global = 0;
    ASSERT_EQ(attype_create(other_, "GA", 3, 1, 0, TYPE_MASTER_UNSHARED, &kIntegers, &event_, nullptr, 1,
                            &global),
              TBS_ST_OK);
    // The copy is made by the type copy, which links it to its definition.
    int created = 0;
    tbs_dbid_t copy = 0;
    ASSERT_EQ(type_copy_type(vobh_, other_, global, "GA", 0, &event_, 0, &created, &copy), TBS_ST_OK);
    ASSERT_EQ(created, 1);
    EXPECT_TRUE(stored_as(vobh_, copy, kIntegers));
    int globalness = 0;
    ASSERT_EQ(type_get_globalness(vobh_, copy, &globalness), TBS_ST_OK);
    ASSERT_EQ(globalness, TYPE_LOCAL_COPY);
    // An attribute on well-known object 1 of the test VOB, which fixes the copy's value type.
    write_in(vobh_, [&](db_db_h_t token) {
        db_attr_value_t value{};
        value.int_value = 3;
        ASSERT_EQ(db_obj_set_attr(token, wk(1), copy, &value), DB_OK);
    });
    ASSERT_NO_FATAL_FAILURE(probe("before", kPre));
    ASSERT_NO_FATAL_FAILURE(probe("after", kPost));

    vob_attype_vinfo_t text{};
    text.vtype = VOB_VTYPE_STRING;
    hvtest::Messages messages;
    // The attribute on the local copy makes the whole redefinition fail, and neither VOB's stored
    // info changes.
    EXPECT_EQ(vob_attype_redefine(other_, global, 3, 3, 0, TYPE_MASTER_UNSHARED, &text, nullptr, &event_),
              TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Can't change value type if attributes of type exist.\n"));
    EXPECT_THAT(messages.err, HasSubstr("Unable to redefine all local copies of global attribute type \"GA\" in " +
                                        std::string(map_get_any_vob_name(other_))));
    EXPECT_TRUE(stored_as(other_, global, kIntegers));
    EXPECT_TRUE(stored_as(vobh_, copy, kIntegers));
    // The pre trigger ran and the post trigger did not, so the refusal came after pre triggers
    // fired.
    EXPECT_TRUE(recorders_.recording("before").ran);
    EXPECT_FALSE(recorders_.recording("after").ran);
    EXPECT_FALSE(map_db_trans_in_progress(other_));
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

// A copy is identical only with the same rule, kind and value info; a different one is
// redefined from the source with TYPE_COPY_REDEFINE.
TEST_F(AttypeWritesGlobal, ACopiedTypeIsIdenticalOrRedefinedByItsValueInfo) {
    IntInfo info;
    info.range(1, false, 9, false).with_default(3);
    tbs_dbid_t source = 0;
    ASSERT_EQ(attype_create(other_, "COPIED", 3, 0, 0, TYPE_MASTER_UNSHARED, &info.vinfo, &event_, nullptr, 1,
                            &source),
              TBS_ST_OK);
    int created = 0;
    tbs_dbid_t copy = 0;
    ASSERT_EQ(type_copy_type(vobh_, other_, source, "COPIED", 0, &event_, 0, &created, &copy), TBS_ST_OK);
    ASSERT_EQ(created, 1);
    EXPECT_TRUE(stored_as(vobh_, copy, info.vinfo));
    tbs_dbid_t again = 0;
    // With TYPE_COPY_SAME_OK and identical info, the call returns the existing copy and creates
    // nothing.
    EXPECT_EQ(type_copy_type(vobh_, other_, source, "COPIED", TYPE_COPY_SAME_OK, &event_, 0, &created, &again),
              TBS_ST_OK);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(again, copy);

    IntInfo changed;
    changed.enumeration({1, 2}).with_default(2);
    ASSERT_EQ(attype_redefine(other_, source, 3, 3, TYPE_MASTER_UNSHARED, &changed.vinfo, &event_, nullptr, 1),
              TBS_ST_OK);
    // Once the source's info differs, TYPE_COPY_SAME_OK yields TBS_ST_EXISTS, while
    // TYPE_COPY_REDEFINE rewrites the same copy from the source.
    EXPECT_EQ(type_copy_type(vobh_, other_, source, "COPIED", TYPE_COPY_SAME_OK, &event_, 0, &created, &again),
              TBS_ST_EXISTS);
    ASSERT_EQ(type_copy_type(vobh_, other_, source, "COPIED", TYPE_COPY_REDEFINE, &event_, 0, &created, &again),
              TBS_ST_OK);
    EXPECT_EQ(again, copy);
    EXPECT_TRUE(stored_as(vobh_, copy, changed.vinfo));
}

}  // namespace
