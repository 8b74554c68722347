// Hyperlink-type writes: the predefined hyperlink types by VOB kind and feature level, the
// removal of a type with all its hyperlinks, a received creation naming attribute types this
// VOB lacks, and the global redefinition over a copy whose VOB lacks an attribute type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_transaction_procs.h"
#include "event_comments.h"
#include "hlink/hlink_vobs_fixture.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "oplog/oplog_internal.h"
#include "oplog/received_entry.h"
#include "replica/replica_write_fixture.h"
#include "ver/version_tree.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/vob_type.h"

namespace {

using ::testing::HasSubstr;

// The predefined hyperlink types with their well-known indices.
constexpr struct {
    // The type's name as type_lookup resolves it among hyperlink types.
    const char *name;
    // The well-known index map_get_wk_obj uses to fetch the type. A zero result there means the
    // type was not made.
    int index;
} kPredefined[] = {
    {"Merge", 13},       {"GlobalDefinition", 24}, {"AdminVOB", 35},         {"RelocationVOB", 36},
    {"Change", 25},      {"IndependentGuard", 26}, {"Foundation", 32},       {"Integrate", 23},
    {"StartToStartDep", 28}, {"StartToEndDep", 29}, {"EndToStartDep", 30},   {"EndToEndDep", 31},
    {"UseBaseline", 67}, {"SubBaseline", 68},      {"ComponentRootDir", 66}, {"BaselineLbtype", 69},
    {"IncrementalLbtype", 76},
};

// One parameter set. It gives the VOB kind that vob_options seeds, the current and target feature
// levels passed to hltype_define_default, the status expected, and the names of the predefined
// types expected afterwards.
struct DefaultsCase {
    const char *label;
    int vob_type;
    int current;
    int target;
    tbs_status_t status;
    std::vector<std::string> made;  // the predefined types there afterwards
};

// The six general types. An ordinary VOB gets them together with kBaseline when created. A VOB
// raised from level 1 to 2 gets only kBaseline. Only the project-VOB case expects the whole table
// through all_predefined.
const std::vector<std::string> kGeneral = {"Merge", "GlobalDefinition", "AdminVOB", "RelocationVOB", "Change",
                                           "IndependentGuard"};
const std::vector<std::string> kBaseline = {"ComponentRootDir", "BaselineLbtype", "IncrementalLbtype"};

// first is taken by value, so the vectors the callers pass stay unchanged and the result is a new
// vector.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string> &second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Names come out in table order. The test compares them without regard to order.
std::vector<std::string> all_predefined() {
    std::vector<std::string> names;
    for (const auto &type : kPredefined) names.emplace_back(type.name);
    return names;
}

// A VOB of the case's kind seeded without the predefined types.
class HltypeDefaults : public vobtest::VobSessionTest, public ::testing::WithParamInterface<DefaultsCase> {
protected:
    // Starts from default options rather than the base's. It turns off seeding of predefined
    // types, so only hltype_define_default can make them, and takes the VOB kind from the case.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.predefined_types = false;
        options.vob_type = GetParam().vob_type;
        return options;
    }
    void SetUp() override {
        vobtest::VobSessionTest::SetUp();
        credutl_set_privileged_override(1);
        event_ = replicatest::caller_event();
    }

    vob_event_info_t event_{};
};

TEST_P(HltypeDefaults, MakesTheTypesOfTheKindAndLevels) {
    const DefaultsCase &test = GetParam();
    {
        hvtest::Messages messages;
        EXPECT_EQ(hltype_define_default(vobh_, test.current, test.target, &event_), test.status);
    }
    // Checked in the failing case too: no call may leave a transaction open behind it.
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
    std::vector<std::string> made;
    for (const auto &type : kPredefined) {
        tbs_dbid_t well_known = 0;
        // A type counts as made when its well-known slot is filled. The name lookup must then find
        // it, and must fail when the slot is 0.
        ASSERT_EQ(map_get_wk_obj(vobh_, type.index, &well_known), TBS_ST_OK);
        tbs_dbid_t named = 0;
        const tbs_status_t found = type_lookup(vobh_, VOB_MTYPE_HLINK_TYPE, type.name, 0, &named);
        EXPECT_EQ(found == TBS_ST_OK, well_known != 0) << type.name;
        if (well_known == 0) continue;
        made.emplace_back(type.name);
        SCOPED_TRACE(type.name);
        // Each made type must be reachable both by index and by name, with occurs 0 at both ends
        // and shared mastership.
        EXPECT_EQ(named, well_known);
        int from = -1;
        int to = -1;
        ASSERT_EQ(hltype_get_occurs(vobh_, well_known, &from, &to), TBS_ST_OK);
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, 0);
        int kind = 0;
        ASSERT_EQ(type_get_master_kind(vobh_, well_known, &kind), TBS_ST_OK);
        EXPECT_EQ(kind, TYPE_MASTER_SHARED);
    }
    EXPECT_THAT(made, ::testing::UnorderedElementsAreArray(test.made));
    // Each under its catalog comment.
    const std::pair<int, const char *> comments[] = {
        {13, "Predefined hyperlink type used to represent merges."},
        {76, "Predefined hyperlink type used to indicate a baseline - DO NOT MODIFY."},
    };
    // Only made types are checked, so the process-VOB case, which makes nothing, passes this loop
    // without a check.
    for (const auto &[index, text] : comments) {
        tbs_dbid_t type = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, index, &type), TBS_ST_OK);
        if (type != 0) {
            EXPECT_THAT(vobtest::event_comments(vobh_, type), ::testing::Contains(std::string(text)));
        }
    }
}

// The generator returns each case's label as the test name, so labels must be unique valid
// identifiers. A current level of -1 is used for the creation cases. A failed raise from 0 to 1 on
// a process VOB must make nothing.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HltypeDefaults,
    ::testing::Values(DefaultsCase{"ProjectVobCreated", 2, -1, 2, TBS_ST_OK, all_predefined()},
                      DefaultsCase{"OrdinaryVobCreated", 0, -1, 2, TBS_ST_OK, joined(kGeneral, kBaseline)},
                      DefaultsCase{"OrdinaryVobRaisedFromOneToTwo", 0, 1, 2, TBS_ST_OK, kBaseline},
                      DefaultsCase{"ProcessVobRaisedFromZeroToOne", 1, 0, 1, TBS_ST_FAILED, {}}),
    [](const ::testing::TestParamInfo<DefaultsCase> &info) { return std::string(info.param.label); });

// The version tree, the caller privileged.
class HltypeWrites : public vobtest::VersionTree {
protected:
    // Call numbers under DB_PROGRAM, counted through control().calls.
    static constexpr u_int kNextArrows = 147;
    static constexpr u_int kStartTrans = 322;

    void SetUp() override {
        VersionTree::SetUp();
        credutl_set_privileged_override(1);
        event_ = replicatest::caller_event();
    }
    // A hyperlink type with shared mastership and no attribute types, made in the version tree's
    // VOB.
    tbs_dbid_t new_hltype(const char *name) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(hltype_create(vobh_, name, 0, 0, 0, 0, TYPE_MASTER_SHARED, nullptr, 0, &event_, nullptr, &made),
                  TBS_ST_OK);
        return made;
    }
    // A string-valued attribute type with shared mastership in vobh.
    tbs_dbid_t new_attype(vob_vob_h_t vobh, const char *name) {
        vob_attype_vinfo_t text{};
        text.vtype = VOB_VTYPE_STRING;
        tbs_dbid_t made = 0;
        EXPECT_EQ(attype_create(vobh, name, 0, 0, 0, TYPE_MASTER_SHARED, &text, &event_, nullptr, 1, &made),
                  TBS_ST_OK);
        return made;
    }
    // An entry as another replica would send it: from the local replica, unnumbered.
    oplogtest::ReceivedEntry entry_for(const vob_oplog_data_t &body) {
        oplogtest::ReceivedEntry made;
        made.op = body.op;
        made.replica_oid = replica().replica_oid;
        made.op_time = 1'800'000'000;
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        EXPECT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
        made.body.assign(bytes, length);
        oplog_encode_free(&stream);
        return made;
    }
    // hltype_hlinks_exist reports whether any hyperlink of the type is left. The tests compare the
    // flag with 1, not a count.
    int hlinks_of(tbs_dbid_t hltype) {
        int found = 0;
        EXPECT_EQ(hltype_hlinks_exist(vobh_, hltype, &found), TBS_ST_OK);
        return found;
    }

    vob_event_info_t event_{};
};

TEST_F(HltypeWrites, RemoveAllTakesEachHyperlinkInItsOwnTransactionsThenTheType) {
    const tbs_dbid_t type = new_hltype("Many");
    db_db_h_t token = nullptr;
    // This transaction stays open through the hyperlink creation, so hltype_delete_hlinks finds
    // one in progress and must refuse.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 21, &local), TBS_ST_OK);
    // Forty hyperlinks, each mastered locally. That is more than one batch of arrows, so the
    // delete has to read in pages and start a transaction at least once per hyperlink.
    for (int i = 0; i < 40; ++i) {
        const tbs_dbid_t hlink = hyperlink(type, v0_, v1_);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, hlink, local); });
    }
    {
        hvtest::Messages messages;
        // The refusal happens before anything is removed. After the transaction ends, the
        // hyperlinks are still there.
        EXPECT_EQ(hltype_delete_hlinks(vobh_, type, &event_, nullptr, 1, 0), TBS_ST_FAILED);
        EXPECT_THAT(messages.err,
                    HasSubstr("Can't perform operation \"hltype_delete_hlinks\" while transaction in progress.\n"));
    }
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(hlinks_of(type), 1);

    // The counters are cleared so the counts below cover only hltype_delete.
    control().reset_calls();
    ASSERT_EQ(hltype_delete(vobh_, type, 1, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(control().calls(DB_PROGRAM, kNextArrows), 3u) << "32 arrows, the last 8, then the existence test";
    // At least one transaction start for each of the 40 hyperlinks.
    EXPECT_GE(control().calls(DB_PROGRAM, kStartTrans), 40u);
    tbs_dbid_t found = 0;
    EXPECT_EQ(type_lookup(vobh_, VOB_MTYPE_HLINK_TYPE, "Many", 0, &found), TBS_ST_NOT_FOUND);
    // Paging through the arrows must leave no cursor open once the type is gone.
    EXPECT_EQ(vobh_->open_cursors, 0);
}

TEST_F(HltypeWrites, AReceivedCreationLeavesOutTheAttributeTypesThisVobLacks) {
    const tbs_dbid_t first = new_attype(vobh_, "first");
    const tbs_dbid_t second = new_attype(vobh_, "second");
    // Attribute type ids for the received record, in order: first, an id that names no attribute
    // type here, then second.
    tbs_oid_t oids[3] = {};
    ASSERT_EQ(map_obj_get_oid(vobh_, first, &oids[0]), TBS_ST_OK);
    tbs_uuid_t uuid{};
    tbs_uuid_gen(&uuid);
    // A freshly generated id, so no object in this VOB has it.
    tbs_uuid_to_oid(&uuid, &oids[1]);
    ASSERT_EQ(map_obj_get_oid(vobh_, second, &oids[2]), TBS_ST_OK);
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_MKHLTYPE;
    vob_oplog_mkhltype_t &record = body.body.mkhltype;
    tbs_uuid_gen(&uuid);
    tbs_uuid_to_oid(&uuid, &record.hltype_oid);
    record.name_p = const_cast<char *>("Received");
    record.from_occurs = 1;
    record.to_occurs = 2;
    record.attype_count = 3;
    record.attype_oids = oids;
    record.master_kind = static_cast<vob_master_kind_t>(TYPE_MASTER_UNSHARED);
    // The record travels as another replica would send it, so hltype_create reads the name,
    // occurrence rules, attribute types and master kind from the entry.
    oplogtest::ReceivedEntry received = entry_for(body);
    tbs_dbid_t made = 0;
    // With an entry given, every other argument is zero or null, and the values checked below come
    // from the record alone.
    ASSERT_EQ(hltype_create(vobh_, nullptr, 0, 0, 0, 0, 0, nullptr, 0, nullptr, received.entry(), &made), TBS_ST_OK);
    tbs_oid_t missing{};
    // The creation still succeeds and reports the one id it could not find.
    oplog_get_missing_oid(&missing);
    EXPECT_TRUE(tbs_oid_eq(&missing, &oids[1]));
    int from = 0;
    int to = 0;
    ASSERT_EQ(hltype_get_occurs(vobh_, made, &from, &to), TBS_ST_OK);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 2);
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t listed[4] = {};
    int count = 0;
    // Room for 4 types, so an unexpected extra would still show up. Only first and second may be
    // listed.
    ASSERT_EQ(type_next_attr_types(vobh_, made, &cursor, 4, listed, &count), TBS_ST_OK);
    ob_cursor_close(vobh_, &cursor);
    EXPECT_THAT(std::vector<tbs_dbid_t>(listed, listed + count), ::testing::UnorderedElementsAre(first, second));
}

// A global hyperlink type in the administrative VOB "/vobs/other" with its local copy in the
// test VOB.
class HltypeWritesGlobal : public vobtest::HlinkVobsTest {
protected:
    void SetUp() override {
        HlinkVobsTest::SetUp();
        event_.comment = const_cast<char *>("");
    }
    // The same helper as HltypeWrites::new_attype, for this fixture's VOBs.
    tbs_dbid_t new_attype(vob_vob_h_t vobh, const char *name) {
        vob_attype_vinfo_t text{};
        text.vtype = VOB_VTYPE_STRING;
        tbs_dbid_t made = 0;
        EXPECT_EQ(attype_create(vobh, name, 0, 0, 0, TYPE_MASTER_SHARED, &text, &event_, nullptr, 1, &made),
                  TBS_ST_OK);
        return made;
    }
    // The attribute types of type in vobh, from one read of at most 4.
    std::vector<tbs_dbid_t> attr_types_of(vob_vob_h_t vobh, tbs_dbid_t type) {
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t listed[4] = {};
        int count = 0;
        EXPECT_EQ(type_next_attr_types(vobh, type, &cursor, 4, listed, &count), TBS_ST_OK);
        ob_cursor_close(vobh, &cursor);
        return std::vector<tbs_dbid_t>(listed, listed + count);
    }
};

TEST_F(HltypeWritesGlobal, ACopyWhoseVobLacksAnAttributeTypeIsSkipped) {
    // Shared exists in both VOBs, while OnlyThere exists only in the administrative VOB.
    const tbs_dbid_t shared_there = new_attype(other_, "Shared");
    const tbs_dbid_t only_there = new_attype(other_, "OnlyThere");
    new_attype(vobh_, "Shared");
    tbs_dbid_t global = 0;
    ASSERT_EQ(hltype_create(other_, "GH", 0, 0, 1, 0, TYPE_MASTER_SHARED, nullptr, 0, &event_, nullptr, &global),
              TBS_ST_OK);
    int created = 0;
    tbs_dbid_t copy = 0;
    // The copy must be newly created and marked as a local copy, so the redefinition of the global
    // type has to reach it.
    ASSERT_EQ(type_copy_type(vobh_, other_, global, "GH", 0, &event_, 0, &created, &copy), TBS_ST_OK);
    ASSERT_EQ(created, 1);
    int globalness = 0;
    ASSERT_EQ(type_get_globalness(vobh_, copy, &globalness), TBS_ST_OK);
    ASSERT_EQ(globalness, TYPE_LOCAL_COPY);

    const tbs_dbid_t listed[] = {shared_there, only_there};
    hvtest::Messages messages;
    // The redefinition lists both attribute types, and the test VOB lacks OnlyThere. The error
    // names that type and the client VOB, and a second error says that not every local copy was
    // redefined.
    EXPECT_EQ(vob_hltype_redefine(other_, global, 1, 2, 3, 0, TYPE_MASTER_SHARED, listed, 2, nullptr, &event_),
              TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Cannot find attribute type \"OnlyThere\" in client VOB \"" +
                                        std::string(map_get_any_vob_name(vobh_)) + "\"."));
    EXPECT_THAT(messages.err, HasSubstr("Unable to redefine all local copies of global hyperlink type \"GH\" in " +
                                        std::string(map_get_any_vob_name(other_))));
    // The global type itself still takes the new definition, with both attribute types and a to
    // rule of 2, though the call reports failure.
    EXPECT_THAT(attr_types_of(other_, global), ::testing::UnorderedElementsAre(shared_there, only_there));
    int from = 0;
    int to = 0;
    ASSERT_EQ(hltype_get_occurs(other_, global, &from, &to), TBS_ST_OK);
    EXPECT_EQ(to, 2);
    ASSERT_EQ(hltype_get_occurs(vobh_, copy, &from, &to), TBS_ST_OK);
    EXPECT_EQ(to, 0) << "the copy stays as it was";
    // Neither VOB is left inside a transaction after the partial failure.
    EXPECT_FALSE(map_db_trans_in_progress(other_));
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

// A copied branch or hyperlink type is identical while its definition agrees, and redefined
// from the source with TYPE_COPY_REDEFINE once it does not.
TEST_F(HltypeWritesGlobal, CopiedBranchAndHyperlinkTypesAreIdenticalOrRedefined) {
    tbs_dbid_t hltype = 0;
    ASSERT_EQ(hltype_create(other_, "Linked", 1, 2, 0, 0, TYPE_MASTER_UNSHARED, nullptr, 0, &event_, nullptr, &hltype),
              TBS_ST_OK);
    tbs_dbid_t brtype = 0;
    ASSERT_EQ(brtype_create(other_, "copied_branch", 2, 0, 0, &event_, nullptr, &brtype), TBS_ST_OK);
    int created = 0;
    tbs_dbid_t hl_copy = 0;
    tbs_dbid_t br_copy = 0;
    // Both copies are made without flags. Their definitions are read back below to show they match
    // the source.
    ASSERT_EQ(type_copy_type(vobh_, other_, hltype, "Linked", 0, &event_, 0, &created, &hl_copy), TBS_ST_OK);
    ASSERT_EQ(type_copy_type(vobh_, other_, brtype, "copied_branch", 0, &event_, 0, &created, &br_copy), TBS_ST_OK);
    int from = 0;
    int to = 0;
    ASSERT_EQ(hltype_get_occurs(vobh_, hl_copy, &from, &to), TBS_ST_OK);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 2);
    int kind = 0;
    ASSERT_EQ(type_get_master_kind(vobh_, hl_copy, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, TYPE_MASTER_UNSHARED);
    int occurs = 0;
    ASSERT_EQ(type_get_occurs(vobh_, br_copy, &occurs), TBS_ST_OK);
    EXPECT_EQ(occurs, 2);
    tbs_dbid_t again = 0;
    // With TYPE_COPY_SAME_OK, copying an unchanged source again succeeds and returns the existing
    // copy instead of making a new one.
    EXPECT_EQ(type_copy_type(vobh_, other_, hltype, "Linked", TYPE_COPY_SAME_OK, &event_, 0, &created, &again),
              TBS_ST_OK);
    EXPECT_EQ(again, hl_copy);

    // The source definitions change here: the hyperlink type to 2 and 2, the branch type to 1.
    // From now on the copies no longer match.
    ASSERT_EQ(hltype_redefine(other_, hltype, 2, 2, 3, TYPE_MASTER_UNSHARED, nullptr, 0, &event_, nullptr, 1),
              TBS_ST_OK);
    ASSERT_EQ(brtype_redefine(other_, brtype, 1, 3, &event_, nullptr, 1), TBS_ST_OK);
    // TYPE_COPY_SAME_OK alone now reports TBS_ST_EXISTS because the definitions differ.
    EXPECT_EQ(type_copy_type(vobh_, other_, hltype, "Linked", TYPE_COPY_SAME_OK, &event_, 0, &created, &again),
              TBS_ST_EXISTS);
    // TYPE_COPY_REDEFINE brings each copy up to its source's new definition in place. hl_copy and
    // br_copy are read back to show it.
    ASSERT_EQ(type_copy_type(vobh_, other_, hltype, "Linked", TYPE_COPY_REDEFINE, &event_, 0, &created, &again),
              TBS_ST_OK);
    ASSERT_EQ(type_copy_type(vobh_, other_, brtype, "copied_branch", TYPE_COPY_REDEFINE, &event_, 0, &created,
                             &again),
              TBS_ST_OK);
    ASSERT_EQ(hltype_get_occurs(vobh_, hl_copy, &from, &to), TBS_ST_OK);
    EXPECT_EQ(from, 2);
    ASSERT_EQ(type_get_occurs(vobh_, br_copy, &occurs), TBS_ST_OK);
    EXPECT_EQ(occurs, 1);
}

}  // namespace
